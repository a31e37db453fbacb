// Part of libqvsf_test.so only: puts the test driver at the default link
// when the test build of the driver library is loaded, so that a driver
// manager connecting through it reaches in-memory tables, not Salesforce,
// and adds the recording statements.
#include "dal/dal.h"
#include "testdriver/test_driver.h"

namespace {

__attribute__((constructor)) void install_test_driver() {
    dal_set_default_driver(testdrv::fill_link);
    testdrv::install_statements();
}

}  // namespace
