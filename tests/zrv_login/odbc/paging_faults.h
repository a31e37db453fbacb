// The fixture of the tests that break an emulator instance of their own
// under a running query: its replies hold five records, so that reading
// Account pages with queryMore; every query of its connections goes to the
// service (no cached replies, no whole-object first reads); the faults
// queued are cleared before the connection ends.
#pragma once

#include "common/emulator_session.h"

namespace {

class PagingFaults : public EmulatorSession {
protected:
    static constexpr const char *kEveryQuerySent = "query_timeout=0;filter_local=0;";
    size_t accounts = 0; // the Account records of the org

    // The instance and an environment.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(start_own(sfemu::Options().with_settings(R"({"batchSizeCap": 5})")));
        accounts = emulator->records("Account").size();
        ASSERT_GT(accounts, 10u);
        ASSERT_NO_FATAL_FAILURE(open_environment());
    }
    void connect() { ASSERT_NO_FATAL_FAILURE(open_session(kEveryQuerySent)); }

    void TearDown() override {
        emulator->call("DELETE", "/faults");
        EmulatorSession::TearDown();
    }
};

} // namespace
