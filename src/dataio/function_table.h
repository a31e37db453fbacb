// The scalar-function tables: one constant row per function name with its id,
// argument counts, result and argument type masks and implementation, and the
// lookups the parser, type derivation, evaluator and SQL printer use.
#pragma once
#include <cstdint>

#include "qvsf/eval_context.h"

struct Value;
struct FunctionRow;

// Type-mask bits of result and argument masks.
enum FunctionMask : uint32_t {
    FMASK_VARCHAR = 0x1,
    FMASK_INTEGER = 0x2,
    FMASK_CHAR = 0x4,
    FMASK_DOUBLE = 0x8,
    FMASK_DATE = 0x10,
    FMASK_TIME = 0x20,
    FMASK_TIMESTAMP = 0x40,
    FMASK_INTERVAL = 0x80,
    FMASK_KEYWORD = 0x100,  // exactly this: a keyword argument, passed unevaluated
    FMASK_ANY = 0x200,      // not type-checked; in a result: follows the arguments
    FMASK_OPTIONAL = 0x800, // not counted in the minimum argument count
};

constexpr int FUNCTION_MAX_ARGUMENT_MASKS = 11;

// Ids that several parts of the engine name: the SQL-92 forms (negative).
constexpr int32_t FUNCTION_ID_UNKNOWN = -99;
constexpr int32_t FUNCTION_ID_CHAR_LENGTH = -1;
constexpr int32_t FUNCTION_ID_OCTET_LENGTH = -2;
constexpr int32_t FUNCTION_ID_POSITION = -3;
constexpr int32_t FUNCTION_ID_SUBSTRING = -4;
constexpr int32_t FUNCTION_ID_TRIM = -5;
constexpr int32_t FUNCTION_ID_BIT_LENGTH = -6;
constexpr int32_t FUNCTION_ID_LOWER = -7;
constexpr int32_t FUNCTION_ID_UPPER = -8;
// The {fn} forms (the ODBC table), in id order; the table's rows are checked
// against these names where the table is written.
constexpr int32_t FUNCTION_ID_CONCAT = 10;
constexpr int32_t FUNCTION_ID_CONVERT = 11;
constexpr int32_t FUNCTION_ID_DATABASE = 17;
constexpr int32_t FUNCTION_ID_DAYNAME = 18;
constexpr int32_t FUNCTION_ID_EXTRACT = 25;
constexpr int32_t FUNCTION_ID_IFNULL = 28;
constexpr int32_t FUNCTION_ID_INSERT = 29;
constexpr int32_t FUNCTION_ID_LCASE = 30;
constexpr int32_t FUNCTION_ID_LEFT = 31;
constexpr int32_t FUNCTION_ID_LTRIM = 36;
constexpr int32_t FUNCTION_ID_MONTHNAME = 40;
constexpr int32_t FUNCTION_ID_FN_POSITION = 44;
constexpr int32_t FUNCTION_ID_REPEAT = 49;
constexpr int32_t FUNCTION_ID_RTRIM = 53;
constexpr int32_t FUNCTION_ID_SOUNDEX = 57;
constexpr int32_t FUNCTION_ID_SPACE = 58;
constexpr int32_t FUNCTION_ID_FN_SUBSTRING = 60;
constexpr int32_t FUNCTION_ID_TIMESTAMPADD = 62;
constexpr int32_t FUNCTION_ID_UCASE = 65;
constexpr int32_t FUNCTION_ID_USER = 66;

// An implementation: (context, argument count, arguments (Values, or parse
// nodes for keyword and IFNULL arguments), walk function and argument of the
// evaluator's walk mode or null, the row) -> a new Value or null.
using FunctionImpl = Value *(*)(EvalContext *ctx, int32_t argc, void **args, EvalWalkFn walk, void *walk_arg,
                                const FunctionRow *row);

struct FunctionRow {
    const char *name; // upper case, as written in SQL
    int32_t id;
    int32_t max_args;
    FunctionImpl implementation; // null for a function not built (HYC00)
    uint32_t result_mask;
    uint32_t arg_masks[FUNCTION_MAX_ARGUMENT_MASKS];
};

// Id of a function name (any case): table 0 the ODBC and Access-style
// functions, any other value the SQL-92 forms; FUNCTION_ID_UNKNOWN when absent.
int32_t sql92_get_function_id(const char *name, int32_t table);
// First row carrying the id (ODBC table first), or null (TRIM, unknown ids).
const FunctionRow *sql92_get_function_info(int32_t id);
// Name of the first row carrying the id, or null.
const char *sql92_get_function_name(int32_t id);
// Minimum and maximum argument counts of the id's first row in the ODBC
// table. Answers 0, or -1 (both counts 0) for an id that table lacks.
int32_t sql92_get_function_arg_range(int32_t id, int32_t *minimum, int32_t *maximum);
// Name order of the tables: upper-cased bytes, shorter name first on a tie.
int compare_function(const char *key, const FunctionRow *row);
