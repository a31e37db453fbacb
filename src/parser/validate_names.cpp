// Names in validation: the parts of a qualified table name as texts and
// quoted flags, the comparison of two table designations, the name written
// out for messages, the length check of names that DDL creates, and the
// column-name comparison of the searches.
#include <cstring>
#include <strings.h>

#include "parser/validate_internal.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

// The three part getters let compare_names take a TableName, a ColumnName or a bare Name. A bare
// Name yields a table part alone, so a correlation name compares like an unqualified table name.
const Name *catalog_of(const ParseNode *n) {
    if (node_is<TableName>(n)) return node_cast<TableName>(n)->catalog;
    if (node_is<ColumnName>(n)) return node_cast<ColumnName>(n)->catalog;
    return nullptr;
}
const Name *schema_of(const ParseNode *n) {
    if (node_is<TableName>(n)) return node_cast<TableName>(n)->schema;
    if (node_is<ColumnName>(n)) return node_cast<ColumnName>(n)->schema;
    return nullptr;
}
const Name *table_of(const ParseNode *n) {
    if (node_is<TableName>(n)) return node_cast<TableName>(n)->table;
    if (node_is<ColumnName>(n)) return node_cast<ColumnName>(n)->table;
    if (node_is<Name>(n)) return node_cast<Name>(n);
    return nullptr;
}

// 0 when both parts are absent or equal, 1 when only one is present or
// they differ.
int compare_part(const Name *a, const Name *b) {
    const char *x = a ? a->text : nullptr, *y = b ? b->text : nullptr;
    bool hx = has_text(x), hy = has_text(y);
    if (!hx && !hy) return 0;
    if (hx != hy) return 1;
    return string_compare(x, y) == 0 ? 0 : 1;
}

// The length of `text` cut to at most `limit` whole UTF-8 characters.
size_t cut_characters(const char *text, size_t length, size_t limit) {
    size_t chars = 0, i = 0;
    // With limit 1 and the bytes C3 A9 61, the first step takes two bytes, the next character
    // raises the count to 2 and ends the loop, and the result is 2.
    while (i < length) {
        size_t step = 1;
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0)
            step = 4;
        else if (c >= 0xE0)
            step = 3;
        else if (c >= 0xC0)
            step = 2;
        // A sequence that would run past the end is left out whole, so the cut does not fall
        // inside a character.
        if (i + step > length) break;
        if (++chars > limit) break;
        i += step;
    }
    return i;
}

size_t characters(const char *text) {
    size_t n = 0;
    // Continuation bytes have the bit pattern 10xxxxxx and are not counted, so C3 A9 61 counts as
    // 2. The text must not be null.
    for (; *text; ++text)
        if ((static_cast<unsigned char>(*text) & 0xC0) != 0x80) ++n;
    return n;
}

} // namespace

bool has_text(const char *text) { return text && text[0] != '\0'; }
const char *name_text(const Name *name) { return name ? name->text : nullptr; }

int column_strcmp(const char *a, const char *b, int exact) {
    // Two null names are equal and a single one differs. The 1 returned here carries no order, so
    // callers should test the result against zero only.
    if (!a || !b) return a == b ? 0 : 1;
    return exact ? std::strcmp(a, b) : string_compare(a, b);
}

const char *extract_link(const TableName *n) { return n ? name_text(n->link) : nullptr; }
const char *extract_catalog(const TableName *n) { return n ? name_text(n->catalog) : nullptr; }
const char *extract_schema(const TableName *n) { return n ? name_text(n->schema) : nullptr; }
const char *extract_name(const TableName *n) { return n ? name_text(n->table) : nullptr; }
int extract_catalog_quoted(const TableName *n) { return n && n->catalog ? n->catalog->quoted : 0; }
int extract_schema_quoted(const TableName *n) { return n && n->schema ? n->schema->quoted : 0; }
int extract_name_quoted(const TableName *n) { return n && n->table ? n->table->quoted : 0; }

// A missing part matches only a missing or empty one: `s.t` and `t` differ, although both name a
// table `t`.
int compare_names(const ParseNode *a, const ParseNode *b) {
    if (compare_part(catalog_of(a), catalog_of(b))) return 1;
    if (compare_part(schema_of(a), schema_of(b))) return 1;
    return compare_part(table_of(a), table_of(b));
}

// An absent part keeps its dot once a part before it is present, so the position of each part
// stays readable. Link L with table T gives `L...T`, catalog C with table T gives `C..T`, and a
// table alone has no dots.
std::string create_name(const TableName *name) {
    if (!name) return "";
    const char *l = extract_link(name), *c = extract_catalog(name), *s = extract_schema(name);
    const char *t = extract_name(name);
    std::string out;
    if (has_text(l)) out += std::string(l) + ".";
    if (has_text(c))
        out += std::string(c) + ".";
    else if (has_text(l))
        out += ".";
    if (has_text(s))
        out += std::string(s) + ".";
    else if (has_text(l) || has_text(c))
        out += ".";
    if (t) out += t;
    out.resize(cut_characters(out.data(), out.size(), 255));
    return out;
}

void check_names(const TableName *name, ValidateContext *ctx) {
    struct PartCheck {
        const char *(*text)(const TableName *);
        const char *message;
    };
    static constexpr PartCheck parts[] = {
        {extract_link, "Link name exceeds limit"},
        {extract_catalog, "Catalog name exceeds limit"},
        {extract_schema, "Schema name exceeds limit"},
        {extract_name, "Table name exceeds limit"},
    };
    // The parts are checked from link to table, so the leftmost name that is too long is reported
    // first. A name of 127 characters passes and 128 is an error; the limit counts characters, not
    // bytes. Absent parts are skipped.
    for (const PartCheck &p : parts) {
        const char *text = p.text(name);
        if (text && characters(text) > 127) validate_error(ctx, Condition::general_text, p.message);
    }
}
