// The evaluator's leaves: column references (the current row of a query, a
// select item or linked expression of another query, a column value left
// unread read first: column_read.cpp), parameter markers and literals with
// their late-bound kinds resolved, and the statement's clock they read (its
// local time; a datetime as a timestamp on its date).
#include <cstring>
#include <ctime>

#include "evaluate/evaluate.h"
#include "evaluate/evaluate_internal.h"
#include "support/diag.h"
#include "support/conditions.h"
#include "support/connstr.h"

namespace {

[[noreturn]] void read_error(EvalContext *ctx) { evaluate_error(ctx, Condition::data_read_error); }

// A row value, read first when it is still unread.
const Value *take_row_value(Value *value, EvalContext *ctx) {
    if (!value) read_error(ctx);
    Condition fault = Condition::data_read_error;
    if (value->deferred && !deferred_read(value, &fault)) evaluate_error(ctx, fault);
    return value;
}

Value *query_row_value(QueryInfo *query, const ColumnName *column, EvalContext *ctx) {
    if (!query || !query->row_values || column->table_index < 0 || column->table_index >= query->table_count)
        read_error(ctx);
    Value **row = query->row_values[column->table_index];
    if (!row || column->column_index < 0) read_error(ctx);
    TableRefInfo *table = query->tables ? query->tables[column->table_index] : nullptr;
    if (NEVER(table && column->column_index >= table->table.column_count)) read_error(ctx);
    return row[column->column_index];
}

// The IRD record column + 1 of another query's statement: its current value,
// or the value a deferred column computes.
Value *ird_value(StmtHandle *stmt, const ColumnName *column, EvalContext *ctx) {
    DescHandle *ird = stmt ? stmt->ird : nullptr;
    int32_t record = column->column_index + 1;
    if (!ird || !ird->records || record < 1 || record > ird->count) read_error(ctx);
    DescRecord &r = ird->records[record];
    if (r.deferred && stmt->dbc && stmt->dbc->callbacks.__extract_deferred)
        return stmt->dbc->callbacks.__extract_deferred(&r);
    if (!r.value && r.needed && ird->record_pool) {
        // A query that has produced no row yet (a join source read before
        // its first row, as a restriction value is) reads as NULLs; its
        // first row replaces this.
        Value *none = NewValue(ird->record_pool, 0);
        if (!none) read_error(ctx);
        none->type = sql_to_value_type(r.concise_type);
        none->null_flag = VALUE_IS_NULL;
        r.value = none;
    }
    return r.value;
}

int64_t read_int(const void *p, size_t n) {
    switch (n) {
    case 1: {
        int8_t v;
        std::memcpy(&v, p, 1);
        return v;
    }
    case 2: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    default: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
}

} // namespace

void statement_local_time(const StmtHandle *stmt, struct tm *out) {
    time_t t = stmt ? static_cast<time_t>(stmt->start_time) : 0;
    std::memset(out, 0, sizeof *out);
    localtime_r(&t, out);
}

TIMESTAMP_STRUCT datetime_as_timestamp(const Value *v, const StmtHandle *stmt) {
    if (v->type == VT_TIMESTAMP) return v->data.timestamp;
    if (v->type == VT_DATE)
        return TIMESTAMP_STRUCT{v->data.date.year, v->data.date.month, v->data.date.day, 0, 0, 0, 0};
    struct tm now;
    statement_local_time(stmt, &now);
    return TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(now.tm_year + 1900),
                            static_cast<SQLUSMALLINT>(now.tm_mon + 1),
                            static_cast<SQLUSMALLINT>(now.tm_mday),
                            v->data.time.hour,
                            v->data.time.minute,
                            v->data.time.second,
                            0};
}

const Value *source_column_value(const ColumnName *column, EvalContext *ctx) {
    const QueryInfo *owner = column->query;
    if (!owner || column->select_item || column->linked_expression || column->row_value || column->outer_column)
        return nullptr;
    // The join condition copied into its inner source's WHERE reads that
    // source's own row (read_column's second case).
    if (column->join_side && !column->join_side_flag && ctx->stmt && ctx->stmt->current == owner) return nullptr;
    StmtHandle *stmt = owner->exec_stmt;
    DescHandle *ird = stmt ? stmt->ird : nullptr;
    const int32_t record = column->column_index + 1;
    if (!ird || !ird->records || record < 1 || record > ird->count) return nullptr;
    DescRecord &r = ird->records[record];
    if (!r.deferred) return r.value && !r.value->deferred ? r.value : nullptr;
    if (!stmt->dbc || !stmt->dbc->callbacks.__extract_deferred) return nullptr;
    const Value *v = stmt->dbc->callbacks.__extract_deferred(&r);
    if (!v) read_error(ctx);
    return v->deferred ? nullptr : v;
}

ParseNode *read_column(ColumnName *column, EvalContext *ctx, const Value **value_out, StmtHandle **previous_stmt) {
    QueryInfo *owner = column->query;
    StmtHandle *owner_stmt = owner && owner->exec_stmt ? owner->exec_stmt : ctx->stmt;
    // A select item or linked expression of another query is evaluated with
    // that query's statement; the caller puts the statement back after it.
    if (column->select_item || (column->linked_expression && owner)) {
        *previous_stmt = ctx->stmt;
        ctx->stmt = owner_stmt;
        return column->select_item ? reinterpret_cast<ParseNode *>(column->select_item) : column->linked_expression;
    }
    if (column->linked_expression) return column->linked_expression;
    if (owner && column->join_side && !column->join_side_flag && column->column_info && ctx->stmt &&
        ctx->stmt->current == owner && owner->table_count == 1 && owner->row_values && owner->tables[0]->columns) {
        // A join condition copied into its inner source's WHERE: while that
        // source produces a row, its own columns are the row being read.
        const int64_t index = column->column_info - owner->tables[0]->columns;
        Value **row = owner->row_values[0];
        if (!row || index < 0 || index >= owner->tables[0]->table.column_count) read_error(ctx);
        *value_out = take_row_value(row[index], ctx);
        return nullptr;
    }
    if (owner) {
        // An outer reference to a base-table column reads the outer query's
        // current row; any other reference into another query its IRD.
        bool row = column->row_value || column->outer_column;
        Value *value = row ? query_row_value(owner, column, ctx) : ird_value(owner->exec_stmt, column, ctx);
        *value_out = take_row_value(value, ctx);
        return nullptr;
    }
    void *current = ctx->stmt ? ctx->stmt->current : nullptr;
    if (!current || !node_is<QueryInfo>(current)) read_error(ctx);
    *value_out = take_row_value(query_row_value(node_cast<QueryInfo>(current), column, ctx), ctx);
    return nullptr;
}

const Value *read_parameter(const Parameter *marker, EvalContext *ctx) {
    DescHandle *ipd = ctx->stmt ? ctx->stmt->ipd : nullptr;
    int32_t number = marker->number;
    if (!ipd || !ipd->records || number < 0 || number >= ipd->count)
        evaluate_error(ctx, Condition::parameter_not_bound);
    const DescRecord &record = ipd->records[number + 1];
    if ((!record.data_ptr && !record.indicator_ptr) || !record.value)
        evaluate_error(ctx, Condition::parameter_not_bound);
    return record.value;
}

bool resolve_literal(const Value *literal, StmtHandle *stmt, Value *slot) {
    *slot = *literal;
    slot->library_word = 0;
    if (literal->type <= VT_INTERVAL_DS) return true;
    const void *p = literal->data.pointer;
    struct tm now;
    auto fixed = [&](int32_t type, int64_t length) {
        slot->type = type;
        slot->length = slot->total_length = length;
    };
    switch (literal->type) {
    case VT_CURRENT_DATE:
    case VT_CURRENT_TIME:
    case VT_CURRENT_TIMESTAMP:
        statement_local_time(stmt, &now);
        std::memset(&slot->data, 0, sizeof slot->data);
        if (literal->type == VT_CURRENT_DATE) {
            fixed(VT_DATE, VALUE_DATE_LENGTH);
            slot->data.date = {static_cast<SQLSMALLINT>(now.tm_year + 1900), static_cast<SQLUSMALLINT>(now.tm_mon + 1),
                               static_cast<SQLUSMALLINT>(now.tm_mday)};
        } else if (literal->type == VT_CURRENT_TIME) {
            fixed(VT_TIME, VALUE_TIME_LENGTH);
            slot->data.time = {static_cast<SQLUSMALLINT>(now.tm_hour), static_cast<SQLUSMALLINT>(now.tm_min),
                               static_cast<SQLUSMALLINT>(now.tm_sec)};
        } else {
            fixed(VT_TIMESTAMP, VALUE_TIMESTAMP_LENGTH);
            slot->data.timestamp = {static_cast<SQLSMALLINT>(now.tm_year + 1900),
                                    static_cast<SQLUSMALLINT>(now.tm_mon + 1),
                                    static_cast<SQLUSMALLINT>(now.tm_mday),
                                    static_cast<SQLUSMALLINT>(now.tm_hour),
                                    static_cast<SQLUSMALLINT>(now.tm_min),
                                    static_cast<SQLUSMALLINT>(now.tm_sec),
                                    0};
        }
        return true;
    case VT_USER: {
        const char *uid = stmt && stmt->dbc ? get_attribute_value(&stmt->dbc->attributes, "UID") : nullptr;
        slot->type = VT_CHAR;
        slot->data.text = const_cast<char *>(uid ? uid : ""); // the connection's text outlives the evaluation
        slot->length = slot->total_length = uid ? static_cast<int64_t>(std::strlen(uid)) : 0;
        slot->null_flag = uid ? VALUE_PRESENT : VALUE_IS_NULL;
        return true;
    }
    case VT_PTR_INT32:
    case VT_PTR_INT16:
    case VT_PTR_INT8:
        fixed(VT_INTEGER, 4);
        slot->data.integer = static_cast<int32_t>(read_int(p, literal->type == VT_PTR_INT32   ? 4
                                                              : literal->type == VT_PTR_INT16 ? 2
                                                                                              : 1));
        return true;
    case VT_PTR_DOUBLE:
        fixed(VT_DOUBLE, 8);
        std::memcpy(&slot->data.dbl, p, 8);
        return true;
    case VT_PTR_DATE:
        fixed(VT_DATE, VALUE_DATE_LENGTH);
        std::memcpy(&slot->data.date, p, 6);
        return true;
    case VT_PTR_TIME:
        fixed(VT_TIME, VALUE_TIME_LENGTH);
        std::memcpy(&slot->data.time, p, 6);
        return true;
    case VT_PTR_TIMESTAMP:
        fixed(VT_TIMESTAMP, VALUE_TIMESTAMP_LENGTH);
        std::memcpy(&slot->data.timestamp, p, sizeof(TIMESTAMP_STRUCT));
        return true;
    case VT_PTR_INTERVAL:
        std::memcpy(&slot->data.interval, p, sizeof(SQL_INTERVAL_STRUCT));
        fixed(interval_value_type(slot->data.interval.interval_type), VALUE_INTERVAL_LENGTH);
        return true;
    case VT_PTR_NUMERIC:
        fixed(VT_NUMERIC, 19);
        std::memcpy(&slot->data.numeric, p, sizeof(SQL_NUMERIC_STRUCT));
        return true;
    case VT_PTR_BIGINT:
        fixed(VT_BIGINT, 8);
        std::memcpy(&slot->data.bigint, p, 8);
        return true;
    case VT_IDENTITY:
        fixed(VT_INTEGER, 4);
        slot->data.integer = stmt && stmt->dbc ? stmt->dbc->last_identity : 0;
        return true;
    default: return true; // the long kinds and unknown kinds stay as they are
    }
}

Value *extract_value(Value *literal, MemHandle *memory, StmtHandle *stmt) {
    Value slot;
    if (!resolve_literal(literal, stmt, &slot)) return nullptr;
    return duplicate_value_ex(memory, &slot);
}
