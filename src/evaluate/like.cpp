// LIKE patterns: the compiler into the byte code described in like.h, the
// matcher, the predicate's truth for a row, and the range strings of the
// literal prefix. The matcher is a loop that remembers only the last "%" and
// resumes there one character further on a mismatch: no recursion, no
// exponential cases, nothing allocated.
#include "evaluate/like.h"

#include <cstring>
#include <memory>

#include "evaluate/evaluate_internal.h"
#include "support/memory.h"
#include "support/utf16.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

constexpr unsigned char DEFAULT_ESCAPE = '\\';

unsigned char fold_upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// One character on in the text: a UTF-8 character whole, a malformed byte
// alone; an ASCII byte without the decoder.
size_t next_character(const unsigned char *text, size_t at, size_t length) {
    if (at < length && text[at] < 0x80) return at + 1;
    return utf8_next(reinterpret_cast<const char *>(text), length, at);
}

const Value *literal_value(const ParseNode *node) {
    if (!node || !node_is<Value>(node)) return nullptr;
    return node_cast<Value>(node);
}

// The escape byte of a present escape value: its first byte, the backslash
// when it is absent, NULL or empty.
unsigned char escape_byte(const Value *escape, std::string &scratch) {
    if (!escape || value_is_null(escape)) return DEFAULT_ESCAPE;
    if (!value_contents(escape, Contents::text, scratch) || scratch.empty()) return DEFAULT_ESCAPE;
    return static_cast<unsigned char>(scratch[0]);
}

// Makes the compiled Value for a present pattern text; null when memory runs
// out, and `bad` set for a trailing escape.
Value *compile_into(MemHandle *memory, const std::string &text, unsigned char escape, bool &bad) {
    size_t size = 2 * text.size() + 1;
    Value *compiled = NewValue(memory, size);
    if (!compiled) return nullptr;
    compiled->type = VT_CHAR;
    compiled->length = static_cast<int64_t>(size);
    compiled->total_length = compiled->length;
    if (like_compile_text(text.data(), text.size(), escape, reinterpret_cast<unsigned char *>(compiled->data.text)) !=
        0) {
        bad = true;
        release_value(memory, compiled);
        return nullptr;
    }
    return compiled;
}

void store_compiled(LikePredicate *like, Value *compiled, MemHandle *memory) {
    // A pattern compiled earlier in the same handle is given back; one in
    // another handle (the parse's) goes with that handle.
    if (like->compiled && like->compiled->memory == memory) release_value(memory, like->compiled);
    like->compiled = compiled;
}

Value *null_pattern(MemHandle *memory) {
    Value *compiled = NewValue(memory, 0);
    if (!compiled) return nullptr;
    compiled->type = VT_CHAR;
    compiled->null_flag = VALUE_IS_NULL;
    return compiled;
}

bool literal_text_kind(const ParseNode *node) {
    if (!node) return true;
    if (!node_is<Value>(node)) return false;
    int32_t t = node_cast<Value>(node)->type;
    return t == VT_CHAR || t == VT_NULL;
}

[[noreturn]] void bad_escape(EvalContext *ctx) { evaluate_error(ctx, Condition::invalid_escape); }

// Whether a present value matches `code`: CHAR as it stands, any other kind
// by its text. *read is false, and the answer false, when that text cannot
// be read (a LONG value whose buffer fails).
bool operand_matches(const unsigned char *code, const Value *value, bool *read) {
    *read = true;
    if (value->type == VT_CHAR)
        return like_match(code, reinterpret_cast<const unsigned char *>(value->data.text ? value->data.text : ""),
                          static_cast<size_t>(value->length));
    std::string text;
    if (!value_contents(value, Contents::text, text)) return *read = false;
    return like_match(code, reinterpret_cast<const unsigned char *>(text.data()), text.size());
}

// The literal prefix of a compiled pattern, at most n bytes.
int literal_prefix(const ParseNode *like_node, char *buffer, int n) {
    const unsigned char *code = like_code(like_node);
    int count = 0;
    if (code && buffer && n > 0)
        for (size_t c = 0; code[c] == LIKE_LITERAL && count < n; c += 2)
            buffer[count++] = static_cast<char>(code[c + 1]);
    if (buffer && n >= 0) buffer[count] = '\0';
    return count;
}

} // namespace

int like_compile_text(const char *text, size_t length, unsigned char escape, unsigned char *code) {
    size_t c = 0;
    bool after_any = false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        // Wildcards are recognised before the escape: an escape that is
        // itself a wildcard character acts as the wildcard.
        if (ch == '%' || ch == '*') {
            // A run of "%" means what one does.
            if (!after_any) code[c++] = LIKE_ANY;
            after_any = true;
            continue;
        }
        after_any = false;
        if (ch == '_' || ch == '?') {
            code[c++] = LIKE_ONE_CHAR;
        } else {
            if (ch == escape) {
                if (++i == length) return -1;
                ch = static_cast<unsigned char>(text[i]);
            }
            code[c++] = LIKE_LITERAL;
            code[c++] = ch;
        }
    }
    code[c] = LIKE_END;
    return 0;
}

bool like_match(const unsigned char *code, const unsigned char *text, size_t length) {
    size_t t = 0, c = 0;
    bool starred = false;
    size_t star_code = 0, star_text = 0;
    for (;;) {
        bool ok;
        switch (code[c]) {
        case LIKE_ANY:
            // A last "%" takes whatever text is left.
            if (code[c + 1] == LIKE_END) return true;
            starred = true;
            star_code = ++c;
            star_text = t;
            continue;
        case LIKE_LITERAL:
            ok = t < length && fold_upper(text[t]) == fold_upper(code[c + 1]);
            if (ok) {
                ++t;
                c += 2;
                continue;
            }
            break;
        case LIKE_ONE_CHAR:
            ok = t < length;
            if (ok) {
                t = next_character(text, t, length);
                ++c;
                continue;
            }
            break;
        default: // LIKE_END
            if (t == length) return true;
            break;
        }
        // Mismatch: let the last "%" take one more character and retry.
        if (!starred || star_text >= length) return false;
        star_text = next_character(text, star_text, length);
        t = star_text;
        c = star_code;
    }
}

StepResult compile_like(ParseNode *like_node, MemHandle *memory, EvalContext *context) {
    LikePredicate *like = node_cast<LikePredicate>(like_node);
    if (!like) return StepResult::failed;
    bool evaluate = context && context->evaluate;
    const Value *pattern = literal_value(like->pattern);
    const Value *escape = literal_value(like->escape);
    bool literal_pattern = !like->pattern || (pattern && (pattern->type == VT_CHAR || pattern->type == VT_NULL));
    bool literal_escape = !like->escape || (escape && (escape->type == VT_CHAR || escape->type == VT_NULL));
    if (!evaluate && !(literal_pattern && literal_escape)) return StepResult::done; // compiled when evaluated

    Value *pattern_value = nullptr, *escape_value = nullptr;
    auto release_evaluated = [&] {
        if (evaluate) {
            release_value(context->memory, pattern_value);
            release_value(context->memory, escape_value);
        }
    };
    if (evaluate) {
        pattern_value = context->evaluate(like->pattern, context, nullptr, nullptr, 0);
        if (like->escape) escape_value = context->evaluate(like->escape, context, nullptr, nullptr, 0);
        pattern = pattern_value;
        escape = escape_value;
    }
    Value *compiled;
    if (!pattern || value_is_null(pattern) || pattern->type == VT_NULL) {
        compiled = null_pattern(memory);
    } else {
        std::string text, scratch;
        bool bad = false;
        compiled = value_contents(pattern, Contents::text, text)
                       ? compile_into(memory, text, escape_byte(escape, scratch), bad)
                       : nullptr;
    }
    release_evaluated();
    if (!compiled) return StepResult::failed;
    store_compiled(like, compiled, memory);
    return StepResult::done;
}

bool check_like(ParseNode *like_node, Value *value) {
    const unsigned char *code = like_code(like_node);
    if (!code || !value || value_is_null(value)) return false;
    bool read = true;
    return operand_matches(code, value, &read);
}

bool like_literal_ready(LikePredicate *like, EvalContext *ctx) {
    if (!literal_text_kind(like->pattern) || !literal_text_kind(like->escape)) return false;
    if (like->compiled) return true;
    const Value *pattern = node_cast<Value>(like->pattern);
    if (!pattern || !pattern->memory) return false;
    if (compile_like(reinterpret_cast<ParseNode *>(like), pattern->memory, nullptr) != StepResult::done)
        bad_escape(ctx);
    return true;
}

// The compiled pattern or one known only for this row (a marker, USER), the
// operand read as the same text either way: one that cannot be read is an
// error, as it is to a comparison, never a mismatch that NOT LIKE would
// turn into TRUE.
TruthValue like_truth(LikePredicate *like, const Value *operand, const Value *pattern, const Value *escape,
                      EvalContext *ctx) {
    if (value_is_null(operand)) return TRUTH_UNKNOWN;
    const unsigned char *code = pattern ? nullptr : like_code(reinterpret_cast<ParseNode *>(like));
    std::unique_ptr<unsigned char[]> evaluated;
    if (pattern && !is_null_value(pattern)) {
        std::string scratch;
        const std::string text = value_contents(pattern, Contents::text, ctx);
        evaluated.reset(new unsigned char[2 * text.size() + 1]);
        if (like_compile_text(text.data(), text.size(), escape_byte(escape, scratch), evaluated.get()) != 0)
            bad_escape(ctx);
        code = evaluated.get();
    }
    bool matched = false, read = true;
    if (code) matched = operand_matches(code, operand, &read); // a NULL pattern matches nothing
    if (!read) evaluate_error(ctx, Condition::data_read_error);
    return matched != (like->negated != 0) ? TRUTH_TRUE : TRUTH_FALSE;
}

int get_like_start_string(ParseNode *like_node, char *buffer, int n) {
    int count = literal_prefix(like_node, buffer, n);
    for (int i = 0; i < count; ++i) buffer[i] = static_cast<char>(fold_upper(static_cast<unsigned char>(buffer[i])));
    return count;
}
