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
    truncated,               // 01004 String data, right truncated
    error_in_row,            // 01S01 Error in row
    option_changed,          // 01S02 Option value changed
    cancel_treated_as_close, // 01S05 Cancel treated as FreeStmt/Close
    before_first_rowset,     // 01S06 Attempt to fetch before the result set returned the first rowset
    fractional_truncation,   // 01S07 Fractional truncation
    invalid_keyword,         // 01S09 Invalid keyword (an error where a connect refuses it)
    changes_stay,            // 01000 <n> change(s) of this transaction were already committed by Salesforce and stay
    // Statement and descriptor states.
    restricted_type,        // 07006 restricted data type attribute violation
    descriptor_index,       // 07009 Invalid descriptor index
    degree_mismatch,        // 21S02 Degree of derived table does not match column list
    dsn_not_found,          // IM002 Data source name not found and no default driver specified
    not_supported,          // IM001 Driver does not support this function
    not_supported_text,     // IM001 with a message of the caller's own
    not_a_cursor_statement, // 07005 Prepared statement not a cursor-specification
    connection_name_in_use, // 08002 Connection name in use
    no_connection,          // 08003 Connection does not exist
    no_connection_text,     // 08003 with a message of the caller's own
    cannot_connect_text,    // 08001 with a message of the caller's own (Client unable to establish connection)
    session_memory,         // 08001 Unable to allocate memory (a connection's set-up)
    link_failure_text,      // 08S01 with a message of the caller's own (Communication link failure)
    invalid_cursor_state,   // 24000 Invalid cursor state
    transaction_state,      // 25000 Invalid transaction state
    duplicate_cursor_name,  // 3C000 Duplicate cursor name
    invalid_cursor_name,    // 34000 Invalid cursor name
    // Data.
    string_truncated,       // 22001 String data, right truncated (an error)
    indicator_required,     // 22002 Indicator variable required but not supplied
    out_of_range,           // 22003 Numeric value out of range
    datetime_format,        // 22007 Invalid datetime format
    datetime_overflow,      // 22008 Datetime field overflow
    division_by_zero,       // 22012 Division by zero
    interval_overflow,      // 22015 Interval field overflow
    invalid_character,      // 22018 Invalid character value for cast specification
    invalid_character_text, // 22018 with a message of the caller's own
    invalid_escape,         // 22025 Invalid escape sequence
    syntax_error,           // 42000 Syntax error or access violation "<text>"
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
    row_value_range_2,   // S1107 Row value out of range
    concurrency_range_2, // S1108 Concurrency option out of range
    not_capable_2,       // S1C00 Driver no capable
    // The evaluator's own (posted by its error routine).
    cast_restricted_type,      // 07006 Restricted data type attribute violation (CAST's)
    cast_overflow,             // HY000 Overflow in CAST
    numeric_comparison,        // 22018 Invalid character value: a numeric comparison needs two numbers
    interval_operand_expected, // HY000 General error: interval operand expected
    interval_kinds_differ,     // HY000 General error: interval operands of different kinds
    expression_too_complex,    // HY000 Expression too complex
    subquery_rowset,           // HY000 Rowset error in sub query
    subquery_rows,             // HY000 Sub query has more than one row
    tree_lookup,               // HY000 Unexpected error in TREElookup
    tree_insert,               // HY000 Unexpected error in TREEinsert
    // The scalar functions' own (posted by the evaluator's error routine).
    memory_quorn,       // HY001 Memory allocation error quorn (CHAR, CONCAT and DATABASE)
    long_extract,       // HY000 Extract from LONG VARCHAR error
    domain,             // HY000 DOMAIN error
    extract_year_month, // HY000 Cannot extract YEAR/MONTH from INTERVAL DAY
    extract_day,        // HY000 Cannot extract DAY from INTERVAL YEAR/MONTH
    extract_hour,       // HY000 Cannot extract HOUR from INTERVAL YEAR/MONTH
    extract_minute,     // HY000 Cannot extract MINUTE from INTERVAL YEAR/MONTH
    extract_second,     // HY000 Cannot extract SECOND from INTERVAL YEAR/MONTH
    datepart_interval,  // HY000 DatePart unknown interval argument
    datediff_interval,  // HY000 DateDiff unknown interval argument
    // The validator's refusals posted as S1000 General error <text>.
    wildcard_not_allowed,       // S1000 General error Wildcard not allowed here
    parameter_in_select_list,   // S1000 General error parameter not allowed in select list
    sub_query_not_allowed,      // S1000 General error sub-query not allowed here
    set_function_placement,     // S1000 General error set functions only allowed in select list or having clause
    nested_set_functions,       // S1000 General error nested set functions not allowed
    having_without_group,       // S1000 General error HAVING clause only valid after GROUP BY
    unknown_statement,          // S1000 General error UNKNOWN STMT statement not supported
    join_nesting,               // S1000 General error Join nesting limit exceeded
    internal_validation,        // S1000 General error Internal Error
    expression_type_conflict,   // S1000 General error expression type conflict
    parameters_both_sides,      // S1000 General error can't have dynamic parameters on both sides
    nullif_parameters,          // S1000 General error can't have dynamic parameters on both sides of a NULLIF
    nullif_types,               // S1000 General error Unmatched types in NULLIF
    coalesce_types,             // S1000 General error Unmatched types in COALESCE
    coalesce_parameters,        // S1000 General error can't have dynamic parameters in all parts of a COALESCE
    case_operand_parameter,     // S1000 General error can't have dynamic parameters in CASE operand
    case_search_with_operand,   // S1000 General error can't have search_condition in CASE with operand
    case_operand_when_types,    // S1000 General error type mismatch between operand and when clause in CASE
    case_value_without_operand, // S1000 General error can't have non search_condition in CASE without operand
    case_then_types,            // S1000 General error type mismatch between then clauses in CASE
    case_else_types,            // S1000 General error type mismatch between then and else clauses in CASE
    in_types,                   // S1000 General error type mismatch across IN predicate
    quantified_types,           // S1000 General error type mismatch across Quantified predicate
    like_not_string,            // S1000 General error LIKE only applies to 'string' expressions
    like_pattern_parameter,     // S1000 General error LIKE pattern parameter not allowed here
    like_expressions,           // S1000 General error error in LIKE expressions
    isnull_types,               // S1000 General error incompatible types across ISNULL()
    sum_not_numeric,            // S1000 General error SUM() requires numeric argument
    avg_not_numeric,            // S1000 General error AVG() requires numeric argument
    trim_not_string,            // S1000 General error argument to TRIM must be of type 'string'
    union_count,                // S1000 General error select list count differs across UNION
    union_types,                // S1000 General error incompatible types via UNION
    order_number_range,         // S1000 General error ORDER BY column number out of range
    order_not_result_column,    // S1000 General error ORDER BY of a DISTINCT or UNION query must name a result column
    long_order_key,             // S1000 General error LONG column cannot be an ORDER BY key
    long_group_key,             // S1000 General error LONG column not allowed in GROUP BY
    long_grouped_value,         // S1000 General error LONG value not allowed in a grouped select list
    long_grouped_column, // S1000 General error LONG column only allowed under COUNT in a grouped select list or HAVING
    insert_value_unknown_type,   // S1000 General error Invalid or unknown type in insert value list
    insert_value_type,           // S1000 General error Insert value list type does not match column list
    set_function_in_values,      // S1000 General error Set function not allowed in value list
    sub_query_in_values,         // S1000 General error Sub query not allowed in value list
    upper_not_string,            // S1000 General error argument to UPPER must be of type 'string'
    lower_not_string,            // S1000 General error argument to LOWER must be of type 'string'
    bit_length_not_string,       // S1000 General error argument to BIT_LENGTH must be of type 'string'
    octet_length_not_string,     // S1000 General error argument to OCTET_LENGTH must be of type 'string'
    char_length_not_string,      // S1000 General error argument to CHARACTER_LENGTH must be of type 'string'
    substr_first_not_string,     // S1000 General error first argument to SUBSTR must be of type 'string'
    substr_second_not_number,    // S1000 General error second argument to SUBSTR must be of type 'number'
    substr_third_not_number,     // S1000 General error third argument to SUBSTR must be of type 'number'
    position_first_not_string,   // S1000 General error first argument to POSITION must be of type 'string'
    position_second_not_string,  // S1000 General error second argument to POSITION must be of type 'string'
    scalar_degree,               // S1000 General error sub_query in select list degree not one
    operand_degree,              // S1000 General error op ( sub_query ) degree not one
    in_degree,                   // S1000 General error IN ( sub_query ) degree not one
    quantified_degree,           // S1000 General error Quantified predicate, degree not one
    column_not_in_tables,        // S1000 General error column '%s' not found in specified tables
    column_not_unique_in_tables, // S1000 General error column '%s' not unique in specified tables
    column_not_in_join,          // S1000 General error column '%s' not found in either join sources
    column_not_unique_in_join,   // S1000 General error column '%s' not unique in either join sources
    column_not_in_table,         // S1000 General error column '%s' not found in table
    // The validator's refusals under their own SQLSTATEs.
    insert_degree,             // 21S01 Insert value list does not match column list
    sub_query_degree,          // 21S01 Degree of sub query does not match column list
    value_list_column,         // HY000 Unexpected column name found in Value list
    table_exists,              // 42S01 Base table or view already exists
    reference_table_missing,   // 42S02 Base table or view in reference does not exist
    reference_column_missing,  // 42S22 Column in reference does not exist
    column_not_found,          // 42S22 Column not found
    column_name_length,        // HY000 Column name exceeds limits
    primary_key_columns,       // HY000 Column constraint primary key on more than one column
    primary_key_not_in_table,  // HY000 Primary key column not in table
    unique_not_in_table,       // HY000 UNIQUE column not in table
    keyless_table,             // HY000 Base table has no distinct key information, so is not updatable
    keyset_query,              // HY000 Unable to form keyset query
    cursor_not_updatable,      // HY000 Cursor not updatable
    table_not_in_cursor,       // HY000 Table name not in cursor
    column_not_updatable,      // HY000 Column not updatable
    using_sub_join,            // HY000 Unnamed SubJoin not allowed with USING join
    using_sub_query,           // HY000 Unnamed SubQuery not allowed with USING join
    no_joinable_columns,       // HY000 No joinable columns
    join_set_predicate,        // HY000 SET predicate not allowed in joining expr
    join_exists_predicate,     // HY000 EXISTS predicate not allowed in joining expr
    join_in_predicate,         // HY000 IN predicate not allowed in joining expr
    join_quantified_predicate, // HY000 QUANTIFIED predicate not allowed in joining expr
    join_sub_query,            // HY000 SubQuery not allowed in joining expr
    create_view_refused,       // HY000 Current driver is read only, CREATE VIEW not supported
    drop_view_refused,         // HY000 Current driver is read only, DROP VIEW not supported
    delete_current_refused,    // HY000 Current driver is read only, DELETE WHERE CURRENT not supported
    grant_refused,             // HY000 GRANT not supported at this time
    revoke_refused,            // HY000 REVOKE not supported at this time
    procedures_refused,        // HY000 Stored procedures not supported in the release
    table_not_found,           // 42S02 Base table or view %s not found
    column_not_found_text,     // 42S22 with a message of the caller's own
    views_not_updatable,       // HY000 General error: Views are not updatable
    // The executor's own.
    internal_error,              // HY000 General error: Internal Error
    general_data_read,           // HY000 General error: Data Read Error
    general_data_read_1,         // HY000 General error: Data Read Error 1 (a value read after sorting or grouping)
    unmatched_parameter,         // HY000 General error: internal error, unmatched param value in data at exec
    nested_view_table_not_found, // HY000 General error: Base table or view not found (may be part of nested view)
    count_
};

struct ConditionRow {
    Condition condition;
    const char *sqlstate;
    const char *origin; // SQL_DIAG_CLASS_ORIGIN
    const char *format; // the message; "%s" marks where a detail goes
    SQLRETURN code;     // SQL_ERROR or SQL_SUCCESS_WITH_INFO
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
