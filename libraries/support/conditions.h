// The conditions the driver reports, one row each: SQLSTATE, class origin,
// message text (a printf format taking one text where the message carries
// a detail) and the return code the condition gives. Every layer posts
// through post_condition, so each message stands once, in conditions.cpp.
#pragma once

#include <sql.h>

#include <cstdint>

#include "support/diag.h"

enum class Condition : uint16_t {
    // Warnings (class 01).
    truncated,                 // 01004 String data, right truncated
    error_in_row,              // 01S01 Error in row
    option_changed,            // 01S02 Option value changed
    cancel_treated_as_close,   // 01S05 Cancel treated as FreeStmt/Close
    before_first_rowset,       // 01S06 Attempt to fetch before the result set returned the first rowset
    fractional_truncation,     // 01S07 Fractional truncation
    invalid_keyword,           // 01S09 Invalid keyword (an error where a connect refuses it)
    // Statement and descriptor states.
    restricted_type,           // 07006 restricted data type attribute violation
    descriptor_index,          // 07009 Invalid descriptor index
    degree_mismatch,           // 21S02 Degree of derived table does not match column list
    dsn_not_found,             // IM002 Data source name not found and no default driver specified
    not_supported,             // IM001 Driver does not support this function
    not_supported_text,        // IM001 with a message of the caller's own
    not_a_cursor_statement,  // 07005 Prepared statement not a cursor-specification
    connection_name_in_use,    // 08002 Connection name in use
    no_connection,             // 08003 Connection does not exist
    invalid_cursor_state,      // 24000 Invalid cursor state
    transaction_state,         // 25000 Invalid transaction state
    duplicate_cursor_name,     // 3C000 Duplicate cursor name
    invalid_cursor_name,       // 34000 Invalid cursor name
    // Data.
    string_truncated,          // 22001 String data, right truncated (an error)
    indicator_required,        // 22002 Indicator variable required but not supplied
    out_of_range,              // 22003 Numeric value out of range
    datetime_format,           // 22007 Invalid datetime format
    datetime_overflow,         // 22008 Datetime field overflow
    division_by_zero,          // 22012 Division by zero
    interval_overflow,         // 22015 Interval field overflow
    invalid_character,         // 22018 Invalid character value for cast specification
    invalid_character_text,    // 22018 with a message of the caller's own
    invalid_escape,            // 22025 Invalid escape sequence
    syntax_error,              // 42000 Syntax error or access violation "<text>"
    // General and call errors.
    general,                   // HY000 General error: <detail>
    general_text,              // HY000 with a message of the caller's own
    unsupported_parameter,     // HY000 General error: Unsupported parameter type
    invalid_interval_literal,  // HY000 General error: Invalid interval literal
    unexpected_type,           // HY000 Unexpected type in eval expr
    unexpected_bool,           // HY000 Unexpected bool expression
    data_read_error,           // HY000 Data Read Error
    cast_underflow,            // HY000 Underflow in CAST
    parameter_not_bound,       // HY000 Parameter not bound
    long_value_unreadable,     // HY000 General error: a long value cannot be read
    general_engine,            // S1000 General error <detail> (the validator's and planner's own)
    memory,                    // HY001 Memory allocation error
    null_pointer,              // HY009 Invalid use of null pointer
    pieces_not_text,           // HY019 Non-character and non-binary data sent in pieces
    concatenate_null,          // HY020 Attempt to concatenate a null value
    sequence,                  // HY010 Function sequence error
    invalid_option_identifier, // HY012 Invalid attribute/option identifier
    statement_not_prepared,    // HY007 Associated statement is not prepared
    cannot_set_now,            // HY011 Attribute cannot be set now
    implicit_descriptor,       // HY017 Invalid use of an automatically allocated descriptor handle
    attribute_value,           // HY024 Invalid attribute value
    buffer_length,             // HY090 Invalid string or buffer length
    field_identifier,          // HY091 Invalid descriptor field identifier
    attribute_identifier,      // HY092 Invalid attribute/option identifier
    option_type_range,         // HY092 Option type out of range
    info_type_range,           // HY096 Information type out of range
    fetch_type_range,          // HY106 Fetch type out of range
    column_type_range,         // HY097 Column type out of range
    scope_type_range,          // HY098 Scope type out of range
    nullable_type_range,       // HY099 Nullable type out of range
    uniqueness_type_range,     // HY100 Uniqueness option type out of range
    accuracy_type_range,       // HY101 Accuracy option type out of range
    cursor_position,           // HY109 Invalid cursor position
    bookmark_value,            // HY111 Invalid bookmark value
    not_implemented,           // HYC00 Optional feature not implemented
    not_implemented_attribute, // HYC00 Optional feature not implemnted (the attribute setters' text)
    canceled,                  // HY008 Operation canceled
    timeout,                   // HYT00 Timeout expired
    // ODBC 2 states of SQLSetScrollOptions.
    row_value_range_2,         // S1107 Row value out of range
    concurrency_range_2,       // S1108 Concurrency option out of range
    not_capable_2,             // S1C00 Driver no capable
    // The evaluator's own (posted by its error routine).
    cast_restricted_type,      // 07006 Restricted data type attribute violation (CAST's)
    cast_overflow,             // HY000 Overflow in CAST
    numeric_comparison_operands, // 22018 Invalid character value: a numeric comparison needs two numbers
    interval_operand_expected, // HY000 General error: interval operand expected
    interval_kinds_differ,     // HY000 General error: interval operands of different kinds
    expression_too_complex,    // HY000 Expression too complex
    subquery_rowset,           // HY000 Rowset error in sub query
    subquery_rows,             // HY000 Sub query has more than one row
    tree_lookup,               // HY000 Unexpected error in TREElookup
    tree_insert,               // HY000 Unexpected error in TREEinsert
    // The scalar functions' own (posted by the evaluator's error routine).
    memory_quorn,              // HY001 Memory allocation error quorn (CHAR, CONCAT and DATABASE)
    long_extract,              // HY000 Extract from LONG VARCHAR error
    domain,                    // HY000 DOMAIN error
    extract_year_month,        // HY000 Cannot extract YEAR/MONTH from INTERVAL DAY
    extract_day,               // HY000 Cannot extract DAY from INTERVAL YEAR/MONTH
    extract_hour,              // HY000 Cannot extract HOUR from INTERVAL YEAR/MONTH
    extract_minute,            // HY000 Cannot extract MINUTE from INTERVAL YEAR/MONTH
    extract_second,            // HY000 Cannot extract SECOND from INTERVAL YEAR/MONTH
    datepart_interval,         // HY000 DatePart unknown interval argument
    datediff_interval,         // HY000 DateDiff unknown interval argument
    count_
};

struct ConditionRow {
    Condition condition;
    const char *sqlstate;
    const char *origin;  // SQL_DIAG_CLASS_ORIGIN
    const char *format;  // the message; "%s" marks where a detail goes
    SQLRETURN code;      // SQL_ERROR or SQL_SUCCESS_WITH_INFO
};

const ConditionRow &condition_row(Condition c);

// How a record is posted beyond its row: the class origin of a layer that
// names itself (null: the row's), the native error, and the level (2 from
// the call layer, 1 from an engine error routine about to unwind).
struct PostAs {
    const char *origin = nullptr;
    SQLINTEGER native = 0;
    int level = 2;
};

// Posts `c` on `diag` with its return code and answers that code. `detail`
// fills the row's "%s" (rows without one ignore it). A null `diag` posts
// nothing and answers the same.
SQLRETURN post_condition(DiagHeader *diag, Condition c, const char *detail = nullptr, PostAs as = {});

// The same on the statement or connection record `handle` (a layer that
// holds a record of either kind, as the data access layer does).
SQLRETURN post_condition_on(void *handle, Condition c, const char *detail = nullptr, PostAs as = {});

// Posts a record whose state and text are not the driver's own words: one
// posted before and posted again (a stored rowset's failure), or one a
// driver or the service reported. Answers `code`.
SQLRETURN post_record(DiagHeader *diag, SQLRETURN code, const char *sqlstate, const char *text, PostAs as = {});
