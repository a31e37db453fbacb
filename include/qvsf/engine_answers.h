// The answers of the connection's EngineCallbacks slots (qvsf/handles.h)
// that are not an SQLRETURN: how a step ended, what a parse found, how a
// read of a long value ended. The DriverServices records (qvsf/driver.h)
// hand the same answers to a driver; the numbers are the ones those records
// always carried.
#pragma once
#include <cstdint>

// How a step of the engine ended: done, or failed. Each step says whether
// it posted why (most do; a statement still without its diagnostics
// cannot).
enum class StepResult : int32_t { done = 0, failed = -1 };

// What sql92_parse answers.
enum ParseResult : int {
    PARSE_OK = 0,
    PARSE_SYNTAX_ERROR = 1, // also the text-length limit and the nesting limit
    PARSE_STACK_OVERFLOW = 2,
    PARSE_NO_MEMORY = 3,    // the tree's arena ran out
    PARSE_BAD_DATETIME = 4, // a datetime literal names no calendar date or time of day (22007)
    PARSE_INVALID_TEXT = 5, // a string literal holds a NUL, which no text value can (22018)
    PARSE_REFUSED = -1,     // a grammar action refused the construct
};

// How a read of the next piece of a long value ended: the rest of the value
// was delivered, more of it remains, or the working file could not be read
// (or there was no value to read).
enum class LongReadResult : int32_t { rest_delivered = 0, more_remains = 1, failed = -1 };
