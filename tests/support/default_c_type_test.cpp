// SQL_C_DEFAULT: character columns come out wide, FLOAT as a double, exact
// decimals as text, and types without a default answer themselves.
#include <gtest/gtest.h>

#include "support/default_c_type.h"

TEST(DefaultCType, ByConciseType) {
    struct Row {
        SQLSMALLINT sql_type, c_type;
    } rows[] = {
        {SQL_CHAR, SQL_C_WCHAR},
        {SQL_VARCHAR, SQL_C_WCHAR},
        {SQL_LONGVARCHAR, SQL_C_WCHAR},
        {SQL_WVARCHAR, SQL_C_WCHAR},
        {SQL_FLOAT, SQL_C_DOUBLE},
        {SQL_REAL, SQL_C_FLOAT},
        {SQL_DOUBLE, SQL_C_DOUBLE},
        {SQL_NUMERIC, SQL_C_CHAR},
        {SQL_DECIMAL, SQL_C_CHAR},
        {SQL_BIGINT, SQL_C_CHAR},
        {SQL_INTEGER, SQL_C_SLONG},
        {SQL_SMALLINT, SQL_C_SSHORT},
        {SQL_TINYINT, SQL_C_STINYINT},
        {SQL_BIT, SQL_C_BIT},
        {SQL_VARBINARY, SQL_C_BINARY},
        {SQL_LONGVARBINARY, SQL_C_BINARY},
        {SQL_TYPE_DATE, SQL_C_TYPE_DATE},
        {SQL_TIMESTAMP, SQL_C_TIMESTAMP},
        {SQL_INTERVAL_DAY_TO_SECOND, SQL_C_INTERVAL_DAY_TO_SECOND},
        {SQL_GUID, SQL_GUID},
    };
    for (const Row &r : rows) EXPECT_EQ(default_c_type(r.sql_type), r.c_type) << r.sql_type;
}
