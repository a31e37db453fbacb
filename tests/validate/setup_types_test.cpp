// Descriptor type fields from one type code: the verbose type, the
// datetime/interval sub-code and the default length, precision and scale.
#include <gtest/gtest.h>

#include "qvsf/handles.h"
#include "validate/setup_types.h"

TEST(SetupTypes, FieldsByCode) {
    struct Case {
        int code;
        SQLINTEGER type;
        SQLSMALLINT sub_code;
        SQLULEN length;
        SQLSMALLINT precision;
        SQLSMALLINT scale;
    };
    // Records start with sub-code 77, length 555, precision 66, scale 5 so
    // that fields left alone show.
    const Case cases[] = {
        {SQL_CHAR, SQL_CHAR, 0, 1, 0, 5},
        {SQL_VARCHAR, SQL_VARCHAR, 0, 1, 0, 5},
        {SQL_INTEGER, SQL_INTEGER, 0, 1, 0, 5},
        {SQL_SMALLINT, SQL_SMALLINT, 0, 1, 0, 5},
        {SQL_DOUBLE, SQL_DOUBLE, 0, 1, 0, 5},
        {SQL_LONGVARCHAR, SQL_LONGVARCHAR, 0, 1, 0, 5},
        {SQL_BIT, SQL_BIT, 0, 1, 0, 5},
        {SQL_C_SLONG, SQL_C_SLONG, 0, 1, 0, 5},
        {SQL_C_UTINYINT, SQL_C_UTINYINT, 0, 1, 0, 5},
        {SQL_NUMERIC, SQL_NUMERIC, 0, 555, 15, 0},
        {SQL_DECIMAL, SQL_DECIMAL, 0, 555, 15, 0},
        {SQL_FLOAT, SQL_FLOAT, 0, 555, 9, 5},
        {SQL_REAL, SQL_REAL, 0, 555, 9, 5},
        {SQL_DATE, SQL_DATETIME, 1, 555, 66, 5},
        {SQL_TYPE_DATE, SQL_DATETIME, 1, 555, 66, 5},
        {SQL_TIME, SQL_DATETIME, 2, 555, 66, 5},
        {SQL_TYPE_TIME, SQL_DATETIME, 2, 555, 66, 5},
        {SQL_TYPE_TIMESTAMP, SQL_DATETIME, 3, 555, 66, 5},
        {SQL_INTERVAL_YEAR, SQL_INTERVAL, 1, 555, 66, 5},
        {SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL, 10, 555, 66, 5},
        {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL, 13, 555, 66, 5},
        {SQL_C_DEFAULT, SQL_C_DEFAULT, 77, 555, 66, 5},
        {SQL_WCHAR, SQL_WCHAR, 0, 555, 66, 5},
        {SQL_WLONGVARCHAR, SQL_WLONGVARCHAR, 0, 555, 66, 5},
        {-19, -19, 0, 555, 66, 5},
        {100, 100, 0, 555, 66, 5},
        {0, 0, 0, 555, 66, 5},
        {114, 114, 0, 555, 66, 5},
    };
    for (const Case &c : cases) {
        DescRecord r{};
        r.concise_type = 12345;
        r.type = 12345;
        r.datetime_interval_code = 77;
        r.length = 555;
        r.precision = 66;
        r.scale = 5;
        setup_types(c.code, &r, 3);
        EXPECT_EQ(r.concise_type, c.code) << c.code;
        EXPECT_EQ(r.type, c.type) << c.code;
        EXPECT_EQ(r.datetime_interval_code, c.sub_code) << c.code;
        EXPECT_EQ(r.length, c.length) << c.code;
        EXPECT_EQ(r.precision, c.precision) << c.code;
        EXPECT_EQ(r.scale, c.scale) << c.code;
    }
}

TEST(SetupTypes, TheSameConciseTypeChangesNothingAndTheVersionDoesNotMatter) {
    DescRecord r{};
    r.concise_type = SQL_TYPE_TIMESTAMP;
    r.type = 4;
    r.datetime_interval_code = 9;
    setup_types(SQL_TYPE_TIMESTAMP, &r, 3);
    EXPECT_EQ(r.type, 4);
    EXPECT_EQ(r.datetime_interval_code, 9);
    DescRecord two{}, three{};
    setup_types(SQL_DATE, &two, 2);
    setup_types(SQL_DATE, &three, 3);
    EXPECT_EQ(memcmp(&two, &three, sizeof two), 0);
}
