// The cursor-name registry of a connection: names are per statement, found
// without regard to case, generated names are unique, and a freed statement
// leaves no name behind.
#include <gtest/gtest.h>

#include "qvsf/handles.h"
#include "support/cursor_names.h"

// Statements a and b share one connection and c sits on another, so a lookup through b must find
// a's name and one through c must not.
TEST(CursorNames, RegistryPerConnection) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr, other_dbc = nullptr;
    SQLHSTMT a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    // ODBC wants the version declared before a connection is allocated; the test writes it
    // straight into the handle.
    static_cast<EnvHandle *>(env)->odbc_version = SQL_OV_ODBC3;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &other_dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &a), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &b), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other_dbc, &c), SQL_SUCCESS);
    auto *sa = static_cast<StmtHandle *>(a);
    auto *sb = static_cast<StmtHandle *>(b);
    auto *sc = static_cast<StmtHandle *>(c);

    EXPECT_EQ(get_cursor_name(sa), nullptr);
    ASSERT_EQ(insert_cursor_name(sa, "Orders"), 0);
    // Inserting a name does not set this mark for the caller, so the test does;
    // generate_cursor_name below sets it itself.
    sa->cursor_named = 1;
    EXPECT_STREQ(get_cursor_name(sa), "Orders");
    // The statement passed in only tells which connection to search; the result is the one that
    // owns the name.
    EXPECT_EQ(get_stmt_by_cursor(sb, "ORDERS"), sa);
    EXPECT_EQ(get_stmt_by_cursor(sc, "Orders"), nullptr); // another connection's
    ASSERT_EQ(insert_cursor_name(sa, "Lines"), 0);        // replaces
    EXPECT_EQ(get_stmt_by_cursor(sb, "Orders"), nullptr);

    ASSERT_EQ(generate_cursor_name(sb), 0);
    EXPECT_EQ(sb->cursor_named, 1);
    std::string generated = get_cursor_name(sb);
    EXPECT_EQ(generated.rfind("SQL_CUR", 0), 0u);
    ASSERT_EQ(generate_cursor_name(sc), 0);
    // A removal whose name doesn't match the statement's own must leave the registration alone.
    remove_cursor_name(sb, "not its name");
    EXPECT_STREQ(get_cursor_name(sb), generated.c_str());

    // Freeing the handle must unregister its name, or a lookup would return a dangling statement.
    // The name of b on the same connection stays.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, a), SQL_SUCCESS);
    EXPECT_EQ(get_stmt_by_cursor(sb, "Lines"), nullptr);
    EXPECT_EQ(get_stmt_by_cursor(sb, generated.c_str()), sb);

    SQLFreeHandle(SQL_HANDLE_STMT, b);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, other_dbc); // its statement goes with it
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}
