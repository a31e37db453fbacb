// A parameter array of short texts for the tests of changes of many rows:
// the sets' texts bound to the statement's first marker as VARCHAR(15), the
// status of each set and the count of sets processed, read back by the test
// after the statement runs.
#pragma once
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct TextParameterArray {
    std::vector<std::array<char, 16>> texts;
    std::vector<SQLLEN> lengths;
    std::vector<SQLUSMALLINT> statuses; // 99 until the statement sets them
    SQLULEN processed = 0;

    // `sets` sets, the set i (from 1) holding text(i).
    template <typename Text>
    TextParameterArray(int sets, Text text)
        : texts(size_t(sets)), lengths(size_t(sets), SQL_NTS), statuses(size_t(sets), 99) {
        for (int i = 0; i < sets; ++i)
            std::snprintf(texts[size_t(i)].data(), 16, "%s", std::string(text(i + 1)).c_str());
    }
    // The statement reads its sets from here: keep it in place while it runs.
    TextParameterArray(const TextParameterArray &) = delete;
    TextParameterArray &operator=(const TextParameterArray &) = delete;

    void bind(SQLHSTMT stmt) {
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(texts.size()), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, texts.data(), 16,
                                   lengths.data()),
                  SQL_SUCCESS);
    }
};

} // namespace
