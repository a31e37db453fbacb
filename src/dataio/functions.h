// The scalar-function library: the dispatch the evaluator calls for a
// function-call node's row, and what the implementations share (the result
// made first, NULL in gives NULL out, the text of a CHAR or LONG VARCHAR
// argument, text results with a size bound, the statement's clock).
#pragma once
#include <cstdint>
#include <cstddef>
#include <ctime>
#include <string>
#include <sql.h>
#include <sqlext.h>

#include "dataio/function_table.h"
#include "qvsf/eval_context.h"
#include "support/conditions.h"

// Runs the row's implementation on the evaluated arguments (keyword and
// IFNULL arguments are parse nodes). In walk mode only IFNULL runs; every
// other row answers null. A row without an implementation raises HYC00.
Value *execute_function(const FunctionRow *row, EvalContext *ctx, int32_t argc, void **args, EvalWalkFn walk,
                        void *walk_arg);

// Largest text a function makes; a longer result raises HY001 before any
// memory is asked for.
constexpr int64_t FUNCTION_TEXT_LIMIT = 16 * 1024 * 1024;

// A new result Value of `type` in the context's memory, or null.
Value *function_result(EvalContext *ctx, int32_t type);
// Whether a present argument Value holds NULL (a missing one counts as NULL).
bool function_arg_null(const void *arg);
// The result made NULL; answers it.
Value *function_null(Value *result);

// The text of an argument: a CHAR's own bytes, a LONG VARCHAR read whole
// through the connection's callbacks (HY000 "Extract from LONG VARCHAR
// error" when a read fails; `null` set when the stored value is NULL), any
// other kind its text form.
struct FunctionText {
    const char *data = "";
    size_t size = 0;
    bool null = false;
    std::string copy; // holds a long value's or a converted value's bytes
    void trim_trailing_blanks() {
        while (size > 0 && data[size - 1] == ' ') --size;
    }
};
// At most `limit` bytes are taken (a long value is read only that far).
void function_text(EvalContext *ctx, const Value *arg, FunctionText &out, size_t limit = SIZE_MAX);
// The first `limit` bytes of a LONG VARCHAR or LONG VARBINARY value, read
// from its start through the connection's callbacks (errors as above).
void function_long_read(EvalContext *ctx, const Value *arg, FunctionText &out, size_t limit);
// The result's text set to `size` bytes of `data`; condition `refusal` (an
// HY001) when it is over the limit or memory runs out.
Value *function_set_text(EvalContext *ctx, Value *result, const char *data, size_t size,
                         Condition refusal = Condition::memory);
// `refusal` unless `size` bytes are within the limit.
void function_check_size(EvalContext *ctx, uint64_t size, Condition refusal = Condition::memory);
// The statement's clock as local time: one reading per execution.
void function_clock(EvalContext *ctx, struct tm *out);
// The same as a timestamp, fraction 0.
void function_clock_timestamp(EvalContext *ctx, TIMESTAMP_STRUCT *out);

// A keyword argument as the parser hands it: the text of a string literal,
// an EXTRACT field number, or a name written bare (which the scanner has
// upper-cased unless it was quoted).
struct FunctionKeyword {
    std::string text;
    bool bare = false;      // an unquoted name
    bool is_number = false; // an integer literal (EXTRACT's field)
    int32_t number = 0;
};
void function_keyword(const void *node, FunctionKeyword &out);
// An INTEGER result from a 64-bit count: 22003 when it does not fit 32 bits.
Value *function_integer(EvalContext *ctx, Value *result, int64_t n);
