// Descriptor type fields from one type code (see setup_types.h), as a table
// of code ranges and the fields each sets.
#include "validate/setup_types.h"

#include "qvsf/handles.h"

namespace {

enum class Verbose { the_type, datetime, interval, keep_default };

// One range of type codes and what it sets. Fields not named keep their
// values: `length`/`precision`/`scale` of -1 mean "leave alone".
struct TypeRule {
    int low, high;
    Verbose verbose;
    int interval_code; // -1: the code less 100; -2: unchanged
    int length, precision, scale;
};

constexpr TypeRule rules[] = {
    // Character, integer, binary and the C integer codes.
    {SQL_CHAR, SQL_CHAR, Verbose::the_type, 0, 1, 0, -1},
    {SQL_VARCHAR, SQL_VARCHAR, Verbose::the_type, 0, 1, 0, -1},
    {SQL_INTEGER, SQL_SMALLINT, Verbose::the_type, 0, 1, 0, -1},
    {SQL_DOUBLE, SQL_DOUBLE, Verbose::the_type, 0, 1, 0, -1},
    {SQL_BIT, SQL_LONGVARCHAR, Verbose::the_type, 0, 1, 0, -1},
    {SQL_C_ULONG, SQL_C_SSHORT, Verbose::the_type, 0, 1, 0, -1},
    {SQL_C_UTINYINT, SQL_C_SBIGINT, Verbose::the_type, 0, 1, 0, -1},
    // NUMERIC, DECIMAL.
    {SQL_NUMERIC, SQL_DECIMAL, Verbose::the_type, 0, -1, 15, 0},
    // FLOAT, REAL.
    {SQL_FLOAT, SQL_REAL, Verbose::the_type, 0, -1, 9, -1},
    // Datetime codes, ODBC 2 and 3.
    {SQL_DATE, SQL_DATE, Verbose::datetime, SQL_CODE_DATE, -1, -1, -1},
    {SQL_TYPE_DATE, SQL_TYPE_DATE, Verbose::datetime, SQL_CODE_DATE, -1, -1, -1},
    {SQL_TIME, SQL_TIME, Verbose::datetime, SQL_CODE_TIME, -1, -1, -1},
    {SQL_TYPE_TIME, SQL_TYPE_TIME, Verbose::datetime, SQL_CODE_TIME, -1, -1, -1},
    {SQL_TIMESTAMP, SQL_TIMESTAMP, Verbose::datetime, SQL_CODE_TIMESTAMP, -1, -1, -1},
    {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, Verbose::datetime, SQL_CODE_TIMESTAMP, -1, -1, -1},
    // The default C type.
    {SQL_C_DEFAULT, SQL_C_DEFAULT, Verbose::keep_default, -2, -1, -1, -1},
    // Intervals.
    {SQL_INTERVAL_YEAR, SQL_INTERVAL_MINUTE_TO_SECOND, Verbose::interval, -1, -1, -1, -1},
};

// Every other code: the type itself with no sub-code.
constexpr TypeRule other = {0, 0, Verbose::the_type, 0, -1, -1, -1};

const TypeRule &rule_for(int type) {
    for (const TypeRule &rule : rules)
        if (type >= rule.low && type <= rule.high) return rule;
    return other;
}

} // namespace

extern "C" void setup_types(int type, DescRecord *record, int) {
    if (!record || record->concise_type == type) return;
    const TypeRule &rule = rule_for(type);
    record->concise_type = static_cast<SQLSMALLINT>(type);
    switch (rule.verbose) {
    case Verbose::the_type: record->type = type; break;
    case Verbose::datetime: record->type = SQL_DATETIME; break;
    case Verbose::interval: record->type = SQL_INTERVAL; break;
    case Verbose::keep_default: record->type = SQL_C_DEFAULT; break;
    }
    if (rule.interval_code == -1)
        record->datetime_interval_code = static_cast<SQLSMALLINT>(type - 100);
    else if (rule.interval_code >= 0)
        record->datetime_interval_code = static_cast<SQLSMALLINT>(rule.interval_code);
    if (rule.length >= 0) record->length = static_cast<SQLULEN>(rule.length);
    if (rule.precision >= 0) record->precision = static_cast<SQLSMALLINT>(rule.precision);
    if (rule.scale >= 0) record->scale = static_cast<SQLSMALLINT>(rule.scale);
}
