// Part of libqvsf_test.so only: puts the test driver at the default link
// when the test build of the driver library is loaded, so that a driver
// manager connecting through it reaches in-memory tables, not Salesforce,
// adds the recording statements, and lets tests set the clock. A test
// against the Salesforce emulator that reads the engine's counts (which
// only this library exports) sets QVSF_TEST_SALESFORCE in its environment:
// the default link stays the Salesforce driver's.
#include <cstdlib>

#include "dal/dal.h"
#include "support/calendar.h"
#include "testdriver/test_driver.h"

namespace {

time_t test_clock() {
    testdrv::Driver &d = testdrv::state();
    if (d.clock == 0) return time(nullptr);
    int64_t now = d.clock;
    d.clock += d.clock_step;
    return static_cast<time_t>(now);
}

__attribute__((constructor)) void install_test_driver() {
    if (std::getenv("QVSF_TEST_SALESFORCE") == nullptr) dal_set_default_driver(testdrv::fill_link);
    testdrv::install_statements();
    set_calendar_clock(test_clock);
}

} // namespace
