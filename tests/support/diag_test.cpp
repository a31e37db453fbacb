// Diagnostic headers: posting order, return codes that never fall from
// error to warning, the data access layer's posting by handle, messages
// longer than any fixed area, and the reset.
#include <gtest/gtest.h>

#include <string>

#include "qvsf/handles.h"
#include "support/clock.h"
#include "support/diag.h"
#include "support/memory.h"

namespace {

// A fresh header for each test. The destructor frees it before the memory handle it was created
// from, since the reverse would leave FreeErrorHeader working on released memory.
struct HeaderFixture : ::testing::Test {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    DiagHeader *header = CreateErrorHeader(memory, nullptr);
    ~HeaderFixture() override {
        FreeErrorHeader(header);
        qv_mem_release_handle(memory);
    }
};

} // namespace

TEST_F(HeaderFixture, PostingAndReset) {
    ASSERT_NE(header, nullptr);
    SetReturnCode(header, SQL_SUCCESS_WITH_INFO);
    PostError(header, 2, 0, 0, 0, 0, "ISO 9075", "01004", "String data, right truncated");
    // Posting a record leaves the return code as it was; callers set the code with SetReturnCode.
    EXPECT_EQ(header->return_code, SQL_SUCCESS_WITH_INFO);
    SetReturnCode(header, SQL_ERROR);
    PostError(header, 1, 0, 0, 182, 0, "ODBC3.0", "S1000", "General error %s", "near x");
    // A warning after an error must not soften it: the code stays SQL_ERROR.
    SetReturnCode(header, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(header->return_code, SQL_ERROR);
    ASSERT_EQ(GetDiagCount(header), 2);
    // Records are numbered from 1 in posting order. The error was posted with level 1 after a
    // warning with level 2 and still comes second, so the level does not reorder them.
    const DiagRecord *second = GetDiagRecord(header, 2);
    EXPECT_STREQ(second->message, "General error near x");
    EXPECT_EQ(second->native_error, 182);
    EXPECT_EQ(second->level, 1);
    EXPECT_STREQ(second->class_origin, "ODBC3.0");

    std::string long_text(100000, 'm');
    PostError(header, 2, 0, 0, 0, 0, "ISO 9075", "HY000", "%s", long_text.c_str());
    const DiagRecord *third = GetDiagRecord(header, 3);
    ASSERT_NE(third, nullptr);
    // The whole 100000 characters are not demanded, only that far more than a small fixed area
    // survives and that the stored length matches the text.
    EXPECT_GT(third->message_length, 1000);
    EXPECT_EQ(strlen(third->message), static_cast<size_t>(third->message_length));

    // The reset also takes the code of the function now starting: 85 becomes the name "SELECT
    // CURSOR". Record number 0 asks for a field of the header, so it works with no records left.
    SetupErrorHeader(header, 85);
    EXPECT_EQ(GetDiagCount(header), 0);
    EXPECT_EQ(header->return_code, SQL_SUCCESS);
    EXPECT_EQ(header->dynamic_function_code, 85);
    char name[32];
    SQLSMALLINT length = 0;
    EXPECT_EQ(GetDiagField(SQL_HANDLE_STMT, header, 0, SQL_DIAG_DYNAMIC_FUNCTION, name, sizeof name, &length),
              SQL_SUCCESS);
    EXPECT_STREQ(name, "SELECT CURSOR");
}

// A handle clears its records at every call: what a posting took from the
// handle's memory goes back then, or a statement that warns at each fetch
// grows until it is freed.
TEST_F(HeaderFixture, AResetGivesBackWhatThePostingsTook) {
    qv_mem_trace_init();
    SetupErrorHeader(header, 0);
    // The baseline is taken with tracing on and after a reset, so that it counts an empty header.
    const size_t blocks = qv_mem_live_blocks();
    // Several rounds, each compared with the same baseline, show growth that a single posting and
    // reset might hide.
    for (int call = 0; call < 3; ++call) {
        PostError(header, 2, 0, 0, 0, 0, "ISO 9075", "01004", "String data, right truncated");
        PostError(header, 2, 0, 0, 0, 0, "ISO 9075", "01S07", "Fractional truncation");
        SetupErrorHeader(header, 0);
        EXPECT_EQ(qv_mem_live_blocks(), blocks) << "after call " << call;
    }
    qv_mem_trace_term();
}

TEST(Diag, DalPostingFindsTheHeaderAndDeadlinesPost) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    static_cast<EnvHandle *>(env)->odbc_version = SQL_OV_ODBC3;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    auto *s = static_cast<StmtHandle *>(stmt);
    auto *c = static_cast<ConnHandle *>(dbc);

    PostDalError(stmt, "Tarnwick Skyfold Driver", 0, "HY000", "fails to query <a:b>");
    // The message is text, not a format, so its "%s" must come out unchanged; reading it as a
    // format would fetch an argument nobody passed.
    PostDalError(dbc, "Lanthorn", 3, "HY000", "%s is not a format");
    // With no handle there is nowhere to post; the call must do nothing, and the count of 1 below
    // shows the statement was not hit instead.
    PostDalError(nullptr, "x", 0, "HY000", "nowhere");
    EXPECT_EQ(GetDiagCount(s->diag), 1);
    EXPECT_EQ(s->diag->return_code, SQL_ERROR);
    EXPECT_STREQ(GetDiagRecord(c->diag, 1)->message, "%s is not a format");

    // The deadline: none, not yet passed, passed.
    SetupErrorHeader(s->diag, 0);
    // A deadline of 0 means none, which is what the new statement has.
    EXPECT_EQ(check_timeout(s), 0);
    s->deadline = qv_clock_seconds() + 100;
    EXPECT_EQ(check_timeout(s), 0);
    // One second in the past is expired: the check returns -1 and posts HYT00 itself, so callers
    // need not add a record.
    s->deadline = qv_clock_seconds() - 1;
    EXPECT_EQ(check_timeout(s), -1);
    EXPECT_STREQ(GetDiagRecord(s->diag, 1)->sqlstate, "HYT00");
    s->deadline = 0;

    // Children go before their parents: statement, connection, environment.
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(HeaderFixture, OriginsOfClassAndSubclass) {
    // The class origin is the poster's; the subclass origin follows the
    // state: ODBC's own subclasses (and the IM class) against the standard's.
    struct Case {
        const char *origin;
        const char *sqlstate;
        const char *subclass;
    } cases[] = {
        {"ISO 9075", "HY000", "ISO 9075"},
        {"ISO 9075", "42S02", "ODBC 3.0"},
        {"ODBC 3.0", "IM001", "ODBC 3.0"},
        {"ODBC 3.0", "HYC00", "ISO 9075"},
        {"ODBC 3.0", "01S02", "ODBC 3.0"},
        {"ISO 9075", "HYT00", "ODBC 3.0"},
        {"Tarnwick Skyfold Driver", "HY000", "ISO 9075"},
        {"ODBC3.0", "22012", "ISO 9075"},
    };
    SQLSMALLINT number = 0;
    // The header is not reset between rows, so the records pile up and the row's position is also
    // its record number. HYC00 and HYT00 share a class yet expect different subclass origins, so
    // the first two characters alone cannot decide.
    for (const Case &c : cases) {
        PostError(header, 2, 0, 0, 0, 0, c.origin, c.sqlstate, "x");
        ++number;
        char text[64];
        SQLSMALLINT length = 0;
        ASSERT_EQ(GetDiagField(SQL_HANDLE_DBC, header, number, SQL_DIAG_CLASS_ORIGIN, text, sizeof text, &length),
                  SQL_SUCCESS);
        EXPECT_STREQ(text, c.origin) << c.sqlstate;
        ASSERT_EQ(GetDiagField(SQL_HANDLE_DBC, header, number, SQL_DIAG_SUBCLASS_ORIGIN, text, sizeof text, &length),
                  SQL_SUCCESS);
        EXPECT_STREQ(text, c.subclass) << c.sqlstate;
        // The reported length leaves out the terminating NUL.
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(c.subclass)));
    }
}
