// Wrong and null handles across the exported entry points: every one answers
// SQL_INVALID_HANDLE, posts nothing and leaves the diagnostics of the handle
// it was wrongly given untouched.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interface/driver_loader.h"

namespace {

// Calls the driver's entry points with a null handle or a live handle of the wrong kind. The
// values here name what is given, and cases() pairs them with callables that fill in the remaining
// arguments, one pair for each entry point and wrong handle. The test makes one live handle of
// each kind, leaves known diagnostics on them, runs a case and compares the diagnostic counts
// before and after. The handles are shared by all the cases, so a wrong call that freed or changed
// one would also disturb those that follow.
enum class Given { null_handle, env, dbc, stmt, desc };

// The name up to any parenthesis must be the exact exported symbol, because the test looks it up
// before calling. The rest only tells cases apart in failure messages.
struct Case {
    const char *name;
    Given given;
    std::function<SQLRETURN(const DriverLibrary &, SQLHANDLE)> call;
};

// Output arguments for the diagnostic calls. They live at file scope so that the callables can use
// them without capturing anything, and the test does not look at what they contain.
SQLCHAR state[6];
SQLINTEGER native;
SQLCHAR message[64];
SQLWCHAR wide_state[6];
SQLWCHAR wide_message[64];
SQLSMALLINT length;

// The ODBC prototypes take non-const text even for input. The cast is for literals that the callee
// only reads.
SQLCHAR *text(const char *t) { return reinterpret_cast<SQLCHAR *>(const_cast<char *>(t)); }

// The symbol is looked up when a case runs, not when the table is built, so cases() can list
// functions the library does not export.
template <typename Fn> Fn get(const DriverLibrary &d, const char *name) { return d.fn<Fn>(name); }

std::vector<Case> cases() {
    std::vector<Case> all;
    // Makes one case per wrong handle, each with its own copy of the callable. A list of four
    // handles adds four cases.
    auto add = [&](const char *name, std::vector<Given> givens,
                   std::function<SQLRETURN(const DriverLibrary &, SQLHANDLE)> call) {
        for (Given g : givens) all.push_back({name, g, call});
    };
    // Each list holds null and the three kinds that are wrong for the call, so it is named after
    // the one kind that would be right.
    const std::vector<Given> not_env = {Given::null_handle, Given::dbc, Given::stmt, Given::desc};
    const std::vector<Given> not_dbc = {Given::null_handle, Given::env, Given::stmt, Given::desc};
    const std::vector<Given> not_stmt = {Given::null_handle, Given::env, Given::dbc, Given::desc};
    const std::vector<Given> not_desc = {Given::null_handle, Given::env, Given::dbc, Given::stmt};

    // The wrong handle is the parent and not the new one: a connection is allocated from an
    // environment, hence not_env. Statements and descriptors are allocated from a connection and
    // use not_dbc.
    add("SQLAllocHandle(DBC)", not_env, [](const DriverLibrary &d, SQLHANDLE h) {
        SQLHANDLE out = nullptr;
        return d.alloc(SQL_HANDLE_DBC, h, &out);
    });
    add("SQLAllocHandle(STMT)", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        SQLHANDLE out = nullptr;
        return d.alloc(SQL_HANDLE_STMT, h, &out);
    });
    add("SQLAllocHandle(DESC)", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        SQLHANDLE out = nullptr;
        return d.alloc(SQL_HANDLE_DESC, h, &out);
    });
    add("SQLAllocConnect", not_env, [](const DriverLibrary &d, SQLHANDLE h) {
        SQLHDBC out = nullptr;
        return get<decltype(&SQLAllocConnect)>(d, "SQLAllocConnect")(h, &out);
    });
    add("SQLAllocStmt", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        SQLHSTMT out = nullptr;
        return get<decltype(&SQLAllocStmt)>(d, "SQLAllocStmt")(h, &out);
    });
    // For the frees the type argument and the handle disagree. The call must not free by either of
    // them, since the same handles serve the later cases and are freed properly at the end.
    add("SQLFreeHandle(ENV)", not_env, [](const DriverLibrary &d, SQLHANDLE h) { return d.free(SQL_HANDLE_ENV, h); });
    add("SQLFreeHandle(DBC)", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) { return d.free(SQL_HANDLE_DBC, h); });
    add("SQLFreeHandle(STMT)", not_stmt,
        [](const DriverLibrary &d, SQLHANDLE h) { return d.free(SQL_HANDLE_STMT, h); });
    add("SQLFreeHandle(DESC)", not_desc,
        [](const DriverLibrary &d, SQLHANDLE h) { return d.free(SQL_HANDLE_DESC, h); });
    add("SQLFreeEnv", not_env,
        [](const DriverLibrary &d, SQLHANDLE h) { return get<decltype(&SQLFreeEnv)>(d, "SQLFreeEnv")(h); });
    add("SQLFreeConnect", not_dbc,
        [](const DriverLibrary &d, SQLHANDLE h) { return get<decltype(&SQLFreeConnect)>(d, "SQLFreeConnect")(h); });
    for (SQLUSMALLINT option : {SQL_CLOSE, SQL_DROP, SQL_UNBIND})
        add("SQLFreeStmt", not_stmt, [option](const DriverLibrary &d, SQLHANDLE h) {
            // The option is captured by value because the loop variable is gone by the time the
            // case runs. The three options with four handles each make twelve cases.
            return get<decltype(&SQLFreeStmt)>(d, "SQLFreeStmt")(h, option);
        });
    add("SQLGetDiagRec(STMT)", not_stmt, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLGetDiagRec)>(d, "SQLGetDiagRec")(SQL_HANDLE_STMT, h, 1, state, &native, message,
                                                                 sizeof message, &length);
    });
    // This call counts its message buffer in characters, hence 64, while SQLGetDiagFieldW below
    // counts bytes and is given sizeof.
    add("SQLGetDiagRecW(DBC)", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLGetDiagRecW)>(d, "SQLGetDiagRecW")(SQL_HANDLE_DBC, h, 1, wide_state, &native,
                                                                   wide_message, 64, &length);
    });
    add("SQLGetDiagField(ENV)", not_env, [](const DriverLibrary &d, SQLHANDLE h) {
        SQLINTEGER n = 0;
        return get<decltype(&SQLGetDiagField)>(d, "SQLGetDiagField")(SQL_HANDLE_ENV, h, 0, SQL_DIAG_NUMBER, &n, 0,
                                                                     nullptr);
    });
    add("SQLGetDiagFieldW(DESC)", not_desc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLGetDiagFieldW)>(d, "SQLGetDiagFieldW")(SQL_HANDLE_DESC, h, 1, SQL_DIAG_SQLSTATE,
                                                                       wide_state, sizeof wide_state, &length);
    });
    // SQLError takes three handles, and a null one means that this level is not given. With the
    // other two already null a null case would name no handle at all, so the list leaves it out.
    // SQLErrorW is treated the same way below.
    add("SQLError(stmt)", {Given::env, Given::dbc, Given::desc}, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLError)>(d, "SQLError")(nullptr, nullptr, h, state, &native, message, sizeof message,
                                                       &length);
    });
    add("SQLErrorW(dbc)", {Given::env, Given::stmt, Given::desc}, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLErrorW)>(d, "SQLErrorW")(nullptr, h, nullptr, wide_state, &native, wide_message, 64,
                                                         &length);
    });
    // The other subsystems' entry points, as far as the library exports them.
    static SQLLEN len = 0;
    static SQLINTEGER ilen = 0;
    static char buf[64];
    static SQLWCHAR wbuf[64];
    // The version number 3 travels in the pointer argument itself and is not an address.
    add("SQLSetEnvAttr", not_env, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLSetEnvAttr)>(d, "SQLSetEnvAttr")(h, SQL_ATTR_ODBC_VERSION,
                                                                 reinterpret_cast<SQLPOINTER>(3), 0);
    });
    add("SQLGetEnvAttr", not_env, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLGetEnvAttr)>(d, "SQLGetEnvAttr")(h, SQL_ATTR_ODBC_VERSION, &ilen, 0, nullptr);
    });
    add("SQLSetConnectAttr", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLSetConnectAttr)>(d, "SQLSetConnectAttr")(h, SQL_ATTR_LOGIN_TIMEOUT, nullptr, 0);
    });
    add("SQLGetConnectAttrW", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLGetConnectAttrW)>(d, "SQLGetConnectAttrW")(h, SQL_ATTR_CURRENT_CATALOG, wbuf,
                                                                           sizeof wbuf, &ilen);
    });
    // The remaining arguments are well formed, so the handle is the only ground for refusal. The
    // answer must come from the handle check and not from a failed attempt to connect.
    add("SQLConnect", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLConnect)>(d, "SQLConnect")(h, text("dsn"), SQL_NTS, text("u"), SQL_NTS, text("p"),
                                                           SQL_NTS);
    });
    add("SQLDriverConnect", not_dbc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLDriverConnect)>(d, "SQLDriverConnect")(
            h, nullptr, text("DSN=x"), SQL_NTS, reinterpret_cast<SQLCHAR *>(buf), sizeof buf, nullptr, 0);
    });
    add("SQLDisconnect", not_dbc,
        [](const DriverLibrary &d, SQLHANDLE h) { return get<decltype(&SQLDisconnect)>(d, "SQLDisconnect")(h); });
    add("SQLSetStmtAttr", not_stmt, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLSetStmtAttr)>(d, "SQLSetStmtAttr")(h, SQL_ATTR_MAX_ROWS, nullptr, 0);
    });
    add("SQLGetStmtAttr", not_stmt, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLGetStmtAttr)>(d, "SQLGetStmtAttr")(h, SQL_ATTR_MAX_ROWS, &len, 0, nullptr);
    });
    add("SQLNumResultCols", not_stmt, [](const DriverLibrary &d, SQLHANDLE h) {
        static SQLSMALLINT n;
        return get<decltype(&SQLNumResultCols)>(d, "SQLNumResultCols")(h, &n);
    });
    add("SQLBindCol", not_stmt, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLBindCol)>(d, "SQLBindCol")(h, 1, SQL_C_CHAR, buf, sizeof buf, &len);
    });
    add("SQLGetDescField", not_desc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLGetDescField)>(d, "SQLGetDescField")(h, 0, SQL_DESC_COUNT, &ilen, 0, nullptr);
    });
    // The count would be a plain zero passed as a pointer, which is a valid value for this field,
    // so again only the handle is wrong.
    add("SQLSetDescField", not_desc, [](const DriverLibrary &d, SQLHANDLE h) {
        return get<decltype(&SQLSetDescField)>(d, "SQLSetDescField")(h, 0, SQL_DESC_COUNT, nullptr, 0);
    });
    return all;
}

} // namespace

TEST(InvalidHandles, EveryEntryPointAnswersInvalidHandleAndPostsNothing) {
    DriverLibrary driver;
    ASSERT_TRUE(driver.loaded()) << driver.error();
    DriverHandles h(driver);
    // DriverHandles provides the other three kinds. This descriptor is the test's own and has to
    // be freed before h releases the connection it belongs to.
    SQLHDESC desc = nullptr;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_DESC, h.dbc, &desc), SQL_SUCCESS);
    struct Target {
        Given given;
        SQLSMALLINT type;
        SQLHANDLE handle;
    };
    const Target targets[] = {{Given::env, SQL_HANDLE_ENV, h.env},
                              {Given::dbc, SQL_HANDLE_DBC, h.dbc},
                              {Given::stmt, SQL_HANDLE_STMT, h.stmt},
                              {Given::desc, SQL_HANDLE_DESC, desc}};
    // One diagnostic on the environment, connection and statement, which a
    // wrong call must neither clear nor add to.
    auto free_stmt = driver.fn<decltype(&SQLFreeStmt)>("SQLFreeStmt");
    for (const Case &c : cases()) {
        std::string function = c.name;
        // "SQLFreeHandle(DBC)" becomes "SQLFreeHandle". A name without a parenthesis is kept
        // whole, since find then returns npos.
        function = function.substr(0, function.find('('));
        if (!driver.symbol(function.c_str())) continue; // not built yet
        // Given::null_handle matches no target, so the handle stays null for those cases.
        SQLHANDLE handle = nullptr;
        for (const Target &t : targets)
            if (t.given == c.given) handle = t.handle;
        // The null output pointers and the unknown option 4 make these calls fail on purpose. They
        // are repeated before each case and must precede the counting, so that every case starts
        // with something that could be wrongly cleared.
        driver.alloc(SQL_HANDLE_DBC, h.env, nullptr);  // HY009 on the environment
        driver.alloc(SQL_HANDLE_STMT, h.dbc, nullptr); // HY009 on the connection
        free_stmt(h.stmt, 4);                          // HY092 on the statement
        std::vector<SQLINTEGER> counts;
        // Counts are taken for all four handles, the descriptor included, though nothing was
        // posted on it. The check compares against this snapshot and not against a fixed number.
        for (const Target &t : targets) counts.push_back(driver.diag_count(t.type, t.handle));
        EXPECT_EQ(c.call(driver, handle), SQL_INVALID_HANDLE) << c.name << " given " << static_cast<int>(c.given);
        // Every handle is compared, not just the one that was given, so a diagnostic posted on a
        // parent is noticed too. The bound 4 is the size of targets, and i in the message is an
        // index into it.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(driver.diag_count(targets[i].type, targets[i].handle), counts[i])
                << c.name << " given " << static_cast<int>(c.given) << " changed handle " << i;
    }
    // Success here also shows that none of the wrong calls had freed the descriptor.
    EXPECT_EQ(driver.free(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
}
