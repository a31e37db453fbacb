// An application's connection through libodbc to libqvsf_test.so (the
// driver library with the test driver at the default link), found by the
// private odbcinst.ini and odbc.ini of this folder's build, over the calls
// fixture (common/calls_fixture.h): each suite names its tables, read when
// statements prepare.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "common/calls_fixture.h"

namespace {

class OdbcFixture : public CallsTest {
protected:
    // The tables are the test's; they are read when statements prepare.
    virtual void add_tables() = 0;

    void SetUp() override {
        driver->reset();
        add_tables();
        connect("DSN=Test;UID=u;PWD=p");
    }

    // "SQLSTATE message" of the handle's first diagnostic, "" without one.
    static std::string diagnostic(SQLSMALLINT type, SQLHANDLE h) { return diag_text(type, h); }
    std::string diagnostic() const { return diagnostic(SQL_HANDLE_STMT, stmt); }

    // The rows of `text` as rows_as_text gives them, sorted; {"failed"}
    // (and a failure) when it does not run.
    std::vector<std::string> sorted_rows(const std::string &text) {
        SQLRETURN rc = SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << text << ": " << diagnostic();
        if (!SQL_SUCCEEDED(rc)) return {"failed"};
        std::vector<std::string> out = rows_as_text(stmt);
        SQLCloseCursor(stmt);
        std::sort(out.begin(), out.end());
        return out;
    }

    SQLRETURN prepare(const char *text) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        return SQLPrepare(stmt, sql(text), SQL_NTS);
    }

    SQLLEN attribute(SQLUSMALLINT column, SQLUSMALLINT field) {
        SQLLEN value = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLColAttribute(stmt, column, field, nullptr, 0, nullptr, &value))) << diagnostic();
        return value;
    }
};

} // namespace
