// Type records and type promotion: the built-in TypeInfo of every SQL type
// (copied out by get_extended_type_info) and the rules that give the result
// type of an operator applied to two SQL types. Called by the validator's
// type derivation and checks, the descriptors of results, the data access
// layer's driver services, the INFO_SCHEMA and VIEWS drivers and CASE.
#pragma once
#include "qvsf/type_info.h"
#include "validate/setup_types.h"

struct EvalContext;
struct Value;

// Answers of the promotion rules besides an SQL type code.
constexpr int PROMOTE_INCOMPATIBLE = -9999;
constexpr int PROMOTE_TRUTH_VALUE = 100; // a comparison whose operands may be compared

// Promotion classes (type_base, type_base_viacast).
enum TypeClass : int {
    TYPE_CLASS_NONE = -1,
    TYPE_CLASS_CHARACTER = 0,
    TYPE_CLASS_NUMERIC = 1,
    TYPE_CLASS_BINARY = 2,
    TYPE_CLASS_DATE = 3,
    TYPE_CLASS_TIME = 4,
    TYPE_CLASS_TIMESTAMP = 5,
    TYPE_CLASS_YEAR_MONTH = 6,
    TYPE_CLASS_DAY_TIME = 7,
};

extern "C" {
// Copies the built-in record of `sql_type` into *out and answers 0; -1 for a
// code without a record, *out left byte for byte as it was.
int get_extended_type_info(TypeInfo *out, int sql_type);
}

// Result type of `op` (an OperatorCode; anything outside 1-6 counts as a
// comparison) applied to types a and b: a type code, PROMOTE_INCOMPATIBLE or
// PROMOTE_TRUTH_VALUE. Default precisions: NUMERIC/DECIMAL 15 and 0,
// intervals leading 2 and seconds 6.
int promote_operation_type(int a, int b, int op);
// The type of a value that is one of two of types a and b (CASE results,
// COALESCE and IFNULL arguments, UNION members), as SQL-92 gives it for
// numbers: DOUBLE when either is approximate, else NUMERIC (DECIMAL) when
// either is exact with a scale, else the wider integer; text or bytes LONG
// when either is LONG (whichever order they come in); any other pair as
// addition promotes it.
int choice_type(int a, int b);
// LONG VARCHAR, LONG NVARCHAR or LONG VARBINARY.
bool is_long_type(int sql_type);
// The same for two described operands, taking their precisions; with `out`
// the result's record is written there (for PROMOTE_INCOMPATIBLE and
// PROMOTE_TRUTH_VALUE no record is copied, but the NUMERIC, DECIMAL and
// interval rules still write their precision fields).
int promote_operation(const TypeInfo *first, const TypeInfo *second, int op, TypeInfo *out);
int type_base(int sql_type);
// As type_base, but dates and times count as timestamps (whether two
// operands are of the same kind).
int type_base_viacast(int sql_type);
int iscomparison(int op);

// A run-time value converted to the type of `target` through the eval_cast
// slot of the context's statement's connection: a new Value in the context's
// memory; null in gives null out. Conversion errors unwind through the
// context (HY001 when the slot answers null).
Value *promote_value(Value *value, const TypeInfo *target, EvalContext *ctx);

// Expression type derivation: the full record of an expression, ready to
// describe a result column or a parameter. Every rule starts from a whole
// record (built-in, a column's, a select item's) and adjusts single fields;
// a node without a rule (a marker, a predicate, a list) leaves *out byte for
// byte as it was. The context gives the statement (the ODBC version for
// datetime literals, the IRD, the connection's extract_type_from_node for
// AVG, which may unwind to the context's recovery point). The derivation
// also writes the `length` of a set function's AggregateState.
struct ParseNode;
struct DataType;
struct Value;
struct ValidateContext;
void extract_extended_type(ParseNode *node, ValidateContext *ctx, TypeInfo *out);
// The record of a CAST's target data type.
void extract_extended_cast(const DataType *target, TypeInfo *out);
// The record of an interval literal, its display size from its precisions.
void extract_interval(const Value *value, TypeInfo *out);
// ODBC's column size of an interval type (SQL_INTERVAL_*) of `leading`
// precision and, for the types ending in SECOND, `scale` fraction digits:
// the characters of its literal's fields. 0 for any other type.
int64_t interval_column_size(int32_t concise_type, int32_t leading, int32_t scale);
// Concatenation: `first`'s record when it is VARCHAR or LONG VARCHAR, else
// `second`'s, with the lengths summed.
void merge_string_types(const TypeInfo *first, const TypeInfo *second, TypeInfo *out);
