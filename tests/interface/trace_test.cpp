// The call trace: off by default, switched on by the engine section's
// CallTrace setting, written to its own 0600 file, with exact lines and
// every secret masked. Runs once through the driver's exports (settings from
// a private odbcinst.ini) and once on the frame's trace calls directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "interface/driver_loader.h"
#include "interface/frame.h"
#include "support/settings.h"
#include "support/trace.h"

namespace {

std::string temp_dir() {
    char pattern[] = "/tmp/qvsf_trace_XXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

// The lines of the file with their "qvsf[pid:tid] " prefix checked and cut.
std::vector<std::string> trace_lines(const std::string &path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    std::string line;
    const std::regex prefix(R"(^qvsf\[\d+:\d+\] ([a-z_]+):\d+ (L\d) (.*)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, prefix)) << line;
        if (m.size() == 4) lines.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
    }
    return lines;
}

std::string hex(const void *p) {
    std::ostringstream out;
    out << "0x" << std::hex << reinterpret_cast<uintptr_t>(p);
    return out.str();
}

std::string trace_file_setting;
int fake_reader(const char *section, const char *entry, const char *def, char *buffer, int size, const char *file) {
    std::string value = def;
    if (std::string(section) == "zrv" && std::string(entry) == "CallTrace" && std::string(file) == "odbcinst.ini")
        value = trace_file_setting;
    snprintf(buffer, static_cast<size_t>(size), "%s", value.c_str());
    return static_cast<int>(strlen(buffer));
}

} // namespace

// The installer library keeps what it read, so this case needs a process of
// its own (CTest runs every case alone).
TEST(CallTrace, ThroughTheExportsWithAPrivateConfiguration) {
    std::string dir = temp_dir();
    std::string path = dir + "/calls.log";
    {
        std::ofstream ini(dir + "/odbcinst.ini");
        ini << "[zrv]\nCallTrace = " << path << "\n";
    }
    setenv("ODBCSYSINI", dir.c_str(), 1);
    DriverLibrary driver;
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    static_cast<EnvHandle *>(env)->odbc_version = SQL_OV_ODBC3;
    ASSERT_EQ(driver.alloc(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(driver.alloc(SQL_HANDLE_STMT, nullptr, nullptr), SQL_INVALID_HANDLE);
    driver.free(SQL_HANDLE_DBC, dbc);
    driver.free(SQL_HANDLE_ENV, env);
    unsetenv("ODBCSYSINI");

    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << "no trace file";
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> lines = trace_lines(path);
    // The environment's own entry line is written before the trace opens.
    const std::vector<std::string> expected = {
        "handle_calls L4 SQLAllocHandle() returns SQL_SUCCESS, OutputHandlePtr = " + hex(env),
        "handle_calls L4 SQLAllocHandle( 2, " + hex(env) + ", " + hex(&dbc) + " )",
        "handle_calls L4 SQLAllocHandle() returns SQL_SUCCESS, OutputHandlePtr = " + hex(dbc),
        "handle_calls L4 SQLAllocHandle( 3, NULL, NULL )",
        "handle_calls L8 SQLAllocHandle() returns SQL_INVALID_HANDLE",
    };
    EXPECT_EQ(lines, expected);
}

TEST(CallTrace, OffWithoutTheSetting) {
    trace_file_setting = "";
    ConfigHandle *config = open_registry();
    set_ini_function(config, fake_reader);
    trace_start(config);
    EXPECT_EQ(trace_enabled(), 0);
    trace_stop();
    // Nor without a reader at all.
    set_ini_function(config, nullptr);
    trace_start(config);
    EXPECT_EQ(trace_enabled(), 0);
    trace_stop();
    close_registry(config);
}

// A FIFO (whose open would wait for a reader) or a device as the trace
// file is refused at once, and nothing is written to it.
TEST(CallTrace, OnlyARegularFileOfOurOwnIsOpened) {
    std::string fifo = temp_dir() + "/trace.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ConfigHandle *config = open_registry();
    set_ini_function(config, fake_reader);
    for (const std::string &path : {fifo, std::string("/dev/null")}) {
        trace_file_setting = path;
        trace_start(config);
        EXPECT_EQ(trace_enabled(), 0) << path;
        trace_stop();
    }
    close_registry(config);
}

TEST(CallTrace, ExactLinesWithSecretsMasked) {
    std::string dir = temp_dir();
    trace_file_setting = dir + "/masked.log";
    ConfigHandle *config = open_registry();
    set_ini_function(config, fake_reader);
    trace_start(config);
    ASSERT_EQ(trace_enabled(), 1);

    auto here = std::source_location::current();
    void *dbc = reinterpret_cast<void *>(0x1234);
    const char dsn[] = "sales", user[] = "bob", password[] = "hunter2";
    trace_entry(SQL_API_SQLCONNECT, trace_args(dbc, dsn, SQL_NTS, user, 3, password, 7), here);
    // A failed connect writes no exit line; a successful one does.
    trace_exit(SQL_API_SQLCONNECT, trace_args(dbc), SQL_ERROR, here);
    trace_exit(SQL_API_SQLCONNECT, trace_args(dbc), SQL_SUCCESS_WITH_INFO, here);
    // An output buffer shows as its address, never as the text it may hold.
    char name[16] = "not yet";
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN column_size = 0;
    trace_entry(SQL_API_SQLDESCRIBECOL,
                trace_args(dbc, 1, name, 16, &name_length, &type, &column_size, &digits, &nullable), here);

    const char in[] = "DSN=sales;UID=bob;PWD=hunter2;token={a;b};proxy_pass=pp;myPassword=x";
    char out[256] = "DSN=sales;UID=bob;PWD=hunter2;";
    SQLSMALLINT out_length = static_cast<SQLSMALLINT>(strlen(out));
    CallArgs args = trace_args(dbc, static_cast<void *>(nullptr), in, SQL_NTS, out, 256, &out_length, 0);
    trace_entry(SQL_API_SQLDRIVERCONNECT, args, here);
    trace_exit(SQL_API_SQLDRIVERCONNECT, args, SQL_SUCCESS, here);
    trace_exit(SQL_API_SQLDRIVERCONNECT, args, SQL_NO_DATA, here);
    // The out text is read no further than its buffer: a buffer of no size
    // was never written, a small one holds size - 1 bytes.
    char unwritten[4] = {'J', 'U', 'N', 'K'};
    SQLSMALLINT full_length = 30;
    trace_exit(SQL_API_SQLDRIVERCONNECT, trace_args(dbc, nullptr, in, SQL_NTS, unwritten, 0, &full_length, 0),
               SQL_SUCCESS_WITH_INFO, here);
    char cut[10] = "DSN=sales";
    trace_exit(SQL_API_SQLDRIVERCONNECT, trace_args(dbc, nullptr, in, SQL_NTS, cut, 10, &full_length, 0),
               SQL_SUCCESS_WITH_INFO, here);
    // A text cut by its length is read no further than the length.
    trace_entry(SQL_API_SQLCOLUMNS, trace_args(dbc, "catalogXYZ", 7, nullptr, 0, "t", SQL_NTS, "c", -9), here);
    // A function outside the traced set writes nothing.
    trace_entry(SQL_API_SQLEXECDIRECT, trace_args(dbc, "PWD=x", SQL_NTS), here);
    trace_stop();
    close_registry(config);

    const std::string h = hex(dbc);
    const std::vector<std::string> expected = {
        "trace_test L4 SQLConnect( " + h + ", sales, bob, ***** )",
        "trace_test L4 SQLConnect() returns SQL_SUCCESS_WITH_INFO",
        "trace_test L4 SQLDescribeCol( " + h + ", 1, " + hex(name) + ", 16, " + hex(&name_length) + ", " + hex(&type) +
            ", " + hex(&column_size) + ", " + hex(&digits) + " )",
        "trace_test L4 SQLDriverConnect( " + h +
            ", NULL, DSN=sales;UID=bob;PWD=*****;token=*****;"
            "proxy_pass=*****;myPassword=*****, " +
            hex(out) + ", 256, " + hex(&out_length) + ", 0 )",
        "trace_test L4 SQLDriverConnect() returns SQL_SUCCESS, OutConnectionStr = DSN=sales;UID=bob;PWD=*****;",
        "trace_test L8 SQLDriverConnect() returns SQL_NO_DATA",
        "trace_test L4 SQLDriverConnect() returns SQL_SUCCESS_WITH_INFO, OutConnectionStr = NULL",
        "trace_test L4 SQLDriverConnect() returns SQL_SUCCESS_WITH_INFO, OutConnectionStr = DSN=sales",
        "trace_test L4 SQLColumns( " + h + ", catalog, NULL, t, (invalid length) )",
    };
    EXPECT_EQ(trace_lines(trace_file_setting), expected);
}

TEST(CallTrace, LogMessageIsSafeWithNullPointers) {
    std::string dir = temp_dir();
    trace_file_setting = dir + "/nulls.log";
    ConfigHandle *config = open_registry();
    set_ini_function(config, fake_reader);
    trace_start(config);
    log_message("x", 1, 4, "%s %S %*S %*h %*I %p %e %u %I %U %%", static_cast<const char *>(nullptr),
                static_cast<const char *>(nullptr), 5, static_cast<const char *>(nullptr),
                static_cast<SQLSMALLINT *>(nullptr), static_cast<void **>(nullptr), static_cast<SQLLEN *>(nullptr),
                static_cast<void *>(nullptr), 100, 7u, static_cast<SQLLEN>(-5), static_cast<SQLULEN>(9));
    log_message(nullptr, 2, 8, nullptr);
    trace_stop();
    close_registry(config);
    std::ifstream file(trace_file_setting);
    std::string first, second;
    std::getline(file, first);
    std::getline(file, second);
    EXPECT_NE(first.find(" x:1 L4 NULL NULL NULL NULL NULL NULL SQL_NO_DATA 7 -5 9 %"), std::string::npos) << first;
    EXPECT_NE(second.find(" ?:2 L8 "), std::string::npos) << second;
}
