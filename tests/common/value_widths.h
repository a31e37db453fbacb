// ODBC's sizes of each SQL type as an application sizes a column by them
// (isql's table mode, a report writer), and the check that a result
// column's description gives them and that every value it delivers as text
// fits its display size. Shared by the walks over the engine's types and
// over the Salesforce driver's fields.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace {

// ODBC's column size (characters, bytes or decimal digits) and display size
// (characters of the longest value as text) of a type of `length`
// characters or bytes, or of `length` digits for NUMERIC and DECIMAL; a
// display size of 0 where ODBC leaves it to the driver's number writer.
struct OdbcWidths {
    SQLULEN column_size;
    SQLLEN display_size;
};

inline OdbcWidths odbc_widths(SQLSMALLINT type, SQLULEN length) {
    switch (type) {
    case SQL_BIT: return {1, 1};
    case SQL_TINYINT: return {3, 4};
    case SQL_SMALLINT: return {5, 6};
    case SQL_INTEGER: return {10, 11};
    case SQL_BIGINT: return {19, 20};
    case SQL_NUMERIC:
    case SQL_DECIMAL: return {length, static_cast<SQLLEN>(length) + 2};
    case SQL_REAL: return {7, 0};
    case SQL_FLOAT:
    case SQL_DOUBLE: return {15, 0};
    case SQL_BINARY:
    case SQL_VARBINARY: return {length, 2 * static_cast<SQLLEN>(length)};
    case SQL_TYPE_DATE: return {10, 10};
    case SQL_TYPE_TIME: return {8, 8};
    case SQL_TYPE_TIMESTAMP: return {23, 23};              // with milliseconds
    default: return {length, static_cast<SQLLEN>(length)}; // text, in characters
    }
}

// ODBC's sizes of an interval type of leading precision `leading` and, for
// the types ending in SECOND, `seconds` fraction digits: its column size is
// the characters of its literal's fields, its display size one more for the
// sign of a negative value.
inline OdbcWidths odbc_interval_widths(SQLSMALLINT type, SQLULEN leading, SQLULEN seconds) {
    SQLULEN size = leading;
    switch (type) {
    case SQL_INTERVAL_SECOND: size = seconds ? leading + seconds + 1 : leading; break;
    case SQL_INTERVAL_YEAR_TO_MONTH:
    case SQL_INTERVAL_DAY_TO_HOUR:
    case SQL_INTERVAL_HOUR_TO_MINUTE: size = 3 + leading; break;
    case SQL_INTERVAL_DAY_TO_MINUTE: size = 6 + leading; break;
    case SQL_INTERVAL_DAY_TO_SECOND: size = seconds ? 10 + leading + seconds : 9 + leading; break;
    case SQL_INTERVAL_HOUR_TO_SECOND: size = seconds ? 7 + leading + seconds : 6 + leading; break;
    case SQL_INTERVAL_MINUTE_TO_SECOND: size = seconds ? 4 + leading + seconds : 3 + leading; break;
    default: break; // a single field other than SECOND: its digits
    }
    return {size, static_cast<SQLLEN>(size) + 1};
}

inline bool is_integer_type(SQLSMALLINT type) {
    return type == SQL_TINYINT || type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_BIGINT;
}
inline bool is_exact_number(SQLSMALLINT type) {
    return is_integer_type(type) || type == SQL_BIT || type == SQL_NUMERIC || type == SQL_DECIMAL;
}

inline SQLLEN column_attribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLLEN value = -12345;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &value)));
    return value;
}

inline std::string column_type_name(SQLHSTMT stmt, SQLUSMALLINT column) {
    char name[64] = "";
    SQLSMALLINT length = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, column, SQL_DESC_TYPE_NAME, name, sizeof name, &length, nullptr)));
    return name;
}

// Result column `column` of the executed statement, of SQL type `type` and
// `length` characters, bytes or digits (0 for a type of fixed size): its
// SQLDescribeCol and SQLColAttribute answers are ODBC's sizes (an integer
// type's column size in SQLDescribeCol is its display size, the width an
// application gives its values), and each of `texts`, the values it
// delivered as SQL_C_CHAR, fits its display size.
inline void expect_as_wide_as_its_values(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT type, SQLULEN length,
                                         const std::vector<std::string> &texts) {
    const OdbcWidths odbc = odbc_widths(type, length);
    SQLSMALLINT described = 0, digits = -1, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLDescribeCol(stmt, column, nullptr, 0, nullptr, &described, &size, &digits, &nullable)));
    const SQLLEN display = column_attribute(stmt, column, SQL_DESC_DISPLAY_SIZE);
    EXPECT_EQ(size, is_integer_type(type) ? static_cast<SQLULEN>(odbc.display_size) : odbc.column_size);
    if (odbc.display_size) {
        EXPECT_EQ(display, odbc.display_size);
    }
    if (is_exact_number(type)) {
        EXPECT_EQ(column_attribute(stmt, column, SQL_DESC_PRECISION), static_cast<SQLLEN>(odbc.column_size));
        EXPECT_EQ(column_attribute(stmt, column, SQL_DESC_NUM_PREC_RADIX), 10);
    }
    if (is_integer_type(type) || type == SQL_BIT) {
        EXPECT_EQ(digits, 0);
        EXPECT_EQ(column_attribute(stmt, column, SQL_DESC_SCALE), 0);
    }
    for (const std::string &text : texts) EXPECT_LE(static_cast<SQLLEN>(text.size()), display) << text;
}

// The cells of one column of rows_as_text's rows ("a|b|c").
inline std::vector<std::string> cells_of(const std::vector<std::string> &rows, size_t column) {
    std::vector<std::string> out;
    for (const std::string &row : rows) {
        size_t from = 0;
        for (size_t i = 0; i < column && from != std::string::npos; ++i) {
            from = row.find('|', from);
            if (from != std::string::npos) ++from;
        }
        out.push_back(from == std::string::npos ? "" : row.substr(from, row.find('|', from) - from));
    }
    return out;
}

} // namespace
