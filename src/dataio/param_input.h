// What a parameter buffer holds, read once by its C type, and the forms the
// per-type routines of parameter extraction take it in: text, a whole
// number, a double, a NUMERIC.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

struct ParamInput {
    enum Kind { text, signed_int, unsigned_int, real, numeric, bit, date, time, timestamp, interval, bytes } kind;
    std::string content;          // text: UTF-8; bytes: the bytes
    bool whole_characters = true; // text: false when wide text held a lone or reversed surrogate
    int64_t signed_value = 0;
    uint64_t unsigned_value = 0;
    double real_value = 0;
    bool single_float = false; // real: read from a 4-byte float
    unsigned char bit_value = 0;
    SQL_NUMERIC_STRUCT numeric_value{};
    TIMESTAMP_STRUCT stamp{}; // date, time and timestamp C types (the fields they have)
    SQL_INTERVAL_STRUCT interval_value{};
    int c_type = 0;
};

// Conditions of the readers, each the caller turns into its SQLSTATE.
enum class ParamProblem { none, unsupported, not_a_number, out_of_range, truncated, wrong_length };

// Reads the buffer by its C type. `length` is the byte count, or SQL_NTS
// (text up to its terminator; bytes have none, so SQL_C_BINARY needs a
// count). False for a C type no rule reads, and for bytes without a count.
bool read_param_input(const void *data, SQLLEN length, int c_type, ParamInput *out);
// The input as text, as a character parameter holds it; false for the
// date, time, timestamp and interval C types.
bool param_text(const ParamInput &in, std::string *out);
// The input as a whole number (fractions dropped, *fraction says whether one
// was): text must be one whole numeric literal; bytes are read as an
// integer of `byte_width` bytes. The problem, or none.
ParamProblem param_whole(const ParamInput &in, int byte_width, bool *negative, unsigned __int128 *magnitude,
                         bool *fraction);
// The input as a double; bytes as a 4-byte float or an 8-byte double by
// `byte_width`.
ParamProblem param_double(const ParamInput &in, int byte_width, double *out);
// The input as a NUMERIC at `precision` (0: 38) and `scale`; a SQL_C_NUMERIC
// structure (or its 19 bytes) keeps its own scale.
ParamProblem param_numeric(const ParamInput &in, int precision, int scale, SQL_NUMERIC_STRUCT *out);
