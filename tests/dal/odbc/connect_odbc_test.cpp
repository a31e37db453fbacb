// Connecting as an application does: through libodbc, with the driver
// registered in a private odbcinst.ini and data sources in a private
// odbc.ini (ODBCSYSINI and ODBCINI are set by CTest). The driver library is
// the test build, whose default link is the test driver; the test reads what
// that driver received from the loaded library itself.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "testdriver/test_driver.h"

namespace {

testdrv::Driver *driver = nullptr;

class Odbc : public ::testing::Test {
protected:
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;

    static void SetUpTestSuite() {
        // The same library the driver manager loads, so the same driver state.
        void *library = dlopen(QVSF_TEST_LIBRARY, RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        auto state = reinterpret_cast<testdrv::Driver *(*)()>(dlsym(library, "qvsf_test_driver"));
        ASSERT_NE(state, nullptr);
        driver = state();
    }

    void SetUp() override {
        driver->reset();
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
        ASSERT_TRUE(
            SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)));
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    }

    void TearDown() override {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    SQLRETURN driver_connect(const std::string &text, std::string *out = nullptr, SQLSMALLINT size = 1024) {
        SQLCHAR buffer[1024] = {};
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR *)text.c_str(), SQL_NTS, buffer, size, &length,
                                        SQL_DRIVER_NOPROMPT);
        if (out != nullptr) *out = reinterpret_cast<char *>(buffer);
        return rc;
    }

    // What the driver's Connect received last.
    std::string driver_saw() {
        auto calls = driver->calls_of("Connect");
        return calls.empty() ? "" : calls.back().detail;
    }

    // The SQLSTATEs of every diagnostic of the connection, blank-separated
    // (the driver manager may add its own).
    std::string states() {
        std::string out;
        SQLCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT n = 1;
             SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, n, state, &native, message, sizeof message, &length));
             n++)
            out += std::string(out.empty() ? "" : " ") + reinterpret_cast<char *>(state);
        return out;
    }

    // SQLSTATE and message of the first diagnostic of the connection.
    std::string diag() {
        SQLCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, message, sizeof message, &length)))
            return "";
        return std::string(reinterpret_cast<char *>(state)) + " " + reinterpret_cast<char *>(message);
    }
};

TEST_F(Odbc, ADataSourceSuppliesTheCredentials) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)"WithUser", SQL_NTS, nullptr, 0, nullptr, 0))) << diag();
    EXPECT_EQ(driver_saw(), "ZRVTarget1=Dummy;pwd=dspass;uid=dsuser;");
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diag();
}

TEST_F(Odbc, APasswordHoldingAKeywordReachesTheDriverAsOneValue) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLConnect(dbc, (SQLCHAR *)"NoUser", SQL_NTS, (SQLCHAR *)"ann", SQL_NTS,
                                         (SQLCHAR *)"x;uri=https://elsewhere", SQL_NTS)))
        << diag();
    EXPECT_EQ(driver_saw(), "ZRVTarget1=Dummy;pwd={x;uri=https://elsewhere};uid=ann;");
    SQLDisconnect(dbc);
}

struct StringCase {
    const char *connection_string;
    const char *driver; // what the driver's Connect receives
};

class OdbcStrings : public Odbc, public ::testing::WithParamInterface<StringCase> {};

TEST_P(OdbcStrings, BuildTheDriversOwnString) {
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect(GetParam().connection_string))) << diag();
    EXPECT_EQ(driver_saw(), GetParam().driver);
    SQLDisconnect(dbc);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcStrings,
    ::testing::Values(
        // A data source without credentials adds none: the application's
        // user and password keys are what the driver gets.
        StringCase{"DSN=NoUser;user=app;password=apw;", "ZRVTarget1=Dummy;user=app;password=apw;"},
        // No data source: the driver named directly.
        StringCase{"DRIVER={QVSF Test};UID=u;PWD=p;work_dir_path=/tmp;", "ZRVTarget1=Dummy;pwd=p;uid=u;"},
        // The link keys given by the application or by the data source.
        StringCase{"DRIVER={QVSF Test};TARGETDSN=T;DISABLEPT=1;LKNAME=SF;UID=u;", "ZRVTarget1=Dummy;DSN=T;uid=u;"},
        StringCase{"DSN=Linked;", "ZRVTarget1=Dummy;DSN=Behind;"}),
    [](const ::testing::TestParamInfo<StringCase> &param_info) { return "case" + std::to_string(param_info.index); });

TEST_F(Odbc, TheOutStringCarriesTheKeysAndACutOneWarns) {
    std::string out;
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect("DRIVER={QVSF Test};UID=u;PWD=p;", &out))) << diag();
    EXPECT_NE(out.find("UID=u;PWD=p;"), std::string::npos) << out;
    EXPECT_EQ(states().find("01004"), std::string::npos);
    SQLDisconnect(dbc);
    ASSERT_EQ(driver_connect("DRIVER={QVSF Test};UID=u;PWD=p;", &out, 10), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(out.size(), 9u);
    EXPECT_NE(states().find("01004"), std::string::npos) << states();
    SQLDisconnect(dbc);
}

TEST_F(Odbc, BrowsingTakesRoundsThenConnects) {
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLBrowseConnect(dbc, (SQLCHAR *)"DSN=NoUser;", SQL_NTS, out, sizeof out, &length), SQL_NEED_DATA)
        << diag();
    EXPECT_STREQ(reinterpret_cast<char *>(out), "PWD:Password=?;UID:UserID=?;ZRV:ZRVtarget={,Prod};");
    ASSERT_EQ(SQLBrowseConnect(dbc, (SQLCHAR *)"UID=u;PWD=p;ZRV=Prod;", SQL_NTS, out, sizeof out, &length), SQL_SUCCESS)
        << diag();
    EXPECT_EQ(driver_saw(), "ZRVTarget1=Dummy;pwd=p;uid=u;");
    SQLDisconnect(dbc);
}

TEST_F(Odbc, ConnectAndDisconnectTwice) {
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(SQL_SUCCEEDED(driver_connect("DRIVER={QVSF Test};UID=u;"))) << diag();
        ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diag();
    }
    EXPECT_EQ(driver->trace(), "Open SetInfo Connect Disconnect Close Open SetInfo Connect Disconnect Close");
}

TEST_F(Odbc, DisconnectFreesTheConnectionsStatements) {
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect("DRIVER={QVSF Test};UID=u;"))) << diag();
    SQLHSTMT statements[2];
    for (SQLHSTMT &s : statements) ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &s))) << diag();
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diag();
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect("DRIVER={QVSF Test};UID=u;"))) << diag();
    ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diag();
}

TEST_F(Odbc, AFailingConnectReportsTheDriversDiagnosticAndClosesEveryLink) {
    driver->connect_result = DAL_ERROR;
    EXPECT_EQ(driver_connect("DRIVER={QVSF Test};UID=u;"), SQL_ERROR);
    EXPECT_EQ(diag(), "08001 test driver refuses to connect");
    EXPECT_EQ(driver->trace(), "Open SetInfo Connect Close");
    // Still unconnected: a later connect works.
    driver->connect_result = DAL_SUCCESS;
    ASSERT_TRUE(SQL_SUCCEEDED(driver_connect("DRIVER={QVSF Test};UID=u;"))) << diag();
    SQLDisconnect(dbc);
}

} // namespace
