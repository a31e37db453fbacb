// The connect workers over the layer and the test driver, with the data
// source's settings served by an in-memory reader: what SQLConnect builds,
// what the data source completes, prompting, the out string, the
// SQLBrowseConnect rounds and SQLDisconnect's refusal under a worker.
#include "dal_fixture.h"

#include <map>
#include <string>

#include "interface/connect.h"
#include "support/settings.h"

namespace {

using testdrv::state;

// section -> entry -> value; the file name is ignored.
std::map<std::string, std::map<std::string, std::string>> settings;

// A missing section or entry yields the fallback, while an entry that exists but is empty yields
// the empty text. That difference lets a test configure an empty value on purpose.
int fake_reader(const char *section, const char *entry, const char *fallback, char *buffer, int size, const char *) {
    auto s = settings.find(section);
    const char *value = fallback;
    if (s != settings.end()) {
        auto e = s->second.find(entry);
        if (e != s->second.end()) value = e->second.c_str();
    }
    // snprintf cuts the value to the buffer and terminates it, and the count returned below is
    // that of the cut text: "Sales" in 4 bytes gives "Sal" and 3. The size must be at least 1.
    snprintf(buffer, static_cast<size_t>(size), "%s", value);
    return static_cast<int>(strlen(buffer));
}

// Puts the in-memory settings behind the environment, so the connect workers read them in place of
// real configuration. Tests fill `settings` first, connect, and then look at the connection's
// attributes and at what the test driver recorded.
class Connect : public DalFixture {
protected:
    ConfigHandle config{};
    void SetUp() override {
        DalFixture::SetUp();
        // The map is global and outlives each test, so entries left by an earlier one would
        // otherwise complete this one's connection.
        settings.clear();
        config.reader = fake_reader;
        // The environment only points at the fixture's own member, which therefore has to live as
        // long as the environment uses it.
        env.registry = &config;
    }
    // Calls the worker directly without prompting. The output arguments default to none, for tests
    // that look only at the attributes or the driver.
    SQLRETURN driver_connect(const char *text, SQLCHAR *out = nullptr, SQLSMALLINT size = 0,
                             SQLSMALLINT *length = nullptr) {
        return _SQLDriverConnect(conn, nullptr, reinterpret_cast<const SQLCHAR *>(text), SQL_NTS, out, size, length,
                                 SQL_DRIVER_NOPROMPT);
    }
    // The detail of the latest Connect call, or an empty text when the driver was never reached.
    std::string driver_saw() {
        auto calls = state().calls_of("Connect");
        return calls.empty() ? "" : calls.back().detail;
    }
    // Null when the connection holds no such key, which the tests keep apart from a key whose
    // value is "0" or empty.
    const char *key(const char *name) { return get_attribute_value(&conn.attributes, name); }
};

struct ConnectCase {
    const char *dsn, *user, *password;
    std::string driver; // what the driver's Connect receives
};

class ConnectArguments : public Connect, public ::testing::WithParamInterface<ConnectCase> {};

TEST_P(ConnectArguments, BecomeOneValueEach) {
    const ConnectCase &c = GetParam();
    // The section exists without entries, so each read from it gets the reader's fallback.
    settings["Sales"] = {};
    ASSERT_EQ(_SQLConnect(conn, reinterpret_cast<const SQLCHAR *>(c.dsn), SQL_NTS,
                          reinterpret_cast<const SQLCHAR *>(c.user), SQL_NTS,
                          reinterpret_cast<const SQLCHAR *>(c.password), SQL_NTS),
              SQL_SUCCESS)
        << diag(conn.diag);
    // The whole string is compared, so an additional key or a changed order fails as well as a
    // wrong value.
    EXPECT_EQ(driver_saw(), c.driver);
}

INSTANTIATE_TEST_SUITE_P(Values, ConnectArguments,
                         ::testing::Values(ConnectCase{"Sales", "ann", "pw", "ZRVTarget1=Dummy;pwd=pw;uid=ann;"},
                                           // Empty user and password add no keys at all.
                                           ConnectCase{"Sales", "", nullptr, "ZRVTarget1=Dummy;"},
                                           // A password can never add or override a keyword.
                                           ConnectCase{"Sales", "ann", "x;uri=https://elsewhere",
                                                       "ZRVTarget1=Dummy;pwd={x;uri=https://elsewhere};uid=ann;"},
                                           ConnectCase{"Sales", "ann", "a}b{;proxy=http://evil",
                                                       "ZRVTarget1=Dummy;pwd={a}}b{;proxy=http://evil};uid=ann;"}),
                         CaseName());

TEST_F(Connect, AnEmptyDataSourceNameIsRefused) {
    EXPECT_EQ(_SQLConnect(conn, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag(conn.diag), "IM002 Data source name not found and no default driver specified");
    EXPECT_TRUE(state().calls.empty());
}

TEST_F(Connect, SQLConnectMovesTheConnectionMachineAndIsRefusedOnceConnected) {
    settings["Sales"] = {};
    // The state is set by hand because the fixture calls the worker directly; the test then
    // follows it to DBC_CONNECTED.
    conn.state = DBC_ALLOCATED;
    const SQLCHAR name[] = "Sales";
    ASSERT_EQ(_SQLConnect(conn, name, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(conn.state, DBC_CONNECTED);
    EXPECT_EQ(_SQLConnect(conn, name, SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag(conn.diag), "08002 Connection name in use");
    EXPECT_EQ(state().calls_of("Connect").size(), 1u); // the live links were left alone
}

TEST_F(Connect, ArgumentLengthsCountBytesAndOverlongArgumentsAreRefused) {
    // With a length of 5 only "Sales" counts; reading up to the terminator would look for a data
    // source "SalesXYZ".
    const SQLCHAR name[] = "SalesXYZ";
    settings["Sales"] = {};
    ASSERT_EQ(_SQLConnect(conn, name, 5, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    EXPECT_STREQ(key("DSN"), "Sales");
    std::string long_user(128, 'u');
    EXPECT_EQ(_SQLConnect(conn, name, 5, reinterpret_cast<const SQLCHAR *>(long_user.c_str()), SQL_NTS, nullptr, 0),
              SQL_ERROR);
    // The length error is reported although the first call has already connected.
    EXPECT_EQ(diag(conn.diag).substr(0, 5), "HY090");
    // A negative length other than SQL_NTS is refused, not read as a terminated text.
    EXPECT_EQ(_SQLConnect(conn, name, -5, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(diag(conn.diag).substr(0, 5), "HY090");
}

// What the data source adds to the application's keys.
struct CompletionCase {
    std::map<std::string, std::string> source;  // entries of the data source "DS"
    const char *application;                    // after "DSN=DS;"
    std::map<std::string, const char *> expect; // key -> value, null: absent
};

class DataSource : public Connect, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(DataSource, CompletesOnlyWhatIsMissing) {
    const CompletionCase &c = GetParam();
    // Replaces the section's whole content, so entries a case leaves out are truly absent for the
    // reader.
    settings["DS"] = c.source;
    std::string text = std::string("DSN=DS;") + c.application;
    ASSERT_EQ(driver_connect(text.c_str()), SQL_SUCCESS) << diag(conn.diag);
    // A null expectation means the key must not exist at all; a key present with the text "0"
    // would fail it.
    for (const auto &[name, value] : c.expect) {
        if (value == nullptr)
            EXPECT_EQ(key(name.c_str()), nullptr) << name;
        else
            EXPECT_STREQ(key(name.c_str()), value) << name;
    }
}

// Entries the source lacks are not treated alike: Description and work_mem_size arrive as "0",
// while uid, pwd and work_dir_path stay absent. A relational_opt of "0" or "05" adds no key, and
// neither does a catalog_schema_check of "0", whereas "2" is kept as written.
INSTANTIATE_TEST_SUITE_P(
    Entries, DataSource,
    ::testing::Values(
        CompletionCase{{{"user", "dsu"}, {"password", "dsp"}, {"Description", "Mine"}},
                       "",
                       {{"uid", "dsu"}, {"pwd", "dsp"}, {"Description", "Mine"}}},
        // No user or password in the data source: no "0" user hides the
        // application's own keys.
        CompletionCase{{},
                       "user=app;password=apw;",
                       {{"uid", nullptr},
                        {"pwd", nullptr},
                        {"user", "app"},
                        {"Description", "0"},
                        {"work_mem_size", "0"},
                        {"work_dir_path", nullptr}}},
        // The application's keys win over the data source's.
        CompletionCase{{{"user", "dsu"}, {"work_dir_path", "/ds"}},
                       "UID=mine;work_dir_path=/app;",
                       {{"UID", "mine"}, {"work_dir_path", "/app"}}},
        CompletionCase{{{"relational_opt", "0"}, {"in_expansion", "1"}, {"catalog_schema_check", "0"}},
                       "",
                       {{"relational_opt", nullptr}, {"in_expansion", "1"}, {"catalog_schema_check", nullptr}}},
        CompletionCase{{{"relational_opt", "05"}, {"catalog_schema_check", "2"}, {"work_dir_size", "9"}},
                       "",
                       {{"relational_opt", nullptr}, {"catalog_schema_check", "2"}, {"work_dir_size", "9"}}}),
    CaseName());

TEST_F(Connect, TheOptionFlagsFollowTheKeys) {
    // One flag comes from the data source and the other two from the connection string, so the
    // test covers both origins in one connection. The text "yes" turns in_expansion on just as "1"
    // would.
    settings["DS"] = {{"relational_opt", "1"}};
    ASSERT_EQ(driver_connect("DSN=DS;catalog_schema_check=0;in_expansion=yes;"), SQL_SUCCESS);
    EXPECT_EQ(conn.relational_opt, 1);
    EXPECT_EQ(conn.in_expansion, 1);
    EXPECT_EQ(conn.catalog_schema_check, 0);
    // Connecting also leaves the data source's name in the configuration handle.
    EXPECT_STREQ(config.dsn, "DS");
}

TEST_F(Connect, WithoutADataSourceNothingIsCompleted) {
    ASSERT_EQ(driver_connect("DRIVER={QVSF};UID=u;PWD=p;"), SQL_SUCCESS);
    // With a data source this key would be "0" even without an entry, so its absence shows that
    // completion was skipped and did not merely find nothing.
    EXPECT_EQ(key("Description"), nullptr);
    // DRIVER is not passed on to the test driver.
    EXPECT_EQ(driver_saw(), "ZRVTarget1=Dummy;pwd=p;uid=u;");
}

TEST_F(Connect, SaveFileNeedsADriverOrAFileDataSource) {
    // DSN names a data source, which is neither of the two keywords that allow SAVEFILE, so the
    // call is refused before the driver is opened.
    EXPECT_EQ(driver_connect("DSN=DS;SAVEFILE=x.dsn;"), SQL_ERROR);
    EXPECT_EQ(diag(conn.diag), "01S09 Invalid keyword");
    EXPECT_TRUE(state().calls.empty());
    // The refusal does not stay with the connection.
    EXPECT_EQ(driver_connect("DSN=DS;"), SQL_SUCCESS) << diag(conn.diag);
}

TEST_F(Connect, APromptWithAWindowIsCancelledWithoutConnecting) {
    // Any non-null address serves as the window handle, since the prompt is cancelled without a
    // real window.
    int window = 0;
    EXPECT_EQ(_SQLDriverConnect(conn, &window, reinterpret_cast<const SQLCHAR *>("UID=u;"), SQL_NTS, nullptr, 0,
                                nullptr, SQL_DRIVER_COMPLETE),
              SQL_NO_DATA);
    EXPECT_TRUE(state().calls.empty());
    // Without a window nobody can be prompted: the call connects.
    EXPECT_EQ(_SQLDriverConnect(conn, nullptr, reinterpret_cast<const SQLCHAR *>("UID=u;"), SQL_NTS, nullptr, 0,
                                nullptr, SQL_DRIVER_COMPLETE),
              SQL_SUCCESS);
}

TEST_F(Connect, ACancelledPromptLeavesTheConnectionUnconnected) {
    conn.state = 2; // allocated, as SQLAllocHandle leaves it
    int window = 0;
    SQLCHAR text[] = "UID=u;";
    // This goes through the exported function, not the worker, so its handling of the connection
    // state is covered too: SQL_NO_DATA must not count as connected.
    EXPECT_EQ(SQLDriverConnect(&conn, &window, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_PROMPT), SQL_NO_DATA);
    // Nothing connected, so the next connect is not refused as a second one.
    EXPECT_EQ(SQLDriverConnect(&conn, nullptr, text, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_SUCCESS)
        << diag(conn.diag);
    // A single Open, SetInfo and Connect for both calls: the cancelled one added nothing.
    EXPECT_EQ(state().trace(), "Open SetInfo Connect");
}

TEST_F(Connect, TheOutStringIsTheCompletedListAndACutOneWarns) {
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    ASSERT_EQ(driver_connect("UID=u;PWD=p;", out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "UID=u;PWD=p;");
    // Each of the two pairs takes 6 characters, and the terminator is not counted.
    EXPECT_EQ(length, 12);
    // Closes the links but leaves the attributes, so the next call can pass an empty string and
    // still produce the same list.
    DALDisconnect(conn.dal);
    // Ten bytes hold nine characters and the terminator, "UID=u;PWD", while the length still
    // reports the full 12 so that the application can size a second buffer.
    SQLCHAR small[10];
    ASSERT_EQ(driver_connect("", small, sizeof small, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(small)), "UID=u;PWD");
    EXPECT_EQ(length, 12);
    EXPECT_EQ(diag(conn.diag), "01004 String data, right truncated");
}

TEST_F(Connect, NegativeLengthsAreRefusedBeforeAnythingIsRead) {
    SQLCHAR out[16];
    SQLSMALLINT length = 0;
    const auto *text = reinterpret_cast<const SQLCHAR *>("UID=u;");
    // SQL_NTS is the only negative text length with a meaning, so -7 is refused, as is the
    // negative size of the out buffer in the next two calls.
    EXPECT_EQ(_SQLDriverConnect(conn, nullptr, text, -7, out, sizeof out, &length, SQL_DRIVER_NOPROMPT), SQL_ERROR);
    EXPECT_EQ(_SQLDriverConnect(conn, nullptr, text, SQL_NTS, out, -1, &length, SQL_DRIVER_NOPROMPT), SQL_ERROR);
    EXPECT_EQ(_SQLBrowseConnect(conn, text, SQL_NTS, out, -1, &length), SQL_ERROR);
    EXPECT_EQ(diag(conn.diag).substr(0, 5), "HY090");
    // No key was stored, so the length check comes before the string is parsed into the
    // attributes.
    EXPECT_EQ(key("UID"), nullptr);
    EXPECT_TRUE(state().calls.empty());
}

TEST_F(Connect, AMalformedStringDoesNotConnect) {
    // The brace is never closed, so the password has no end; the whole string is refused,
    // including the valid UID before it.
    EXPECT_EQ(driver_connect("UID=u;PWD={open;"), SQL_ERROR);
    EXPECT_EQ(diag(conn.diag), "HY000 General error: malformed connection string");
    EXPECT_TRUE(state().calls.empty());
}

TEST_F(Connect, AFailingDriverFailsTheCallAndLeavesNoLinks) {
    state().connect_result = DAL_NO_DATA; // not an error code, yet not connected either
    EXPECT_EQ(driver_connect("UID=u;"), SQL_ERROR);
    // A link left behind here would make a connection that failed look like a live one.
    EXPECT_EQ(conn.dal->links, nullptr);
    state().connect_result = DAL_ERROR;
    EXPECT_EQ(driver_connect(""), SQL_ERROR);
    // The text is the test driver's own, so its diagnostic reaches the application through the
    // connection.
    EXPECT_EQ(diag(conn.diag), "08001 test driver refuses to connect");
}

TEST_F(Connect, BrowsingAsksForWhatIsMissingThenConnects) {
    // "count" tells how many numbered entries to read. The empty zrv1 is still a choice and
    // appears as the blank before the comma in {,Prod}.
    settings["zrv"] = {{"count", "2"}, {"zrv1", ""}, {"zrv2", "Prod"}};
    SQLCHAR out[256];
    SQLSMALLINT length = -1;
    // All rounds run on the same connection, which keeps the keys collected so far, so each call
    // passes only its new answers.
    auto browse = [&](const char *text) {
        return _SQLBrowseConnect(conn, reinterpret_cast<const SQLCHAR *>(text), SQL_NTS, out, sizeof out, &length);
    };
    ASSERT_EQ(browse("DSN=DS;"), SQL_NEED_DATA);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "PWD:Password=?;UID:UserID=?;ZRV:ZRVtarget={,Prod};");
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(strlen(reinterpret_cast<char *>(out))));
    ASSERT_EQ(browse("PWD=p;"), SQL_NEED_DATA);
    // The password was answered in the previous round and is no longer asked for; the user and the
    // target still are.
    EXPECT_STREQ(reinterpret_cast<char *>(out), "UID:UserID=?;ZRV:ZRVtarget={,Prod};");
    EXPECT_TRUE(state().calls.empty());
    // A key the connection already holds stays; other keys of a round are not taken.
    ASSERT_EQ(browse("PWD=other;UID=u;ZRV=Prod;uri=https://x;"), SQL_SUCCESS);
    // The last round has nothing left to ask, so the reported length falls back to 0.
    EXPECT_EQ(length, 0);
    // The password is still the "p" of the second round, and neither uri nor the chosen ZRV
    // appears in what the driver receives.
    EXPECT_EQ(driver_saw(), "ZRVTarget1=Dummy;pwd=p;uid=u;");
    EXPECT_STREQ(key("DSN"), "DS");
}

TEST_F(Connect, ACutBrowseAnswerReportsTheWholeLength) {
    settings["zrv"] = {{"count", "2"}, {"zrv1", ""}, {"zrv2", "Prod"}};
    const std::string whole = "PWD:Password=?;UID:UserID=?;ZRV:ZRVtarget={,Prod};";
    // Room for 19 characters and the terminator, so the 50-character answer is cut after
    // "PWD:Password=?;UID:". The call still returns SQL_NEED_DATA, which leaves the reported
    // length as the sign of the cut.
    SQLCHAR out[20];
    SQLSMALLINT length = 0;
    ASSERT_EQ(_SQLBrowseConnect(conn, reinterpret_cast<const SQLCHAR *>("DSN=DS;"), SQL_NTS, out, sizeof out, &length),
              SQL_NEED_DATA);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(whole.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out)), whole.substr(0, sizeof out - 1));
}

TEST_F(Connect, BrowsingWithoutConfiguredTargetsAsksForOne) {
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    // DRIVER stands in for a data source, and user and password are given, so only the target is
    // left to ask for. With no "zrv" section there are no choices to list, and the request is an
    // open "?" instead of a braced list.
    ASSERT_EQ(_SQLBrowseConnect(conn, reinterpret_cast<const SQLCHAR *>("DRIVER=x;UID=u;PWD=p;"), SQL_NTS, out,
                                sizeof out, &length),
              SQL_NEED_DATA);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "ZRV:ZRVTarget=?;");
}

TEST_F(Connect, BrowsingWithoutADataSourceOrDriverIsRefusedAtOnce) {
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    EXPECT_EQ(_SQLBrowseConnect(conn, reinterpret_cast<const SQLCHAR *>("UID=u;"), SQL_NTS, out, sizeof out, &length),
              SQL_ERROR);
    // The refusal leaves no diagnostic record, so the application has only the return code to go
    // by.
    EXPECT_EQ(GetDiagCount(conn.diag), 0);
}

TEST_F(Connect, DisconnectRefusesWhileAStatementRunsOnAWorker) {
    ASSERT_EQ(driver_connect("UID=u;"), SQL_SUCCESS);
    // The statement is built by hand in the connection's memory, without the allocation call, so
    // the test can put it straight into the running state. It must be linked into the list and
    // counted below for the connection to know of it.
    StmtHandle *running = static_cast<StmtHandle *>(newNode(sizeof(StmtHandle), NODE_STMT, conn.memory));
    running->memory = qv_mem_alloc_handle(conn.memory);
    running->state = STMT_ASYNC_RUNNING;
    conn.stmt_list = running;
    conn.stmt_count = 1;
    EXPECT_EQ(_SQLDisconnect(conn), SQL_ERROR);
    EXPECT_EQ(diag(conn.diag), "HY010 Function sequence error");
    EXPECT_NE(conn.dal->links, nullptr); // nothing was torn down
    // Only the state changes between the two calls, so the first refusal was due to the running
    // worker and not to a statement merely being open.
    running->state = STMT_EXECUTED_NO_RESULT;
    EXPECT_EQ(_SQLDisconnect(conn), SQL_SUCCESS);
    EXPECT_EQ(conn.stmt_list, nullptr);
    EXPECT_EQ(conn.stmt_count, 0);
    EXPECT_EQ(conn.dal->links, nullptr);
    // One Disconnect and one Close for two calls: the refused one never reached the driver.
    EXPECT_EQ(state().trace(), "Open SetInfo Connect Disconnect Close");
}

TEST_F(Connect, ExpandNamePutsFilesUnderTheWorkDirectory) {
    // Without a work directory among the keys the name comes back unchanged.
    EXPECT_EQ(expand_name(&conn, "sort1"), "sort1");
    keys("work_dir_path=/var/tmp;");
    // The separator is supplied by the function, since the configured directory has no trailing
    // slash.
    EXPECT_EQ(expand_name(&conn, "sort1"), "/var/tmp/sort1");
}

} // namespace
