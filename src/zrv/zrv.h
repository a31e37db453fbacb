// The Salesforce driver as the data access layer sees it: the exported
// entry points that the driver's link fills into its DriverLink slots. The
// driver's records and its transport are internal to src/zrv/.
#pragma once
#include <cstdint>

extern "C" {
// Optional SetTimeout slot: the seconds left until the statement's
// deadline (0 none). Connect, send and receive of the iterator's calls then
// fail with HYT00 once the deadline passes. Answers 0.
int32_t ZRVSetTimeout(void *iterator, int32_t seconds);
}
