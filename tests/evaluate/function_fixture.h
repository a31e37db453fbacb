// The scalar functions' fixture: a one-table row with a text column a, a
// number n and a NULL text z, each call evaluated from parsed SQL and shown
// as text, and SQLite's answer to the same question in the same form.
#pragma once
#include <string>

#include "common/sqlite_oracle.h"
#include "eval_fixture.h"

struct FunctionTest : EvalFixture {
    void SetUp() override {
        EvalFixture::SetUp();
        columns({"a", "n", "z"});
        set("z", null_of(VT_CHAR));
    }
    // The value's text, or "NULL", or the SQLSTATE raised ("!22012").
    std::string value_text(const std::string &expr) {
        ParseNode *node = expression(expr);
        if (!node) return "parse error";
        Value *v = eval(node);
        if (!v) return "!" + sqlstate();
        if (value_is_null(v)) return "NULL";
        char buffer[16384];
        value_to_text(v, buffer, sizeof buffer);
        return buffer;
    }
    // An expression that fails: no value and exactly one record, this one.
    struct ErrorCase {
        const char *expr, *sqlstate, *message;
    };
    void expect_one_error(const ErrorCase &c) {
        ParseNode *node = expression(c.expr);
        ASSERT_NE(node, nullptr) << c.expr;
        EXPECT_EQ(eval(node), nullptr) << c.expr;
        EXPECT_EQ(diag_count(), 1) << c.expr;
        EXPECT_EQ(sqlstate(), c.sqlstate) << c.expr;
        EXPECT_EQ(message(), c.message) << c.expr;
    }
};

// SQLite's answer as text in the same form value_to_text gives.
inline std::string sqlite_text(SqliteOracle &db, const std::string &sql, int *type) {
    sqlite3_stmt *st = nullptr;
    std::string out = "prepare failed";
    if (sqlite3_prepare_v2(db.db, ("SELECT " + sql).c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    if (sqlite3_step(st) == SQLITE_ROW) {
        *type = sqlite3_column_type(st, 0);
        out = *type == SQLITE_NULL ? "NULL" : reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}
