// extract_data: finds the column's current value, reports NULL, resolves
// SQL_C_DEFAULT and hands the value to the routine of its C type; with the
// posting table the target routines share and the storage sizes by SQL type.
#include "dataio/delivery.h"

#include "dataio/delivery_internal.h"
#include "qvsf/type_info.h"
#include "support/default_c_type.h"
#include "support/diag.h"
#include "support/hot_path.h"
#include "support/long_buffer.h"
#include "support/conditions.h"

namespace {

enum class Route { text, wide_text, bytes, number, datetime, interval };

struct RouteRow {
    int c_type;
    Route route;
};

// Every C type a result can be delivered in; any other code gives 07006.
constexpr RouteRow routes[] = {
    {SQL_C_CHAR, Route::text},
    {SQL_C_WCHAR, Route::wide_text},
    {SQL_C_BINARY, Route::bytes},
    {SQL_C_NUMERIC, Route::number},
    {SQL_C_LONG, Route::number},
    {SQL_C_SLONG, Route::number},
    {SQL_C_ULONG, Route::number},
    {SQL_C_SHORT, Route::number},
    {SQL_C_SSHORT, Route::number},
    {SQL_C_USHORT, Route::number},
    {SQL_C_TINYINT, Route::number},
    {SQL_C_STINYINT, Route::number},
    {SQL_C_UTINYINT, Route::number},
    {SQL_C_SBIGINT, Route::number},
    {SQL_C_UBIGINT, Route::number},
    {SQL_BIGINT, Route::number},
    {SQL_C_FLOAT, Route::number},
    {SQL_C_DOUBLE, Route::number},
    {SQL_C_BIT, Route::number},
    {SQL_C_DATE, Route::datetime},
    {SQL_C_TYPE_DATE, Route::datetime},
    {SQL_C_TIME, Route::datetime},
    {SQL_C_TYPE_TIME, Route::datetime},
    {SQL_C_TIMESTAMP, Route::datetime},
    {SQL_C_TYPE_TIMESTAMP, Route::datetime},
};

// The routes by C type code, found at once on every delivery: codes run
// from SQL_C_UTINYINT (-28) to SQL_C_TYPE_TIMESTAMP (93).
constexpr int ROUTE_BASE = 32, ROUTE_SLOTS = 128;
struct RouteIndex {
    int8_t route[ROUTE_SLOTS];
};
constexpr RouteIndex make_route_index() {
    RouteIndex index{};
    for (int8_t &r : index.route) r = -1;
    for (const RouteRow &row : routes) {
        if (row.c_type + ROUTE_BASE < 0 || row.c_type + ROUTE_BASE >= ROUTE_SLOTS) throw "a C type past the index";
        index.route[row.c_type + ROUTE_BASE] = static_cast<int8_t>(row.route);
    }
    return index;
}
constexpr RouteIndex route_index = make_route_index();

bool route_of(int c_type, Route *route) {
    if (c_type >= SQL_C_INTERVAL_YEAR && c_type <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
        *route = Route::interval;
        return true;
    }
    const int slot = c_type + ROUTE_BASE;
    if (slot < 0 || slot >= ROUTE_SLOTS || route_index.route[slot] < 0) return false;
    *route = static_cast<Route>(route_index.route[slot]);
    return true;
}

QVSF_HOT SQLRETURN deliver(StmtHandle *stmt, Route route, const DeliveryTarget &t, Value *v) {
    switch (route) {
    case Route::text: return deliver_text(stmt, t, v);
    case Route::wide_text: return deliver_wide_text(stmt, t, v);
    case Route::bytes: return deliver_bytes(stmt, t, v);
    case Route::number: return deliver_number(stmt, t, v);
    case Route::datetime: return deliver_datetime(stmt, t, v);
    case Route::interval: return deliver_interval(stmt, t, v);
    }
    return post_condition(stmt->diag, Condition::restricted_type);
}

// Whether a delivery by SQLGetData left nothing of the value to read while
// its piece state says none was read: an empty text, a number, a datetime
// or an interval read whole (with or without a dropped fraction). Text and
// bytes keep the position past their last piece themselves.
bool whole_without_position(const Value *v, Route route, SQLRETURN rc) {
    if (v->read_offset != 0) return false;
    if (v->long_buffer && v->long_buffer->read_offset != 0) return false;
    const bool fixed = route == Route::number || route == Route::datetime || route == Route::interval;
    return rc == SQL_SUCCESS || (rc == SQL_SUCCESS_WITH_INFO && fixed);
}

bool is_null(const Value *v) {
    if (value_is_null(v)) return true;
    bool long_kind = is_long_kind(v->type);
    return long_kind && v->long_buffer && v->long_buffer->is_null;
}

} // namespace

namespace {

// Whether `column` is past the IRD's count.
bool past_ird(const StmtHandle *stmt, int column) {
    const DescHandle *ird = stmt->ird;
    return column > (ird && ird->count > 0 ? ird->count : 0);
}

// The IRD record of `column` (0 the bookmark's), or null past the IRD's
// count or without records.
DescRecord *ird_record(const StmtHandle *stmt, int column) {
    const DescHandle *ird = stmt->ird;
    return !past_ird(stmt, column) && ird && ird->records ? &ird->records[column < 0 ? 0 : column] : nullptr;
}

// The choice of a C type, SQL_C_DEFAULT resolved from the column's record.
DeliveryChoice choice_for(const DescRecord *record, int c_type) {
    if (c_type == SQL_C_DEFAULT) {
        SQLSMALLINT concise = record ? record->concise_type : SQLSMALLINT(SQL_INTEGER);
        c_type = default_c_type(concise);
    }
    Route route;
    return {c_type, route_of(c_type, &route) ? static_cast<int>(route) : -1};
}

// The delivery of the column's current value by `choice`, its record found
// (null for a column past the IRD's count).
QVSF_HOT SQLRETURN deliver_column(StmtHandle *stmt, DescRecord *record, int column, const DeliveryChoice &choice,
                                  SQLPOINTER target, SQLLEN buffer_length, SQLLEN *indicator, SQLLEN *length_ptr,
                                  int restart) {
    if (past_ird(stmt, column)) return post_condition(stmt->diag, Condition::descriptor_index);
    Value *v = nullptr;
    if (column <= 0) {
        v = &stmt->bookmark;
    } else {
        v = stmt->dbc->callbacks.__extract_deferred(record);
        if (!v) return SQL_ERROR;
    }
    // SQLGetData delivers a column's value once; the bookmark, which
    // SQLGetStmtOption reads through here too, answers every time.
    const bool once = !restart && column > 0;
    if (restart) {
        v->read_offset = 0;
        if (is_long_kind(v->type) && v->long_buffer) rewind_long_buffer(v->long_buffer);
    } else if (v->read_offset == VALUE_DELIVERED) {
        return SQL_NO_DATA;
    }
    if (is_null(v)) {
        if (!indicator) return post_condition(stmt->diag, Condition::indicator_required);
        *indicator = SQL_NULL_DATA;
        if (once) v->read_offset = VALUE_DELIVERED;
        return SQL_SUCCESS;
    }
    if (choice.route < 0) return post_condition(stmt->diag, Condition::restricted_type);
    DeliveryTarget t{target,
                     buffer_length,
                     length_ptr,
                     choice.c_type,
                     record ? record->precision : 0,
                     record ? record->scale : 0,
                     stmt->max_length,
                     record && record->concise_type == SQL_REAL};
    SQLRETURN rc = deliver(stmt, static_cast<Route>(choice.route), t, v);
    if (once && whole_without_position(v, static_cast<Route>(choice.route), rc)) v->read_offset = VALUE_DELIVERED;
    // A separate indicator says "not NULL", or a NULL of an earlier row would stay.
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && indicator && indicator != length_ptr) *indicator = 0;
    return rc;
}

} // namespace

DeliveryChoice choose_delivery(const StmtHandle *stmt, int column, int c_type) {
    return choice_for(ird_record(stmt, column), c_type);
}

SQLRETURN extract_chosen(StmtHandle *stmt, int column, const DeliveryChoice &choice, SQLPOINTER target,
                         SQLLEN buffer_length, SQLLEN *indicator, SQLLEN *length_ptr, int restart) {
    return deliver_column(stmt, ird_record(stmt, column), column, choice, target, buffer_length, indicator, length_ptr,
                          restart);
}

QVSF_HOT SQLRETURN extract_data(StmtHandle *stmt, int column, int c_type, int, SQLPOINTER target, SQLLEN buffer_length,
                                SQLLEN *indicator, SQLLEN *length_ptr, int restart) {
    DescRecord *record = ird_record(stmt, column);
    return deliver_column(stmt, record, column, choice_for(record, c_type), target, buffer_length, indicator,
                          length_ptr, restart);
}

namespace {

int storage_size(int concise_type, int octet_length) {
    switch (concise_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY: return octet_length + 1;
    case SQL_NUMERIC:
    case SQL_DECIMAL: return static_cast<int>(sizeof(SQL_NUMERIC_STRUCT));
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIT:
    case SQL_TINYINT: return 4;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_BIGINT: return 8;
    case SQL_DATE:
    case SQL_TYPE_DATE:
    case SQL_TIME:
    case SQL_TYPE_TIME: return 6;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: return 16;
    default:
        if (concise_type >= SQL_INTERVAL_YEAR && concise_type <= SQL_INTERVAL_MINUTE_TO_SECOND)
            return static_cast<int>(sizeof(SQL_INTERVAL_STRUCT));
        return 0;
    }
}

} // namespace

int get_length(TypeInfo type) { return storage_size(type.concise_type, type.octet_length); }

int get_length_from_field(const DescRecord *record) {
    return record ? storage_size(record->concise_type, static_cast<int>(record->octet_length)) : 0;
}
