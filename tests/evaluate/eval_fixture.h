// The evaluator's test fixture: a real statement whose current query is a
// hand-made one-table QueryInfo, a row of Values the test fills, and SQL
// text parsed by the real parser whose column references are bound to the
// row's columns by name (through the evaluator's own walk mode).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <strings.h>
#include <vector>

#include "common/handle_fixture.h"
#include "evaluate/evaluate.h"
#include "parser/parser.h"
#include "support/calendar.h"
#include "support/long_buffer.h"
#include "support/memory.h"
#include "support/numeric.h"
#include "support/value_ops.h"
#include "support/diag.h"
#include "support/list.h"

// Lets a test evaluate SQL text against a row of values it built itself, without a stored table. A
// test first calls columns(), which builds the query and makes it the statement's current one,
// then fills the row with set(). Next, condition() or expression() parses the text and binds its
// column names to row positions, and eval() computes the value. typed_result() and truth() do the
// whole chain and return text, or the SQLSTATE after an error. Nodes, values and long buffers are
// allocated from h, which lives until TearDown.
struct EvalFixture : HandleFixture {
    MemHandle *h = nullptr;
    StmtHandle *s = nullptr;
    QueryInfo *query = nullptr;
    // Runs parallel to row: the name at index i belongs to row[i], and bind_one stores that same
    // index in the column reference.
    std::vector<std::string> names;
    Value **row = nullptr;
    std::vector<LongBuffer *> long_buffers;

    void SetUp() override {
        HandleFixture::SetUp();
        s = static_cast<StmtHandle *>(stmt);
        h = qv_mem_alloc_handle(nullptr);
        s->start_time = 1900000000; // one clock for the whole execution
    }
    void TearDown() override {
        // The current query lives in h, so the statement must let go of it before h is released
        // and before the base class takes the statement down. The long buffers also come from h
        // and therefore go first.
        s->current = nullptr;
        for (LongBuffer *b : long_buffers) release_long_buffer(b);
        qv_mem_release_handle(h);
        HandleFixture::TearDown();
    }

    // The table's columns; the row starts as NULLs of unknown kind.
    void columns(std::vector<std::string> column_names) {
        names = std::move(column_names);
        int n = static_cast<int>(names.size());
        query = static_cast<QueryInfo *>(newNode(sizeof(QueryInfo), NODE_QUERY_INFO, h));
        auto *table = static_cast<TableRefInfo *>(newNode(sizeof(TableRefInfo), NODE_TABLE_REF_INFO, h));
        table->table.column_count = n;
        query->table_count = 1;
        query->tables = static_cast<TableRefInfo **>(qv_mem_calloc(h, sizeof(TableRefInfo *)));
        query->tables[0] = table;
        // Values are addressed by table and then by column. With a single table, row is the same
        // array as row_values[0], so whatever set() stores is what the evaluator finds.
        query->row_values = static_cast<Value ***>(qv_mem_calloc(h, sizeof(Value **)));
        row = static_cast<Value **>(qv_mem_calloc(h, sizeof(Value *) * n));
        query->row_values[0] = row;
        // Gives each column a real value flagged as null, so a column the test leaves alone reads
        // as NULL and not as a missing pointer.
        for (int i = 0; i < n; ++i) row[i] = null_of(VT_INTEGER);
        s->current = query;
    }
    // Needs a name passed to columns(), since index_of gives -1 for others. The row keeps the
    // pointer, so a later change to the value shows in the next evaluation.
    void set(const std::string &column, Value *v) { row[index_of(column)] = v; }
    // Case is ignored because the scanner may have changed the case of a bare name before bind_one
    // looks it up.
    int index_of(const std::string &column) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (strcasecmp(names[i].c_str(), column.c_str()) == 0) return static_cast<int>(i);
        return -1;
    }

    // Values made in the fixture's memory.
    Value *make(int32_t type) {
        Value *v = NewValue(h, 0);
        v->type = type;
        return v;
    }
    Value *integer(int32_t i) {
        Value *v = make(VT_INTEGER);
        v->data.integer = i;
        v->length = 4;
        return v;
    }
    Value *bit(int32_t i) {
        Value *v = make(VT_BIT);
        v->data.integer = i;
        v->length = 4;
        return v;
    }
    Value *dbl(double d) {
        Value *v = make(VT_DOUBLE);
        v->data.dbl = d;
        v->length = 8;
        return v;
    }
    Value *bigint(int64_t i) {
        Value *v = make(VT_BIGINT);
        v->data.bigint = i;
        v->length = 8;
        return v;
    }
    Value *numeric(const char *digits, int scale) {
        Value *v = make(VT_NUMERIC);
        EXPECT_EQ(string_to_numeric(digits, &v->data.numeric, 0, scale), NUMERIC_OK);
        v->precision = 38;
        v->scale = scale;
        v->length = 19;
        return v;
    }
    Value *text(const std::string &t) {
        // Room is asked for by the text's size, and length records that size, so a zero byte
        // inside the text doesn't shorten it.
        Value *v = NewValue(h, t.size());
        v->type = VT_CHAR;
        std::memcpy(v->data.text, t.data(), t.size());
        v->length = static_cast<int64_t>(t.size());
        return v;
    }
    // A LONG VARCHAR or LONG VARBINARY value holding `bytes` whole, as a
    // parameter sent at execution holds it.
    Value *long_value(int32_t type, const std::string &bytes) {
        LongBuffer *buffer = allocate_long_buffer(h, 0, 0, nullptr, -1);
        EXPECT_NE(buffer, nullptr);
        // Kept here so that TearDown can release it; the value only points to the buffer.
        long_buffers.push_back(buffer);
        EXPECT_EQ(append_to_long_buffer(buffer, bytes.data(), bytes.size()), 0);
        buffer->complete = 1;
        Value *v = make(type);
        v->long_buffer = buffer;
        v->length = v->total_length = static_cast<int64_t>(bytes.size());
        return v;
    }
    Value *date(int y, int m, int d) {
        Value *v = make(VT_DATE);
        v->data.date = {static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(m), static_cast<SQLUSMALLINT>(d)};
        v->length = 6;
        return v;
    }
    Value *time_of_day(int hh, int mm, int ss) {
        Value *v = make(VT_TIME);
        v->data.time = {static_cast<SQLUSMALLINT>(hh), static_cast<SQLUSMALLINT>(mm), static_cast<SQLUSMALLINT>(ss)};
        v->length = 6;
        return v;
    }
    // The fraction is in billionths of a second, as ODBC defines it, so half a second is
    // 500000000.
    Value *timestamp(int y, int m, int d, int hh, int mm, int ss, int fraction = 0) {
        Value *v = make(VT_TIMESTAMP);
        v->data.timestamp = {static_cast<SQLSMALLINT>(y),       static_cast<SQLUSMALLINT>(m),
                             static_cast<SQLUSMALLINT>(d),      static_cast<SQLUSMALLINT>(hh),
                             static_cast<SQLUSMALLINT>(mm),     static_cast<SQLUSMALLINT>(ss),
                             static_cast<SQLUINTEGER>(fraction)};
        v->length = 16;
        return v;
    }
    // A day-time interval of whole days or a year-month one of months.
    Value *days(int n) {
        Value *v = make(VT_INTERVAL_DS);
        v->data.interval.interval_type = SQL_IS_DAY;
        // The sign is held apart from the unsigned amount: days(-3) stores SQL_TRUE and 3.
        v->data.interval.interval_sign = n < 0 ? SQL_TRUE : SQL_FALSE;
        v->data.interval.intval.day_second.day = static_cast<SQLUINTEGER>(n < 0 ? -n : n);
        v->length = 28;
        return v;
    }
    Value *months(int n) {
        Value *v = make(VT_INTERVAL_YM);
        v->data.interval.interval_type = SQL_IS_MONTH;
        v->data.interval.interval_sign = n < 0 ? SQL_TRUE : SQL_FALSE;
        // The count stays in the month field without being split into years, so months(14) holds
        // 14 and not 1 year 2 months.
        v->data.interval.intval.year_month.month = static_cast<SQLUINTEGER>(n < 0 ? -n : n);
        v->length = 28;
        return v;
    }
    Value *null_of(int32_t type) {
        Value *v = make(type);
        v->null_flag = VALUE_IS_NULL;
        return v;
    }

    // Parses "SELECT <select> FROM t [WHERE <where>]"; the parse lives in h.
    SelectProlog *parse(const std::string &select, const std::string &where) {
        ParseHandle *p = sql92_alloc_handle(h);
        std::string sql = "SELECT " + select + " FROM t" + (where.empty() ? "" : " WHERE " + where);
        // The parser is handed a writable, zero-terminated buffer, so the string is copied and the
        // terminator added by hand.
        std::vector<char> text(sql.begin(), sql.end());
        text.push_back('\0');
        int rc = sql92_parse(p, text.data(), 0, nullptr);
        EXPECT_EQ(rc, PARSE_OK) << sql << ": " << sql92_geterror(p);
        if (rc != PARSE_OK) return nullptr;
        auto *statement = node_cast<SelectStatement>(ListData(ListFirst(p->root->items)));
        return statement->query->spec->prolog;
    }
    // Binds every column reference of `node` to the row by name.
    ParseNode *bind(ParseNode *node) {
        // A null node passes through, so a statement without a WHERE clause doesn't reach the
        // walk.
        if (!node) return node;
        EvalContext ctx = make_eval_context(s, h, evaluate_expr);
        int rc = eval_recover(ctx, [&] {
            // Passing bind_one turns the evaluation into a walk over the column references; eval()
            // passes null there to compute a value.
            evaluate_expr(node, &ctx, &EvalFixture::bind_one, this, 0);
            return 0;
        });
        EXPECT_EQ(rc, 0);
        return node;
    }
    static void bind_one(void *node, void *arg) {
        auto *self = static_cast<EvalFixture *>(arg);
        ColumnName *c = node_cast<ColumnName>(node);
        int i = c->column ? self->index_of(c->column->text) : -1;
        EXPECT_GE(i, 0) << (c->column ? c->column->text : "?");
        // The query has one table, so its index is 0, and the column index counts within
        // row_values[0].
        c->table_index = 0;
        c->column_index = i;
    }
    ParseNode *condition(const std::string &where) {
        SelectProlog *p = parse("*", where);
        return p ? bind(p->where) : nullptr;
    }
    ParseNode *expression(const std::string &select) {
        SelectProlog *p = parse(select, "");
        if (!p) return nullptr;
        auto *item = node_cast<SelectSublist>(ListData(ListFirst(p->select_list->items)));
        return bind(item->expression);
    }

    // Evaluates under a recovery point: the value, or null after an error.
    Value *eval(ParseNode *node, int32_t flags = 0) {
        SetupErrorHeader(s->diag, 0);
        EvalContext ctx = make_eval_context(s, h, evaluate_expr);
        // Stays null when an error leaves the evaluation before the assignment, which is how
        // callers tell a failure from a SQL NULL, a real value with its null flag set.
        Value *out = nullptr;
        eval_recover(ctx, [&] {
            out = evaluate_expr(node, &ctx, nullptr, nullptr, flags);
            return 0;
        });
        return out;
    }
    // "<kind> <text>" of the expression's value (the text between `open` and
    // `close`), "<kind> NULL", or the SQLSTATE raised.
    std::string typed_result(const std::string &select, const char *open = "", const char *close = "") {
        ParseNode *e = expression(select);
        if (!e) return "parse error";
        Value *v = eval(e);
        if (!v) return sqlstate();
        std::string out = std::to_string(v->type) + " ";
        if (value_is_null(v)) return out + "NULL";
        char buffer[256];
        value_to_text(v, buffer, sizeof buffer);
        return out + open + buffer + close;
    }
    // "TRUE", "FALSE", "UNKNOWN" for a condition, or the SQLSTATE raised.
    std::string truth(const std::string &where, int32_t flags = 0) {
        ParseNode *c = condition(where);
        if (!c) return "parse error";
        Value *v = eval(c, flags);
        if (!v) return sqlstate();
        // The order must match the numbers get_trivalue_from_value returns: 0 for false, 1 for
        // true and 2 for unknown.
        static const char *names_of[] = {"FALSE", "TRUE", "UNKNOWN"};
        return names_of[get_trivalue_from_value(v)];
    }
    // The SQLSTATE of diagnostic n of the statement ("" when none).
    std::string sqlstate(int n = 1) {
        const DiagRecord *r = GetDiagRecord(s->diag, static_cast<SQLSMALLINT>(n));
        return r ? r->sqlstate : "";
    }
    std::string message(int n = 1) {
        const DiagRecord *r = GetDiagRecord(s->diag, static_cast<SQLSMALLINT>(n));
        return r ? r->message : "";
    }
    int diag_count() { return GetDiagCount(s->diag); }
};
