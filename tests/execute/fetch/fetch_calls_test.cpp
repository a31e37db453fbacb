// Reading a SELECT's rows as applications do, against the test build of the
// driver library: 10,000 rows by SQLFetch and SQLGetData and in bound blocks
// of 1,000, a static cursor scrolled every way and a row found again by its
// bookmark, a block fetched on a worker, closing with SQLFreeStmt ending
// an auto-commit transaction, SQLCloseCursor and SQLEndTran by the
// statement's state, and SQL_ATTR_MAX_ROWS under a static cursor. Built
// twice: linked with the library, and through libodbc.
#include <string>
#include <thread>
#include <vector>

#include "execute/execute_fixture.h"

namespace {

class Fetch : public CallsTest {
protected:
    // big and seven without a key, kept keyed (so that its rows can be
    // changed); names VARCHAR(16).
    void SetUp() override {
        driver->reset();
        driver->add_table(numbered("big", 10000, false, 16));
        driver->add_table(numbered("seven", 7, false, 16));
        driver->add_table(numbered("kept", 3, true, 16));
        connect(EXEC_CONNECTION);
    }
    void TearDown() override { EXPECT_EQ(disconnect(), ""); }
    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }
    void set_attr(SQLINTEGER attribute, SQLULEN value) { set_attr(attribute, reinterpret_cast<SQLPOINTER>(value)); }
    void set_attr(SQLINTEGER attribute, SQLPOINTER value) {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, attribute, value, 0))) << diag();
    }
    void run(const char *text) { ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text), SQL_NTS))) << diag(); }
    SQLINTEGER current_k() {
        SQLINTEGER k = -1;
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &k, 0, &indicator), SQL_SUCCESS) << diag();
        return k;
    }
};

// A 1,000-row block of bound columns, column-wise.
struct Block {
    SQLINTEGER k[1000];
    SQLLEN k_length[1000];
    char name[1000][17];
    SQLLEN name_length[1000];
    SQLUSMALLINT status[1000];
    SQLULEN fetched = 0;
};

void bind_block(SQLHSTMT stmt, Block &b) {
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1000), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, b.status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &b.fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, b.k, 0, b.k_length), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, b.name, sizeof b.name[0], b.name_length), SQL_SUCCESS);
}

// Every element of a full block holds its own row.
void expect_block(const Block &b, int first) {
    ASSERT_EQ(b.fetched, 1000u);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(b.k[i], first + i) << "element " << i;
        ASSERT_EQ(std::string(b.name[i]), "r" + std::to_string(first + i)) << "element " << i;
        ASSERT_EQ(b.status[i], SQL_ROW_SUCCESS);
    }
}

TEST_F(Fetch, TenThousandRowsByGetData) {
    run("SELECT k, name FROM big");
    long long sum = 0;
    int rows = 0;
    std::string last;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
        sum += current_k();
        char name[17];
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &length), SQL_SUCCESS) << diag();
        last = name;
        ++rows;
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << diag();
    EXPECT_EQ(rows, 10000);
    EXPECT_EQ(sum, 10000LL * 10001 / 2);
    EXPECT_EQ(last, "r10000");
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, nullptr, 0, nullptr), SQL_ERROR); // no current row
}

TEST_F(Fetch, TenThousandRowsInBoundBlocksOfAThousand) {
    auto block = std::make_unique<Block>();
    bind_block(stmt, *block);
    run("SELECT k, name FROM big");
    for (int b = 0; b < 10; ++b) {
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
        expect_block(*block, 1000 * b + 1);
    }
    EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

TEST_F(Fetch, AStaticCursorScrollsEveryWayAndFindsARowByItsBookmark) {
    set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    set_attr(SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE);
    run("SELECT k FROM seven");
    struct Step {
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        int k;
    } steps[] = {
        {SQL_FETCH_LAST, 0, SQL_SUCCESS, 7},      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 6},
        {SQL_FETCH_ABSOLUTE, -3, SQL_SUCCESS, 5}, {SQL_FETCH_RELATIVE, -2, SQL_SUCCESS, 3},
        {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1},     {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 2},
        {SQL_FETCH_ABSOLUTE, 8, SQL_NO_DATA, 0},  {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 7},
        {SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, 0},  {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 1},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "orientation " << s.orientation << " offset " << s.offset);
        ASSERT_EQ(SQLFetchScroll(stmt, s.orientation, s.offset), s.rc) << diag();
        if (s.rc == SQL_SUCCESS) {
            EXPECT_EQ(current_k(), s.k);
        }
    }
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 5), SQL_SUCCESS);
    SQLINTEGER mark = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(stmt, 0, SQL_C_SLONG, &mark, 0, &length), SQL_SUCCESS) << diag();
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    set_attr(SQL_ATTR_FETCH_BOOKMARK_PTR, static_cast<SQLPOINTER>(&mark));
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << diag();
    EXPECT_EQ(current_k(), 5);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_BOOKMARK, 1), SQL_SUCCESS) << diag();
    EXPECT_EQ(current_k(), 6);
    // Positioned again on the current row, SQLGetData reads it.
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << diag();
    EXPECT_EQ(current_k(), 6);
}

// Twenty pairs of (k, name) in one row, bound row-wise (one struct a row)
// or column-wise, each way with and without a bind offset, fetched forward
// in blocks and from a static cursor: every element of all forty columns
// holds its own row, wherever the binding puts it, however many columns
// there are.
struct WideRow {
    SQLINTEGER k[20];
    SQLLEN k_length[20];
    char name[20][17];
    SQLLEN name_length[20];
};
struct WideCase {
    bool row_wise;
    int offset_rows; // the bind offset, in elements of the first column
    SQLULEN cursor;
};

TEST_F(Fetch, ManyColumnsReachTheirElementsHoweverBound) {
    std::string select = "SELECT ";
    for (int p = 0; p < 20; ++p) select += p ? ", k, name" : "k, name";
    select += " FROM big";
    constexpr int ROWS = 50;
    const WideCase cases[] = {{true, 0, SQL_CURSOR_FORWARD_ONLY},  {true, 1, SQL_CURSOR_FORWARD_ONLY},
                              {false, 0, SQL_CURSOR_FORWARD_ONLY}, {false, 2, SQL_CURSOR_FORWARD_ONLY},
                              {true, 1, SQL_CURSOR_STATIC},        {false, 2, SQL_CURSOR_STATIC}};
    for (const WideCase &c : cases) {
        SCOPED_TRACE(std::string(c.row_wise ? "row-wise" : "column-wise") + " offset " + std::to_string(c.offset_rows) +
                     (c.cursor == SQL_CURSOR_STATIC ? " static" : " forward"));
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_UNBIND), SQL_SUCCESS);
        set_attr(SQL_ATTR_CURSOR_TYPE, c.cursor);
        set_attr(SQL_ATTR_ROW_ARRAY_SIZE, SQLULEN(ROWS));
        // Column-wise: one array per column; row-wise: one array of rows.
        std::vector<WideRow> rows(ROWS + 2);
        std::vector<SQLINTEGER> k(size_t(20 * (ROWS + 2)));
        std::vector<SQLLEN> lengths(size_t(40 * (ROWS + 2)));
        std::vector<char> names(size_t(20 * (ROWS + 2) * 17));
        SQLLEN offset = 0;
        if (c.row_wise) {
            set_attr(SQL_ATTR_ROW_BIND_TYPE, SQLULEN(sizeof(WideRow)));
            offset = SQLLEN(c.offset_rows * sizeof(WideRow));
        } else {
            set_attr(SQL_ATTR_ROW_BIND_TYPE, SQLULEN(SQL_BIND_BY_COLUMN));
            offset = SQLLEN(c.offset_rows * sizeof(SQLINTEGER));
        }
        set_attr(SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset);
        for (int p = 0; p < 20; ++p) {
            // Column-wise the offset moves every column by the same bytes:
            // each array starts that far before its own first element.
            const size_t base = size_t(p * (ROWS + 2));
            SQLPOINTER kp = c.row_wise ? static_cast<SQLPOINTER>(&rows[0].k[p]) : &k[base];
            SQLLEN *kl = c.row_wise ? &rows[0].k_length[p] : &lengths[base];
            SQLPOINTER np = c.row_wise ? static_cast<SQLPOINTER>(rows[0].name[p]) : &names[base * 17];
            SQLLEN *nl = c.row_wise ? &rows[0].name_length[p] : &lengths[size_t(20 * (ROWS + 2)) + base];
            ASSERT_EQ(SQLBindCol(stmt, SQLUSMALLINT(2 * p + 1), SQL_C_SLONG, kp, 0, kl), SQL_SUCCESS) << diag();
            ASSERT_EQ(SQLBindCol(stmt, SQLUSMALLINT(2 * p + 2), SQL_C_CHAR, np, 17, nl), SQL_SUCCESS) << diag();
        }
        run(select.c_str());
        for (int block = 0; block < 2; ++block) {
            ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
            for (int r = 0; r < ROWS; ++r) {
                const int row = block * ROWS + r + 1;
                for (int p = 0; p < 20; ++p) {
                    SCOPED_TRACE("row " + std::to_string(row) + " pair " + std::to_string(p));
                    const size_t base = size_t(p * (ROWS + 2));
                    SQLINTEGER got_k = 0;
                    SQLLEN got_kl = 0, got_nl = 0;
                    std::string got_name;
                    if (c.row_wise) {
                        const WideRow &w = rows[size_t(r + c.offset_rows)];
                        got_k = w.k[p];
                        got_kl = w.k_length[p];
                        got_name = w.name[p];
                        got_nl = w.name_length[p];
                    } else {
                        // The offset is in bytes: SQLINTEGER elements for k,
                        // so the same bytes further into the other arrays.
                        const size_t at = base + size_t(r);
                        const size_t moved = size_t(offset);
                        got_k = *reinterpret_cast<const SQLINTEGER *>(reinterpret_cast<const char *>(&k[at]) + moved);
                        got_kl =
                            *reinterpret_cast<const SQLLEN *>(reinterpret_cast<const char *>(&lengths[at]) + moved);
                        got_name = &names[at * 17 + moved];
                        got_nl = *reinterpret_cast<const SQLLEN *>(
                            reinterpret_cast<const char *>(&lengths[size_t(20 * (ROWS + 2)) + at]) + moved);
                    }
                    const std::string name = "r" + std::to_string(row);
                    ASSERT_EQ(got_k, row);
                    ASSERT_EQ(got_kl, SQLLEN(sizeof(SQLINTEGER)));
                    ASSERT_EQ(got_name, name);
                    ASSERT_EQ(got_nl, SQLLEN(name.size()));
                }
            }
        }
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        set_attr(SQL_ATTR_ROW_BIND_OFFSET_PTR, static_cast<SQLPOINTER>(nullptr));
    }
}

TEST_F(Fetch, ABlockFetchedOnAWorkerEqualsOneFetchedHere) {
    auto here = std::make_unique<Block>(), there = std::make_unique<Block>();
    bind_block(stmt, *here);
    run("SELECT k, name FROM big");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    expect_block(*here, 1001);
    ASSERT_NO_FATAL_FAILURE(run_statements_on_workers(dbc, stmt));
    bind_block(stmt, *there);
    ASSERT_EQ(finished([&] { return SQLExecDirect(stmt, sql("SELECT k, name FROM big"), SQL_NTS); }), SQL_SUCCESS)
        << diag();
    for (int b = 0; b < 2; ++b) ASSERT_EQ(finished([&] { return SQLFetch(stmt); }), SQL_SUCCESS) << diag();
    expect_block(*there, 1001);
    // SQLSetPos is polled too.
    EXPECT_EQ(finished([&] { return SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE); }),
              SQL_ERROR); // a forward-only cursor has no positions
    EXPECT_EQ(diag().substr(0, 5), "HY109");
}

// pyodbc closes a cursor with SQLFreeStmt(SQL_CLOSE): under auto-commit that
// ends the transaction a SELECT ... FOR UPDATE began, and the connection then
// disconnects.
TEST_F(Fetch, FreeStmtCloseEndsAnAutoCommitTransaction) {
    run("SELECT k FROM seven FOR UPDATE");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
    size_t started = driver->calls_of("StartTransaction").size();
    size_t ended = driver->calls_of("EndTransaction").size();
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS) << diag();
    EXPECT_EQ(driver->calls_of("EndTransaction").size(), ended + (started > 0 ? 1 : 0));
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
}

// SQLCloseCursor takes a statement back to where it stood before it ran: a
// prepared one stays prepared and runs again, one executed directly has
// nothing left to run; a statement without a cursor has none to close.
TEST_F(Fetch, CloseCursorLeavesThePreparedStatementAndRefusesWithoutACursor) {
    ASSERT_EQ(SQLPrepare(stmt, sql("SELECT k FROM seven"), SQL_NTS), SQL_SUCCESS) << diag();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
        EXPECT_EQ(current_k(), 1);
        ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << diag();
    }
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 5), "24000");

    run("SELECT k FROM seven");
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 5), "HY010");
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);

    run("UPDATE kept SET name = 'x' WHERE k = 1");
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(diag().substr(0, 5), "24000");
}

// SQLEndTran under manual commit: commit and rollback each end the driver's
// transaction with their completion type; an unknown completion type is
// HY012, and a statement inside data at execution keeps the transaction
// open (HY010) until it is cancelled.
TEST_F(Fetch, EndTranEndsTheTransactionUnlessAStatementIsMidCall) {
    ASSERT_EQ(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_SUCCESS);
    auto ended = [] {
        std::vector<std::string> out;
        for (const auto &c : driver->calls_of("EndTransaction")) out.push_back(c.detail);
        return out;
    };
    const std::vector<std::string> before = ended();
    for (SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
        run("UPDATE kept SET name = 'x' WHERE k = 1");
        SQLFreeStmt(stmt, SQL_CLOSE);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, completion), SQL_SUCCESS) << diag_text(SQL_HANDLE_DBC, dbc);
    }
    std::vector<std::string> expected = before;
    expected.push_back(std::to_string(SQL_COMMIT));
    expected.push_back(std::to_string(SQL_ROLLBACK));
    EXPECT_EQ(ended(), expected);

    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, 2), SQL_ERROR);
    EXPECT_EQ(diag_text(SQL_HANDLE_DBC, dbc).substr(0, 5), "HY012");

    char name[8] = "late";
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 16, 0, name, 0, &at_exec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(stmt, sql("UPDATE kept SET name = ? WHERE k = 2"), SQL_NTS), SQL_NEED_DATA) << diag();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_ERROR);
    EXPECT_EQ(diag_text(SQL_HANDLE_DBC, dbc).substr(0, 5), "HY010");
    EXPECT_EQ(ended(), expected);
    ASSERT_EQ(SQLCancel(stmt), SQL_SUCCESS) << diag();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT), SQL_SUCCESS) << diag_text(SQL_HANDLE_DBC, dbc);
}

// SQL_ATTR_MAX_ROWS limits what a static cursor holds: LAST is the fifth
// row and a row past it is after the end.
TEST_F(Fetch, MaxRowsBoundsAStaticCursor) {
    set_attr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    set_attr(SQL_ATTR_MAX_ROWS, 5);
    run("SELECT k FROM seven");
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << diag();
    EXPECT_EQ(current_k(), 5);
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 6), SQL_NO_DATA);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, -5), SQL_SUCCESS) << diag();
    EXPECT_EQ(current_k(), 1);
    EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, -6), SQL_NO_DATA);
}

// SQLCancel on a statement with nothing running closes its cursor as
// SQLFreeStmt(SQL_CLOSE) does, as the driver manager then holds it closed:
// the statement runs again at once, and a prepared one stays prepared.
TEST_F(Fetch, CancelWithNothingRunningClosesTheCursor) {
    for (bool prepared : {false, true}) {
        SCOPED_TRACE(prepared);
        if (prepared) {
            ASSERT_EQ(SQLPrepare(stmt, sql("SELECT k FROM seven"), SQL_NTS), SQL_SUCCESS) << diag();
            ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
        } else {
            run("SELECT k FROM seven");
        }
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
        ASSERT_EQ(SQLCancel(stmt), SQL_SUCCESS) << diag();
        EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
        EXPECT_EQ(diag().substr(0, 5), "HY010");
        if (prepared) {
            ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << diag();
        } else {
            ASSERT_EQ(SQLExecDirect(stmt, sql("SELECT k FROM seven"), SQL_NTS), SQL_SUCCESS) << diag();
        }
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
        EXPECT_EQ(current_k(), 1);
        // A statement without a cursor: nothing to close.
        ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
        EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
    }
}

// However a cursor ends (its statement freed part way through its rows, a
// cancel, an error at a row, its connection disconnected under it, an
// execution that fails while filling its sort) its stored rows and its
// sort go with it: once the connection is freed, no memory handle of it is
// left.
TEST_F(Fetch, StoredRowsGoWithTheCursorHoweverItEnds) {
    enum End { free_statement, cancel, disconnect_under_it };
    const struct Case {
        const char *name;
        SQLULEN cursor;
        const char *text;
        SQLRETURN executed;
        int fetched;     // rows fetched before the end
        SQLRETURN after; // what one more fetch answers then
        End end;
    } cases[] = {
        {"static, freed", SQL_CURSOR_STATIC, "SELECT k, name FROM seven", SQL_SUCCESS, 2, SQL_SUCCESS, free_statement},
        {"keyset, freed", SQL_CURSOR_KEYSET_DRIVEN, "SELECT k, name FROM kept", SQL_SUCCESS, 1, SQL_SUCCESS,
         free_statement},
        {"sorted, cancelled", SQL_CURSOR_FORWARD_ONLY, "SELECT k FROM seven ORDER BY name DESC", SQL_SUCCESS, 2,
         SQL_ERROR, cancel},
        {"static sorted, disconnected", SQL_CURSOR_STATIC, "SELECT k FROM seven ORDER BY name DESC", SQL_SUCCESS, 3,
         SQL_SUCCESS, disconnect_under_it},
        {"static, an error at a row", SQL_CURSOR_STATIC, "SELECT k, 10 / (k - 4) FROM seven", SQL_SUCCESS, 3, SQL_ERROR,
         free_statement},
        {"a sub-query's rows, freed", SQL_CURSOR_STATIC, "SELECT k FROM seven WHERE k IN (SELECT k FROM kept)",
         SQL_SUCCESS, 1, SQL_SUCCESS, free_statement},
        {"grouped, cancelled", SQL_CURSOR_FORWARD_ONLY, "SELECT name, COUNT(*) FROM seven GROUP BY name", SQL_SUCCESS,
         1, SQL_ERROR, cancel},
        {"sorted, an error filling the sort", SQL_CURSOR_STATIC, "SELECT k FROM seven ORDER BY 10 / (k - 4)", SQL_ERROR,
         0, SQL_ERROR, free_statement},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = library_count("qv_mem_live_handles");
        SQLHDBC other = SQL_NULL_HDBC;
        connect_on(env, &other, EXEC_CONNECTION);
        SQLHSTMT on_other = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other, &on_other), SQL_SUCCESS);
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLSetStmtAttr(on_other, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(c.cursor), 0)));
        EXPECT_EQ(SQLExecDirect(on_other, sql(c.text), SQL_NTS), c.executed) << diags(SQL_HANDLE_STMT, on_other);
        for (int n = 0; n < c.fetched; ++n) ASSERT_EQ(SQLFetch(on_other), SQL_SUCCESS) << n;
        if (c.end == cancel) {
            EXPECT_EQ(SQLCancel(on_other), SQL_SUCCESS);
        }
        EXPECT_EQ(SQLFetch(on_other), c.after);
        if (c.end != disconnect_under_it) {
            EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, on_other), SQL_SUCCESS);
        }
        EXPECT_EQ(end_connection(other), "");
        EXPECT_EQ(library_count("qv_mem_live_handles"), before);
    }
}

// A value SQLGetData has delivered is not delivered again: the next call for
// its column answers SQL_NO_DATA, whatever the column and the C type, an
// empty text (delivered once, length 0), a number read whole, a NULL and a
// number whose fraction was dropped included.
TEST_F(Fetch, GetDataAnswersNoDataOnceAValueWasDelivered) {
    struct Case {
        const char *item;
        SQLSMALLINT c_type;
        const char *answers; // of three calls: S SQL_SUCCESS, I SQL_SUCCESS_WITH_INFO, N SQL_NO_DATA
        SQLLEN length;       // the first call's
    } cases[] = {
        {"''", SQL_C_CHAR, "SNN", 0},
        {"''", SQL_C_WCHAR, "SNN", 0},
        {"''", SQL_C_BINARY, "SNN", 0},
        {"name", SQL_C_CHAR, "SNN", 2},
        {"name", SQL_C_WCHAR, "SNN", 4},
        {"name", SQL_C_DEFAULT, "SNN", 4}, // as UTF-16
        {"k", SQL_C_LONG, "SNN", 4},
        {"k", SQL_C_CHAR, "SNN", 1},
        {"k", SQL_C_DOUBLE, "SNN", 8},
        {"k * 1.5", SQL_C_DOUBLE, "SNN", 8},
        {"k * 1.5", SQL_C_LONG, "INN", 4},
        {"{d '2020-01-01'}", SQL_C_TYPE_DATE, "SNN", SQLLEN(sizeof(SQL_DATE_STRUCT))},
        {"{d '2020-01-01'}", SQL_C_CHAR, "SNN", 10},
        {"INTERVAL '1' DAY", SQL_C_INTERVAL_DAY, "SNN", SQLLEN(sizeof(SQL_INTERVAL_STRUCT))},
        {"CAST(NULL AS INTEGER)", SQL_C_LONG, "SNN", SQL_NULL_DATA},
        {"CAST(NULL AS VARCHAR(4))", SQL_C_CHAR, "SNN", SQL_NULL_DATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.item) + " as " + std::to_string(c.c_type));
        const std::string text = std::string("SELECT ") + c.item + " FROM seven WHERE k = 1";
        ASSERT_EQ(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
        ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << diag();
        std::string answers;
        for (int call = 0; call < 3; ++call) {
            unsigned char buffer[64] = {};
            SQLLEN length = -12345;
            const SQLRETURN rc = SQLGetData(stmt, 1, c.c_type, buffer, sizeof buffer, &length);
            answers += rc == SQL_SUCCESS             ? "S"
                       : rc == SQL_SUCCESS_WITH_INFO ? "I"
                       : rc == SQL_NO_DATA           ? "N"
                                                     : "!" + diag();
            if (call == 0) {
                EXPECT_EQ(length, c.length);
            }
        }
        EXPECT_EQ(answers, c.answers);
        SQLCloseCursor(stmt);
    }
}

} // namespace
