// The driver unloaded by its application or driver manager: once the ring's
// SIGUSR1 dump is installed, the library must stay mapped, or the next
// signal (and the watcher thread) would run code that is gone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "common/eventually.h"

namespace {

size_t dumps_in(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str(), mark = "End of log dump";
    size_t n = 0;
    for (size_t at = all.find(mark); at != std::string::npos; at = all.find(mark, at + 1)) ++n;
    return n;
}

// Runs in a child: loads the driver, makes a failing connection with the
// ring on (its ERROR line installs the dump), unloads it and signals.
// Exit 0: the library stayed and the signal was handled; 2: it was unmapped;
// 5: the watcher never wrote the dump.
[[noreturn]] void load_fail_unload_signal(const std::string &log) {
    signal(SIGUSR1, SIG_DFL);
    void *library = dlopen(QVSF_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) _exit(3);
    auto alloc = reinterpret_cast<decltype(&SQLAllocHandle)>(dlsym(library, "SQLAllocHandle"));
    auto set_env = reinterpret_cast<decltype(&SQLSetEnvAttr)>(dlsym(library, "SQLSetEnvAttr"));
    auto connect = reinterpret_cast<decltype(&SQLDriverConnect)>(dlsym(library, "SQLDriverConnect"));
    auto release = reinterpret_cast<decltype(&SQLFreeHandle)>(dlsym(library, "SQLFreeHandle"));
    if (!alloc || !set_env || !connect || !release) _exit(3);
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    alloc(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    set_env(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    alloc(SQL_HANDLE_DBC, env, &dbc);
    std::string text = "uri=https://127.0.0.1:1/services/Soap/u/27;uid=u;pwd=p;logging=onerror;logfile=" + log;
    SQLCHAR out[1024];
    SQLSMALLINT length = 0;
    connect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, out, sizeof out, &length,
            SQL_DRIVER_NOPROMPT);
    release(SQL_HANDLE_DBC, dbc);
    release(SQL_HANDLE_ENV, env);
    struct sigaction installed {};
    sigaction(SIGUSR1, nullptr, &installed);
    if (installed.sa_handler == SIG_DFL) _exit(4); // the dump was never installed
    dlclose(library);
    if (!dlopen(QVSF_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD)) _exit(2);
    // The watcher writes the ring once more: the library's code ran after the unload.
    size_t dumps = dumps_in(log);
    raise(SIGUSR1);
    _exit(testing_wait::eventually([&] { return dumps_in(log) > dumps; }) ? 0 : 5);
}

} // namespace

TEST(Unload, DriverWithTheRingDumpStaysLoaded) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe"; // the parent may run the watcher
    std::string log = ::testing::TempDir() + "unload_ring_" + std::to_string(getpid()) + ".log";
    EXPECT_EXIT(load_fail_unload_signal(log), ::testing::ExitedWithCode(0), "");
    unlink(log.c_str());
}
