// A Salesforce driver handle for the login, description and catalog tests:
// opened with a DriverServices function that records every posting (see
// zrv_test_support.h), connected to the emulator's shared instance, or to an
// instance of the test's own (use_own_instance) when the test reads the
// request record or changes the service's state.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/emulator_fixture.h"
#include "support/connstr.h"
#include "support/memory.h"
#include "zrv/zrv.h"
#include "zrv/zrv_internal.h"
#include "zrv/zrv_test_support.h"

class DriverSession : public ::testing::Test {
protected:
    // The owning connection as a blank record (the driver reads its login
    // time-out, 0 here), and a distinct address that stands for a statement:
    // the recording services never look behind it.
    ConnHandle connection_record{};
    char statement_tag = 0;
    ConnHandle *const connection = &connection_record;
    StmtHandle *const statement = reinterpret_cast<StmtHandle *>(&statement_tag);

    // The shared instance, or one of the test's own after use_own_instance.
    std::unique_ptr<sfemu::Emulator> emulator;
    MemHandle *memory = nullptr;
    AttrList keys{};
    ZrvConnection *driver = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(sfemu::start(emulator, sfemu::Options().on_shared_instance().without_driver()));
        memory = qv_mem_alloc_handle(nullptr);
        zrv_test::posted().clear();
    }

    void use_own_instance() { ASSERT_NO_FATAL_FAILURE(sfemu::start(emulator, sfemu::Options().without_driver())); }

    std::string login_url() const { return emulator->login_url(); }
    std::string env(const std::string &key) const { return emulator->env(key); }

    void TearDown() override {
        close_driver();
        qv_mem_release_handle(memory);
    }

    // The address and certificate of this test's instance.
    std::string address() const { return "uri=" + login_url() + ";cert=" + env("SFEMU_CA_FILE") + ";"; }
    std::string credentials() const {
        return "UID=" + env("SFEMU_USER") + ";PWD=" + env("SFEMU_PASSWORD") + ";token=" + env("SFEMU_TOKEN") + ";";
    }

    // Opens the driver (with a data source name when given) and connects
    // it with the driver's connection string `text`.
    int32_t connect_with(const std::string &text, const char *dsn = nullptr, int32_t odbc_version = 3) {
        close_driver();
        void *dh = nullptr;
        if (ZRVOpen(connection, &dh, zrv_test::record_services, dsn) != 0) return -1;
        driver = static_cast<ZrvConnection *>(dh);
        ZRVSetInfo(driver, 0, odbc_version);
        init_con_str(&keys);
        if (parse_connection_string(&keys, memory, text.c_str(), SQL_NTS, 0, nullptr) != 0) return -1;
        return ZRVConnect(driver, &keys, nullptr, nullptr, 0);
    }
    int32_t connect(int32_t odbc_version = 3) {
        return connect_with("ZRVTarget1=Dummy;" + address() + credentials(), nullptr, odbc_version);
    }

    void close_driver() {
        if (!driver) return;
        ZRVDisconnect(driver);
        ZRVClose(driver);
        driver = nullptr;
    }

    // Requests the instance received whose body holds `text`.
    size_t requests_with(const std::string &text) const { return emulator->requests_with(text); }

    // The postings so far, one "STATE message" line each.
    static std::string postings() {
        std::string out;
        for (const zrv_test::Posted &p : zrv_test::posted()) out += p.sqlstate + " " + p.message + "\n";
        return out;
    }
};
