// The one reader of a value's whole contents, for the operations that need
// all of it at once: a comparison or key involving a LONG value, CAST, LIKE,
// concatenation. A LONG value is read from its buffer, whatever made it; a
// value of any other kind gives its own text or bytes.
#include <string>

#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/conditions.h"

namespace {

void as_hex(std::string &bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * bytes.size());
    for (unsigned char b : bytes) out += HEX[b >> 4], out += HEX[b & 0xF];
    bytes.swap(out);
}

} // namespace

bool value_contents(const Value *v, Contents form, std::string &out) {
    out.clear();
    switch (v->type) {
    case VT_CHAR:
        if (v->data.text) out.assign(v->data.text, static_cast<size_t>(v->length));
        return true;
    case VT_LONG_VARCHAR: return long_buffer_contents(v->long_buffer, &out) == 0;
    case VT_BINARY:
        if (v->data.bytes) out.assign(reinterpret_cast<const char *>(v->data.bytes), static_cast<size_t>(v->length));
        break;
    case VT_LONG_VARBINARY:
        if (long_buffer_contents(v->long_buffer, &out) != 0) return false;
        break;
    default: {
        char small[128];
        const int64_t n = value_to_text(v, small, sizeof small);
        if (n >= 0) {
            out.assign(small, static_cast<size_t>(n));
            return true;
        }
        char *text = value_as_text(v->memory, v);
        if (!text) return false;
        out.assign(text);
        qv_mem_free(v->memory, text);
        return true;
    }
    }
    if (form == Contents::text) as_hex(out);
    return true;
}

std::string value_contents(const Value *v, Contents form, EvalContext *ctx) {
    std::string out;
    if (!value_contents(v, form, out))
        evaluate_error(ctx, is_long_kind(v->type) ? Condition::data_read_error : Condition::memory);
    return out;
}

Value short_view(const Value *v, std::string &whole, EvalContext *ctx) {
    if (v->type != VT_LONG_VARCHAR && v->type != VT_LONG_VARBINARY) return *v;
    whole = value_contents(v, Contents::bytes, ctx);
    Value view;
    slot_clear(&view);
    view.type = v->type == VT_LONG_VARBINARY ? VT_BINARY : VT_CHAR;
    view.data.text = whole.data();
    view.length = view.total_length = static_cast<int64_t>(whole.size());
    return view;
}
