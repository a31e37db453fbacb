// Salesforce names a record by 15 case-sensitive letters and digits, or by
// 18: the 15 followed by three characters that spell the case of the first
// fifteen, five letters each, so that the name survives tools blind to case.
// The service takes either form wherever an Id is asked for and answers
// the 18 one, so an Id column met with the 15-character form of one of its
// Ids compares as Salesforce compares: that form stands as its 18, which is
// equal to the column's value exactly when the first 15 characters are.
#include <algorithm>
#include <cstring>

#include "evaluate/evaluate_internal.h"

namespace {

constexpr size_t kShortId = 15, kFullId = 18;
// What the Salesforce driver describes Id and reference fields with (the
// fields' SOAP type) as their local type name.
constexpr char kIdLocalType[] = "tns:ID";
constexpr char kCaseChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

// Whether `v` is text of exactly `n` characters. It runs for every text
// comparison, so it reads at most n + 1 bytes, never the whole text, and
// none when the length alone rules it out (a text stops at its length or
// at a NUL before it, so it is never longer than its length).
bool text_of_length(const Value *v, size_t n) {
    if (v->type != VT_CHAR || !v->data.text || v->length < static_cast<int64_t>(n) || value_is_null(v)) return false;
    return strnlen(v->data.text, std::min(static_cast<size_t>(v->length), n + 1)) == n;
}

bool letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The column's own type: a base column's, else the derived item's it reads.
const TypeInfo *column_type(const void *node) {
    const ColumnName *c = node_as<ColumnName>(const_cast<void *>(node));
    if (!c) return nullptr;
    if (c->column_info) return &c->column_info->type;
    const SelectItemInfo *item = c->select_item;
    if (!item && c->query && c->query->items && c->column_index >= 0 && c->column_index < c->query->select_count)
        item = c->query->items[c->column_index];
    return item && item->typed ? &item->type_info : nullptr;
}

bool is_id_column(const void *node) {
    const TypeInfo *t = column_type(node);
    return t && std::strcmp(t->local_type_name, kIdLocalType) == 0;
}

// `v` as the 18-character Id in `space` when it is the 15-character form of
// one; else v.
const Value *full_id(const Value *v, RecordIdSpace *space) {
    if (!text_of_length(v, kShortId)) return v;
    const char *id = v->data.text;
    for (size_t i = 0; i < kShortId; ++i)
        if (!letter_or_digit(id[i])) return v;
    std::memcpy(space->text, id, kShortId);
    for (size_t chunk = 0; chunk < 3; ++chunk) {
        unsigned bits = 0;
        for (unsigned i = 0; i < 5; ++i)
            if (id[chunk * 5 + i] >= 'A' && id[chunk * 5 + i] <= 'Z') bits |= 1u << i;
        space->text[kShortId + chunk] = kCaseChars[bits];
    }
    space->text[kFullId] = '\0';
    space->value = *v;
    space->value.data.text = space->text;
    space->value.length = space->value.total_length = kFullId;
    space->value.library_word = 0; // the text is the space's, never the context's
    return &space->value;
}

} // namespace

bool short_record_id_text(const Value *v) { return text_of_length(v, kShortId); }
bool full_record_id_text(const Value *v) { return text_of_length(v, kFullId); }

const Value *record_id_beside(const void *column, const Value *column_value, const Value *v, RecordIdSpace *space) {
    if (!text_of_length(column_value, kFullId) || !text_of_length(v, kShortId) || !is_id_column(column)) return v;
    return full_id(v, space);
}

void record_id_operands(const void *left, const void *right, const Value **l, const Value **r, RecordIdSpace *space) {
    // Both forms are 15 characters or more, and a text is never longer than its length.
    if ((*l)->length < static_cast<int64_t>(kShortId) || (*r)->length < static_cast<int64_t>(kShortId)) return;
    *r = record_id_beside(left, *l, *r, space);
    *l = record_id_beside(right, *r, *l, space);
}
