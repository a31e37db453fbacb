// Binding and describing through the driver's exports: the ARD's count as
// columns are bound and unbound, the parameter type matrix, what a
// parameter binding records, SQLDescribeCol's and SQLColAttribute's answers
// and widths (targets pre-filled with a sentinel), and their refusals.
// Result records are filled here directly, as preparing a statement would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"
#include "parser/parser.h"

namespace {

// Calls the binding and describing exports and compares their answers with the statement's four
// descriptors: bindings land in the application descriptors ard and apd, with a parameter's SQL
// type in ipd, while column and parameter descriptions are read from ird and ipd. No SQL is
// prepared; tests put the statement's state, prepared flag and descriptor records in place
// themselves, and these must agree before a describe call is made. Each test has its own driver
// and handles. Output numbers often go into buffers one byte too long, whose last byte must keep
// the sentinel.
constexpr unsigned char kSentinel = 0xA5;

StmtHandle *stmt_of(SQLHSTMT h) { return static_cast<StmtHandle *>(h); }

// The library is declared first because the handles and function pointers are initialised from it,
// in declaration order.
class Binding : public ::testing::Test {
protected:
    DriverLibrary driver;
    DriverHandles h{driver};
    decltype(&SQLBindCol) bind_col = driver.fn<decltype(&SQLBindCol)>("SQLBindCol");
    decltype(&SQLBindParameter) bind_param = driver.fn<decltype(&SQLBindParameter)>("SQLBindParameter");
    decltype(&SQLDescribeCol) describe = driver.fn<decltype(&SQLDescribeCol)>("SQLDescribeCol");
    decltype(&SQLColAttribute) col_attribute = driver.fn<decltype(&SQLColAttribute)>("SQLColAttribute");
    decltype(&SQLNumResultCols) num_cols = driver.fn<decltype(&SQLNumResultCols)>("SQLNumResultCols");
    decltype(&SQLSetDescRec) set_rec = driver.fn<decltype(&SQLSetDescRec)>("SQLSetDescRec");

    StmtHandle *s() { return stmt_of(h.stmt); }
    std::string state() { return driver.sqlstate(SQL_HANDLE_STMT, h.stmt); }

    // A prepared query with the given result columns.
    DescRecord &column(int n, SQLSMALLINT type, SQLLEN display, const char *label) {
        // These three fields together present the statement as prepared with one result; the
        // describe calls look at the statement's state, as the refusal tests below show.
        s()->state = STMT_PREPARED_RESULT;
        s()->prepared = 1;
        s()->result_sets = 1;
        // The type and length go in through the driver's own export, which is also what brings the
        // record into being; the fields it takes no argument for are then written directly.
        EXPECT_EQ(SQL_SUCCESS,
                  set_rec(s()->ird, static_cast<SQLSMALLINT>(n), type, 0, display, 0, 0, nullptr, nullptr, nullptr));
        // Records are indexed by column number, so column 1 is records[1] and not records[0].
        DescRecord &r = s()->ird->records[n];
        r.display_size = display;
        r.length = static_cast<SQLULEN>(display);
        r.label = label;
        r.name = label;
        s()->ird->populated = 1;
        return r;
    }
};

// The count is the highest bound number. Binding columns 1 and 2 makes it 2; unbinding column 2
// with a null target lowers it to 1, and unbinding column 1 to 0.
TEST_F(Binding, UnbindingTheLastColumnLowersTheCount) {
    SQLINTEGER one = 0;
    char two[8];
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 1, SQL_C_LONG, &one, 0, &ind));
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 2, SQL_C_CHAR, two, sizeof two, &ind));
    EXPECT_EQ(2, s()->ard->count);
    const DescRecord &r = s()->ard->records[2];
    EXPECT_EQ(SQL_C_CHAR, r.concise_type);
    EXPECT_EQ(static_cast<SQLLEN>(sizeof two), r.octet_length);
    // SQLBindCol takes a single length-or-indicator pointer, and the descriptor stores it in both
    // of its fields.
    EXPECT_EQ(&ind, r.indicator_ptr);
    EXPECT_EQ(&ind, r.octet_length_ptr);
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 2, SQL_C_CHAR, nullptr, 0, nullptr));
    EXPECT_EQ(1, s()->ard->count);
    ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 1, SQL_C_LONG, nullptr, 0, nullptr));
    EXPECT_EQ(0, s()->ard->count);
    // A negative buffer length is refused even for a fixed-size type, where the length is
    // otherwise of no use.
    EXPECT_EQ(SQL_ERROR, bind_col(h.stmt, 1, SQL_C_LONG, &one, -5, &ind));
    EXPECT_EQ("HY090", state());
}

// A number no descriptor can hold (an application passing -1 as an unsigned
// column number, say) is refused on the statement and leaves the bindings
// already made as they were.
TEST_F(Binding, NumbersBeyondADescriptorAreRefusedAndKeepTheBindings) {
    // Descriptor record numbers are signed 16-bit, so 32767 is the largest. Narrowed without a
    // check, 65535 would become -1 and 32768 would become -32768. With variable bookmarks on,
    // 32767 is refused as well.
    struct Case {
        bool parameter;
        SQLUSMALLINT number;
        SQLULEN use_bookmarks;
    } cases[] = {
        {false, 65535, SQL_UB_OFF}, {false, 32768, SQL_UB_OFF}, {false, 32767, SQL_UB_VARIABLE},
        {true, 65535, SQL_UB_OFF},  {true, 32768, SQL_UB_OFF},
    };
    SQLINTEGER bound = 0;
    SQLLEN ind = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.number) + (c.parameter ? " parameter" : " column"));
        s()->use_bookmarks = c.use_bookmarks;
        // Column 2 and parameter 1 are bound afresh in each round, to give the refused call
        // something it could damage.
        ASSERT_EQ(SQL_SUCCESS, bind_col(h.stmt, 2, SQL_C_LONG, &bound, 0, &ind));
        ASSERT_EQ(SQL_SUCCESS, bind_param(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &bound, 0, &ind));
        const SQLRETURN rc =
            c.parameter ? bind_param(h.stmt, c.number, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &bound, 0, &ind)
                        : bind_col(h.stmt, c.number, SQL_C_LONG, &bound, 0, &ind);
        EXPECT_EQ(SQL_ERROR, rc);
        EXPECT_EQ("07009", state());
        // The error belongs to the statement alone; the connection must show no record of its own.
        EXPECT_EQ("", driver.sqlstate(SQL_HANDLE_DBC, h.dbc));
        // Only column 2 is bound, yet the count is 2, as it gives the highest number and not how
        // many are bound. The pointer checks catch a refused call that overwrote a record without
        // changing the count.
        ASSERT_EQ(2, s()->ard->count);
        EXPECT_EQ(&bound, s()->ard->records[2].data_ptr);
        ASSERT_EQ(1, s()->apd->count);
        EXPECT_EQ(&bound, s()->apd->records[1].data_ptr);
        EXPECT_EQ(1, s()->ipd->count);
    }
    s()->use_bookmarks = SQL_UB_OFF;
}

TEST_F(Binding, ParameterTypesThatMayBeBound) {
    // Each row pairs an SQL type with the C type offered for it. The matrix is not symmetrical
    // with intuition: an integer takes narrow text but not wide text, and a date takes a timestamp
    // but not a time. The last row has 0 as its SQL type, which is refused even with a character
    // buffer.
    struct Case {
        SQLSMALLINT sql_type, c_type;
        bool allowed;
    } cases[] = {
        {SQL_INTEGER, SQL_C_WCHAR, false},       {SQL_INTEGER, SQL_C_CHAR, true},
        {SQL_INTEGER, SQL_C_DEFAULT, true},      {SQL_VARCHAR, SQL_C_TYPE_TIMESTAMP, true},
        {SQL_WVARCHAR, SQL_C_WCHAR, true},       {SQL_DOUBLE, SQL_C_SBIGINT, true},
        {SQL_DOUBLE, SQL_C_TYPE_DATE, false},    {SQL_TYPE_DATE, SQL_C_TYPE_TIMESTAMP, true},
        {SQL_TYPE_DATE, SQL_C_TYPE_TIME, false}, {SQL_TYPE_TIME, SQL_C_TYPE_TIME, true},
        {SQL_TYPE_TIME, SQL_C_TYPE_DATE, false}, {SQL_TYPE_TIMESTAMP, SQL_C_TYPE_DATE, true},
        {SQL_TYPE_TIMESTAMP, SQL_C_LONG, false}, {SQL_INTERVAL_DAY, SQL_C_LONG, true},
        {SQL_LONGVARBINARY, SQL_C_DOUBLE, true}, {0, SQL_C_CHAR, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.sql_type) + " <- " + std::to_string(c.c_type));
        char buffer[32];
        SQLLEN ind = 0;
        const SQLRETURN rc =
            bind_param(h.stmt, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, 10, 0, buffer, sizeof buffer, &ind);
        EXPECT_EQ(c.allowed ? SQL_SUCCESS : SQL_ERROR, rc);
        EXPECT_EQ(c.allowed ? "" : "07006", state());
    }
}

TEST_F(Binding, AParameterBindingIsAlwaysAnInput) {
    char buffer[16];
    SQLLEN ind = 0;
    // A column size beyond 32 bits survives where SQLULEN is that wide.
    const SQLULEN size = sizeof(SQLULEN) > 4 ? static_cast<SQLULEN>(0x200000007ULL) : 70000;
    // The size would read back as 7 if cut to 32 bits, and the fallback of 70000 does not fit in
    // 16. The call asks for an input-output parameter, but the record must say input.
    ASSERT_EQ(SQL_SUCCESS, bind_param(h.stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, size, 3, buffer,
                                      sizeof buffer, &ind));
    const DescRecord &a = s()->apd->records[2];
    EXPECT_EQ(SQL_PARAM_INPUT, a.parameter_type);
    EXPECT_EQ(size, a.length);
    EXPECT_EQ(3, a.scale);
    EXPECT_EQ(buffer, a.data_ptr);
    EXPECT_EQ(&ind, a.indicator_ptr);
    // One call fills two descriptors: the buffer side goes to apd and the SQL type to ipd. It must
    // also raise ipd_stale, which marks the parameter descriptor as changed by a binding.
    EXPECT_EQ(SQL_VARCHAR, s()->ipd->records[2].concise_type);
    EXPECT_EQ(1, s()->ipd_stale);
    // Parameter 1 was never bound, but the count still reaches 2, the highest number used.
    EXPECT_EQ(2, s()->apd->count);
    EXPECT_EQ(SQL_ERROR, bind_param(h.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, buffer, -7, &ind));
    EXPECT_EQ("HY090", state());
}

TEST_F(Binding, DescribeColReportsWideTypesAndFullWidthSizes) {
    column(1, SQL_VARCHAR, 20, "NAME");
    // Display size 14 and precision 12 differ on purpose, so the test can tell which one is
    // reported as the column size.
    DescRecord &amount = column(2, SQL_DECIMAL, 14, "AMOUNT");
    amount.precision = 12;
    amount.scale = 2;
    DescRecord &when = column(3, SQL_TYPE_TIMESTAMP, 23, "WHEN");
    when.precision = 3;
    // The size comes from a different field depending on the type: 20 characters for the text, the
    // precision of 12 for the decimal, and the display size of 23 for the timestamp, whose
    // precision of 3 is given as the decimal digits. Narrow text is announced as SQL_WVARCHAR.
    struct Case {
        SQLUSMALLINT column;
        SQLSMALLINT type;
        SQLULEN size;
        SQLSMALLINT digits;
    } cases[] = {
        {1, SQL_WVARCHAR, 20, 0},
        {2, SQL_DECIMAL, 12, 2},
        {3, SQL_TYPE_TIMESTAMP, 23, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        SQLCHAR name[16];
        // Digits and nullable start at -1, which lets a value that was never written be told from
        // a reported 0.
        SQLSMALLINT length = 0, type = 0, digits = -1, nullable = -1;
        unsigned char size[sizeof(SQLULEN) + 1];
        std::memset(size, kSentinel, sizeof size);
        ASSERT_EQ(SQL_SUCCESS, describe(h.stmt, c.column, name, sizeof name, &length, &type,
                                        reinterpret_cast<SQLULEN *>(size), &digits, &nullable));
        SQLULEN got;
        std::memcpy(&got, size, sizeof got);
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.size, got);
        EXPECT_EQ(c.digits, digits);
        EXPECT_EQ(kSentinel, size[sizeof(SQLULEN)]);
    }
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, num_cols(h.stmt, &count));
    EXPECT_EQ(3, count);
}

TEST_F(Binding, DescribeColRefusalsAndTruncation) {
    column(1, SQL_VARCHAR, 20, "CUSTOMER_NAME");
    // Five bytes hold four characters and the terminator, so "CUST" comes back with a warning. The
    // length is still the full 13, which tells the application how large a buffer it needs.
    SQLCHAR small[5];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              describe(h.stmt, 1, small, sizeof small, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("01004", state());
    EXPECT_EQ(13, length);
    EXPECT_STREQ("CUST", reinterpret_cast<char *>(small));
    // There is one column, so 2 is beyond the end; 0, ODBC's number for the bookmark column, is
    // refused in the same way.
    EXPECT_EQ(SQL_ERROR, describe(h.stmt, 2, small, sizeof small, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("07009", state());
    EXPECT_EQ(SQL_ERROR, describe(h.stmt, 0, small, sizeof small, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("07009", state());
    // Column 1 is still in the descriptor, so this refusal can come only from the statement's
    // state.
    s()->state = STMT_EXECUTED_NO_RESULT;
    EXPECT_EQ(SQL_ERROR, describe(h.stmt, 1, small, sizeof small, &length, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ("24000", state());
}

TEST_F(Binding, ColAttributeFieldTable) {
    DescRecord &r = column(1, SQL_VARCHAR, 20, "NAME");
    // The record holds -1 for true, while the table below expects SQL_DESC_UNSIGNED to answer 1; a
    // caller comparing with SQL_TRUE depends on that conversion.
    r.is_unsigned = -1;
    r.searchable = SQL_PRED_SEARCHABLE;
    r.table_name = "Account";
    std::strcpy(r.type_name, "VARCHAR");
    r.case_sensitive = 1;
    r.num_prec_radix = 0;
    r.updatable = SQL_ATTR_READWRITE_UNKNOWN;
    // An entry is answered either as text or as a number, and text being null selects the number.
    // Several fields look at the same thing differently: the concise type is SQL_WVARCHAR while
    // SQL_DESC_TYPE stays SQL_VARCHAR, and the length is 20 characters while the octet length is
    // 20 * 2 = 40 bytes. The schema name was never filled in and gives an empty text, not an
    // error.
    struct Case {
        SQLUSMALLINT field;
        SQLLEN number;
        const char *text; // null for a numeric answer
    } cases[] = {
        {SQL_DESC_LABEL, 0, "NAME"},
        {SQL_COLUMN_NAME, 0, "NAME"},
        {SQL_DESC_NAME, 0, "NAME"},
        {SQL_DESC_TABLE_NAME, 0, "Account"},
        {SQL_DESC_TYPE_NAME, 0, "VARCHAR"},
        {SQL_DESC_SCHEMA_NAME, 0, ""},
        {SQL_DESC_CONCISE_TYPE, SQL_WVARCHAR, nullptr},
        {SQL_DESC_TYPE, SQL_VARCHAR, nullptr},
        {SQL_DESC_LENGTH, 20, nullptr},
        // ODBC 2's length is the bytes of the default C type, UTF-16 here.
        {SQL_COLUMN_LENGTH, 40, nullptr},
        {SQL_COLUMN_PRECISION, 20, nullptr},
        {SQL_DESC_OCTET_LENGTH, 40, nullptr},
        {SQL_DESC_DISPLAY_SIZE, 20, nullptr},
        {SQL_DESC_UNSIGNED, 1, nullptr},
        {SQL_DESC_NULLABLE, 0, nullptr},
        {SQL_DESC_SEARCHABLE, SQL_PRED_SEARCHABLE, nullptr},
        {SQL_DESC_CASE_SENSITIVE, 1, nullptr},
        {SQL_DESC_UPDATABLE, SQL_ATTR_READWRITE_UNKNOWN, nullptr},
        {SQL_DESC_COUNT, 1, nullptr},
        {SQL_COLUMN_COUNT, 1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        char text[32] = "unchanged";
        SQLSMALLINT text_length = -1;
        unsigned char number[sizeof(SQLLEN) + 1];
        std::memset(number, kSentinel, sizeof number);
        // Both output places are passed for each field, as an application may not know which kind
        // it asked for; only the one that matches the field is checked.
        ASSERT_EQ(SQL_SUCCESS, col_attribute(h.stmt, 1, c.field, text, sizeof text, &text_length,
                                             reinterpret_cast<SQLLEN *>(number)));
        if (c.text) {
            EXPECT_STREQ(c.text, text);
            EXPECT_EQ(static_cast<SQLSMALLINT>(std::strlen(c.text)), text_length);
        } else {
            SQLLEN got;
            std::memcpy(&got, number, sizeof got);
            EXPECT_EQ(c.number, got);
            EXPECT_EQ(kSentinel, number[sizeof(SQLLEN)]);
        }
    }
    // These identifiers must fail with HY091 instead of returning success with a number that was
    // never filled in.
    const SQLUSMALLINT refused[] = {19, 20, 21, 24, 25, 26, 30, 31, 33, 1004, 1007, 1009, 1010};
    for (SQLUSMALLINT field : refused) {
        SCOPED_TRACE(field);
        SQLLEN number = 0;
        EXPECT_EQ(SQL_ERROR, col_attribute(h.stmt, 1, field, nullptr, 0, nullptr, &number));
        EXPECT_EQ("HY091", state());
    }
}

TEST_F(Binding, ColumnCountOfAStatementWithoutResults) {
    s()->state = STMT_PREPARED_NO_RESULT;
    s()->prepared = 1;
    SQLLEN number = -1;
    // The count concerns the whole result, so column number 9 is ignored and the answer is 0. A
    // field that belongs to a column has nothing to describe and gives 07005.
    ASSERT_EQ(SQL_SUCCESS, col_attribute(h.stmt, 9, SQL_DESC_COUNT, nullptr, 0, nullptr, &number));
    EXPECT_EQ(0, number);
    EXPECT_EQ(SQL_ERROR, col_attribute(h.stmt, 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &number));
    EXPECT_EQ("07005", state());
}

TEST_F(Binding, DescribeParamReportsWideTypesWithDoubledSizes) {
    // A prepared text with three markers, its parameters described in the IPD.
    ParseHandle parse{};
    parse.marker_count = 3;
    // The statement borrows a local object here. The fixture's handles outlive the test body, so
    // the pointer must be cleared before the end or the statement would be left pointing at a dead
    // object.
    s()->parse = &parse;
    s()->state = STMT_PREPARED_NO_RESULT;
    s()->prepared = 1;
    // The text parameter's 20 doubles to 40 here, whereas SQLDescribeCol reports a column of the
    // same width as 20. The decimal gives its precision of 12 and the timestamp its display size
    // of 23, neither of them doubled.
    struct Param {
        SQLSMALLINT type;
        SQLLEN display;
        SQLSMALLINT precision, scale;
        SQLSMALLINT reported;
        SQLULEN size;
        SQLSMALLINT digits;
    } params[] = {
        {SQL_VARCHAR, 20, 0, 0, SQL_WVARCHAR, 40, 0},
        {SQL_DECIMAL, 14, 12, 2, SQL_DECIMAL, 12, 2},
        {SQL_TYPE_TIMESTAMP, 23, 3, 0, SQL_TYPE_TIMESTAMP, 23, 3},
    };
    for (int i = 0; i < 3; i++) {
        const Param &p = params[i];
        ASSERT_EQ(SQL_SUCCESS, set_rec(s()->ipd, static_cast<SQLSMALLINT>(i + 1), p.type, 0, p.display, p.precision,
                                       p.scale, nullptr, nullptr, nullptr));
        // SQLSetDescRec has no argument for the display size or nullability, so both are written
        // into the record; parameter i + 1 is records[i + 1].
        s()->ipd->records[i + 1].display_size = p.display;
        s()->ipd->records[i + 1].nullable = SQL_NULLABLE;
    }
    auto describe_param = driver.fn<decltype(&SQLDescribeParam)>("SQLDescribeParam");
    auto num_params = driver.fn<decltype(&SQLNumParams)>("SQLNumParams");
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQL_SUCCESS, num_params(h.stmt, &count));
    EXPECT_EQ(3, count);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i + 1);
        SQLSMALLINT type = 0, digits = -1, nullable = -1;
        unsigned char size[sizeof(SQLULEN) + 1];
        std::memset(size, kSentinel, sizeof size);
        ASSERT_EQ(SQL_SUCCESS, describe_param(h.stmt, static_cast<SQLUSMALLINT>(i + 1), &type,
                                              reinterpret_cast<SQLULEN *>(size), &digits, &nullable));
        SQLULEN got;
        std::memcpy(&got, size, sizeof got);
        EXPECT_EQ(params[i].reported, type);
        EXPECT_EQ(params[i].size, got);
        EXPECT_EQ(params[i].digits, digits);
        EXPECT_EQ(SQL_NULLABLE, nullable);
        EXPECT_EQ(kSentinel, size[sizeof(SQLULEN)]);
    }
    SQLSMALLINT type = 0;
    // The three markers are numbered 1 to 3, so the numbers just outside, 4 and 0, are both
    // refused.
    EXPECT_EQ(SQL_ERROR, describe_param(h.stmt, 4, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ("07009", state());
    EXPECT_EQ(SQL_ERROR, describe_param(h.stmt, 0, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ("07009", state());
    s()->parse = nullptr; // the parse was the test's own
}

TEST_F(Binding, WideDescribeColCountsCharactersAndColAttributeBytes) {
    column(1, SQL_VARCHAR, 20, "NAME");
    auto describe_w = driver.fn<decltype(&SQLDescribeColW)>("SQLDescribeColW");
    auto col_attribute_w = driver.fn<decltype(&SQLColAttributeW)>("SQLColAttributeW");
    SQLWCHAR name[16];
    SQLSMALLINT length = 0, type = 0;
    // The buffer size is given as 16 characters and the length comes back as 4 characters.
    // SQLColAttributeW below takes the same buffer as bytes and reports the same text as 4 * 2 =
    // 8; mixing the two units would overrun the buffer or halve the text.
    ASSERT_EQ(SQL_SUCCESS, describe_w(h.stmt, 1, name, 16, &length, &type, nullptr, nullptr, nullptr));
    EXPECT_EQ(4, length);
    EXPECT_EQ(SQL_WVARCHAR, type);
    EXPECT_EQ('E', name[3]);
    ASSERT_EQ(SQL_SUCCESS, col_attribute_w(h.stmt, 1, SQL_DESC_LABEL, name, sizeof name, &length, nullptr));
    EXPECT_EQ(8, length);
    EXPECT_EQ(0, name[4]);
    SQLLEN number = 0;
    // A numeric field ignores the text arguments, so they may be null; the octet length is the
    // same 40 bytes as in the narrow form.
    ASSERT_EQ(SQL_SUCCESS, col_attribute_w(h.stmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &number));
    EXPECT_EQ(40, number);
}

} // namespace
