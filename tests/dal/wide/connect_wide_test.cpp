// The wide connect calls through the exports of the test build of the
// driver library (the test driver at the default link), loaded with dlopen
// as a driver manager loads it: UTF-16 arguments reaching the driver as
// UTF-8 values, the out string widened and cut between whole characters,
// refused lengths, and the trace masking secrets of a wide connect.
// Settings come from a private odbcinst.ini and odbc.ini written per case
// (CTest runs every case in a process of its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>

#include "interface/driver_loader.h"

namespace {

std::u16string u(const SQLWCHAR *text, size_t units) {
    return std::u16string(reinterpret_cast<const char16_t *>(text), units);
}
SQLWCHAR *w(const std::u16string &text) { return reinterpret_cast<SQLWCHAR *>(const_cast<char16_t *>(text.c_str())); }

// The out string a connect with kConnect answers (the application's keys in
// order, values as given).
const std::u16string kConnect = u"UID=\U0001F600x;PWD=p\u00e4;";

class ConnectWide : public ::testing::Test {
protected:
    std::string dir;
    std::string trace_path;

    void SetUp() override {
        char pattern[] = "/tmp/qvsf_connect_wide_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        trace_path = dir + "/calls.log";
        std::ofstream(dir + "/odbcinst.ini")
            << "[zrv]\nCallTrace = " << trace_path << "\ncount = 2\nzrv1 = \xE6\xBC\xA2\nzrv2 = Prod\n";
        std::ofstream(dir + "/odbc.ini") << "[Sales]\nDescription = plain\n";
        setenv("ODBCSYSINI", dir.c_str(), 1);
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        driver = std::make_unique<DriverLibrary>(QVSF_TEST_LIBRARY);
        ASSERT_TRUE(driver->loaded()) << driver->error();
        handles = std::make_unique<DriverHandles>(*driver, false);
        dbc = handles->dbc;
        connected = driver->fn<const char *(*)()>("qvsf_test_driver_connected");
        connect = driver->fn<decltype(&SQLConnectW)>("SQLConnectW");
        driver_connect = driver->fn<decltype(&SQLDriverConnectW)>("SQLDriverConnectW");
        browse = driver->fn<decltype(&SQLBrowseConnectW)>("SQLBrowseConnectW");
        disconnect = driver->fn<decltype(&SQLDisconnect)>("SQLDisconnect");
    }
    void TearDown() override {
        if (handles) disconnect(dbc);
        handles.reset();
        driver.reset();
        std::string command = "rm -rf '" + dir + "'";
        [[maybe_unused]] int rc = system(command.c_str());
    }

    std::string state() { return driver->sqlstate(SQL_HANDLE_DBC, dbc); }
    std::string trace() {
        std::ifstream in(trace_path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    std::unique_ptr<DriverLibrary> driver;
    std::unique_ptr<DriverHandles> handles;
    SQLHDBC dbc = SQL_NULL_HDBC;
    const char *(*connected)() = nullptr;
    decltype(&SQLConnectW) connect = nullptr;
    decltype(&SQLDriverConnectW) driver_connect = nullptr;
    decltype(&SQLBrowseConnectW) browse = nullptr;
    decltype(&SQLDisconnect) disconnect = nullptr;
};

// The out string in buffers of several sizes: the answer, what the
// application reads and the length reported (always the whole string's, in
// UTF-16 units).
struct OutCase {
    const char *name;
    SQLSMALLINT capacity; // characters; -1: no buffer
    bool with_length;
    SQLRETURN rc;
    std::u16string text; // what the buffer holds
};

void PrintTo(const OutCase &c, std::ostream *os) { *os << c.name; }

class OutString : public ConnectWide, public ::testing::WithParamInterface<OutCase> {};

TEST_P(OutString, IsWidenedAndCutBetweenWholeCharacters) {
    const OutCase &c = GetParam();
    SQLWCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), SQLWCHAR{0xAAAA});
    SQLSMALLINT length = -99;
    SQLRETURN rc =
        driver_connect(dbc, nullptr, w(kConnect), SQL_NTS, c.capacity < 0 ? nullptr : buffer,
                       c.capacity < 0 ? 0 : c.capacity, c.with_length ? &length : nullptr, SQL_DRIVER_NOPROMPT);
    ASSERT_EQ(rc, c.rc) << state();
    EXPECT_EQ(state(), c.rc == SQL_SUCCESS_WITH_INFO ? "01004" : "");
    if (c.with_length) {
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(kConnect.size()));
    }
    if (c.capacity > 0) {
        EXPECT_EQ(u(buffer, c.text.size() + 1), c.text + u'\0');
        EXPECT_EQ(buffer[c.text.size() + 1], 0xAAAA) << "written past the terminator";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, OutString,
    ::testing::Values(OutCase{"whole", 64, true, SQL_SUCCESS, kConnect},
                      OutCase{"exactly", static_cast<SQLSMALLINT>(kConnect.size() + 1), true, SQL_SUCCESS, kConnect},
                      // Ten characters hold nine and the terminator.
                      OutCase{"ten", 10, true, SQL_SUCCESS_WITH_INFO, kConnect.substr(0, 9)},
                      // Room for "UID=" and half the emoji: the pair is left out whole.
                      OutCase{"pair", 6, true, SQL_SUCCESS_WITH_INFO, u"UID="},
                      OutCase{"pair_fits", 7, true, SQL_SUCCESS_WITH_INFO, kConnect.substr(0, 6)},
                      OutCase{"one", 1, true, SQL_SUCCESS_WITH_INFO, u""},
                      OutCase{"no_buffer", -1, true, SQL_SUCCESS, u""},
                      OutCase{"nothing_asked", -1, false, SQL_SUCCESS, u""},
                      OutCase{"no_length", 10, false, SQL_SUCCESS_WITH_INFO, kConnect.substr(0, 9)}),
    [](const ::testing::TestParamInfo<OutCase> &param_info) { return std::string(param_info.param.name); });

// What the driver receives from wide arguments: UTF-8 values, whole, with
// explicit lengths counting UTF-16 units.
TEST_F(ConnectWide, ArgumentsReachTheDriverAsUtf8Values) {
    const std::u16string in = u"UID=\u6f22;PWD={p\u00e4;ss{w}}ord\U0001F600};IGNORED=1";
    const SQLSMALLINT without_tail = static_cast<SQLSMALLINT>(in.find(u"IGNORED"));
    ASSERT_EQ(driver_connect(dbc, nullptr, w(in), without_tail, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_SUCCESS)
        << state();
    EXPECT_STREQ(connected(), "ZRVTarget1=Dummy;pwd={p\xC3\xA4;ss{w}}ord\xF0\x9F\x98\x80};uid=\xE6\xBC\xA2;");
    ASSERT_EQ(disconnect(dbc), SQL_SUCCESS);

    // SQLConnectW: the data source name cut by its length, the password
    // holding separators stays one value.
    const std::u16string dsn = u"SalesXYZ", user = u"\u00e9ve", password = u"x;uri=\u6f22";
    ASSERT_EQ(connect(dbc, w(dsn), 5, w(user), SQL_NTS, w(password), static_cast<SQLSMALLINT>(password.size())),
              SQL_SUCCESS)
        << state();
    EXPECT_STREQ(connected(), "ZRVTarget1=Dummy;pwd={x;uri=\xE6\xBC\xA2};uid=\xC3\xA9ve;");
}

// Lengths that are neither SQL_NTS nor 0 or more are refused before
// anything is connected.
TEST_F(ConnectWide, NegativeLengthsAreRefused) {
    const std::u16string in = u"UID=u;", dsn = u"Sales";
    SQLWCHAR out[32];
    SQLSMALLINT length = 0;
    struct Case {
        const char *call;
        std::function<SQLRETURN()> run;
    };
    const Case cases[] = {
        {"driver connect, string",
         [&] { return driver_connect(dbc, nullptr, w(in), -2, out, 32, &length, SQL_DRIVER_NOPROMPT); }},
        {"driver connect, buffer",
         [&] { return driver_connect(dbc, nullptr, w(in), SQL_NTS, out, -1, &length, SQL_DRIVER_NOPROMPT); }},
        {"connect, name", [&] { return connect(dbc, w(dsn), -5, nullptr, 0, nullptr, 0); }},
        {"connect, password", [&] { return connect(dbc, w(dsn), SQL_NTS, nullptr, 0, w(in), -1); }},
        {"browse, string", [&] { return browse(dbc, w(in), -4, out, 32, &length); }},
        {"browse, buffer", [&] { return browse(dbc, w(in), SQL_NTS, out, -2, &length); }},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.run(), SQL_ERROR) << c.call;
        EXPECT_EQ(state(), "HY090") << c.call;
    }
    EXPECT_STREQ(connected(), "");
}

// Browsing: the questions come back widened (a configured target name
// holds a non-Latin character), cut between characters in a small buffer
// with the whole length told; the second round connects.
TEST_F(ConnectWide, BrowsingAnswersWideQuestions) {
    const std::u16string questions = u"PWD:Password=?;UID:UserID=?;ZRV:ZRVtarget={\u6f22,Prod};";
    SQLWCHAR out[128];
    SQLSMALLINT length = 0;
    ASSERT_EQ(browse(dbc, w(u"DSN=Sales;"), SQL_NTS, out, 10, &length), SQL_NEED_DATA) << state();
    EXPECT_EQ(u(out, 10), questions.substr(0, 9) + u'\0');
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(questions.size()));
    ASSERT_EQ(browse(dbc, w(u"DSN=Sales;"), SQL_NTS, out, 128, nullptr), SQL_NEED_DATA) << state();
    EXPECT_EQ(u(out, questions.size() + 1), questions + u'\0');
    ASSERT_EQ(browse(dbc, w(u"UID=\u00e9;PWD=p;ZRV=\u6f22;"), SQL_NTS, out, 128, &length), SQL_SUCCESS) << state();
    EXPECT_EQ(length, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_STREQ(connected(), "ZRVTarget1=Dummy;pwd=p;uid=\xC3\xA9;");
}

// A traced wide connect writes its lines with the text as UTF-8 and every
// secret masked, in and out.
TEST_F(ConnectWide, TheTraceMasksSecretsOfWideConnects) {
    SQLWCHAR out[128];
    SQLSMALLINT length = 0;
    ASSERT_EQ(driver_connect(dbc, nullptr, w(u"UID=\u00e9;PWD=s3cr\u00e9t;token=t0k3n;"), SQL_NTS, out, 128, &length,
                             SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << state();
    ASSERT_EQ(disconnect(dbc), SQL_SUCCESS);
    ASSERT_EQ(connect(dbc, w(u"Sales"), SQL_NTS, w(u"ann"), SQL_NTS, w(u"pa\u00dfword"), SQL_NTS), SQL_SUCCESS)
        << state();
    const std::string lines = trace();
    EXPECT_NE(lines.find("SQLDriverConnect( "), std::string::npos) << lines;
    EXPECT_NE(lines.find("UID=\xC3\xA9;PWD=*****;token=*****;"), std::string::npos) << lines;
    EXPECT_NE(lines.find("SQLDriverConnect() returns SQL_SUCCESS, OutConnectionStr = UID=\xC3\xA9;PWD=*****;"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("SQLConnect( "), std::string::npos) << lines;
    for (const char *secret : {"s3cr", "t0k3n", "pa\xC3\x9Fword"})
        EXPECT_EQ(lines.find(secret), std::string::npos) << secret << " in\n" << lines;
}

} // namespace
