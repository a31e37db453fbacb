// The driver log's file as a connecting application names it: a FIFO or a
// device given as logfile neither holds SQLDriverConnect (an open that
// blocks would wait for a reader for ever) nor receives a line, and the
// failed connect's diagnostics never show the password. Through the
// library's exports, as a driver manager loads it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "interface/driver_loader.h"
#include "zrv_test_support.h"

TEST(LogFileKinds, AFifoOrADeviceIsRefusedWithoutWaiting) {
    std::string fifo = zrv_test::scratch_dir() + "/driver.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Held open for reading without a writer: anything written would show.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    DriverLibrary driver;
    auto connect = driver.fn<decltype(&SQLDriverConnect)>("SQLDriverConnect");
    auto get_rec = driver.fn<decltype(&SQLGetDiagRec)>("SQLGetDiagRec");
    for (const std::string &file : {fifo, std::string("/dev/null")}) {
        SCOPED_TRACE(file);
        DriverHandles h(driver, false);
        // Port 1 of the loopback: refused at once, so the connect fails and logs.
        std::string text =
            "uri=https://127.0.0.1:1/services/Soap/u/27;uid=u;pwd=Pa55-w0rd-\xC3\xA4;logging=yes;logfile=" + file;
        SQLRETURN rc = connect(h.dbc, nullptr, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                               SQL_DRIVER_NOPROMPT);
        EXPECT_EQ(rc, SQL_ERROR);
        SQLCHAR state[6], message[1024];
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT i = 1;
             SQL_SUCCEEDED(get_rec(SQL_HANDLE_DBC, h.dbc, i, state, &native, message, sizeof message, &length)); ++i)
            EXPECT_EQ(std::string(reinterpret_cast<char *>(message)).find("Pa55"), std::string::npos) << message;
    }
    char byte;
    EXPECT_LE(read(reader, &byte, 1), 0) << "a line reached the FIFO";
    close(reader);
}
