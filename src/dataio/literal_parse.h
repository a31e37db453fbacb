// The literal grammar and the datetime text parsers: ODBC escape forms of
// date, time, timestamp and interval literals ({d '...'}, {t '...'},
// {ts '...'}, {INTERVAL [+|-]'...' qualifier}) read by a reentrant Bison
// grammar and Flex scanner of their own (any number of parses may run at
// once), and the four parse_* routines that parameter extraction, text
// comparisons, CAST and CDATE call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <sql.h>
#include <sqlext.h>

struct MemHandle;
struct StmtHandle;
struct Value;

// One parse: every node and value the grammar makes lives in `own`.
struct DataioHandle {
    int32_t word;      // 0
    MemHandle *own;    // root handle of the parse's own nodes
    MemHandle *caller; // where this record was allocated
    char error[256];   // last message: "%s near '%s'"
    Value *result;     // the parsed value
    int32_t refused;   // the literal parsed but was refused (interval out of range)
    int32_t no_memory; // a node could not be made
};

// Kinds of dataio_parse.
enum DataioKind : int32_t {
    DATAIO_DATE = 9,       // out: TIMESTAMP_STRUCT, date part
    DATAIO_TIME = 10,      // out: TIMESTAMP_STRUCT, time part
    DATAIO_TIMESTAMP = 11, // out: TIMESTAMP_STRUCT
    DATAIO_INTERVAL = 101, // out: Value (a copy of the result)
};

// Longest text the parse_* routines take once wrapped in its escape form
// (NUL included); longer input is refused with their usual diagnostic.
constexpr int DATAIO_WORK_AREA = 128;

DataioHandle *dataio_alloc_handle(MemHandle *memory);
void dataio_free_handle(DataioHandle *handle);
// How a parse of the literal grammar ended; the handle's error holds the
// message of a syntax error or an exhausted stack.
enum class LiteralParse : int32_t {
    parsed,        // the result copied into `out`
    not_a_literal, // a syntax error ("parse error near ...")
    too_deep,      // the parser's stack ran out ("parser stack overflow")
    no_memory,     // the scanner or a node could not be made
    refused,       // read, but not taken: an interval out of range, or a
                   // literal of another kind than the one asked for
};

// Parses `text` (not changed: the scanner reads a private copy in which
// control characters are blanks) and copies the result by kind into `out`.
LiteralParse dataio_parse(DataioHandle *handle, const char *text, void *out, int kind);

// Text to a date, time, timestamp or interval (code 1-13) with the range
// checks; 0, or -1 after posting on the statement: HY001 "Memory allocation
// error", 22007 "Invalid datetime format", 22015 "Interval field overflow",
// HY000 "General error: Invalid interval literal".
int parse_date_value(StmtHandle *stmt, const char *text, DATE_STRUCT *out);
int parse_time_value(StmtHandle *stmt, const char *text, TIME_STRUCT *out);
int parse_timestamp_value(StmtHandle *stmt, const char *text, TIMESTAMP_STRUCT *out);
int parse_interval_value(StmtHandle *stmt, const char *text, Value *out, int interval_code);

// The text readers that delivery to applications and parameter values share
// (they post nothing; each caller reports in its own SQLSTATEs).
constexpr int DATETIME_TEXT_OK = 0;
constexpr int DATETIME_TEXT_TRUNCATED = 1; // read, but a non-zero part the target lacks was dropped
constexpr int DATETIME_TEXT_INVALID = -1;  // not a value of the wanted kind
constexpr int DATETIME_TEXT_OVERFLOW = -2; // an interval field out of range
constexpr int DATETIME_TEXT_NO_MEMORY = -3;

// Reads `length` bytes of text (a NUL ends it; blanks around it allowed) as
// the value text of `kind` (DATAIO_DATE, DATAIO_TIME or DATAIO_TIMESTAMP):
// a date takes a date or a timestamp (TRUNCATED when its time part is not
// zero); a time takes a time or a timestamp (TRUNCATED when its fraction is
// not zero); a timestamp takes a timestamp, a date (at midnight) or a time
// (on today's date). Dates must be calendar dates; hours 0-23, minutes
// 0-59, seconds 0-61. Fractions scale as the literal grammar's do.
int read_datetime_text(MemHandle *memory, const char *text, size_t length, int kind, TIMESTAMP_STRUCT *out);
// Reads the text of an interval of sub-code `code` ("5", "-3 12:00:00",
// "1-06"), with leading fields of up to nine digits and up to nine fraction
// digits: OK, INVALID, OVERFLOW or NO_MEMORY.
int read_interval_text(MemHandle *memory, const char *text, size_t length, int code, SQL_INTERVAL_STRUCT *out);
