// The four state machines over real handle records: one table of
// (state, call, outcome) -> (answer, SQLSTATE, next state) for statements,
// one for connections, the environment's refusals, and the transaction
// moves between connection states 5 and 6.
#include <gtest/gtest.h>

#include <string>

#include "dal/dal.h"
#include "qvsf/handles.h"
#include "states/states.h"
#include "support/diag.h"

namespace {

std::string first_state(const DiagHeader *diag) {
    const DiagRecord *r = GetDiagRecord(diag, 1);
    return r ? r->sqlstate : "";
}

class Handles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_h));
        env = static_cast<EnvHandle *>(env_h);
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetEnvAttr(env_h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env_h, &dbc_h));
        dbc = static_cast<ConnHandle *>(dbc_h);
        ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc_h, &stmt_h));
        stmt = static_cast<StmtHandle *>(stmt_h);
    }
    void TearDown() override {
        if (stmt_h) {
            stmt->state = STMT_ALLOCATED;
            SQLFreeHandle(SQL_HANDLE_STMT, stmt_h);
        }
        dbc->state = DBC_ALLOCATED;
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_h);
        SQLFreeHandle(SQL_HANDLE_ENV, env_h);
    }
    SQLHANDLE env_h = nullptr, dbc_h = nullptr, stmt_h = nullptr;
    EnvHandle *env = nullptr;
    ConnHandle *dbc = nullptr;
    StmtHandle *stmt = nullptr;
};

// One statement call in phase 1 (check and apply).
struct StmtCase {
    const char *what;
    int state, prepared, results, origin; // the statement before the call
    int function, a1, a2, a3, a4;         // the call and its outcome integers
    int answer;
    const char *sqlstate; // "" when allowed
    int next_state;
    int next_prepared; // -1: not checked
};

constexpr int kCatalogTables = SQL_API_SQLTABLES;

const StmtCase kStmtCases[] = {
    {"execute on an open cursor, prepared", 5, 1, 1, 0, SQL_API_SQLEXECUTE, 1, 0, 0, 0, -1, "24000", 5, -1},
    {"execute on an open cursor, unprepared", 5, 0, 1, 0, SQL_API_SQLEXECUTE, 1, 0, 0, 0, -1, "HY010", 5, -1},
    {"execute an unprepared statement", 1, 0, 0, 0, SQL_API_SQLEXECUTE, 1, 0, 0, 0, -1, "HY010", 1, -1},
    {"execute after an execution without prepare", 4, 0, 0, 0, SQL_API_SQLEXECUTE, 1, 0, 0, 0, -1, "24000", 4, -1},
    {"execute prepared query", 3, 1, 1, 0, SQL_API_SQLEXECUTE, 1, 0, 0, 0, 0, "", 5, 1},
    {"execute prepared statement without results fails", 2, 1, 0, 0, SQL_API_SQLEXECUTE, 0, 0, 0, 0, 0, "", 4, 1},
    {"re-execute without results fails", 4, 1, 0, 0, SQL_API_SQLEXECUTE, 0, 0, 0, 0, 0, "", 2, 1},
    {"re-execute without results succeeds", 4, 1, 0, 0, SQL_API_SQLEXECUTE, 1, 0, 0, 0, 0, "", 4, 1},
    {"execute asks for data at execution", 2, 1, 0, 0, SQL_API_SQLEXECUTE, 1, 1, 0, 0, 0, "", 8, 1},
    {"exec direct of a query", 1, 0, 1, 0, SQL_API_SQLEXECDIRECT, 1, 0, 0, 0, 0, "", 5, 0},
    {"exec direct forgets the prepared text", 3, 1, 0, 0, SQL_API_SQLEXECDIRECT, 1, 0, 0, 0, 0, "", 4, 0},
    {"exec direct fails", 2, 1, 0, 0, SQL_API_SQLEXECDIRECT, 0, 0, 0, 0, 0, "", 1, 0},
    {"exec direct while results are pending", 4, 0, 1, 0, SQL_API_SQLEXECDIRECT, 1, 0, 0, 0, -1, "24000", 4, -1},
    {"exec direct on an open cursor", 6, 0, 1, 0, SQL_API_SQLEXECDIRECT, 1, 0, 0, 0, -1, "24000", 6, -1},
    {"exec direct asks for data", 1, 0, 0, 0, SQL_API_SQLEXECDIRECT, 1, 1, 0, 0, 0, "", 8, 0},
    {"fetch without a cursor", 4, 0, 0, 0, SQL_API_SQLFETCH, 1, 0, 0, 0, -1, "24000", 4, -1},
    {"fetch unexecuted", 3, 1, 1, 0, SQL_API_SQLFETCH, 1, 0, 0, 0, -1, "HY010", 3, -1},
    {"fetch positions the cursor", 5, 0, 1, 0, SQL_API_SQLFETCH, 1, 0, 0, 0, 0, "", 6, -1},
    {"fetch again stays positioned", 6, 0, 1, 0, SQL_API_SQLFETCHSCROLL, 1, 0, 0, 0, 0, "", 6, -1},
    {"fetch after extended fetch", 7, 0, 1, 0, SQL_API_SQLFETCH, 1, 0, 0, 0, -1, "HY010", 7, -1},
    {"extended fetch positions", 5, 0, 1, 0, SQL_API_SQLEXTENDEDFETCH, 1, 0, 0, 0, 0, "", 7, -1},
    {"extended fetch after fetch", 6, 0, 1, 0, SQL_API_SQLEXTENDEDFETCH, 1, 0, 0, 0, -1, "HY010", 6, -1},
    {"get data before a fetch", 5, 0, 1, 0, SQL_API_SQLGETDATA, 0, 0, 0, 0, -1, "24000", 5, -1},
    {"get data on a row", 6, 0, 1, 0, SQL_API_SQLGETDATA, 0, 0, 0, 0, 0, "", 6, -1},
    {"param data twice without put data", 9, 1, 0, 12, SQL_API_SQLPARAMDATA, 1, 1, 0, 0, -1, "HY010", 9, -1},
    {"param data names the first parameter", 8, 1, 0, 12, SQL_API_SQLPARAMDATA, 1, 1, 0, 0, 0, "", 9, -1},
    {"param data fails back to the prepared origin", 8, 1, 1, 12, SQL_API_SQLPARAMDATA, 0, 0, 0, 0, 0, "", 3, -1},
    {"param data fails back to the direct origin", 8, 0, 1, 11, SQL_API_SQLPARAMDATA, 0, 0, 0, 0, 0, "", 1, -1},
    {"put data supplies a value", 9, 1, 0, 12, SQL_API_SQLPUTDATA, 1, 0, 0, 0, 0, "", 10, -1},
    {"put data without param data", 8, 1, 0, 12, SQL_API_SQLPUTDATA, 1, 0, 0, 0, -1, "HY010", 8, -1},
    {"last param data executes", 10, 1, 0, 12, SQL_API_SQLPARAMDATA, 1, 0, 0, 0, 0, "", 4, -1},
    {"param data asks for more", 10, 1, 0, 12, SQL_API_SQLPARAMDATA, 1, 1, 0, 0, 0, "", 9, -1},
    {"cancel data at execution", 9, 1, 1, 12, SQL_API_SQLCANCEL, 0, 0, 0, 0, 0, "", 3, -1},
    {"cancel a running worker", 11, 0, 0, 0, SQL_API_SQLCANCEL, 0, 0, 0, 0, 0, "", 12, -1},
    {"cancel an idle statement", 1, 0, 0, 0, SQL_API_SQLCANCEL, 0, 0, 0, 0, 0, "", 1, -1},
    {"prepare over an open cursor", 5, 1, 1, 0, SQL_API_SQLPREPARE, 1, 0, 0, 0, -1, "24000", 5, -1},
    {"prepare a query", 1, 0, 1, 0, SQL_API_SQLPREPARE, 1, 0, 0, 0, 0, "", 3, 1},
    {"prepare fails", 2, 1, 0, 0, SQL_API_SQLPREPARE, 0, 0, 0, 0, 0, "", 1, -1},
    {"prepare while several results are pending", 4, 0, 2, 0, SQL_API_SQLPREPARE, 1, 0, 0, 0, -1, "24000", 4, -1},
    {"prepare in need data", 8, 1, 0, 12, SQL_API_SQLPREPARE, 1, 0, 0, 0, -1, "HY010", 8, -1},
    {"close cursor without one", 4, 0, 0, 0, SQL_API_SQLCLOSECURSOR, 0, 0, 0, 0, -1, "24000", 4, -1},
    {"close cursor of a prepared query", 6, 1, 1, 0, SQL_API_SQLCLOSECURSOR, 0, 0, 0, 0, 0, "", 3, -1},
    {"close cursor of a direct query", 5, 0, 1, 0, SQL_API_SQLCLOSECURSOR, 0, 0, 0, 0, 0, "", 1, -1},
    {"free stmt close prepared", 4, 1, 0, 0, SQL_API_SQLFREESTMT, SQL_CLOSE, 0, 0, 0, 0, "", 2, -1},
    {"free stmt close direct cursor", 6, 0, 1, 0, SQL_API_SQLFREESTMT, SQL_CLOSE, 0, 0, 0, 0, "", 1, -1},
    {"free stmt unbind keeps the cursor", 6, 0, 1, 0, SQL_API_SQLFREESTMT, SQL_UNBIND, 0, 0, 0, 0, "", 6, -1},
    {"free stmt in need data", 9, 1, 0, 12, SQL_API_SQLFREESTMT, SQL_CLOSE, 0, 0, 0, -1, "HY010", 9, -1},
    {"cursor type once prepared", 2, 1, 0, 0, SQL_API_SQLSETSTMTATTR, SQL_ATTR_CURSOR_TYPE, 0, 0, 0, -1, "HY010", 2,
     -1},
    {"cursor type on an open cursor", 5, 0, 1, 0, SQL_API_SQLSETSTMTATTR, SQL_ATTR_CURSOR_TYPE, 0, 0, 0, -1, "24000", 5,
     -1},
    {"max rows once prepared", 2, 1, 0, 0, SQL_API_SQLSETSTMTATTR, SQL_ATTR_MAX_ROWS, 0, 0, 0, 0, "", 2, -1},
    {"attribute in need data, prepared", 8, 1, 0, 12, SQL_API_SQLSETSTMTATTR, SQL_ATTR_MAX_ROWS, 0, 0, 0, -1, "HY011",
     8, -1},
    {"attribute in need data, direct", 8, 0, 0, 11, SQL_API_SQLSETSTMTATTR, SQL_ATTR_MAX_ROWS, 0, 0, 0, -1, "HY010", 8,
     -1},
    {"row number without a cursor", 3, 1, 1, 0, SQL_API_SQLGETSTMTATTR, SQL_ATTR_ROW_NUMBER, 0, 0, 0, -1, "24000", 3,
     -1},
    {"other attribute without a cursor", 3, 1, 1, 0, SQL_API_SQLGETSTMTATTR, SQL_ATTR_MAX_ROWS, 0, 0, 0, 0, "", 3, -1},
    {"column count of a statement without results", 2, 1, 0, 0, SQL_API_SQLCOLATTRIBUTE, SQL_DESC_COUNT, 0, 0, 0, 0, "",
     2, -1},
    {"column type of a statement without results", 2, 1, 0, 0, SQL_API_SQLCOLATTRIBUTE, SQL_DESC_TYPE, 0, 0, 0, -1,
     "07005", 2, -1},
    {"describe an unprepared statement", 1, 0, 0, 0, SQL_API_SQLDESCRIBECOL, 0, 0, 0, 0, -1, "HY010", 1, -1},
    {"describe after a change", 4, 0, 0, 0, SQL_API_SQLDESCRIBECOL, 0, 0, 0, 0, -1, "24000", 4, -1},
    {"describe a parameter unprepared", 1, 0, 0, 0, SQL_API_SQLDESCRIBEPARAM, 0, 0, 0, 0, -1, "HY010", 1, -1},
    {"describe a parameter prepared", 3, 1, 1, 0, SQL_API_SQLDESCRIBEPARAM, 0, 0, 0, 0, 0, "", 3, -1},
    {"row count before execution", 3, 1, 1, 0, SQL_API_SQLROWCOUNT, 0, 0, 0, 0, -1, "HY010", 3, -1},
    {"cursor name on an open cursor", 5, 0, 1, 0, SQL_API_SQLSETCURSORNAME, 0, 0, 0, 0, -1, "24000", 5, -1},
    {"bind while a worker runs", 11, 0, 0, 0, SQL_API_SQLBINDCOL, 0, 0, 0, 0, -1, "HY010", 11, -1},
    {"bind a parameter in need data", 9, 1, 0, 12, SQL_API_SQLBINDPARAMETER, 0, 0, 0, 0, -1, "HY010", 9, -1},
    {"more results: the last one", 5, 1, 1, 0, SQL_API_SQLMORERESULTS, 0, 1, 0, 1, 0, "", 2, -1},
    {"more results: a result set", 4, 0, 0, 0, SQL_API_SQLMORERESULTS, 1, 0, 1, 0, 0, "", 5, -1},
    {"more results: a count", 6, 0, 1, 0, SQL_API_SQLMORERESULTS, 1, 0, 0, 0, 0, "", 4, -1},
    {"catalog call", 1, 0, 0, 0, kCatalogTables, 1, 0, 0, 0, 0, "", 5, 0},
    {"catalog call forgets the prepared text", 3, 1, 1, 0, kCatalogTables, 1, 0, 0, 0, 0, "", 5, 0},
    {"catalog call fails", 2, 1, 0, 0, kCatalogTables, 0, 0, 0, 0, 0, "", 1, -1},
    {"catalog call while results are pending", 4, 0, 1, 0, kCatalogTables, 1, 0, 0, 0, -1, "24000", 4, -1},
    {"free a statement whose worker runs", 12, 0, 0, 0, SQL_API_SQLFREEHANDLE, SQL_HANDLE_STMT, 0, 0, 0, -1, "HY010",
     12, -1},
};

TEST_F(Handles, StatementMachineTable) {
    for (const StmtCase &c : kStmtCases) {
        SCOPED_TRACE(c.what);
        SetupErrorHeader(stmt->diag, 0);
        SetupErrorHeader(stmt->refusal_diag, 0);
        stmt->state = c.state;
        stmt->prepared = c.prepared;
        stmt->result_sets = c.results;
        stmt->need_data_origin = c.origin;
        const int answer = stmt_state_transition(kStateApply, stmt, c.function, c.a1, c.a2, c.a3, c.a4);
        EXPECT_EQ(c.answer, answer);
        // While a worker runs its diagnostics stay its own: the refusal is
        // posted beside them.
        const bool running = c.state == STMT_ASYNC_RUNNING || c.state == STMT_ASYNC_CANCELLED;
        EXPECT_EQ(c.sqlstate, first_state(running ? stmt->refusal_diag : stmt->diag));
        if (running) {
            EXPECT_EQ("", first_state(stmt->diag));
        }
        EXPECT_EQ(c.next_state, stmt->state);
        if (c.next_prepared >= 0) {
            EXPECT_EQ(c.next_prepared, stmt->prepared);
        }
    }
}

// The check remembers calls it let through: an answer must still come from
// the facts of the call at hand, never from a call before it in other facts.
TEST_F(Handles, CheckAnswersFromTheFactsAtHand) {
    for (const StmtCase &c : kStmtCases) {
        if (c.function == SQL_API_SQLFREEHANDLE) continue; // decided before the table, never remembered
        // The same call first in facts that differ from the case's in one
        // way each (the last: another attribute of the same call).
        const int other = c.a1 == SQL_ATTR_MAX_ROWS      ? SQL_ATTR_CURSOR_TYPE
                          : c.a1 == SQL_ATTR_CURSOR_TYPE ? SQL_ATTR_MAX_ROWS
                                                         : c.a1 + 1;
        const int variants[][5] = {
            {c.state == 6 ? 5 : 6, c.prepared, c.results, c.origin, c.a1},
            {c.state, !c.prepared, c.results, c.origin, c.a1},
            {c.state, c.prepared, c.results ? 0 : 1, c.origin, c.a1},
            {c.state, c.prepared, c.results + 1, c.origin, c.a1},
            {c.state, c.prepared, c.results, c.origin == 11 ? 12 : 11, c.a1},
            {c.state, c.prepared, c.results, c.origin, other},
        };
        for (const auto &v : variants) {
            SCOPED_TRACE(std::string(c.what) + " after state " + std::to_string(v[0]) + ", P " + std::to_string(v[1]) +
                         ", R " + std::to_string(v[2]) + ", argument " + std::to_string(v[4]));
            stmt->state = v[0];
            stmt->prepared = v[1];
            stmt->result_sets = v[2];
            stmt->need_data_origin = v[3];
            stmt_state_transition(kStateCheck, stmt, c.function, v[4]);
            stmt_state_transition(kStateCheck, stmt, c.function, v[4]);
            SetupErrorHeader(stmt->diag, 0);
            SetupErrorHeader(stmt->refusal_diag, 0);
            stmt->state = c.state;
            stmt->prepared = c.prepared;
            stmt->result_sets = c.results;
            stmt->need_data_origin = c.origin;
            EXPECT_EQ(c.answer < 0 ? -1 : 0, stmt_state_transition(kStateCheck, stmt, c.function, c.a1));
            const bool running = c.state == STMT_ASYNC_RUNNING || c.state == STMT_ASYNC_CANCELLED;
            EXPECT_EQ(c.answer < 0 ? c.sqlstate : "", first_state(running ? stmt->refusal_diag : stmt->diag));
        }
    }
}

TEST_F(Handles, CheckPhaseRefusesButNeverMoves) {
    stmt->state = 5;
    stmt->result_sets = 1;
    EXPECT_EQ(0, stmt_state_transition(kStateCheck, stmt, SQL_API_SQLFETCH, 1));
    EXPECT_EQ(5, stmt->state);
    EXPECT_EQ(-1, stmt_state_transition(kStateCheck, stmt, SQL_API_SQLGETDATA));
    EXPECT_EQ("24000", first_state(stmt->diag));
}

TEST_F(Handles, WaitForDataRemembersWhereItBegan) {
    stmt->state = 3;
    stmt->prepared = 1;
    stmt->result_sets = 1;
    ASSERT_EQ(0, stmt_state_transition(kStateApply, stmt, SQL_API_SQLEXECUTE, 1, 1));
    EXPECT_EQ(8, stmt->state);
    EXPECT_EQ(SQL_API_SQLEXECUTE, stmt->need_data_origin);
    EXPECT_EQ(3, stmt->need_data_state);
}

TEST_F(Handles, DescriptorCallsAskTheOwningStatement) {
    struct Case {
        int state;
        DescHandle *StmtHandle::*desc;
        int function;
        const char *sqlstate;
    } cases[] = {
        {1, &StmtHandle::implicit_ird, SQL_API_SQLGETDESCFIELD, "HY010"},
        {4, &StmtHandle::implicit_ird, SQL_API_SQLGETDESCREC, "24000"},
        {4, &StmtHandle::implicit_ard, SQL_API_SQLGETDESCFIELD, ""},
        {1, &StmtHandle::implicit_ard, SQL_API_SQLSETDESCFIELD, ""},
        {9, &StmtHandle::implicit_apd, SQL_API_SQLSETDESCREC, "HY010"},
        {11, &StmtHandle::implicit_ipd, SQL_API_SQLGETDESCFIELD, "HY010"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.state);
        DescHandle *d = stmt->*c.desc;
        SetupErrorHeader(d->diag, 0);
        SetupErrorHeader(stmt->diag, 0);
        stmt->state = c.state;
        const int answer = desc_state_transition(kStateCheck, d, c.function, SQL_DESC_COUNT);
        EXPECT_EQ(*c.sqlstate ? -1 : 0, answer);
        EXPECT_EQ(c.sqlstate, first_state(d->diag));
        EXPECT_EQ("", first_state(stmt->diag)); // posted on the descriptor
    }
}

// One connection call in phase 1.
struct DbcCase {
    const char *what;
    int state, statements;
    int function, arg;
    DbcVerdict answer;
    const char *sqlstate;
    int next_state;
};

const DbcCase kDbcCases[] = {
    {"disconnect in a transaction", 6, 1, SQL_API_SQLDISCONNECT, 0, DbcVerdict::refused, "25000", 6},
    {"disconnect without a connection", 2, 0, SQL_API_SQLDISCONNECT, 0, DbcVerdict::refused, "08003", 2},
    {"disconnect", 5, 2, SQL_API_SQLDISCONNECT, 0, DbcVerdict::made, "", 1},
    {"connect twice", 4, 0, SQL_API_SQLDRIVERCONNECT, 0, DbcVerdict::refused, "08002", 4},
    {"connect", 2, 0, SQL_API_SQLDRIVERCONNECT, 0, DbcVerdict::made, "", 4},
    {"reconnect", 1, 0, SQL_API_SQLDRIVERCONNECT, 0, DbcVerdict::made, "", 4},
    {"browse fails on a fresh connection", 2, 0, SQL_API_SQLBROWSECONNECT, -1, DbcVerdict::made, "", 2},
    {"browse needs more", 2, 0, SQL_API_SQLBROWSECONNECT, 1, DbcVerdict::made, "", 3},
    {"browse connects", 3, 0, SQL_API_SQLBROWSECONNECT, 0, DbcVerdict::made, "", 4},
    {"browse fails while browsing", 3, 0, SQL_API_SQLBROWSECONNECT, -1, DbcVerdict::made, "", 2},
    // After a disconnect browsing starts again as on a fresh connection.
    {"browse connects after a disconnect", 1, 0, SQL_API_SQLBROWSECONNECT, 0, DbcVerdict::made, "", 4},
    {"browse needs more after a disconnect", 1, 0, SQL_API_SQLBROWSECONNECT, 1, DbcVerdict::made, "", 3},
    {"browse fails after a disconnect", 1, 0, SQL_API_SQLBROWSECONNECT, -1, DbcVerdict::made, "", 1},
    {"browse while connected", 4, 0, SQL_API_SQLBROWSECONNECT, 1, DbcVerdict::refused, "08002", 4},
    {"functions before connecting", 2, 0, SQL_API_SQLGETFUNCTIONS, 0, DbcVerdict::refused, "HY010", 2},
    {"info before connecting", 2, 0, SQL_API_SQLGETINFO, SQL_SERVER_NAME, DbcVerdict::refused, "08003", 2},
    {"driver version before connecting", 2, 0, SQL_API_SQLGETINFO, SQL_DRIVER_ODBC_VER, DbcVerdict::made, "", 2},
    {"info while browsing", 3, 0, SQL_API_SQLGETINFO, SQL_DRIVER_ODBC_VER, DbcVerdict::refused, "08003", 3},
    {"native sql before connecting", 2, 0, SQL_API_SQLNATIVESQL, 0, DbcVerdict::refused, "08003", 2},
    {"end a transaction before connecting", 2, 0, SQL_API_SQLENDTRAN, SQL_COMMIT, DbcVerdict::refused, "08003", 2},
    {"end a transaction with statements", 6, 1, SQL_API_SQLENDTRAN, SQL_COMMIT, DbcVerdict::made, "", 5},
    {"end a transaction without statements", 6, 0, SQL_API_SQLENDTRAN, SQL_ROLLBACK, DbcVerdict::made, "", 4},
    {"free a never connected connection", 2, 0, SQL_API_SQLFREEHANDLE, SQL_HANDLE_DBC, DbcVerdict::made, "", 0},
    {"free a disconnected connection", 1, 0, SQL_API_SQLFREEHANDLE, SQL_HANDLE_DBC, DbcVerdict::made, "", 0},
    {"free a connected connection", 4, 0, SQL_API_SQLFREEHANDLE, SQL_HANDLE_DBC, DbcVerdict::refused, "HY010", 4},
    {"free a connection in a transaction", 6, 1, SQL_API_SQLFREEHANDLE, SQL_HANDLE_DBC, DbcVerdict::refused, "HY010",
     6},
    {"read auto-commit before connecting", 2, 0, SQL_API_SQLGETCONNECTATTR, SQL_ATTR_AUTOCOMMIT, DbcVerdict::made, "",
     2},
    {"read the catalog before connecting", 2, 0, SQL_API_SQLGETCONNECTATTR, SQL_ATTR_CURRENT_CATALOG,
     DbcVerdict::refused, "08003", 2},
    {"read while browsing", 3, 0, SQL_API_SQLGETCONNECTATTR, SQL_ATTR_AUTOCOMMIT, DbcVerdict::refused, "HY010", 3},
    {"cursor library once connected", 4, 0, SQL_API_SQLSETCONNECTATTR, SQL_ATTR_ODBC_CURSORS, DbcVerdict::refused,
     "08002", 4},
    {"packet size once connected", 5, 1, SQL_API_SQLSETCONNECTATTR, SQL_ATTR_PACKET_SIZE, DbcVerdict::refused, "HY011",
     5},
    {"isolation in a transaction", 6, 1, SQL_API_SQLSETCONNECTATTR, SQL_ATTR_TXN_ISOLATION, DbcVerdict::refused,
     "HY011", 6},
    {"isolation once connected", 4, 0, SQL_API_SQLSETCONNECTATTR, SQL_ATTR_TXN_ISOLATION, DbcVerdict::made, "", 4},
    {"translation before connecting", 2, 0, SQL_API_SQLSETCONNECTATTR, SQL_ATTR_TRANSLATE_LIB, DbcVerdict::refused,
     "08003", 2},
    {"set while browsing", 3, 0, SQL_API_SQLSETCONNECTATTR, SQL_ATTR_AUTOCOMMIT, DbcVerdict::refused, "HY010", 3},
    {"auto-commit ends a transaction", 6, 1, SQL_API_SQLSETCONNECTATTR, SQL_ATTR_AUTOCOMMIT, DbcVerdict::made, "", 5},
};

TEST_F(Handles, ConnectionMachineTable) {
    const int statements = dbc->stmt_count;
    for (const DbcCase &c : kDbcCases) {
        SCOPED_TRACE(c.what);
        SetupErrorHeader(dbc->diag, 0);
        dbc->state = c.state;
        dbc->stmt_count = c.statements;
        const int conns = env->conn_count;
        const DbcVerdict answer = dbc_state_transition(kStateApply, dbc, c.function, c.arg);
        EXPECT_EQ(c.answer, answer);
        EXPECT_EQ(c.sqlstate, first_state(dbc->diag));
        EXPECT_EQ(c.next_state, dbc->state);
        if (c.function == SQL_API_SQLFREEHANDLE && answer == DbcVerdict::made) {
            EXPECT_EQ(conns - 1, env->conn_count); // the environment counted it
            env->conn_count = conns;
            env->state = 2;
        }
    }
    dbc->stmt_count = statements;
}

TEST_F(Handles, TransactionsMoveBetweenFiveAndSix) {
    dbc->state = DBC_WITH_STATEMENTS;
    dbc->stmt_count = 1;
    dbc->autocommit = SQL_AUTOCOMMIT_OFF;
    // A statement that needs a transaction starts one, even in the check phase.
    ASSERT_EQ(DbcVerdict::made, dbc_state_transition(kStateCheck, dbc, SQL_API_SQLPREPARE));
    EXPECT_EQ(DBC_IN_TRANSACTION, dbc->state);
    EXPECT_EQ(1, dbc->dal->in_transaction);
    // Closing a cursor ends it only under auto-commit.
    stmt->state = 5;
    ASSERT_EQ(0, stmt_state_transition(kStateApply, stmt, SQL_API_SQLCLOSECURSOR));
    EXPECT_EQ(DBC_IN_TRANSACTION, dbc->state);
    EXPECT_EQ(1, dbc->dal->in_transaction);
    dbc->autocommit = SQL_AUTOCOMMIT_ON;
    stmt->state = 6;
    ASSERT_EQ(0, stmt_state_transition(kStateApply, stmt, SQL_API_SQLCLOSECURSOR));
    EXPECT_EQ(DBC_WITH_STATEMENTS, dbc->state);
    EXPECT_EQ(0, dbc->dal->in_transaction);
    // SQLEndTran ends it and answers the data access layer's result.
    ASSERT_EQ(DbcVerdict::made, dbc_state_transition(kStateApply, dbc, SQL_API_SQLPREPARE));
    EXPECT_EQ(DBC_IN_TRANSACTION, dbc->state);
    EXPECT_EQ(DbcVerdict::made, dbc_state_transition(kStateApply, dbc, SQL_API_SQLENDTRAN, SQL_COMMIT));
    EXPECT_EQ(DBC_WITH_STATEMENTS, dbc->state);
    EXPECT_EQ(0, dbc->dal->in_transaction);
}

TEST_F(Handles, FreeingTheLastStatementEndsAnAutoCommitTransaction) {
    struct Case {
        SQLUINTEGER autocommit;
        int statements;
        int next_state;
        int still_open;
    } cases[] = {
        {SQL_AUTOCOMMIT_ON, 1, DBC_CONNECTED, 0},
        // Under manual commit the transaction outlives its last statement.
        {SQL_AUTOCOMMIT_OFF, 1, DBC_IN_TRANSACTION, 1},
        {SQL_AUTOCOMMIT_ON, 2, DBC_IN_TRANSACTION, 1},
    };
    for (const Case &c : cases) {
        dbc->state = DBC_WITH_STATEMENTS;
        dbc->autocommit = c.autocommit;
        dbc->stmt_count = c.statements;
        ASSERT_EQ(DbcVerdict::made, dbc_state_transition(kStateApply, dbc, SQL_API_SQLPREPARE));
        ASSERT_EQ(DbcVerdict::made, dbc_state_transition(kStateApply, dbc, SQL_API_SQLFREEHANDLE, SQL_HANDLE_STMT));
        EXPECT_EQ(c.next_state, dbc->state);
        EXPECT_EQ(c.statements - 1, dbc->stmt_count);
        EXPECT_EQ(c.still_open, dbc->dal->in_transaction);
        DALEndTransaction(dbc, dbc->dal, SQL_ROLLBACK);
    }
    dbc->stmt_count = 1;
}

TEST_F(Handles, AllocatingAndFreeingMoveTheConnection) {
    // After a connect, one statement takes the connection to 5 and its free
    // back to 4.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt_h);
    stmt_h = nullptr;
    EXPECT_EQ(0, dbc->stmt_count);
    dbc->state = DBC_CONNECTED;
    SQLHANDLE s = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc_h, &s));
    EXPECT_EQ(DBC_WITH_STATEMENTS, dbc->state);
    EXPECT_EQ(STMT_ALLOCATED, static_cast<StmtHandle *>(s)->state);
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, s));
    EXPECT_EQ(DBC_CONNECTED, dbc->state);
}

TEST_F(Handles, EnvironmentRefusals) {
    struct Case {
        const char *what;
        bool version_set;
        int function, arg;
        const char *sqlstate;
    } cases[] = {
        {"a connection before the version", false, SQL_API_SQLALLOCHANDLE, SQL_HANDLE_DBC, "HY010"},
        {"listing drivers before the version", false, SQL_API_SQLDRIVERS, 0, "HY010"},
        {"reading attributes before the version", false, SQL_API_SQLGETENVATTR, 0, "HY010"},
        {"the version before the version", false, SQL_API_SQLSETENVATTR, SQL_ATTR_ODBC_VERSION, ""},
        {"another attribute before the version", false, SQL_API_SQLSETENVATTR, SQL_ATTR_OUTPUT_NTS, "HY010"},
        {"an attribute with connections", true, SQL_API_SQLSETENVATTR, SQL_ATTR_ODBC_VERSION, "HY011"},
        {"freeing with connections", true, SQL_API_SQLFREEHANDLE, SQL_HANDLE_ENV, "HY010"},
        {"a connection", true, SQL_API_SQLALLOCHANDLE, SQL_HANDLE_DBC, ""},
    };
    const int version = env->odbc_version;
    const int state = env->state;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetupErrorHeader(env->diag, 0);
        env->odbc_version = c.version_set ? 3 : -1;
        env->state = c.version_set ? 2 : 1;
        EXPECT_EQ(*c.sqlstate ? -1 : 0, env_state_transition(kStateCheck, env, c.function, c.arg));
        EXPECT_EQ(c.sqlstate, first_state(env->diag));
    }
    env->odbc_version = version;
    env->state = state;
}

} // namespace
