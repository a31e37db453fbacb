// extract_data's own steps: NULL with and without an indicator, the column
// count, C types no conversion takes, the bookmark, SQL_C_DEFAULT by the
// column's described type, and the storage sizes by SQL type.
#include "dataio/delivery_fixture.h"
#include "qvsf/type_info.h"

namespace {

class Dispatch : public DeliveryFixture {};

TEST_F(Dispatch, NullNeedsAnIndicator) {
    for (int32_t flag : {VALUE_IS_NULL, 1, VALUE_OUTER_JOIN_NULL, VALUE_OUTER_JOIN_NULL | 1}) {
        SCOPED_TRACE(flag);
        text_column("x")->null_flag = flag;
        Delivered d = get(SQL_C_CHAR, 8);
        EXPECT_EQ(d.rc, SQL_SUCCESS);
        EXPECT_EQ(d.length, SQL_NULL_DATA);
        EXPECT_TRUE(d.bytes.empty());
        EXPECT_EQ(get(SQL_C_CHAR, 8).rc, SQL_NO_DATA); // a NULL is delivered once
        text_column("x")->null_flag = flag;
        SetupErrorHeader(s()->diag, 0);
        char target[8] = "zzzzzzz";
        EXPECT_EQ(extract_data(s(), 1, SQL_C_CHAR, 0, target, 8, nullptr, nullptr, 0), SQL_ERROR);
        ASSERT_NE(GetDiagRecord(s()->diag, 1), nullptr);
        EXPECT_STREQ(GetDiagRecord(s()->diag, 1)->sqlstate, "22002");
        EXPECT_STREQ(target, "zzzzzzz");
    }
    // A NULL long value is NULL through its buffer too.
    long_column("", true)->long_buffer->is_null = 1;
    EXPECT_EQ(get(SQL_C_WCHAR, 8).length, SQL_NULL_DATA);
}

TEST_F(Dispatch, RefusalsWriteNothing) {
    int_column(5);
    struct Case {
        int column, c_type;
        const char *state;
    } cases[] = {
        {2, SQL_C_SLONG, "07009"}, // beyond the IRD's count
        {1, 3, "07006"},           // SQL_C_DECIMAL is no ODBC C type
        {1, SQL_C_GUID, "07006"},
        {1, SQL_VARCHAR, "07006"},     // SQL type codes are not C types
        {1, SQL_C_TYPE_DATE, "07006"}, // integers have no date
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.c_type);
        Delivered d = get(c.c_type, 8, 0, c.column);
        EXPECT_EQ(d.rc, SQL_ERROR);
        EXPECT_EQ(d.state, c.state);
        EXPECT_TRUE(d.bytes.empty());
        EXPECT_EQ(d.length, LENGTH_SENTINEL);
    }
}

TEST_F(Dispatch, BookmarkIsColumnZero) {
    s()->bookmark.node_type = VALUE_NODE_TYPE;
    s()->bookmark.type = VT_INTEGER;
    s()->bookmark.data.integer = 3;
    Delivered d = get(SQL_C_SLONG, 0, 0, 0);
    ASSERT_EQ(d.rc, SQL_SUCCESS);
    int32_t bookmark;
    std::memcpy(&bookmark, d.bytes.data(), 4);
    EXPECT_EQ(bookmark, 3);
}

// SQL_C_DEFAULT delivers what SQLDescribeCol leads an application to
// expect: character columns as UTF-16, FLOAT as a double.
TEST_F(Dispatch, DefaultTypeFollowsTheDescribedType) {
    text_column("é", SQL_VARCHAR);
    EXPECT_EQ(get(SQL_C_DEFAULT, 8).bytes, wz(u"é"));
    text_column("ab", SQL_CHAR);
    EXPECT_EQ(get(SQL_C_DEFAULT, 8).length, 4);
    long_column("long", true);
    EXPECT_EQ(get(SQL_C_DEFAULT, 16).bytes, wz(u"long"));
    double_column(0.1, SQL_FLOAT);
    Delivered d = get(SQL_C_DEFAULT, 0);
    ASSERT_EQ(d.length, 8);
    double x;
    std::memcpy(&x, d.bytes.data(), 8);
    EXPECT_EQ(x, 0.1);
    numeric_column("12.50", 4, 2);
    EXPECT_EQ(get(SQL_C_DEFAULT, 16).bytes, z("12.50"));
    bigint_column(-5000000000);
    EXPECT_EQ(get(SQL_C_DEFAULT, 16).bytes, z("-5000000000"));
    int_column(-9);
    d = get(SQL_C_DEFAULT, 0);
    ASSERT_EQ(d.length, 4);
    binary_column("\x01\x02");
    EXPECT_EQ(get(SQL_C_DEFAULT, 2).bytes, "\x01\x02");
}

TEST(StorageSize, BySqlType) {
    struct Row {
        int sql_type, octet_length, bytes;
    } rows[] = {
        {SQL_VARCHAR, 40, 41},
        {SQL_BINARY, 8, 9},
        {SQL_LONGVARCHAR, 0, 0},
        {SQL_WVARCHAR, 80, 0},
        {SQL_DECIMAL, 0, 19},
        {SQL_TINYINT, 1, 4},
        {SQL_BIGINT, 8, 8},
        {SQL_REAL, 4, 8},
        {SQL_TYPE_TIME, 6, 6},
        {SQL_TYPE_TIMESTAMP, 16, 16},
        {SQL_INTERVAL_DAY_TO_SECOND, 0, 28},
    };
    for (const Row &r : rows) {
        TypeInfo t{};
        t.concise_type = r.sql_type;
        t.octet_length = r.octet_length;
        EXPECT_EQ(get_length(t), r.bytes) << r.sql_type;
        DescRecord d{};
        d.concise_type = static_cast<SQLSMALLINT>(r.sql_type);
        d.octet_length = r.octet_length;
        EXPECT_EQ(get_length_from_field(&d), r.bytes) << r.sql_type;
    }
}

} // namespace
