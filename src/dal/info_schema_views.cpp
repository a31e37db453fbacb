// The thirteen INFO_SCHEMA views as data: each view's name, where its rows
// come from and its columns (name, SQL type, length, nullability), in the
// order a query lists them.
#include <cstring>

#include "dal/info_schema_internal.h"

namespace {

// Short names keep the column tables readable.
constexpr int32_t VARCHAR = SQL_VARCHAR, INTEGER = SQL_INTEGER, CHAR = SQL_CHAR;
// Describes the views to the rest of the driver and finds one by name. Each column array is
// wrapped by view() into an entry of all_views, together with the kind that tells the row code how
// to produce its rows. find_info_view hands out pointers into that table, which is constant and
// lives as long as the program. A column's place in its array is its number in the row code, so
// moving or inserting one means changing the remaps and the column tests there too.
constexpr bool N = true;

// One of the views of kind INFO_EMPTY: a query can name and describe its columns but gets no rows.
// Columns without N keep the default nullability of InfoColumn.
constexpr InfoColumn character_sets[] = {
    {"CHARSET_CAT", VARCHAR, 128},       {"CHARSET_SCHEM", VARCHAR, 128},   {"CHARSET_NAME", VARCHAR, 128},
    {"FORM_OF_USE", VARCHAR, 128},       {"NUM_CHARS", INTEGER, 0},         {"DEF_COLLATE_CAT", VARCHAR, 254},
    {"DEF_COLLATE_SCHEM", VARCHAR, 254}, {"DEF_COLATE_NAME", VARCHAR, 254}, {"REMARKS", VARCHAR, 254, N},
};
constexpr InfoColumn collations[] = {
    {"COLLATION_CAT", VARCHAR, 128}, {"COLLATION_SCHEM", VARCHAR, 128}, {"COLLATION_NAME", VARCHAR, 128},
    {"CHARSET_CAT", VARCHAR, 128},   {"CHARSET_SCHEM", VARCHAR, 128},   {"CHARSET_NAME", VARCHAR, 128},
    {"PAD_ATTRIBUTE", VARCHAR, 254}, {"REMARKS", VARCHAR, 254, N},
};
// Columns 1 and 2 come from source columns 5 and 6, and the table's names from 1 to 3, so this
// order differs from the source's.
constexpr InfoColumn column_privileges[] = {
    {"GRANTOR", VARCHAR, 128},        {"GRANTEE", VARCHAR, 128},      {"TABLE_CAT", VARCHAR, 128},
    {"TABLE_SCHEM", VARCHAR, 128},    {"TABLE_NAME", VARCHAR, 128},   {"COLUMN_NAME", VARCHAR, 128},
    {"PRIVILEGE_TYPE", VARCHAR, 256}, {"IS_GRANTABLE", VARCHAR, 256}, {"REMARKS", VARCHAR, 256, N},
};
// Its 23 columns set the size of the row code's remap lists, so a 24th needs a larger array there.
// Columns 8 and 13 to 16 are worked out from the SQL type, and 17 to 23 are NULL in every row.
constexpr InfoColumn columns[] = {
    {"TABLE_CAT", VARCHAR, 128},          {"TABLE_SCHEM", VARCHAR, 128},      {"TABLE_NAME", VARCHAR, 128},
    {"COLUMN_NAME", VARCHAR, 128},        {"ORDINAL_POSITION", INTEGER, 0},   {"COLUMN_DEF", VARCHAR, 254, N},
    {"IS_NULLABLE", VARCHAR, 254},        {"DATA_TYPE", VARCHAR, 254},        {"CHAR_MAX_LENGTH", INTEGER, 0, N},
    {"CHAR_OCTET_LENGTH", INTEGER, 0, N}, {"NUM_PREC", INTEGER, 0, N},        {"NUM_PREC_RADIX", INTEGER, 0, N},
    {"NUM_SCALE", INTEGER, 0, N},         {"DATETIME_PREC", INTEGER, 0, N},   {"INTERVAL_TYPE", VARCHAR, 128, N},
    {"INTERVAL_PREC", INTEGER, 0, N},     {"CHAR_SET_CAT", VARCHAR, 128, N},  {"CHAR_SET_SCHEM", VARCHAR, 128, N},
    {"CHAR_SET_NAME", VARCHAR, 128, N},   {"COLLATION_CAT", VARCHAR, 128, N}, {"COLLATION_SCHEM", VARCHAR, 128, N},
    {"COLLATION_NAME", VARCHAR, 128, N},  {"REMARKS", VARCHAR, 256, N},
};
// NON_UNIQUE is text here because the row code turns the source's number into "YES" or "NO".
constexpr InfoColumn indexes[] = {
    {"TABLE_CAT", VARCHAR, 128},   {"TABLE_SCHEM", VARCHAR, 128}, {"TABLE_NAME", VARCHAR, 128},
    {"COLUMN_NAME", VARCHAR, 128}, {"INDEX_NAME", VARCHAR, 128},  {"ORDINAL_POSITION", INTEGER, 0},
    {"NON_UNIQUE", VARCHAR, 128},  {"ASC_OR_DESC", CHAR, 1},      {"REMARKS", VARCHAR, 256, N},
};
constexpr InfoColumn schemata[] = {
    {"CAT_NAME", VARCHAR, 128},
    {"SCHEM_NAME", VARCHAR, 128},
    {"SCHEM_OWNER", VARCHAR, 128},
    {"DEF_CHAR_SET_CAT", VARCHAR, 128, N},
    {"DEF_CHAR_SET_SCHEM", VARCHAR, 128, N},
    {"DEF_CHAR_SET_NAME", VARCHAR, 128, N},
    {"REMARKS", VARCHAR, 254, N},
};
// Column 1 is read from the fixed row table; the row code answers any other column with the value.
constexpr InfoColumn server_info[] = {
    {"SERVER_ATTRIBUTE", VARCHAR, 254},
    {"ATTRIBUTE_VALUE", VARCHAR, 254},
};
constexpr InfoColumn sql_languages[] = {
    {"SOURCE", VARCHAR, 254},           {"SOURCE_YEAR", VARCHAR, 254},    {"CONFORMANCE", VARCHAR, 254},
    {"INTEGRITY", VARCHAR, 254},        {"IMPLEMENTATION", VARCHAR, 254}, {"BINDING_STYLE", VARCHAR, 254},
    {"PROGRAMMING_LANG", VARCHAR, 254},
};
constexpr InfoColumn table_privileges[] = {
    {"GRANTOR", VARCHAR, 128},      {"GRANTEE", VARCHAR, 128},    {"TABLE_CAT", VARCHAR, 128},
    {"TABLE_SCHEM", VARCHAR, 128},  {"TABLE_NAME", VARCHAR, 128}, {"PRIVILEGE_TYPE", VARCHAR, 254},
    {"IS_GRANTABLE", VARCHAR, 254}, {"REMARKS", VARCHAR, 254, N},
};
// The order matches the catalog's table list, which the row code reads without a remap. The first
// four columns are not nullable, and a NULL from the source becomes an empty text in them.
constexpr InfoColumn tables[] = {
    {"TABLE_CAT", VARCHAR, 128},  {"TABLE_SCHEM", VARCHAR, 128}, {"TABLE_NAME", VARCHAR, 128},
    {"TABLE_TYPE", VARCHAR, 254}, {"REMARKS", VARCHAR, 254, N},
};
constexpr InfoColumn translations[] = {
    {"TRANSLATION_CAT", VARCHAR, 128}, {"TRANSLATION_SCHEM", VARCHAR, 128}, {"TRANSLATION_NAME", VARCHAR, 128},
    {"SRC_CHARSET_CAT", VARCHAR, 128}, {"SRC_CHARSET_SCHEM", VARCHAR, 128}, {"SRC_CHARSET_NAME", VARCHAR, 128},
    {"TGT_CHARSET_CAT", VARCHAR, 128}, {"TGT_CHARSET_SCHEM", VARCHAR, 128}, {"TGT_CHARSET_NAME", VARCHAR, 128},
};
constexpr InfoColumn usage_privileges[] = {
    {"GRANTOR", VARCHAR, 128},        {"GRANTEE", VARCHAR, 128},      {"OBJECT_CAT", VARCHAR, 128},
    {"OBJECT_SCHEM", VARCHAR, 128},   {"OBJECT_NAME", VARCHAR, 128},  {"OBJECT_TYPE", VARCHAR, 254},
    {"PRIVILEGE_TYPE", VARCHAR, 254}, {"IS_GRANTABLE", VARCHAR, 254}, {"REMARKS", VARCHAR, 254, N},
};
// In every row VIEW_DEFINITION and REMARKS are NULL, CHECK_OPTION is "NONE" and IS_UPDATABLE is
// "NO"; only the three names come from the catalog.
constexpr InfoColumn views[] = {
    {"TABLE_CAT", VARCHAR, 128},       {"TABLE_SCHEM", VARCHAR, 128},
    {"TABLE_NAME", VARCHAR, 128},      {"VIEW_DEFINITION", VARCHAR, 16384, N},
    {"CHECK_OPTION", VARCHAR, 128, N}, {"IS_UPDATABLE", VARCHAR, 128, N},
    {"REMARKS", VARCHAR, 128, N},
};

// The column count is deduced from the array, so it cannot drift from the list: server_info gives
// 2. The entry keeps a pointer to the array, which must therefore have static lifetime, as those
// above do.
template <size_t n> constexpr InfoView view(const char *name, InfoKind kind, const InfoColumn (&cols)[n]) {
    return {name, kind, cols, static_cast<int32_t>(n)};
}

// A new view needs an entry here, and unless its kind is INFO_EMPTY, handling of that kind in the
// row code as well.
constexpr InfoView all_views[] = {
    view("CHARACTER_SETS", INFO_EMPTY, character_sets),
    view("COLLATIONS", INFO_EMPTY, collations),
    view("COLUMN_PRIVILEGES", INFO_COLUMN_PRIVILEGES, column_privileges),
    view("COLUMNS", INFO_COLUMNS, columns),
    view("INDEXES", INFO_INDEXES, indexes),
    view("SCHEMATA", INFO_EMPTY, schemata),
    view("SERVER_INFO", INFO_SERVER_INFO, server_info),
    view("SQL_LANGUAGES", INFO_EMPTY, sql_languages),
    view("TABLE_PRIVILEGES", INFO_TABLE_PRIVILEGES, table_privileges),
    view("TABLES", INFO_TABLES, tables),
    view("TRANSLATIONS", INFO_EMPTY, translations),
    view("USAGE_PRIVILEGES", INFO_EMPTY, usage_privileges),
    view("VIEWS", INFO_VIEWS, views),
};

} // namespace

const InfoView *find_info_view(const char *schema, const char *table) {
    // A null name or another schema finds nothing, so callers must be ready for a null result.
    if (schema == nullptr || table == nullptr || std::strcmp(schema, "INFO_SCHEMA") != 0) return nullptr;
    // The comparison is exact and case-sensitive: "TABLES" is found, "tables" is not.
    for (const InfoView &v : all_views)
        if (std::strcmp(v.name, table) == 0) return &v;
    return nullptr;
}
