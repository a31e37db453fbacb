// The SQL_C_DEFAULT table: one row per SQL type whose default C type is not
// its own code.
#include "support/default_c_type.h"

namespace {

struct DefaultRow {
    SQLSMALLINT sql_type;
    SQLSMALLINT c_type;
};

constexpr DefaultRow defaults[] = {
    {SQL_CHAR, SQL_C_WCHAR},    {SQL_VARCHAR, SQL_C_WCHAR},    {SQL_LONGVARCHAR, SQL_C_WCHAR},
    {SQL_WCHAR, SQL_C_WCHAR},   {SQL_WVARCHAR, SQL_C_WCHAR},   {SQL_WLONGVARCHAR, SQL_C_WCHAR},
    {SQL_NUMERIC, SQL_C_CHAR},  {SQL_DECIMAL, SQL_C_CHAR},     {SQL_BIGINT, SQL_C_CHAR},
    {SQL_FLOAT, SQL_C_DOUBLE},  {SQL_DOUBLE, SQL_C_DOUBLE},    {SQL_REAL, SQL_C_FLOAT},
    {SQL_BINARY, SQL_C_BINARY}, {SQL_VARBINARY, SQL_C_BINARY}, {SQL_LONGVARBINARY, SQL_C_BINARY},
    {SQL_INTEGER, SQL_C_SLONG}, {SQL_SMALLINT, SQL_C_SSHORT},  {SQL_TINYINT, SQL_C_STINYINT},
};

} // namespace

SQLSMALLINT default_c_type(SQLSMALLINT concise_sql_type) {
    for (const DefaultRow &row : defaults)
        if (row.sql_type == concise_sql_type) return row.c_type;
    return concise_sql_type;
}
