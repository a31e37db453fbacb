// Which C types a parameter of an SQL type may be bound with (SQLBindParameter
// refuses the others with 07006).
#include <sql.h>
#include <sqlext.h>

#include <cstddef>

#include "execute/descriptors.h"

namespace {

// C types a numeric parameter takes.
constexpr int numeric_c_types[] = {
    SQL_C_CHAR,   SQL_C_NUMERIC, SQL_C_LONG,     SQL_C_SHORT,   SQL_C_FLOAT,    SQL_C_DOUBLE,
    SQL_C_BINARY, SQL_C_TINYINT, SQL_C_BIT,      SQL_C_SSHORT,  SQL_C_SLONG,    SQL_C_USHORT,
    SQL_C_ULONG,  SQL_C_SBIGINT, SQL_C_STINYINT, SQL_C_UBIGINT, SQL_C_UTINYINT,
};
// Both the ODBC 2 codes (SQL_C_DATE) and the ODBC 3 ones (SQL_C_TYPE_DATE) are listed because the
// lookup compares exact codes; neither stands in for the other.
constexpr int date_c_types[] = {SQL_C_CHAR,      SQL_C_BINARY,    SQL_C_DATE,
                                SQL_C_TIMESTAMP, SQL_C_TYPE_DATE, SQL_C_TYPE_TIMESTAMP};
constexpr int time_c_types[] = {SQL_C_CHAR,      SQL_C_BINARY,    SQL_C_TIME,
                                SQL_C_TIMESTAMP, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP};
// A timestamp can be bound from a date or a time alone, while a date parameter refuses SQL_C_TIME
// and a time parameter refuses SQL_C_DATE.
constexpr int timestamp_c_types[] = {SQL_C_CHAR,      SQL_C_BINARY,    SQL_C_DATE,      SQL_C_TIME,
                                     SQL_C_TIMESTAMP, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP};

// With null `types` the sign of `count` decides: -1 accepts every C type, 0 accepts none.
struct CTypeSet {
    const int *types; // null: every C type
    int count;
};
constexpr CTypeSet every = {nullptr, -1};
constexpr CTypeSet none = {nullptr, 0};
// N is deduced from the array, so the count follows when a type is added to a list.
template <size_t N> constexpr CTypeSet set_of(const int (&types)[N]) { return {types, static_cast<int>(N)}; }

struct Row {
    int sql_type;
    CTypeSet accepted;
};

constexpr Row rows[] = {
    {SQL_CHAR, every},
    {SQL_VARCHAR, every},
    {SQL_LONGVARCHAR, every},
    {SQL_WCHAR, every},
    {SQL_WVARCHAR, every},
    {SQL_WLONGVARCHAR, every},
    {SQL_BINARY, every},
    {SQL_VARBINARY, every},
    {SQL_LONGVARBINARY, every},
    {SQL_BIT, set_of(numeric_c_types)},
    {SQL_TINYINT, set_of(numeric_c_types)},
    {SQL_BIGINT, set_of(numeric_c_types)},
    {SQL_NUMERIC, set_of(numeric_c_types)},
    {SQL_DECIMAL, set_of(numeric_c_types)},
    {SQL_INTEGER, set_of(numeric_c_types)},
    {SQL_SMALLINT, set_of(numeric_c_types)},
    {SQL_FLOAT, set_of(numeric_c_types)},
    {SQL_REAL, set_of(numeric_c_types)},
    {SQL_DOUBLE, set_of(numeric_c_types)},
    {SQL_DATE, set_of(date_c_types)},
    {SQL_TYPE_DATE, set_of(date_c_types)},
    {SQL_TIME, set_of(time_c_types)},
    {SQL_TYPE_TIME, set_of(time_c_types)},
    {SQL_TIMESTAMP, set_of(timestamp_c_types)},
    {SQL_TYPE_TIMESTAMP, set_of(timestamp_c_types)},
};

CTypeSet accepted_for(int sql_type) {
    // The interval codes are consecutive, so one range test replaces a row for each.
    if (sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND) return every;
    for (const Row &row : rows)
        if (row.sql_type == sql_type) return row.accepted;
    // An SQL type without a row is refused with every C type but SQL_C_DEFAULT.
    return none;
}

} // namespace

extern "C" int check_ipd_type(int sql_type, int c_type) {
    // Answered before the lookup, so it holds even for an SQL type that `rows` lacks.
    if (c_type == SQL_C_DEFAULT) return 1;
    CTypeSet set = accepted_for(sql_type);
    // Must come before the loop, which would run zero times for a count of -1 and so refuse
    // SQL_CHAR everything.
    if (!set.types) return set.count < 0 ? 1 : 0;
    for (int i = 0; i < set.count; ++i)
        if (set.types[i] == c_type) return 1;
    return 0;
}
