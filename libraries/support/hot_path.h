// QVSF_HOT marks the functions each row of a fetch loop runs through, from
// SQLFetch and SQLGetData down to the driver's read and a value's text: the
// linker lays them out together, so that the loop's code stays in one
// stretch of the instruction cache instead of on scattered lines that evict
// one another.
#pragma once

#define QVSF_HOT __attribute__((hot))
