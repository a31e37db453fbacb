// One FROM entry of a plan, started and read row by row: a base table hands
// the restrictions its driver can take to the data access layer and reads
// the used columns of each row into the query's row Values; a derived table
// runs its sub-statement once and reads it again from its first row at
// every later start. Pushdown is a superset filter: a restriction that
// cannot be sent exactly is not sent, and the row producer checks the whole
// WHERE on every row whatever the driver did.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "evaluate/like.h"
#include "execute/cut_marks.h"
#include "execute/plan.h"
#include "execute/post_internal.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/clock.h"
#include "support/diag.h"
#include "support/hot_path.h"
#include "support/memory.h"
#include "support/number_text.h"
#include "support/long_buffer.h"
#include "support/value_ops.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

constexpr int LIKE_PREFIX_MAX = 255;

bool is_text_type(int32_t sql_type) {
    return sql_type == SQL_CHAR || sql_type == SQL_VARCHAR || sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR;
}

// How reading a used column ended: read, read and cut at the column's
// size (the scan's row then says so to every row made with it), or failed
// after a posting.
enum class UsedRead { read, cut, failed };

// Reads one used column of the scan's current row into v (the shared
// reader, read_row_value).
UsedRead read_column(StmtHandle *stmt, TableScan *scan, int32_t number, Value *v) {
    const ColumnRead answer = read_row_value(v, scan->iterator, number, scan->table);
    if (answer == ColumnRead::read) return UsedRead::read; // the answer for nearly every column of every row
    switch (answer) {
    case ColumnRead::read: return UsedRead::read;
    case ColumnRead::cut: return UsedRead::cut;
    case ColumnRead::driver_failed: return UsedRead::failed;
    case ColumnRead::not_a_number: post_condition_on(stmt, Condition::general_data_read); return UsedRead::failed;
    case ColumnRead::out_of_range: post_condition_on(stmt, Condition::out_of_range); return UsedRead::failed;
    case ColumnRead::no_working_file:
        post_condition_on(stmt, Condition::general,
                          v->type == VT_LONG_VARCHAR ? "Unable to open working file for LONGVARCHAR field"
                                                     : "Unable to open working file for LONGVARBINARY field");
        return UsedRead::failed;
    }
    return UsedRead::failed;
}

// One used column that each row of a scan reads.
struct UsedColumn {
    int32_t number; // from 1
    Value *value;   // the query's row Value it is read into
};

// Whether a text or binary value left for its first use may hold more
// than its column: it is computed by the service (the only values that can
// pass their declared length) and its length, which the driver tells
// without handing the value over, is past the column's size (a character
// takes a byte at least). Such a value is read with its row, so that the
// fetch that delivers the row says it was cut, however it is used after;
// the other columns cost nothing until they are used.
bool may_be_cut(const TableScan *scan, int32_t number, const Value *v) {
    const TableRefInfo *t = scan->table;
    if (!t->columns || number < 1 || number > t->table.column_count) return false;
    const ColumnInfo &column = t->columns[number - 1];
    if (!column_can_be_cut(column, v->type)) return false;
    const int64_t most = v->type == VT_CHAR ? column.type.column_size : row_value_capacity(column);
    if (most <= 0) return false;
    unsigned char none[1];
    int64_t length = 0;
    const DalCode rc =
        DALGetData(scan->iterator, number, v->type == VT_CHAR ? SQL_C_CHAR : SQL_C_BINARY, none, 0, &length);
    return (rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) && length > most;
}

// Reads (or marks for reading on first use) the used columns of the row
// scan `i` has just fetched, then the row's keys.
QVSF_HOT int32_t populate_table_row(StmtHandle *stmt, QueryInfo *q, TableScan *scan, int32_t i, const UsedColumn *reads,
                                    int32_t read_count, bool defer = true) {
    int32_t result = 0;
    scan->row_fetched = 0;
    scan->row_cut = 0;
    TableRefInfo *t = scan->table;
    const bool deferred = defer && t->deferred_reads != 0; // the table's, whatever a read writes
    for (int32_t k = 0; k < read_count; ++k) {
        Value *v = reads[k].value;
        const int32_t number = reads[k].number;
        if (deferred && v->type != VT_LONG_VARCHAR && v->type != VT_LONG_VARBINARY && !may_be_cut(scan, number, v)) {
            v->deferred = 1;
            v->iterator = scan->iterator;
            v->column = number;
            v->table_ref = t;
            continue;
        }
        const UsedRead read = read_column(stmt, scan, number, v);
        if (read == UsedRead::failed) return -1;
        if (read == UsedRead::cut) result = scan->row_cut = 1;
    }
    if (!t->key_columns) return result;
    for (int32_t k = 0; k < t->table.key_count; ++k) {
        int64_t length = 0;
        if (t->key_columns[k] == KEY_BOOKMARK) {
            DALGetData(scan->iterator, -1, SQL_C_LONG, &q->bookmark_values[i]->data, 4, &length);
        } else if (t->key_columns[k] == KEY_ROW_IDENTIFIER) {
            Value *b = q->bookmark_values[i];
            b->type = VT_CHAR;
            b->data.text = q->rowid_buffers[i];
            b->capacity = ROWID_BUFFER_SIZE - 1;
            b->library_word &= ~VALUE_OWNS_BUFFER;
            b->length = ROWID_BUFFER_SIZE - 1;
            DALGetData(scan->iterator, -2, SQL_C_CHAR, b->data.text, ROWID_BUFFER_SIZE - 1, &length);
        }
    }
    return result;
}

// A restriction value made without quoting: CHAR text as it stands.
Value *char_value(MemHandle *m, const char *text, size_t length) {
    Value *v = NewValue(m, length + 1);
    if (!v) return nullptr;
    v->type = VT_CHAR;
    std::memcpy(v->data.text, text, length);
    v->data.text[length] = '\0';
    v->length = v->total_length = int64_t(length);
    return v;
}

// The LIKE range for a driver without LIKE: [prefix upper-cased, prefix
// lower-cased with its last byte raised). The prefix ends at the first
// wildcard and before any non-ASCII byte, whose case folding the range
// could not cover. False when there is no usable prefix.
bool like_range(ParseNode *like, MemHandle *m, Value **low, Value **high) {
    char start[LIKE_PREFIX_MAX + 1] = "", end[LIKE_PREFIX_MAX + 1] = "";
    int n = get_like_start_string(like, start, LIKE_PREFIX_MAX);
    if (n <= 0) return false;
    int ascii = 0;
    while (ascii < n && static_cast<unsigned char>(start[ascii]) < 0x80) ++ascii;
    if (ascii == 0) return false;
    for (int i = 0; i < ascii; ++i) {
        char c = start[i];
        end[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    end[ascii - 1] = char(end[ascii - 1] + 1); // ASCII: never overflows a byte
    *low = char_value(m, start, size_t(ascii));
    *high = char_value(m, end, size_t(ascii));
    return *low && *high;
}

// The column types whose cast gives a value of the kind beside them back
// unchanged (an integer within the bounds), so that such a value is sent as
// it stands: the inner table of a join meets one at every outer row.
struct OwnKind {
    int32_t sql_type;
    int32_t kind;
    int64_t low, high; // integer kinds: the values the type holds
};
constexpr OwnKind kOwnKinds[] = {
    {SQL_INTEGER, VT_INTEGER, INT32_MIN, INT32_MAX},
    {SQL_SMALLINT, VT_INTEGER, INT16_MIN, INT16_MAX},
    {SQL_TINYINT, VT_INTEGER, INT8_MIN, INT8_MAX},
    {SQL_BIGINT, VT_BIGINT, INT64_MIN, INT64_MAX},
    {SQL_DOUBLE, VT_DOUBLE, 0, 0},
    {SQL_FLOAT, VT_DOUBLE, 0, 0},
    {SQL_REAL, VT_DOUBLE, 0, 0},
    {SQL_TYPE_DATE, VT_DATE, 0, 0},
    {SQL_DATE, VT_DATE, 0, 0},
    {SQL_TYPE_TIME, VT_TIME, 0, 0},
    {SQL_TIME, VT_TIME, 0, 0},
    {SQL_TYPE_TIMESTAMP, VT_TIMESTAMP, 0, 0},
    {SQL_TIMESTAMP, VT_TIMESTAMP, 0, 0},
};

bool of_own_kind(const Value *value, const ColumnInfo &column) {
    for (const OwnKind &k : kOwnKinds) {
        if (k.sql_type != column.type.concise_type) continue;
        if (k.kind != value->type) return false;
        if (k.kind == VT_INTEGER) return value->data.integer >= k.low && value->data.integer <= k.high;
        return true;
    }
    return false;
}

// The value converted to the column's type when that conversion is exact
// (the value itself when it is of the column's own kind); null when it is
// not, or fails (quietly: an unsendable value is no error).
Value *exact_value(StmtHandle *stmt, MemHandle *m, Value *value, const ColumnInfo &column) {
    if (!value || value_is_null(value)) return nullptr;
    const int32_t target = sql_to_value_type(column.type.concise_type);
    if (target == 0 || target == VT_LONG_VARCHAR || target == VT_LONG_VARBINARY) return nullptr;
    if (target == VT_CHAR && is_text_type(column.type.concise_type) && value->type == VT_CHAR) {
        // Text longer than the column can never equal one of its values.
        if (column.type.column_size > 0 && value->length > row_value_capacity(column)) return nullptr;
        return value;
    }
    if (of_own_kind(value, column)) return value;
    // Convert under a statement of its own whose diagnostics are thrown
    // away, then require the round trip to compare equal.
    StmtHandle quiet = *stmt;
    quiet.diag = CreateErrorHeader(m, stmt->env);
    if (!quiet.diag) return nullptr;
    EvalContext ctx = make_eval_context(&quiet, m, evaluate_expr);
    Value *out = nullptr;
    eval_recover(ctx, [&] {
        out = promote_value(value, &column.type, &ctx);
        return 0;
    });
    FreeErrorHeader(quiet.diag);
    if (!out) return nullptr;
    if (out->type != target || compare_values(value, out) != 0 ||
        (out->type == VT_CHAR && (out->length != value->length))) {
        release_value(m, out);
        return nullptr;
    }
    return out;
}

// The plain base-table column a join's other source delivers as its item
// `item`: an outer join's inner source reads the driving source's row
// through that source's select list. Null for any other item.
ColumnName *item_column(const QueryInfo *source, int32_t item) {
    if (!source || item < 0 || item >= source->select_count || !source->items || !source->items[item]) return nullptr;
    const SelectSublist *sublist = source->items[item]->sublist;
    auto *c = sublist ? node_as<ColumnName>(sublist->expression) : nullptr;
    if (!c || !c->column_info || c->query || c->select_item || c->linked_expression || c->substituted_value)
        return nullptr;
    return c;
}

} // namespace

TableScan *value_scan(const void *value_node, StmtHandle *stmt, Execlet *execlet, int32_t *column_out) {
    auto *c = node_as<ColumnName>(static_cast<ParseNode *>(const_cast<void *>(value_node)));
    if (!c || c->substituted_value || c->linked_expression || c->select_item) return nullptr;
    QueryInfo *owner = c->query ? c->query : node_as<QueryInfo>(static_cast<ParseNode *>(stmt->current));
    Execlet *e = c->query ? (owner ? owner->execlet : nullptr) : execlet;
    if (!c->column_info) {
        // The driving source's item, read from its current row.
        if (!c->query || !c->join_side_flag || !(c = item_column(owner, c->column_index))) return nullptr;
    }
    if (!owner || !e || !e->plans || e->current_plan >= e->plan_count || c->table_index < 0 ||
        c->table_index >= owner->table_count)
        return nullptr;
    const ExecPlan &plan = e->plans[e->current_plan];
    const TableRefInfo *t = owner->tables[c->table_index];
    if (!plan.scans || !t->columns) return nullptr;
    const int64_t column = c->column_info - t->columns;
    if (column < 0 || column >= t->table.column_count) return nullptr;
    *column_out = int32_t(column + 1);
    return &plan.scans[c->table_index];
}

namespace {

// Notes, on a comparison whose value is a plain column of a base table of
// this execution (a join's outer table, an outer join's driving source, a
// correlated sub-query's outer query), the scan whose current row holds it:
// a driver may look at the values that scan's next rows hold and batch its
// lookups.
void note_source(Restriction *r, StmtHandle *stmt, Execlet *execlet) {
    r->source_iterator = nullptr;
    r->source_column = 0;
    int32_t column = 0;
    const TableScan *scan = value_scan(r->value_node, stmt, execlet, &column);
    // A scan answered from its kept rows leaves its iterator past its last
    // row: there are no next rows to look at.
    if (!scan || answers_from_kept(scan) || scan->given_back) return;
    r->source_iterator = scan->iterator;
    r->source_column = column;
}

struct Chosen {
    Restriction *restriction;
    bool made; // a LIKE range restriction made here
    bool evaluated;
    bool held; // its value is not its own: the row's, or the scan's held Value
};

} // namespace

// What one start of a scan sends: the restrictions chosen, those made here
// (a LIKE range is two), and the array handed to the driver; and what each
// of its rows reads. Made at the scan's first start or row and kept in its
// TableScan, as an inner table starts again at every outer row.
struct ScanStartWork {
    int32_t capacity; // restrictions of the vector it is made for
    int32_t chosen_count, made_count;
    Chosen *chosen; // 2 x capacity each
    Restriction *made;
    Restriction **sent;
    Value **held;        // capacity: per restriction, the Value its plain value is read into
    UsedColumn *reads;   // the used columns each row reads, in column order
    int32_t read_count;  // -1 until they are listed
    int32_t long_values; // some used column is LONG
};

namespace {

// The scan's work areas, with room for a vector of `count` restrictions;
// null when memory runs out.
ScanStartWork *scan_work(TableScan *scan, int32_t count, MemHandle *m) {
    ScanStartWork *old = scan->start_work;
    if (old && old->capacity >= count) return old;
    const size_t room = size_t(count) * 2;
    auto *w = static_cast<ScanStartWork *>(
        qv_mem_alloc(m, sizeof(ScanStartWork) + room * (sizeof(Chosen) + sizeof(Restriction) + sizeof(Restriction *)) +
                            size_t(count) * sizeof(Value *)));
    if (!w) return nullptr;
    w->capacity = count;
    w->chosen_count = w->made_count = 0;
    w->chosen = reinterpret_cast<Chosen *>(w + 1);
    w->made = reinterpret_cast<Restriction *>(w->chosen + room);
    w->sent = reinterpret_cast<Restriction **>(w->made + room);
    w->held = reinterpret_cast<Value **>(w->sent + room);
    for (int32_t i = 0; i < count; ++i) w->held[i] = nullptr;
    w->reads = old ? old->reads : nullptr;
    w->read_count = old ? old->read_count : -1;
    w->long_values = old ? old->long_values : 0;
    scan->start_work = w;
    return w;
}

// The scan's work areas for a vector of `count` restrictions, emptied; null
// when memory runs out.
ScanStartWork *start_work(TableScan *scan, int32_t count, MemHandle *m) {
    ScanStartWork *w = scan_work(scan, count, m);
    if (w) w->chosen_count = w->made_count = 0;
    return w;
}

// The scan's work areas with the used columns of table `i` listed; null
// when memory runs out. Which columns are used, and their row Values, stay
// as they are while the plan runs.
ScanStartWork *listed_reads(TableScan *scan, const QueryInfo *q, int32_t i, MemHandle *m) {
    ScanStartWork *w = scan_work(scan, 0, m);
    if (!w || w->read_count >= 0) return w;
    const TableRefInfo *t = scan->table;
    const int32_t columns = t->table.column_count > 0 ? t->table.column_count : 0;
    auto *reads = static_cast<UsedColumn *>(qv_mem_alloc(m, sizeof(UsedColumn) * size_t(columns > 0 ? columns : 1)));
    if (!reads) return nullptr;
    int32_t n = 0;
    w->long_values = 0;
    for (int32_t j = 0; j < columns; ++j) {
        Value *v = q->row_values[i][j];
        if (!v || !t->columns[j].used) continue;
        reads[n++] = {j + 1, v};
        if (v->type == VT_LONG_VARCHAR || v->type == VT_LONG_VARBINARY) w->long_values = 1;
    }
    w->reads = reads;
    w->read_count = n;
    return w;
}

// A restriction value that is a leaf (a column of a table, a marker, a
// literal): read into the scan's held Value at every start instead of a
// new one.
bool leaf_value(ParseNode *node) {
    const int32_t kind = node ? *reinterpret_cast<const int32_t *>(node) : 0;
    if (auto *c = kind == NODE_COLUMN_NAME ? node_as<ColumnName>(node) : nullptr)
        return !c->select_item && !c->linked_expression;
    return kind == NODE_PARAMETER || kind == VALUE_NODE_TYPE;
}

// The row's own Value when a restriction value names a column of this
// query's current row (an outer table of a join), read now when its read
// was put off; null for any other value. It is sent as it stands, neither
// copied nor released.
Value *own_row_value(ParseNode *node, StmtHandle *stmt, EvalContext &ctx) {
    auto *c = node_as<ColumnName>(node);
    if (!c || c->query || c->select_item || c->linked_expression || c->substituted_value || c->table_index < 0 ||
        c->column_index < 0)
        return nullptr;
    QueryInfo *q = node_as<QueryInfo>(static_cast<ParseNode *>(stmt->current));
    if (!q || !q->row_values || !q->tables || c->table_index >= q->table_count) return nullptr;
    const TableRefInfo *t = q->tables[c->table_index];
    Value **row = q->row_values[c->table_index];
    if (!t || !row || c->column_index >= t->table.column_count) return nullptr;
    Value *v = row[c->column_index];
    if (!v || v->type == VT_LONG_VARCHAR || v->type == VT_LONG_VARBINARY) return nullptr;
    Condition fault = Condition::data_read_error;
    if (v->deferred && !deferred_read(v, &fault)) evaluate_error(&ctx, fault);
    return v;
}

// Longer text than this comes as a Value of its own, not in the held one.
constexpr int64_t HELD_LIMIT = 4096;

// The held Value of the vector's restriction i, made at its first use;
// null when memory runs out (the value is then evaluated as a new one).
Value *held_value(ScanStartWork &w, int32_t i, MemHandle *m) {
    if (!w.held[i]) w.held[i] = NewValue(m, 0);
    return w.held[i];
}

// Whether = on the column is decided by six decimals, for the value sent:
// a finite DOUBLE on a DOUBLE column (an infinity equals only itself).
bool six_decimal_column(const ColumnInfo &column, const Value *exact) {
    return sql_to_value_type(column.type.concise_type) == VT_DOUBLE && exact->type == VT_DOUBLE &&
           std::isfinite(exact->data.dbl);
}

// The two restrictions, >= and <=, of the doubles = finds equal to d on
// r's column, made into w; false when memory runs out.
bool six_decimal_range(const Restriction &r, double d, MemHandle *m, ScanStartWork &w) {
    double bounds[2];
    six_decimal_span(d, &bounds[0], &bounds[1]);
    Value *ends[2] = {NewValue(m, 0), NewValue(m, 0)};
    if (!ends[0] || !ends[1]) {
        for (Value *e : ends)
            if (e) release_value(m, e);
        return false;
    }
    for (int k = 0; k < 2; ++k) {
        ends[k]->type = VT_DOUBLE;
        ends[k]->length = ends[k]->total_length = 8;
        ends[k]->data.dbl = bounds[k];
        Restriction &range = w.made[w.made_count++];
        range = Restriction{};
        range.column = r.column;
        range.column_number = r.column_number;
        range.column_node = r.column_node;
        range.value_node = r.value_node; // a comparison's, as a driver reads its kind
        range.op = k == 0 ? OP_GE : OP_LE;
        range.value = ends[k];
        w.chosen[w.chosen_count++] = {&range, true, true, false};
    }
    return true;
}

// Whether a comparison holds where its operands are equal (=, <=, >=): on a
// DOUBLE it then holds for every double = finds equal to its value, which a
// driver comparing exactly must be asked for.
bool holds_when_equal(int32_t op) { return op == OP_EQ || op == OP_LE || op == OP_GE; }

// The value of <= or >= on a DOUBLE column as sent: the far end of the
// doubles = finds equal to it (<= 1.0 asks for <= 1.0000005), a Value the
// restriction owns; `exact` itself when it is already its own and is
// rewritten. Null when memory runs out (`exact` then released unless held).
Value *six_decimal_bound(MemHandle *m, int32_t op, Value *exact, bool held) {
    double low, high;
    six_decimal_span(exact->data.dbl, &low, &high);
    Value *bound = held ? duplicate_value(m, exact) : exact;
    if (bound) bound->data.dbl = op == OP_LE ? high : low;
    return bound;
}

// What choosing one start's restrictions works with, and what it finds
// for the whole start: that no row can stand (`selects_nothing`), or that an
// = whose value changes from start to start could not be sent
// (`key_unsent`).
struct Choosing {
    StmtHandle *stmt;
    Execlet *execlet;
    const TableRefInfo *t;
    EvalContext &ctx;
    ScanStartWork &w;
    bool all_or_none; // the restrictions are an OR's leaves
    bool *selects_nothing;
    bool *key_unsent;
};

// What became of one restriction: sent (chosen into the work areas), not
// sent (the driver reads more rows than it selects), or never TRUE, which
// under AND selects nothing and under OR adds no row.
enum class Choice { sent, dropped, never_true };

// A chosen restriction into the work areas.
void choose_into(ScanStartWork &w, Restriction *r, bool made, bool evaluated, bool held) {
    w.chosen[w.chosen_count++] = {r, made, evaluated, held};
}

// A LIKE the driver does not take, sent as the range of its fixed prefix
// (>= the prefix, < the next one), when it has one.
Choice choose_like_range(Choosing &c, const Restriction &r) {
    MemHandle *m = c.execlet->memory;
    auto *like = node_as<LikePredicate>(static_cast<ParseNode *>(r.value_node));
    Value *low = nullptr, *high = nullptr;
    if (!like || like->negated || !like_range(reinterpret_cast<ParseNode *>(like), m, &low, &high)) {
        if (low) release_value(m, low);
        if (high) release_value(m, high);
        return Choice::dropped;
    }
    for (auto [op, v] : {std::pair{OP_GE, low}, std::pair{OP_LT, high}}) {
        Restriction &range = c.w.made[c.w.made_count++];
        range = Restriction{};
        range.column = r.column;
        range.column_number = r.column_number;
        range.op = op;
        range.value = v;
        choose_into(c.w, &range, true, true, false);
    }
    return Choice::sent;
}

// Whether the table's driver takes a restriction of this kind at all.
bool driver_takes(const TableRefInfo &t, const Restriction &r) {
    if (r.op == OP_IS_NULL && !(t.restrict_bits & DAL_TAKES_IS_NULL)) return false;
    if (!r.value_node && !(t.restrict_bits & DAL_TAKES_COLUMN_TO_COLUMN)) return false;
    return r.op != OP_IN_LIST;
}

// The value of a comparison's restriction i at this start: the current
// row's own Value, the scan's held one for a leaf, or a new one; *kept when
// it is not the restriction's own to release. Evaluation errors unwind.
Value *comparison_value(Choosing &c, ParseNode *node, int32_t i, bool *kept) {
    Value *row = own_row_value(node, c.stmt, c.ctx);
    Value *held = !row && leaf_value(node) ? held_value(c.w, i, c.execlet->memory) : nullptr;
    Value *v = row    ? row
               : held ? evaluate_into(node, &c.ctx, held, HELD_LIMIT)
                      : evaluate_expr(node, &c.ctx, nullptr, nullptr, EVAL_SKIP_LIKE_AND_NULL_TESTS);
    *kept = (row && v == row) || (held && v == held);
    return v;
}

// The comparison's value v as the driver is sent it, exact in the column's
// kind; null when it cannot be sent: NULL, inexact or unconvertible values,
// comparisons on LONG columns.
Value *value_to_send(Choosing &c, const Restriction &r, const ParseNode *node, Value *v) {
    // A DOUBLE key is equal to the values of a NUMERIC column finer than
    // six decimals that print alike with it (2.0 = 2.0000001), more than
    // one =, <= or >= of that column's kind finds: it is not sent.
    const bool finer_key = holds_when_equal(r.op) && r.column && v && v->type == VT_DOUBLE &&
                           sql_to_value_type(r.column->type.concise_type) == VT_NUMERIC && r.column->type.scale > 6;
    Value *exact = finer_key  ? nullptr
                   : r.column ? exact_value(c.stmt, c.execlet->memory, v, *r.column)
                              : (v && !value_is_null(v) ? v : nullptr);
    // An = whose value changes from start to start and cannot be sent
    // this time: the driver reads the table whole for this start.
    if (!exact && r.op == OP_EQ && v && !value_is_null(v) && node->node_type != VALUE_NODE_TYPE &&
        node->node_type != NODE_PARAMETER)
        *c.key_unsent = true;
    return exact;
}

// = on a DOUBLE column holds within six decimals, which a driver comparing
// exactly would not: it is asked for the range of the doubles equal so,
// which under OR no restriction can say. `held` when `exact` is not the
// restriction's own to release.
Choice choose_six_decimal_range(Choosing &c, const Restriction &r, Value *exact, bool held) {
    MemHandle *m = c.execlet->memory;
    const double d = exact->data.dbl;
    if (!held) release_value(m, exact);
    if (c.all_or_none || !six_decimal_range(r, d, m, c.w)) return Choice::dropped;
    return Choice::sent;
}

// A comparison the driver takes, its value evaluated and sent where it can
// be sent exactly.
Choice choose_comparison(Choosing &c, Restriction *r, int32_t i) {
    MemHandle *m = c.execlet->memory;
    auto *node = static_cast<ParseNode *>(r->value_node);
    bool kept = false;
    Value *v = comparison_value(c, node, i, &kept);
    // A conjunct comparing with NULL is never TRUE: no row of this
    // start can stand, and none is asked for.
    if (!c.all_or_none && is_comparison(r->op) && (!v || value_is_null(v))) *c.selects_nothing = true;
    if (r->op == OP_EQ && never_equal(r->column, v)) {
        // Under AND no row can stand; under OR the leaf adds none.
        if (v && !kept) release_value(m, v);
        if (!c.all_or_none) *c.selects_nothing = true;
        return Choice::never_true;
    }
    Value *exact = value_to_send(c, *r, node, v);
    if (exact != v && v && !kept) release_value(m, v);
    if (!exact) return Choice::dropped;
    bool held = kept && exact == v;
    if (r->op == OP_EQ && r->column && six_decimal_column(*r->column, exact))
        return choose_six_decimal_range(c, *r, exact, held);
    if (holds_when_equal(r->op) && r->column && six_decimal_column(*r->column, exact)) {
        exact = six_decimal_bound(m, r->op, exact, held);
        if (!exact) return Choice::dropped;
        held = false;
    }
    r->value = exact;
    note_source(r, c.stmt, c.execlet);
    choose_into(c.w, r, false, true, held);
    return Choice::sent;
}

// One restriction of the vector (its i-th), chosen or not.
Choice choose_restriction(Choosing &c, Restriction *r, int32_t i) {
    if (r->op == OP_LIKE && !(c.t->restrict_bits & DAL_TAKES_LIKE)) return choose_like_range(c, *r);
    if (!driver_takes(*c.t, *r)) return Choice::dropped;
    if (!r->value_node) { // column to column: the driver compares the row's own values
        r->value = nullptr;
        choose_into(c.w, r, false, false, false);
        return Choice::sent;
    }
    if (r->op == OP_LIKE || r->op == OP_IS_NULL) {
        r->value = evaluate_expr(r->value_node, &c.ctx, nullptr, nullptr, EVAL_SKIP_LIKE_AND_NULL_TESTS);
        choose_into(c.w, r, false, true, false);
        return Choice::sent;
    }
    return choose_comparison(c, r, i);
}

// Chooses and evaluates the restrictions to send into w; false when, under
// OR, some leaf cannot be sent (then none is). Evaluation errors unwind.
bool choose(StmtHandle *stmt, Execlet *execlet, TableRefInfo *t, RestrictionVector *vector, EvalContext &ctx,
            ScanStartWork &w, bool all_or_none, bool *selects_nothing, bool *key_unsent) {
    Choosing c{stmt, execlet, t, ctx, w, all_or_none, selects_nothing, key_unsent};
    bool dropped = false;
    for (int32_t i = 0; i < vector->count; ++i)
        if (choose_restriction(c, vector->items[i], i) == Choice::dropped) dropped = true;
    // An OR whose every leaf selects nothing selects nothing.
    if (all_or_none && !dropped && w.chosen_count == 0 && vector->count > 0) *selects_nothing = true;
    return !(dropped && all_or_none);
}

DalCode start_sub_query(TableScan *scan) {
    scan->first_fetch = 1;
    scan->row_pending = 0;
    return DAL_SUCCESS;
}

// A derived table's next row, read through its sub-statement's fetch and
// answered as a table scan's code. Whether reading or giving back the row
// cut a value is the scan's row's mark, told by each row made with it,
// though the row was read at the table's start (its first row, read ahead
// of the fetch that delivers it).
DalCode fetch_sub_query(TableScan *scan, QueryInfo *d) {
    if (scan->row_pending) {
        scan->row_pending = 0;
        return DAL_SUCCESS;
    }
    StmtHandle *s = d->exec_stmt;
    QueryInfo *record = s->exec_record.query();
    const int64_t cuts = read_cuts(s);
    const DalCode rc =
        scan_code(record && record->fetch ? record->fetch(s, scan->first_fetch ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0)
                                          : ROW_FAILED);
    scan->row_cut = take_back_cuts(s, cuts) ? 1 : 0;
    scan->first_fetch = 0;
    if (rc == DAL_NO_DATA) scan->at_end = 1;
    return rc;
}

QueryInfo *derived_query(const TableRefInfo *t) {
    return t->reference && t->reference->query ? extract_select(t->reference->query) : nullptr;
}

} // namespace

Value *current_row_value(ParseNode *node, StmtHandle *stmt, EvalContext &ctx) { return own_row_value(node, stmt, ctx); }

int32_t read_scan_row(StmtHandle *stmt, QueryInfo *q, TableScan *scan, int32_t i, MemHandle *m, bool defer) {
    const ScanStartWork *w = listed_reads(scan, q, i, m);
    if (!w) {
        post_condition_on(stmt, Condition::memory);
        return -1;
    }
    return populate_table_row(stmt, q, scan, i, w->reads, w->read_count, defer);
}

bool null_extend_scan(StmtHandle *stmt, QueryInfo *q, TableScan *scan, int32_t i, MemHandle *m) {
    const ScanStartWork *w = listed_reads(scan, q, i, m);
    if (!w) {
        post_condition_on(stmt, Condition::memory);
        return false;
    }
    for (int32_t k = 0; k < w->read_count; ++k) {
        Value *v = w->reads[k].value;
        v->deferred = 0;
        v->read_offset = 0;
        value_set_null(v);
    }
    scan->row_fetched = 0;
    scan->row_cut = 0;
    scan->null_row = 1;
    scan->at_end = 0; // its NULL row stands: the tables outside it are not at their end
    return true;
}

bool recheck_due(int32_t n) {
    if (n <= 10) return true;
    if (n <= 100) return n % 10 == 0;
    if (n <= 1000) return n % 100 == 0;
    return n % 1000 == 0;
}

namespace {

// The count after n passing rows, kept below overflow on the schedule's
// last step (every thousandth row).
int32_t next_recheck_count(int32_t n) { return n < 1000000000 ? n + 1 : 1001; }

// A derived table started again: its rows may be kept, found by the join's
// keys; else its sub-statement is read again from its first row.
DalCode restart_derived_table(TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    if (scan->kept_state == KEPT_READY) return start_kept_scan(scan, stmt, execlet);
    DalCode kept = DAL_SUCCESS;
    if (scan->kept_state == KEPT_UNDECIDED && keep_derived_rows(scan, stmt, execlet, &kept)) return kept;
    return start_sub_query(scan);
}

// A derived table's first start sets its sub-statement up and reads its first
// row, held for the first fetch.
DalCode start_derived_table(TableScan *scan, QueryInfo *d, StmtHandle *stmt, Execlet *execlet) {
    TableRefInfo *t = scan->table;
    if (t->started) return restart_derived_table(scan, stmt, execlet);
    // The rows its run reads ahead carry their own marks, told when they are
    // fetched.
    const int64_t cuts = read_cuts(stmt);
    if (setup_query(stmt, d, 1, 1) != SETUP_DONE) return DAL_ERROR;
    take_back_cuts(stmt, cuts);
    scan->first_fetch = 1;
    DalCode rc = fetch_sub_query(scan, d);
    if (rc == DAL_ERROR) return DAL_ERROR;
    scan->row_pending = rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO ? 1 : 0;
    scan->at_end = 0;
    scan->first_fetch = 0;
    t->started = 1;
    return DAL_SUCCESS;
}

// A start answered from the table's rows kept, hashed or partitioned, or
// by keeping them now; false where the driver is asked, as every start asks.
bool start_from_kept_rows(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet,
                          DalCode *answer) {
    if (scan->kept_state == KEPT_READY) {
        *answer = start_kept_scan(scan, stmt, execlet);
        return true;
    }
    if (scan->kept_state == KEPT_HASHED) {
        *answer = start_hashed_join(scan, stmt, execlet);
        return true;
    }
    const bool partitioned = scan->kept_state == KEPT_PARTITIONED || scan->kept_state == KEPT_PAST_MEMORY;
    if (partitioned && start_partitioned_scan(scan, stmt, execlet, answer)) return true;
    return scan->kept_state == KEPT_UNDECIDED && keep_scan_rows(scan, vector, stmt, execlet, false, answer);
}

// The scan's iterator rewound, or opened at its first start, when the driver
// also says whether it defers reads; false where it cannot be opened.
bool ready_iterator(TableScan *scan, StmtHandle *stmt) {
    TableRefInfo *t = scan->table;
    if (scan->iterator) {
        DALResetIterator(scan->iterator);
        return true;
    }
    scan->iterator = DALOpenIterator(stmt, stmt->dbc->dal);
    if (!scan->iterator) return false;
    int32_t deferred = 0;
    if (DALGetInfo(scan->iterator, &t->table, DAL_INFO_DEFERRED_READS, &deferred) != DAL_SUCCESS) deferred = 0;
    t->deferred_reads = deferred;
    return true;
}

// Which restrictions the driver takes, asked once per table.
void ask_restriction_bits(TableScan *scan) {
    TableRefInfo *t = scan->table;
    if (t->restrict_asked) return;
    int32_t bits = 0;
    if (DALGetInfo(scan->iterator, &t->table, DAL_INFO_RESTRICTIONS, &bits) != DAL_SUCCESS) bits = 0;
    t->restrict_bits = bits;
    t->restrict_asked = 1;
}

// Starts the driver's query with the chosen restrictions (none where `send`
// is false), and notes whether its rows come from a batch.
DalCode send_chosen(TableScan *scan, ScanStartWork &work, bool send, bool or_sent) {
    TableRefInfo *t = scan->table;
    int32_t n = 0;
    if (send)
        for (int32_t i = 0; i < work.chosen_count; ++i) work.sent[n++] = work.chosen[i].restriction;
    const DalCode answer =
        DALStartQuery(scan->iterator, &t->table, t->columns, t->key_columns, or_sent ? -n : n, n ? work.sent : nullptr);
    ++scan->sent;
    const int32_t before = scan->batched;
    scan->batched = 0;
    for (int32_t i = 0; i < n; ++i)
        if (work.sent[i]->batched) scan->batched = work.sent[i]->batched;
    // Found asking the driver at every start, it now holds every row these
    // starts select, or answers this one from no batch where the last came
    // from one (that batch serves no longer): the next start weighs keeping
    // them again.
    const bool single = n > 0 && before && !scan->batched;
    if ((scan->batched == DAL_BATCHED_HELD || single) && scan->kept_state == KEPT_WHEN_UNSENT)
        scan->kept_state = KEPT_UNDECIDED;
    return answer;
}

// The values evaluated for this start's restrictions let go.
void release_chosen(ScanStartWork &work, MemHandle *memory) {
    for (int32_t i = 0; i < work.chosen_count; ++i) {
        const Chosen &c = work.chosen[i];
        if (c.evaluated && !c.held && c.restriction->value) release_value(memory, c.restriction->value);
        c.restriction->value = nullptr;
    }
}

// A start with restrictions: those that can be sent are chosen and
// evaluated, then sent with the query, or the table's rows are kept instead.
DalCode start_restricted(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet) {
    ask_restriction_bits(scan);
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    const bool or_sent = q->or_where_sent != 0;
    ScanStartWork *work = start_work(scan, vector->count, execlet->memory);
    if (!work) {
        post_condition_on(stmt, Condition::memory);
        return DAL_ERROR;
    }
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    bool send = true, selects_nothing = false, key_unsent = false;
    int rc = eval_recover(ctx, [&] {
        send = choose(stmt, execlet, scan->table, vector, ctx, *work, or_sent, &selects_nothing, &key_unsent);
        return 0;
    });
    DalCode answer = DAL_ERROR;
    scan->selects_nothing = rc == 0 && selects_nothing ? 1 : 0;
    // Rather than the table read whole for this start, and again for the
    // next outer row whose value cannot be sent, its rows are read once and
    // kept.
    const bool keep = rc == 0 && !scan->selects_nothing && key_unsent &&
                      (scan->kept_state == KEPT_UNDECIDED || scan->kept_state == KEPT_WHEN_UNSENT);
    if (scan->selects_nothing || keep)
        answer = DAL_SUCCESS;
    else if (rc == 0)
        answer = send_chosen(scan, *work, send, or_sent);
    release_chosen(*work, execlet->memory);
    if (keep && keep_scan_rows(scan, vector, stmt, execlet, true, &answer)) return answer;
    if (keep) return start_table(scan, vector, stmt, execlet); // its rows cannot be kept: asked as any start
    return answer;
}

// Whether a restriction's value is of a kind the fetch checks again.
bool rechecked_kind(int32_t kind) {
    return kind == NODE_COLUMN_NAME || kind == NODE_LIKE_PREDICATE || kind == NODE_IN_PREDICATE ||
           kind == NODE_EXPRESSION || kind == VALUE_NODE_TYPE || kind == NODE_PARAMETER;
}

// The truth of a restriction on the current row alone: no Value is made for it.
QVSF_HOT TruthValue restriction_truth(Restriction *r, EvalContext &ctx) {
    if (r->op == OP_LIKE || r->op == OP_IN_LIST) return evaluate_truth(r->value_node, &ctx, 0);
    Expression compare{};
    compare.node_type = NODE_EXPRESSION;
    compare.kind = EXPR_OPERATOR;
    compare.op = r->op;
    compare.left = static_cast<ParseNode *>(r->column_node);
    compare.right = static_cast<ParseNode *>(r->value_node);
    return evaluate_truth(&compare, &ctx, EVAL_PLAIN_FETCH);
}

// Checks a restriction on the current row where its schedule says so:
// whether the row fails it. Evaluation errors unwind.
QVSF_HOT bool recheck_fails(Restriction *r, EvalContext &ctx) {
    if (!r->value_node || r->op == OP_IS_NULL) return false;
    if (!rechecked_kind(*static_cast<int32_t *>(r->value_node))) return false;
    const int32_t n = r->recheck_count;
    if (!recheck_due(n) || restriction_truth(r, ctx) != TRUTH_FALSE) {
        r->recheck_count = next_recheck_count(n);
        return false;
    }
    r->recheck_count = 0;
    return true;
}

// The driver's next row read into the scan's values: DAL_SUCCESS, DAL_NO_DATA
// at its end, DAL_ERROR after a posting.
QVSF_HOT DalCode read_driver_row(TableScan *scan, StmtHandle *stmt, ExecPlan *plan, Execlet *execlet, QueryInfo *q) {
    DalCode rc = DALFetch(scan->iterator);
    if (rc == DAL_ERROR) return DAL_ERROR;
    if (rc == DAL_NO_DATA) {
        scan->at_end = 1;
        return DAL_NO_DATA;
    }
    scan->row_fetched = 1;
    ++scan->fetched;
    const int32_t scan_index = int32_t(scan - plan->scans);
    const ScanStartWork *w = listed_reads(scan, q, scan_index, execlet->memory);
    if (!w) {
        post_condition_on(stmt, Condition::memory);
        return DAL_ERROR;
    }
    const int32_t read = populate_table_row(stmt, q, scan, scan_index, w->reads, w->read_count);
    // A cut stays on the scan's row (read 1), told by each row made with it.
    return read < 0 ? DAL_ERROR : DAL_SUCCESS;
}

// The rows of a driver's query: the next that passes the restrictions
// checked again.
QVSF_HOT DalCode fetch_driver_row(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, ExecPlan *plan,
                                  Execlet *execlet) {
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    for (;;) {
        const DalCode read = read_driver_row(scan, stmt, plan, execlet, q);
        if (read != DAL_SUCCESS) return read;
        if (!vector || vector->count == 0 || q->or_where_sent) return DAL_SUCCESS;
        // A driver may apply a restriction loosely: re-check on a schedule
        // that thins out while the checks keep passing, over every start of
        // the scan (an inner table's starts ask the same driver the same
        // way), and begins again at a row that fails.
        bool dropped = false;
        EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
        int checked = eval_recover(ctx, [&] {
            for (int32_t i = 0; i < vector->count && !dropped; ++i) dropped = recheck_fails(vector->items[i], ctx);
            return 0;
        });
        if (checked != 0) return DAL_ERROR;
        if (!dropped) return DAL_SUCCESS;
    }
}

} // namespace

DalCode start_table(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet) {
    TableRefInfo *t = scan->table;
    scan->at_end = 0;
    scan->selects_nothing = 0;
    scan->on_met = 0;
    scan->null_row = 0;
    if (QueryInfo *d = derived_query(t)) return start_derived_table(scan, d, stmt, execlet);
    if (t->reference && t->reference->joined) return start_joined_table(scan);
    if (!t->columns) return DAL_ERROR;
    DalCode kept = DAL_SUCCESS;
    if (start_from_kept_rows(scan, vector, stmt, execlet, &kept)) return kept;
    if (!ready_iterator(scan, stmt)) return DAL_ERROR;
    DALSetTimeout(scan->iterator, seconds_to_deadline(stmt));
    if (vector && vector->count > 0) return start_restricted(scan, vector, stmt, execlet);
    ++scan->sent;
    scan->batched = 0;
    return DALStartQuery(scan->iterator, &t->table, t->columns, t->key_columns, 0, nullptr);
}

QVSF_HOT DalCode fetch_table_row(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, ExecPlan *plan,
                                 Execlet *execlet) {
    TableRefInfo *t = scan->table;
    // A derived table's row sets its own mark (a pending one stands).
    if (QueryInfo *d = derived_query(t))
        return scan->kept_state == KEPT_READY ? fetch_kept_derived(scan, stmt) : fetch_sub_query(scan, d);
    scan->row_cut = 0;
    if (scan->at_end || plan->dead_end) return DAL_NO_DATA;
    if (t->reference && t->reference->joined) return fetch_joined_table(scan, stmt);
    if (scan->kept_state == KEPT_HASHED) return fetch_hashed_join(scan, stmt, execlet);
    if (scan->selects_nothing) {
        scan->at_end = 1;
        return DAL_NO_DATA;
    }
    if (answers_from_kept(scan)) return fetch_kept_row(scan, stmt);
    return fetch_driver_row(scan, vector, stmt, plan, execlet);
}

QVSF_HOT void restart_long_values(StmtHandle *, QueryInfo *q, ExecPlan *plan, int32_t levels) {
    // The tables outside the one that produced the row keep their row; their
    // long values, spooled whole when the row was read, are rewound so that
    // each delivery starts at the front. Reading them from the driver again
    // would find the column already read to its end.
    for (int32_t p = 1; p <= levels; ++p) {
        TableScan *scan = plan->order[p];
        const int32_t i = int32_t(scan - plan->scans);
        TableRefInfo *t = scan->table;
        if (t->reference && t->reference->joined) restart_joined_long_values(scan);
        if (!t->columns || !scan->iterator) continue;
        // A scan whose reads are listed knows whether it reads a LONG column.
        if (scan->start_work && scan->start_work->read_count >= 0 && !scan->start_work->long_values) continue;
        for (int32_t j = 0; j < t->table.column_count; ++j) {
            Value *v = q->row_values[i][j];
            if (v && t->columns[j].used && (v->type == VT_LONG_VARCHAR || v->type == VT_LONG_VARBINARY))
                rewind_long_buffer(v->long_buffer);
        }
    }
}
