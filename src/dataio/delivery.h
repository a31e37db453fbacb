// Delivery of result values to application buffers: extract_data, the one
// routine behind SQLGetData and the bound-column copy after each fetch, and
// the storage sizes of values by SQL type that the rowsets and sorts use.
// Conversions follow ODBC's SQL-to-C tables: text, UTF-16 text and bytes in
// pieces, every integer width, float, double, bit, the numeric structure and
// the date, time, timestamp and interval structures.
#pragma once
#include <sql.h>
#include <sqlext.h>

struct StmtHandle;
struct DescRecord;
struct TypeInfo;

// Delivers column `column` (0 the bookmark) of the current row in C type
// `c_type` (SQL_C_DEFAULT resolved from the IRD's concise type) into
// `target` of `buffer_length` bytes; the length goes to `length_ptr`,
// SQL_NULL_DATA (or 0 for a present value, when it is a separate buffer) to
// `indicator`; either may be null and both may be the same. `restart`
// starts the value over from its first byte (the bound-column copy); 0
// continues after what earlier calls delivered (SQLGetData). Answers
// SQL_SUCCESS, SQL_SUCCESS_WITH_INFO (a cut piece, with more of the value
// to read; a dropped fraction), SQL_NO_DATA (the value, NULL or empty
// included, was delivered whole already) or SQL_ERROR, with
// the diagnostic posted on the statement. `interval_code` is not used.
SQLRETURN extract_data(StmtHandle *stmt, int column, int c_type, int interval_code, SQLPOINTER target,
                       SQLLEN buffer_length, SQLLEN *indicator, SQLLEN *length_ptr, int restart);

// extract_data in two steps, for a column delivered row after row: what it
// decides from the C type alone (SQL_C_DEFAULT resolved from the column's
// IRD record, the conversion routine; route -1 for a type no value is
// delivered in, 07006 once a value is present), then each row's value
// delivered by that choice, exactly as extract_data delivers it.
struct DeliveryChoice {
    int c_type;
    int route;
};
DeliveryChoice choose_delivery(const StmtHandle *stmt, int column, int c_type);
SQLRETURN extract_chosen(StmtHandle *stmt, int column, const DeliveryChoice &choice, SQLPOINTER target,
                         SQLLEN buffer_length, SQLLEN *indicator, SQLLEN *length_ptr, int restart);

// Bytes a stored value of the type takes: the octet length + 1 for CHAR,
// VARCHAR, BINARY and VARBINARY, 19 NUMERIC and DECIMAL, 4 the 32-bit and
// smaller integers and BIT, 8 the floating types and BIGINT, 6 dates and
// times, 16 timestamps, 28 intervals, 0 the long and wide types.
int get_length(TypeInfo type);
int get_length_from_field(const DescRecord *record);
