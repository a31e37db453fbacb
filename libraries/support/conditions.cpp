// The table of the driver's conditions and the one call that posts them.
// A row's position is its Condition's value (checked at compile time), so
// a look-up is an index.
#include "support/conditions.h"

#include <iterator>

namespace {

constexpr const char *kIso = "ISO 9075";
constexpr const char *kOdbc = "ODBC 3.0";
constexpr const char *kOdbc2 = "ODBC 2.0";
// The validator's and evaluator's error routines name themselves so.
constexpr const char *kOdbcEngine = "ODBC3.0";
constexpr SQLRETURN kError = SQL_ERROR;
constexpr SQLRETURN kWarning = SQL_SUCCESS_WITH_INFO;

using C = Condition;
constexpr ConditionRow kRows[] = {
    {C::truncated, "01004", kIso, "String data, right truncated", kWarning},
    {C::error_in_row, "01S01", kOdbc, "Error in row", kWarning},
    {C::option_changed, "01S02", kOdbc, "Option value changed", kWarning},
    {C::cancel_treated_as_close, "01S05", kOdbc, "Cancel treated as FreeStmt/Close", kWarning},
    {C::before_first_rowset, "01S06", kOdbc, "Attempt to fetch before the result set returned the first rowset",
     kWarning},
    {C::fractional_truncation, "01S07", kOdbc, "Fractional truncation", kWarning},
    {C::invalid_keyword, "01S09", kIso, "Invalid keyword", kError},
    {C::changes_stay, "01000", kIso, "%s change(s) of this transaction were already committed by Salesforce and stay",
     kWarning},
    {C::restricted_type, "07006", kIso, "restricted data type attribute violation", kError},
    {C::descriptor_index, "07009", kIso, "Invalid descriptor index", kError},
    {C::degree_mismatch, "21S02", kIso, "Degree of derived table does not match column list", kError},
    {C::dsn_not_found, "IM002", kOdbc, "Data source name not found and no default driver specified", kError},
    {C::not_supported, "IM001", kOdbc, "Driver does not support this function", kError},
    {C::not_supported_text, "IM001", kOdbc, "%s", kError},
    {C::not_a_cursor_statement, "07005", kIso, "Prepared statement not a cursor-specification", kError},
    {C::connection_name_in_use, "08002", kIso, "Connection name in use", kError},
    {C::no_connection, "08003", kIso, "Connection does not exist", kError},
    {C::no_connection_text, "08003", kIso, "%s", kError},
    {C::cannot_connect_text, "08001", kIso, "%s", kError},
    {C::session_memory, "08001", kIso, "Unable to allocate memory", kError},
    {C::link_failure_text, "08S01", kIso, "%s", kError},
    {C::invalid_cursor_state, "24000", kIso, "Invalid cursor state", kError},
    {C::transaction_state, "25000", kIso, "Invalid transaction state", kError},
    {C::duplicate_cursor_name, "3C000", kIso, "Duplicate cursor name", kError},
    {C::invalid_cursor_name, "34000", kIso, "Invalid cursor name", kError},
    {C::string_truncated, "22001", kIso, "String data, right truncated", kError},
    {C::indicator_required, "22002", kIso, "Indicator variable required but not supplied", kError},
    {C::out_of_range, "22003", kIso, "Numeric value out of range", kError},
    {C::datetime_format, "22007", kIso, "Invalid datetime format", kError},
    {C::datetime_overflow, "22008", kIso, "Datetime field overflow", kError},
    {C::division_by_zero, "22012", kIso, "Division by zero", kError},
    {C::interval_overflow, "22015", kIso, "Interval field overflow", kError},
    {C::invalid_character, "22018", kIso, INVALID_CHARACTER_VALUE, kError},
    {C::invalid_character_text, "22018", kIso, "%s", kError},
    {C::invalid_escape, "22025", kIso, "Invalid escape sequence", kError},
    {C::syntax_error, "42000", kIso, "Syntax error or access violation \"%s\"", kError},
    {C::general, "HY000", kIso, "General error: %s", kError},
    {C::general_text, "HY000", kIso, "%s", kError},
    {C::unsupported_parameter, "HY000", kIso, "General error: Unsupported parameter type", kError},
    {C::invalid_interval_literal, "HY000", kIso, "General error: Invalid interval literal", kError},
    {C::unexpected_type, "HY000", kIso, "Unexpected type in eval expr", kError},
    {C::unexpected_bool, "HY000", kIso, "Unexpected bool expression", kError},
    {C::data_read_error, "HY000", kIso, "Data Read Error", kError},
    {C::cast_underflow, "HY000", kIso, "Underflow in CAST", kError},
    {C::parameter_not_bound, "HY000", kIso, "Parameter not bound", kError},
    {C::long_value_unreadable, "HY000", kIso, "General error: a long value cannot be read", kError},
    {C::general_engine, "S1000", kOdbcEngine, "General error %s", kError},
    {C::memory, "HY001", kIso, "Memory allocation error", kError},
    {C::null_pointer, "HY009", kIso, "Invalid use of null pointer", kError},
    {C::pieces_not_text, "HY019", kIso, "Non-character and non-binary data sent in pieces", kError},
    {C::concatenate_null, "HY020", kIso, "Attempt to concatenate a null value", kError},
    {C::sequence, "HY010", kIso, "Function sequence error", kError},
    {C::invalid_option_identifier, "HY012", kIso, "Invalid attribute/option identifier", kError},
    {C::statement_not_prepared, "HY007", kIso, "Associated statement is not prepared", kError},
    {C::cannot_set_now, "HY011", kIso, "Attribute cannot be set now", kError},
    {C::implicit_descriptor, "HY017", kIso, "Invalid use of a automatically allocated descriptor handle", kError},
    {C::attribute_value, "HY024", kIso, "Invalid attribute value", kError},
    {C::buffer_length, "HY090", kIso, "Invalid string or buffer length", kError},
    {C::field_identifier, "HY091", kIso, "Invalid descriptor field identifier", kError},
    {C::attribute_identifier, "HY092", kIso, "Invalid attribute/option identifier", kError},
    {C::option_type_range, "HY092", kIso, "Option type out of range", kError},
    {C::info_type_range, "HY096", kIso, "Information type out of range", kError},
    {C::fetch_type_range, "HY106", kIso, "Fetch type out of range", kError},
    {C::column_type_range, "HY097", kIso, "Column type out of range", kError},
    {C::scope_type_range, "HY098", kIso, "Scope type out of range", kError},
    {C::nullable_type_range, "HY099", kIso, "Nullable type out of range", kError},
    {C::uniqueness_type_range, "HY100", kIso, "Uniqueness option type out of range", kError},
    {C::accuracy_type_range, "HY101", kIso, "Accuracy option type out of range", kError},
    {C::cursor_position, "HY109", kOdbc, "Invalid cursor position", kError},
    {C::bookmark_value, "HY111", kOdbc, "Invalid bookmark value", kError},
    {C::not_implemented, "HYC00", kOdbc, "Optional feature not implemented", kError},
    {C::not_implemented_attribute, "HYC00", kOdbc, "Optional feature not implemnted", kError},
    {C::canceled, "HY008", kIso, "Operation canceled", kError},
    {C::timeout, "HYT00", kIso, "Timeout expired", kError},
    {C::row_value_range_2, "S1107", kOdbc2, "Row value out of range", kError},
    {C::concurrency_range_2, "S1108", kOdbc2, "Concurrency option out of range", kError},
    {C::not_capable_2, "S1C00", kOdbc2, "Driver no capable", kError},
    {C::cast_restricted_type, "07006", kIso, "Restricted data type attribute violation", kError},
    {C::cast_overflow, "HY000", kIso, "Overflow in CAST", kError},
    {C::numeric_comparison, "22018", kIso, "Invalid character value: a numeric comparison needs two numbers", kError},
    {C::interval_operand_expected, "HY000", kIso, "General error: interval operand expected", kError},
    {C::interval_kinds_differ, "HY000", kIso, "General error: interval operands of different kinds", kError},
    {C::expression_too_complex, "HY000", kIso, "Expression too complex", kError},
    {C::subquery_rowset, "HY000", kIso, "Rowset error in sub query", kError},
    {C::subquery_rows, "HY000", kIso, "Sub query has more than one row", kError},
    {C::tree_lookup, "HY000", kIso, "Unexpected error in TREElookup", kError},
    {C::tree_insert, "HY000", kIso, "Unexpected error in TREEinsert", kError},
    {C::memory_quorn, "HY001", kIso, "Memory allocation error quorn", kError},
    {C::long_extract, "HY000", kIso, "Extract from LONG VARCHAR error", kError},
    {C::domain, "HY000", kIso, "DOMAIN error", kError},
    {C::extract_year_month, "HY000", kIso, "Cannot extract YEAR/MONTH from INTERVAL DAY", kError},
    {C::extract_day, "HY000", kIso, "Cannot extract DAY from INTERVAL YEAR/MONTH", kError},
    {C::extract_hour, "HY000", kIso, "Cannot extract HOUR from INTERVAL YEAR/MONTH", kError},
    {C::extract_minute, "HY000", kIso, "Cannot extract MINUTE from INTERVAL YEAR/MONTH", kError},
    {C::extract_second, "HY000", kIso, "Cannot extract SECOND from INTERVAL YEAR/MONTH", kError},
    {C::datepart_interval, "HY000", kIso, "DatePart unknown interval argument", kError},
    {C::datediff_interval, "HY000", kIso, "DateDiff unknown interval argument", kError},
    {C::wildcard_not_allowed, "S1000", kOdbcEngine, "General error Wildcard not allowed here", kError},
    {C::parameter_in_select_list, "S1000", kOdbcEngine, "General error parameter not allowed in select list", kError},
    {C::sub_query_not_allowed, "S1000", kOdbcEngine, "General error sub-query not allowed here", kError},
    {C::set_function_placement, "S1000", kOdbcEngine,
     "General error set functions only allowed in select list or having clause", kError},
    {C::nested_set_functions, "S1000", kOdbcEngine, "General error nested set functions not allowed", kError},
    {C::having_without_group, "S1000", kOdbcEngine, "General error HAVING clause only valid after GROUP BY", kError},
    {C::unknown_statement, "S1000", kOdbcEngine, "General error UNKNOWN STMT statement not supported", kError},
    {C::join_nesting, "S1000", kOdbcEngine, "General error Join nesting limit exceeded", kError},
    {C::internal_validation, "S1000", kOdbcEngine, "General error Internal Error", kError},
    {C::expression_type_conflict, "S1000", kOdbcEngine, "General error expression type conflict", kError},
    {C::parameters_both_sides, "S1000", kOdbcEngine, "General error can't have dynamic parameters on both sides",
     kError},
    {C::nullif_parameters, "S1000", kOdbcEngine,
     "General error can't have dynamic parameters on both sides of a NULLIF", kError},
    {C::nullif_types, "S1000", kOdbcEngine, "General error Unmatched types in NULLIF", kError},
    {C::coalesce_types, "S1000", kOdbcEngine, "General error Unmatched types in COALESCE", kError},
    {C::coalesce_parameters, "S1000", kOdbcEngine,
     "General error can't have dynamic parameters in all parts of a COALESCE", kError},
    {C::case_operand_parameter, "S1000", kOdbcEngine, "General error can't have dynamic parameters in CASE operand",
     kError},
    {C::case_search_with_operand, "S1000", kOdbcEngine,
     "General error can't have search_condition in CASE with operand", kError},
    {C::case_operand_when_types, "S1000", kOdbcEngine,
     "General error type mismatch between operand and when clause in CASE", kError},
    {C::case_value_without_operand, "S1000", kOdbcEngine,
     "General error can't have non search_condition in CASE without operand", kError},
    {C::case_then_types, "S1000", kOdbcEngine, "General error type mismatch between then clauses in CASE", kError},
    {C::case_else_types, "S1000", kOdbcEngine, "General error type mismatch between then and else clauses in CASE",
     kError},
    {C::in_types, "S1000", kOdbcEngine, "General error type mismatch across IN predicate", kError},
    {C::quantified_types, "S1000", kOdbcEngine, "General error type mismatch across Quantified predicate", kError},
    {C::like_not_string, "S1000", kOdbcEngine, "General error LIKE only applies to 'string' expressions", kError},
    {C::like_pattern_parameter, "S1000", kOdbcEngine, "General error LIKE pattern parameter not allowed here", kError},
    {C::like_expressions, "S1000", kOdbcEngine, "General error error in LIKE expressions", kError},
    {C::isnull_types, "S1000", kOdbcEngine, "General error incompatible types across ISNULL()", kError},
    {C::sum_not_numeric, "S1000", kOdbcEngine, "General error SUM() requires numeric argument", kError},
    {C::avg_not_numeric, "S1000", kOdbcEngine, "General error AVG() requires numeric argument", kError},
    {C::trim_not_string, "S1000", kOdbcEngine, "General error argument to TRIM must be of type 'string'", kError},
    {C::union_count, "S1000", kOdbcEngine, "General error select list count differs across UNION", kError},
    {C::union_types, "S1000", kOdbcEngine, "General error incompatible types via UNION", kError},
    {C::order_number_range, "S1000", kOdbcEngine, "General error ORDER BY column number out of range", kError},
    {C::order_not_result_column, "S1000", kOdbcEngine,
     "General error ORDER BY of a DISTINCT or UNION query must name a result column", kError},
    {C::long_order_key, "S1000", kOdbcEngine, "General error LONG column cannot be an ORDER BY key", kError},
    {C::long_group_key, "S1000", kOdbcEngine, "General error LONG column not allowed in GROUP BY", kError},
    {C::long_grouped_value, "S1000", kOdbcEngine, "General error LONG value not allowed in a grouped select list",
     kError},
    {C::long_grouped_column, "S1000", kOdbcEngine,
     "General error LONG column only allowed under COUNT in a grouped select list or HAVING", kError},
    {C::insert_value_unknown_type, "S1000", kOdbcEngine, "General error Invalid or unknown type in insert value list",
     kError},
    {C::insert_value_type, "S1000", kOdbcEngine, "General error Insert value list type does not match column list",
     kError},
    {C::set_function_in_values, "S1000", kOdbcEngine, "General error Set function not allowed in value list", kError},
    {C::sub_query_in_values, "S1000", kOdbcEngine, "General error Sub query not allowed in value list", kError},
    {C::upper_not_string, "S1000", kOdbcEngine, "General error argument to UPPER must be of type 'string'", kError},
    {C::lower_not_string, "S1000", kOdbcEngine, "General error argument to LOWER must be of type 'string'", kError},
    {C::bit_length_not_string, "S1000", kOdbcEngine, "General error argument to BIT_LENGTH must be of type 'string'",
     kError},
    {C::octet_length_not_string, "S1000", kOdbcEngine,
     "General error argument to OCTET_LENGTH must be of type 'string'", kError},
    {C::char_length_not_string, "S1000", kOdbcEngine,
     "General error argument to CHARACTER_LENGTH must be of type 'string'", kError},
    {C::substr_first_not_string, "S1000", kOdbcEngine,
     "General error first argument to SUBSTR must be of type 'string'", kError},
    {C::substr_second_not_number, "S1000", kOdbcEngine,
     "General error second argument to SUBSTR must be of type 'number'", kError},
    {C::substr_third_not_number, "S1000", kOdbcEngine,
     "General error third argument to SUBSTR must be of type 'number'", kError},
    {C::position_first_not_string, "S1000", kOdbcEngine,
     "General error first argument to POSITION must be of type 'string'", kError},
    {C::position_second_not_string, "S1000", kOdbcEngine,
     "General error second argument to POSITION must be of type 'string'", kError},
    {C::scalar_degree, "S1000", kOdbcEngine, "General error sub_query in select list degree not one", kError},
    {C::operand_degree, "S1000", kOdbcEngine, "General error op ( sub_query ) degree not one", kError},
    {C::in_degree, "S1000", kOdbcEngine, "General error IN ( sub_query ) degree not one", kError},
    {C::quantified_degree, "S1000", kOdbcEngine, "General error Quantified predicate, degree not one", kError},
    {C::column_not_in_tables, "S1000", kOdbcEngine, "General error column '%s' not found in specified tables", kError},
    {C::column_not_unique_in_tables, "S1000", kOdbcEngine, "General error column '%s' not unique in specified tables",
     kError},
    {C::column_not_in_join, "S1000", kOdbcEngine, "General error column '%s' not found in either join sources", kError},
    {C::column_not_unique_in_join, "S1000", kOdbcEngine, "General error column '%s' not unique in either join sources",
     kError},
    {C::column_not_in_table, "S1000", kOdbcEngine, "General error column '%s' not found in table", kError},
    {C::insert_degree, "21S01", kIso, "Insert value list does not match column list", kError},
    {C::sub_query_degree, "21S01", kIso, "Degree of sub query does not match column list", kError},
    {C::value_list_column, "HY000", kIso, "Unexpected column name found in Value list", kError},
    {C::table_exists, "42S01", kIso, "Base table or view already exists", kError},
    {C::reference_table_missing, "42S02", kIso, "Base table or view in reference does not exist", kError},
    {C::reference_column_missing, "42S22", kIso, "Column in reference does not exist", kError},
    {C::column_not_found, "42S22", kIso, "Column not found", kError},
    {C::column_name_length, "HY000", kIso, "Column name exceeds limits", kError},
    {C::primary_key_columns, "HY000", kIso, "Column constraint primary key on more than one column", kError},
    {C::primary_key_not_in_table, "HY000", kIso, "Primary key column not in table", kError},
    {C::unique_not_in_table, "HY000", kIso, "UNIQUE column not in table", kError},
    {C::keyless_table, "HY000", kIso, "Base table has no distinct key information, so is not updatable", kError},
    {C::keyset_query, "HY000", kIso, "Unable to form keyset query", kError},
    {C::cursor_not_updatable, "HY000", kIso, "Cursor not updatable", kError},
    {C::table_not_in_cursor, "HY000", kIso, "Table name not in cursor", kError},
    {C::column_not_updatable, "HY000", kIso, "Column not updatable", kError},
    {C::using_sub_join, "HY000", kIso, "Unnamed SubJoin not allowed with USING join", kError},
    {C::using_sub_query, "HY000", kIso, "Unnamed SubQuery not allowed with USING join", kError},
    {C::no_joinable_columns, "HY000", kIso, "No joinable columns", kError},
    {C::join_set_predicate, "HY000", kIso, "SET predicate not allowed in joining expr", kError},
    {C::join_exists_predicate, "HY000", kIso, "EXISTS predicate not allowed in joining expr", kError},
    {C::join_in_predicate, "HY000", kIso, "IN predicate not allowed in joining expr", kError},
    {C::join_quantified_predicate, "HY000", kIso, "QUANTIFIED predicate not allowed in joining expr", kError},
    {C::join_sub_query, "HY000", kIso, "SubQuery not allowed in joining expr", kError},
    {C::create_view_refused, "HY000", kIso, "Current driver is read only, CREATE VIEW not supported", kError},
    {C::drop_view_refused, "HY000", kIso, "Current driver is read only, DROP VIEW not supported", kError},
    {C::delete_current_refused, "HY000", kIso, "Current driver is read only, DELETE WHERE CURRENT not supported",
     kError},
    {C::grant_refused, "HY000", kIso, "GRANT not supported at this time", kError},
    {C::revoke_refused, "HY000", kIso, "REVOKE not supported at this time", kError},
    {C::procedures_refused, "HY000", kIso, "Stored procedures not supported in the release", kError},
    {C::table_not_found, "42S02", kIso, "Base table or view %s not found", kError},
    {C::column_not_found_text, "42S22", kIso, "%s", kError},
    {C::views_not_updatable, "HY000", kIso, "General error: Views are not updatable", kError},
    {C::internal_error, "HY000", kIso, "General error: Internal Error", kError},
    {C::general_data_read, "HY000", kIso, "General error: Data Read Error", kError},
    {C::general_data_read_1, "HY000", kIso, "General error: Data Read Error 1", kError},
    {C::unmatched_parameter, "HY000", kIso, "General error: internal error, unmatched param value in data at exec",
     kError},
    {C::nested_view_table_not_found, "HY000", kIso,
     "General error: Base table or view not found (may be part of nested view)", kError},
};

constexpr bool rows_in_order() {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<size_t>(kRows[i].condition) != i) return false;
    return std::size(kRows) == static_cast<size_t>(Condition::count_);
}
static_assert(rows_in_order(), "every condition has its row, in the enum's order");

// A row's text is a format given one text argument: a '%' anywhere but in
// a single "%s" would read an argument that is not there.
constexpr bool formats_take_one_text() {
    for (const ConditionRow &row : kRows) {
        int texts = 0;
        for (const char *p = row.format; *p; ++p) {
            if (*p != '%') continue;
            if (p[1] != 's') return false;
            ++texts, ++p;
        }
        if (texts > 1) return false;
    }
    return true;
}
static_assert(formats_take_one_text(), "a row's text takes at most one %s and no other conversion");

} // namespace

const ConditionRow &condition_row(Condition c) { return kRows[static_cast<size_t>(c)]; }

SQLRETURN post_condition(DiagHeader *diag, Condition c, const char *detail, PostAs as) {
    const ConditionRow &row = condition_row(c);
    SetReturnCode(diag, row.code);
    PostError(diag, as.level, 0, 0, as.native, 0, as.origin ? as.origin : row.origin, row.sqlstate, row.format,
              detail ? detail : "");
    return row.code;
}

SQLRETURN post_condition_on(void *handle, Condition c, const char *detail, PostAs as) {
    return post_condition(DiagHeaderOf(handle), c, detail, as);
}

SQLRETURN post_record(DiagHeader *diag, SQLRETURN code, const char *sqlstate, const char *text, PostAs as) {
    SetReturnCode(diag, code);
    PostError(diag, as.level, 0, 0, as.native, 0, as.origin ? as.origin : kIso, sqlstate, "%s", text ? text : "");
    return code;
}
