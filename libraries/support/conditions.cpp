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
    {C::before_first_rowset, "01S06", kOdbc, "Attempt to fetch before the result set returned the first rowset", kWarning},
    {C::fractional_truncation, "01S07", kOdbc, "Fractional truncation", kWarning},
    {C::invalid_keyword, "01S09", kIso, "Invalid keyword", kError},
    {C::restricted_type, "07006", kIso, "restricted data type attribute violation", kError},
    {C::descriptor_index, "07009", kIso, "Invalid descriptor index", kError},
    {C::degree_mismatch, "21S02", kIso, "Degree of derived table does not match column list", kError},
    {C::dsn_not_found, "IM002", kOdbc, "Data source name not found and no default driver specified", kError},
    {C::not_supported, "IM001", kOdbc, "Driver does not support this function", kError},
    {C::not_supported_text, "IM001", kOdbc, "%s", kError},
    {C::not_a_cursor_statement, "07005", kIso, "Prepared statement not a cursor-specification", kError},
    {C::connection_name_in_use, "08002", kIso, "Connection name in use", kError},
    {C::no_connection, "08003", kIso, "Connection does not exist", kError},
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
    {C::numeric_comparison_operands, "22018", kIso, "Invalid character value: a numeric comparison needs two numbers", kError},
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
};

constexpr bool rows_in_order() {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<size_t>(kRows[i].condition) != i) return false;
    return std::size(kRows) == static_cast<size_t>(Condition::count_);
}
static_assert(rows_in_order(), "every condition has its row, in the enum's order");

}  // namespace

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
