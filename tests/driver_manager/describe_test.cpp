// Preparing through the driver manager as an application does, with the
// tables of the typing and validation tests described by the test driver:
// each prepared SELECT describes its columns (SQLNumResultCols,
// SQLDescribeCol, SQLColAttribute) as the type walk typed them, and each
// refused statement leaves its exact diagnostic for SQLGetDiagRec.
#include "common/expression_type_cases.h"
#include "common/select_validation_cases.h"
#include "driver_manager/odbc_fixture.h"

namespace {

// The driver manager shows an ODBC 3 application the ODBC 3 form of an
// ODBC 2 SQLSTATE: S1000 as HY000.
std::string as_application_sees(const std::string &diagnostic) {
    return diagnostic.rfind("S1", 0) == 0 ? "HY" + diagnostic.substr(2) : diagnostic;
}

bool character_or_binary(SQLLEN type) {
    switch (type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return true;
    default: return false;
    }
}

// Through ODBC a character type is reported in its wide form, and the octet
// length of CHAR and VARCHAR counts UTF-16 units.
SQLLEN reported_type(SQLLEN type) {
    return type == SQL_CHAR          ? SQL_WCHAR
           : type == SQL_VARCHAR     ? SQL_WVARCHAR
           : type == SQL_LONGVARCHAR ? SQL_WLONGVARCHAR
                                     : type;
}
SQLLEN reported_octets(SQLLEN type, SQLLEN octets) {
    return type == SQL_CHAR || type == SQL_VARCHAR ? 2 * octets : octets;
}

// "12/20 4/4" as an application reads it: "-9/40 4/4".
std::string reported_shape(const std::string &types) {
    std::string out;
    size_t at = 0;
    while (at < types.size()) {
        size_t end = types.find(' ', at);
        std::string item = types.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t slash = item.find('/');
        SQLLEN type = std::stol(item.substr(0, slash)), octets = std::stol(item.substr(slash + 1));
        out += (out.empty() ? "" : " ") + std::to_string(reported_type(type)) + "/" +
               std::to_string(reported_octets(type, octets));
        at = end == std::string::npos ? types.size() : end + 1;
    }
    return out;
}

class TypedItems : public OdbcFixture {
protected:
    void add_tables() override {
        testdrv::Table t;
        t.name = "t";
        for (const ExpressionColumn &c : expression_columns) {
            testdrv::Column column{c.name, c.sql_type, c.length};
            column.precision = c.precision;
            column.scale = c.scale;
            t.columns.push_back(column);
        }
        driver->add_table(t);
    }
};

TEST_F(TypedItems, DescribeAsTheTypeWalkTypedThem) {
    for (const TypeCase &c : type_cases) {
        ASSERT_EQ(prepare(c.sql), SQL_SUCCESS) << c.sql << ": " << diagnostic();
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS) << c.sql;
        EXPECT_EQ(count, 1) << c.sql;
        SQLCHAR name[64];
        SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &size, &digits, &nullable),
                  SQL_SUCCESS)
            << c.sql << ": " << diagnostic();
        EXPECT_EQ(type, reported_type(c.concise_type)) << c.sql;
        EXPECT_EQ(attribute(1, SQL_DESC_CONCISE_TYPE), reported_type(c.concise_type)) << c.sql;
        EXPECT_EQ(attribute(1, SQL_DESC_OCTET_LENGTH), reported_octets(c.concise_type, c.octet_length)) << c.sql;
        EXPECT_EQ(attribute(1, SQL_DESC_DISPLAY_SIZE), c.display_size) << c.sql;
        // A driver reports a text or binary column's length as its
        // precision; the table was written for columns without one.
        if (!character_or_binary(reported_type(c.concise_type))) {
            EXPECT_EQ(attribute(1, SQL_DESC_PRECISION), c.precision) << c.sql;
        }
        EXPECT_EQ(attribute(1, SQL_DESC_SCALE), c.scale) << c.sql;
    }
}

TEST_F(TypedItems, WellTypedConditionsPrepare) {
    for (const char *sql : accepted_statements) EXPECT_EQ(prepare(sql), SQL_SUCCESS) << sql << ": " << diagnostic();
}

TEST_F(TypedItems, MistypedStatementsAreRefusedWithTheirDiagnostic) {
    for (const ErrorCase &c : error_cases) {
        EXPECT_EQ(prepare(c.sql), SQL_ERROR) << c.sql;
        EXPECT_EQ(diagnostic(), std::string("HY000 ") + c.message) << c.sql;
    }
}

class ValidatedSelects : public OdbcFixture {
protected:
    void add_tables() override { add_select_tables(*driver); }
};

// Per item "concise type/octet length", as the validation shapes list them.
TEST_F(ValidatedSelects, ColumnsAsValidated) {
    for (const ShapeCase &c : shape_cases) {
        ASSERT_EQ(prepare(c.sql), SQL_SUCCESS) << c.sql << ": " << diagnostic();
        SQLSMALLINT count = 0;
        ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS) << c.sql;
        ASSERT_EQ(count, c.select_count) << c.sql;
        std::string types;
        for (SQLUSMALLINT i = 1; i <= count; ++i)
            types += (i > 1 ? " " : "") + std::to_string(attribute(i, SQL_DESC_CONCISE_TYPE)) + "/" +
                     std::to_string(attribute(i, SQL_DESC_OCTET_LENGTH));
        EXPECT_EQ(types, reported_shape(c.types)) << c.sql;
    }
}

TEST_F(ValidatedSelects, RefusalsLeaveTheirDiagnostic) {
    auto refused = [this](const DiagnosticCase &c) {
        EXPECT_EQ(prepare(c.sql), SQL_ERROR) << c.sql;
        EXPECT_EQ(diagnostic(), as_application_sees(c.diagnostic)) << c.sql;
    };
    for (const DiagnosticCase &c : select_error_cases) refused(c);
    for (const DiagnosticCase &c : join_error_cases) refused(c);
}

} // namespace
