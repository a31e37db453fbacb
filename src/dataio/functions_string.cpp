// The text functions: lengths, positions, substrings, case, trimming, runs of
// blanks, concatenation, replacement and the sound code. Texts are UTF-8:
// lengths and positions count characters (code points) from 1, so no result
// ever holds half a character; OCTET_LENGTH and BIT_LENGTH count bytes.
// Blank is 0x20 alone, case changes touch ASCII letters only so UTF-8 text is
// never corrupted, and every result is sized in 64 bits and bounded before
// memory is asked for.
#include <cstdlib>
#include <cstring>
#include <string>

#include "dataio/function_impls.h"
#include "support/number_text.h"
#include "support/utf16.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

const Value *arg(void **args, int i) { return static_cast<const Value *>(args[i]); }

// The texts of the first n arguments; false when any is NULL.
template <size_t N> bool texts(EvalContext *ctx, void **args, FunctionText (&out)[N]) {
    // N comes from the caller's array, so the array's size decides how many arguments are read as
    // texts. The loop stops at the first NULL and leaves later entries unfilled; use them only
    // after a true return.
    for (size_t i = 0; i < N; ++i) {
        function_text(ctx, arg(args, static_cast<int>(i)), out[i]);
        if (out[i].null) return false;
    }
    return true;
}

Value *text_result(EvalContext *ctx, Value *r, const std::string &s) {
    return function_set_text(ctx, r, s.data(), s.size());
}

Value *integer_result(EvalContext *ctx, Value *r, int64_t n) { return function_integer(ctx, r, n); }

size_t characters(const FunctionText &t) { return utf8_characters(t.data, t.size); }

// The byte offset `n` characters into the text (its end when it holds fewer;
// a negative n is 0).
size_t skip(const FunctionText &t, int64_t n) {
    // The sign is tested before the cast, because -1 as uint64_t would be a huge count and skip
    // the whole text.
    return n <= 0 ? 0 : utf8_skip(t.data, t.size, static_cast<uint64_t>(n));
}

// The first byte offset of `find` in `s` at or after the offset `from` (a
// character boundary), or npos. Matches start on characters only.
size_t find_bytes(const FunctionText &s, const FunctionText &find, size_t from) {
    if (from > s.size) return std::string::npos;
    // An empty text is found right where the search begins; func_replace has to rule this case out
    // before it loops.
    if (find.size == 0) return from;
    // The bound keeps memcmp inside s, and utf8_next moves by whole characters so that no
    // comparison starts in the middle of one.
    for (size_t i = from; i + find.size <= s.size; i = utf8_next(s.data, s.size, i))
        if (std::memcmp(s.data + i, find.data, find.size) == 0) return i;
    return std::string::npos;
}

// A byte offset found in `s` as the 1-based character position SQL counts,
// 0 when not found.
Value *position_result(EvalContext *ctx, Value *r, const FunctionText &s, size_t at) {
    if (at == std::string::npos) return integer_result(ctx, r, 0);
    // Counts the characters before the match and adds one. In 'éb' the 'b' sits at byte offset 2
    // with one character before it, so its position is 2.
    return integer_result(ctx, r, static_cast<int64_t>(utf8_characters(s.data, at)) + 1);
}

// A text with its leading and/or trailing blanks cut.
template <bool Leading, bool Trailing> Value *blank_trimmed(EvalContext *ctx, void **args) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t)) return function_null(r);
    size_t skip = 0;
    if (Leading)
        while (skip < t[0].size && t[0].data[skip] == ' ') ++skip;
    if (Trailing) t[0].trim_trailing_blanks();
    // The guard matters if both flags are set and the text is all blanks: three blanks give a skip
    // of 3 and a trimmed size of 0, and 0 - 3 would wrap around in size_t.
    return function_set_text(ctx, r, t[0].data + skip, t[0].size > skip ? t[0].size - skip : 0);
}

// The letter cases lie 32 apart, 'A' being 65 and 'a' 97. Bytes of multi-byte UTF-8 characters are
// 0x80 or above, outside both ranges, and pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

template <char (*Map)(char)> Value *mapped(EvalContext *ctx, void **args) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t)) return function_null(r);
    std::string s(t[0].data, t[0].size);
    // Each byte maps to one byte, so the length stays the same.
    for (char &c : s) c = Map(c);
    return text_result(ctx, r, s);
}

// A one-argument function of a text giving an INTEGER.
template <int64_t (*Measure)(const FunctionText &)> Value *measured(EvalContext *ctx, void **args) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t)) return function_null(r);
    // Measure sees a text that is not NULL but may be empty. The four length functions differ in
    // this step alone: for 'é ' CHAR_LENGTH gives 2, OCTET_LENGTH 3, BIT_LENGTH 24 and LENGTH 1.
    return integer_result(ctx, r, Measure(t[0]));
}

int64_t character_length(const FunctionText &t) { return static_cast<int64_t>(characters(t)); }
int64_t byte_length(const FunctionText &t) { return static_cast<int64_t>(t.size); }
int64_t bit_length(const FunctionText &t) { return 8 * static_cast<int64_t>(t.size); }
int64_t trimmed_length(const FunctionText &t) {
    // Trimming changes the FunctionText it is called on, and the parameter is const, so a copy is
    // cut.
    FunctionText c = t;
    c.trim_trailing_blanks();
    return character_length(c);
}

// One digit for each letter, indexed by its distance from 'A'; soundex skips a letter whose digit
// is '0'.
constexpr char sound_digits[] = "01230120022455012623010202";

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

// Returns 0 with a letter and three digits in code, or 1 when the text is empty or does not begin
// with an ASCII letter. 'Robert' gives R163: o and e are skipped, and b, r and t add 1, 6 and 3.
int soundex(const char *text, size_t size, char code[5]) {
    // Copies five bytes, terminator included. The zeros pad short codes, so 'Lee' stays L000.
    std::memcpy(code, "0000", 5);
    code[0] = size > 0 ? ascii_upper(text[0]) : '\0';
    if (size == 0 || !ascii_letter(text[0])) return 1;
    int written = 1;
    for (size_t i = 1; i < size && written < 4; ++i) {
        if (!ascii_letter(text[i])) continue;
        char digit = sound_digits[ascii_upper(text[i]) - 'A'];
        // Compares with the last digit written, not the previous letter, so equal digits merge
        // even across a vowel: 'Banana' is B500. The first digit is compared with a letter and
        // therefore cannot count as a repeat.
        if (digit == '0' || digit == code[written - 1]) continue;
        code[written++] = digit;
    }
    return 0;
}

QVSF_FUNCTION(func_char_length) { return measured<character_length>(ctx, args); }
QVSF_FUNCTION(func_octet_length) { return measured<byte_length>(ctx, args); }
QVSF_FUNCTION(func_bit_length) { return measured<bit_length>(ctx, args); }
QVSF_FUNCTION(func_length) { return measured<trimmed_length>(ctx, args); }
QVSF_FUNCTION(func_lcase) { return mapped<ascii_lower>(ctx, args); }
QVSF_FUNCTION(func_ucase) { return mapped<ascii_upper>(ctx, args); }

QVSF_FUNCTION(func_ascii) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t)) return function_null(r);
    // The byte is read as signed, so a first byte of 0xC3 gives -61; an empty text gives 0.
    return integer_result(ctx, r, t[0].size ? static_cast<signed char>(t[0].data[0]) : 0);
}

QVSF_FUNCTION(func_char) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    // Only the low eight bits count: 321 is 0x141, which leaves 0x41, the letter A.
    char c = static_cast<char>(get_int_from_value(arg(args, 0)) & 0xFF);
    return function_set_text(ctx, r, &c, 1, Condition::memory_quorn);
}

QVSF_FUNCTION(func_concat) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[2];
    if (!texts(ctx, args, t)) return function_null(r);
    t[0].trim_trailing_blanks();
    t[1].trim_trailing_blanks();
    // The sum is widened first so that it cannot wrap where size_t has 32 bits, and it is checked
    // before the joined text is built. The blanks are already cut: 'a ' and 'b ' join as 'ab'.
    function_check_size(ctx, static_cast<uint64_t>(t[0].size) + t[1].size, Condition::memory_quorn);
    std::string s(t[0].data, t[0].size);
    s.append(t[1].data, t[1].size);
    return function_set_text(ctx, r, s.data(), s.size(), Condition::memory_quorn);
}

QVSF_FUNCTION(func_difference) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    FunctionText t[2];
    if (!texts(ctx, args, t)) return function_null(r);
    char a[5], b[5];
    int ra = soundex(t[0].data, t[0].size, a), rb = soundex(t[1].data, t[1].size, b);
    if (ra && rb) return integer_result(ctx, r, 0);
    // Larger than any real difference, because two codes differ by at most 25 letters and by less
    // than 1000 in their digits.
    if (ra || rb) return integer_result(ctx, r, 27000);
    int64_t letters = std::abs(a[0] - b[0]);
    int64_t digits = std::abs(leading_integer(a + 1) - leading_integer(b + 1));
    // The digit part stays below 1000, so the letter distance dominates. R163 against B500 gives
    // 16 letters and 337, together 16337.
    return integer_result(ctx, r, 1000 * letters + digits);
}

QVSF_FUNCTION(func_insert) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText s, s2;
    // Read one by one because the two texts are arguments 0 and 3, while texts() takes the leading
    // ones.
    function_text(ctx, arg(args, 0), s);
    function_text(ctx, arg(args, 3), s2);
    if (s.null || s2.null || function_arg_null(args[1]) || function_arg_null(args[2])) return function_null(r);
    s.trim_trailing_blanks();
    s2.trim_trailing_blanks();
    int64_t start = get_int_from_value(arg(args, 1)), length = get_int_from_value(arg(args, 2));
    if (length < 0) length = 0; // a negative length removes nothing
    // Start and length count characters; a negative start appends.
    size_t keep = start < 0 ? s.size : skip(s, start - 1);
    size_t resume = start < 0 ? s.size : keep + utf8_skip(s.data + keep, s.size - keep, static_cast<uint64_t>(length));
    function_check_size(ctx, static_cast<uint64_t>(keep) + s2.size + (s.size - resume));
    std::string out(s.data, keep);
    out.append(s2.data, s2.size);
    out.append(s.data + resume, s.size - resume);
    return text_result(ctx, r, out);
}

QVSF_FUNCTION(func_left) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t) || function_arg_null(args[1])) return function_null(r);
    int64_t n = get_int_from_value(arg(args, 1));
    // A negative count answers the whole text. Trailing blanks are kept here, while func_right
    // cuts them before it counts.
    return function_set_text(ctx, r, t[0].data, n < 0 ? t[0].size : skip(t[0], n));
}

QVSF_FUNCTION(func_right) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t) || function_arg_null(args[1])) return function_null(r);
    t[0].trim_trailing_blanks();
    int64_t n = get_int_from_value(arg(args, 1));
    size_t count = characters(t[0]);
    // RIGHT('abcde', 2) skips 5 - 2 = 3 characters and leaves 'de'. A negative count, or one that
    // reaches the text's length, starts at 0; the sign is tested first so that the unsigned cast
    // sees no negative number.
    size_t from = n < 0 || static_cast<uint64_t>(n) >= count ? 0 : skip(t[0], static_cast<int64_t>(count) - n);
    return function_set_text(ctx, r, t[0].data + from, t[0].size - from);
}

QVSF_FUNCTION(func_locate) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    FunctionText t[2];
    if (!texts(ctx, args, t)) return function_null(r);
    // A NULL start counts as 1 instead of making the result NULL.
    int64_t start = argc > 2 && !function_arg_null(args[2]) ? get_int_from_value(arg(args, 2)) : 1;
    if (start < 1) start = 1;
    // Needed because skip stops at the end of the text: without this test an empty search text
    // with start 9 in 'abc' would be found at position 4. Start 4 itself is still allowed.
    if (static_cast<uint64_t>(start - 1) > characters(t[1])) return integer_result(ctx, r, 0);
    return position_result(ctx, r, t[1], find_bytes(t[1], t[0], skip(t[1], start - 1)));
}

QVSF_FUNCTION(func_position) {
    Value *r = function_result(ctx, VT_INTEGER);
    if (!r) return nullptr;
    FunctionText t[2];
    if (!texts(ctx, args, t)) return function_null(r);
    // Only the text sought is trimmed, so 'b ' is found in 'abc' at position 2.
    t[0].trim_trailing_blanks();
    return position_result(ctx, r, t[1], find_bytes(t[1], t[0], 0));
}

QVSF_FUNCTION(func_ltrim) { return blank_trimmed<true, false>(ctx, args); }
QVSF_FUNCTION(func_rtrim) { return blank_trimmed<false, true>(ctx, args); }

QVSF_FUNCTION(func_repeat) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t) || function_arg_null(args[1])) return function_null(r);
    t[0].trim_trailing_blanks();
    int64_t n = get_int_from_value(arg(args, 1));
    // Also keeps a negative count from becoming a huge one in the unsigned product below.
    if (n < 1) n = 0;
    // Checked before reserve, so an oversized result is refused without asking for its memory.
    function_check_size(ctx, static_cast<uint64_t>(n) * t[0].size);
    std::string out;
    out.reserve(static_cast<size_t>(n) * t[0].size);
    for (int64_t i = 0; i < n; ++i) out.append(t[0].data, t[0].size);
    return text_result(ctx, r, out);
}

QVSF_FUNCTION(func_replace) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[3];
    if (!texts(ctx, args, t)) return function_null(r);
    // The search text is trimmed too, so one made of blanks becomes empty and takes the unchanged
    // path below.
    for (FunctionText &each : t) each.trim_trailing_blanks();
    // An empty find text would match everywhere without moving on: the text
    // is answered unchanged, as other SQL engines do.
    if (t[1].size == 0) return function_set_text(ctx, r, t[0].data, t[0].size);
    std::string out;
    size_t from = 0;
    // The search resumes after the match in the source, so inserted text is not searched again:
    // replacing 'aa' by 'a' in 'aaa' gives 'aa'. As t[1] is not empty here, from advances on each
    // round and the loop ends.
    for (size_t at; (at = find_bytes(t[0], t[1], from)) != std::string::npos; from = at + t[1].size) {
        out.append(t[0].data + from, at - from);
        out.append(t[2].data, t[2].size);
        // Checked on each round, so a growing result is stopped early and not only at the end.
        function_check_size(ctx, out.size());
    }
    // Adds what follows the last match, or the whole text when there was none.
    out.append(t[0].data + from, t[0].size - from);
    return text_result(ctx, r, out);
}

QVSF_FUNCTION(func_soundex) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t)) return function_null(r);
    char code[5];
    // A text with no code answers NULL, whereas func_difference turns the same return value into a
    // number.
    if (soundex(t[0].data, t[0].size, code) != 0) return function_null(r);
    return function_set_text(ctx, r, code, 4);
}

QVSF_FUNCTION(func_space) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    if (function_arg_null(args[0])) return function_null(r);
    int64_t n = get_int_from_value(arg(args, 0));
    // Must come before the unsigned casts, which would make a negative count enormous.
    if (n < 0) n = 0;
    function_check_size(ctx, static_cast<uint64_t>(n));
    return text_result(ctx, r, std::string(static_cast<size_t>(n), ' '));
}

QVSF_FUNCTION(func_substring) {
    Value *r = function_result(ctx, VT_CHAR);
    if (!r) return nullptr;
    FunctionText t[1];
    if (!texts(ctx, args, t) || function_arg_null(args[1]) || (argc > 2 && function_arg_null(args[2])))
        return function_null(r);
    t[0].trim_trailing_blanks();
    int64_t start = get_int_from_value(arg(args, 1));
    int64_t length = argc > 2 ? get_int_from_value(arg(args, 2)) : 0;
    // These cases answer an empty text, not NULL.
    if (start < 1 || length < 0) return function_set_text(ctx, r, "", 0);
    size_t from = skip(t[0], start - 1); // start and length count characters
    if (from >= t[0].size) return function_set_text(ctx, r, "", 0);
    size_t rest = t[0].size - from;
    // A length of 0 takes the rest of the text, whether the argument was left out or given as 0.
    // For SUBSTRING('héllo', 2, 3) from is 1 and take is 4 bytes, as é fills two, giving 'éll'.
    size_t take = length == 0 ? rest : utf8_skip(t[0].data + from, rest, static_cast<uint64_t>(length));
    return function_set_text(ctx, r, t[0].data + from, take);
}
