// A table scan answered from the table's rows kept for the statement: where
// an inner table of a join, or the table of a correlated sub-query, starts
// again for every outer row with = restrictions whose values change from
// start to start, and neither an index of its driver nor a batch of its
// lookups serves them (or a start's value cannot be sent to the driver at
// all, so that it would read the table whole), its rows are read once,
// whole but for the restrictions by
// literals, kept in a hash on those columns (kept_rows.h) and probed at
// every later start. Beyond work_mem_size the rows are let go and the scan
// asks its driver at every start as before; memory never fails a statement.
#include <cstring>
#include <new>
#include <tuple>
#include <vector>

#include "dal/dal.h"
#include "evaluate/evaluate.h"
#include "execute/join/kept_rows.h"
#include "execute/join/kept_scan.h"
#include "execute/plan.h"
#include "execute/post_internal.h"
#include "execute/select.h"
#include "execute/select_internal.h"
#include "parser/expression_walker.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "sort/sort.h"
#include "support/conditions.h"
#include "support/list.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

constexpr int64_t HELD_LIMIT = 4096;

int32_t node_kind(const void *node) { return node ? *static_cast<const int32_t *>(node) : 0; }

// A value the same at every start of the statement's run: a literal or a
// parameter. Every other value (a column of an outer table, an outer
// reference, an expression over them) changes.
bool fixed_value(const void *node) { return node_kind(node) == VALUE_NODE_TYPE || node_kind(node) == NODE_PARAMETER; }

int32_t position_of(const QueryInfo *q, const TableScan *scan) {
    for (int32_t i = 0; i < q->table_count; ++i)
        if (q->tables[i] == scan->table) return i;
    return -1;
}

QueryInfo *derived_of(const TableRefInfo *t) {
    return t && t->reference && t->reference->query ? extract_select(t->reference->query) : nullptr;
}

// A column of the derived table `derived`, named from outside it (by the
// place of its item: the table's own query is its owner).
bool derived_column(ParseNode *node, const QueryInfo *derived) {
    auto *c = node_as<ColumnName>(node);
    return c && c->query == derived && !c->select_item && !c->column_info && !c->linked_expression &&
           !c->substituted_value;
}

// Whether `node` is a plain column whose value is known when the entry at
// nesting place `place` starts: one of an entry nested outside it, or of an
// enclosing query.
bool known_outside(ParseNode *node, const QueryInfo *q, const ExecPlan &plan, int32_t place) {
    auto *c = node_as<ColumnName>(node);
    if (!c || c->select_item || c->linked_expression || c->substituted_value) return false;
    int32_t entry = -1;
    if (!c->query && c->column_info) entry = c->table_index;
    for (int32_t i = 0; c->query && i < q->table_count; ++i)
        if (c->query == derived_of(q->tables[i])) entry = i;
    if (entry < 0) {
        for (const QueryInfo *o = q->outer_query; c->query && o; o = o->outer_query)
            if (o == c->query) return true;
        return false;
    }
    for (int32_t k = place + 1; k < q->table_count; ++k)
        if (plan.order[k] == &plan.scans[entry]) return true;
    return false;
}

// The operator a comparison `a op b` is as `b op' a`.
int32_t turned(int32_t op) {
    switch (op) {
    case OP_LT: return OP_GT;
    case OP_GT: return OP_LT;
    case OP_LE: return OP_GE;
    case OP_GE: return OP_LE;
    default: return op;
    }
}

// The comparison conjuncts of the plan's condition, of an operator `wanted`
// accepts, between a column that `inner` accepts and a value known when
// the entry at nesting place `place` starts (a plain column known_outside
// finds, or one `also_known` accepts): (the column, the value, the
// operator as the column's) triples.
template <class Wanted, class Inner, class Known>
void comparison_conjuncts(const ExecPlan &plan, const QueryInfo *q, int32_t place, Wanted wanted, Inner inner,
                          Known also_known, std::vector<ParseNode *> &columns, std::vector<ParseNode *> &values,
                          std::vector<int32_t> *ops) {
    std::vector<ParseNode *> pending;
    if (plan.condition) pending.push_back(plan.condition);
    while (!pending.empty()) {
        auto *e = node_as<Expression>(pending.back());
        pending.pop_back();
        if (!e) continue;
        if (e->kind == EXPR_AND) {
            pending.push_back(e->left);
            pending.push_back(e->right);
            continue;
        }
        if (e->kind != EXPR_OPERATOR || !wanted(e->op)) continue;
        for (auto [column, value, op] :
             {std::tuple{e->left, e->right, e->op}, std::tuple{e->right, e->left, turned(e->op)}}) {
            if (!inner(column) || !(known_outside(value, q, plan, place) || also_known(value))) continue;
            columns.push_back(column);
            values.push_back(value);
            if (ops) ops->push_back(op);
            break;
        }
    }
}

// The = conjuncts of comparison_conjuncts: (the column, the value) pairs.
template <class Inner, class Known = bool (*)(ParseNode *)>
void equality_conjuncts(
    const ExecPlan &plan, const QueryInfo *q, int32_t place, Inner inner, std::vector<ParseNode *> &columns,
    std::vector<ParseNode *> &values, Known also_known = [](ParseNode *) { return false; }) {
    comparison_conjuncts(
        plan, q, place, [](int32_t op) { return op == OP_EQ; }, inner, also_known, columns, values, nullptr);
}

bool is_range(int32_t op) { return op == OP_LT || op == OP_LE || op == OP_GT || op == OP_GE; }

// A column of `source` as the query running it names it, read from outside
// it.
auto source_column(const QueryInfo *source) {
    return [source](ParseNode *node) {
        auto *c = node_as<ColumnName>(node);
        return c && c->query == source && !c->select_item && !c->linked_expression && !c->substituted_value &&
               !c->outer_column;
    };
}

// A literal, a marker and an enclosing join's driving value stand for the
// whole start.
bool start_value(ParseNode *node) {
    const auto *c = node_as<ColumnName>(node);
    return fixed_value(node) || (c && c->join_side_flag && !c->select_item && !c->linked_expression);
}

// Whether `node` is arithmetic over values that `known` accepts: the same
// for the whole start.
template <class Known> bool known_arithmetic(ParseNode *node, Known known) {
    if (known(node)) return true;
    const auto *e = node_as<Expression>(node);
    if (!e || e->kind != EXPR_OPERATOR || !e->right) return false;
    if (e->op == OP_NEGATE) return known_arithmetic(e->right, known);
    if (!e->left || (e->op != OP_PLUS && e->op != OP_MINUS && e->op != OP_TIMES)) return false;
    return known_arithmetic(e->left, known) && known_arithmetic(e->right, known);
}

} // namespace

void source_equalities(const ExecPlan &plan, const QueryInfo *q, int32_t place, const QueryInfo *source,
                       std::vector<ParseNode *> &columns, std::vector<ParseNode *> &values) {
    equality_conjuncts(plan, q, place, source_column(source), columns, values, start_value);
}

void source_ranges(const ExecPlan &plan, const QueryInfo *q, int32_t place, const QueryInfo *source,
                   std::vector<ParseNode *> &columns, std::vector<ParseNode *> &values, std::vector<int32_t> &ops) {
    auto known = [&](ParseNode *node) {
        return known_arithmetic(node, [&](ParseNode *n) { return start_value(n) || known_outside(n, q, plan, place); });
    };
    comparison_conjuncts(plan, q, place, is_range, source_column(source), known, columns, values, &ops);
}

namespace {

// The nesting place of a scan in the current plan, -1 when it has none.
int32_t place_of(const Execlet *execlet, const QueryInfo *q, const TableScan *scan) {
    if (!execlet->plans || execlet->current_plan >= execlet->plan_count) return -1;
    const ExecPlan &plan = execlet->plans[execlet->current_plan];
    for (int32_t k = 0; plan.order && k < q->table_count; ++k)
        if (plan.order[k] == scan) return k;
    return -1;
}

// Whether a LEFT JOIN NULL-extends the table (its ON alone finds its rows).
bool null_extended(const TableRefInfo *t) { return t->reference && t->reference->outer_on; }

// One key of a base table's kept rows: its column (from 1) and the value a
// start probes it with.
struct Key {
    int32_t column_number;
    ParseNode *value;
    int32_t op = OP_EQ; // a range's operator (column op value): the rows are ordered by the column
};

bool ranged(const std::vector<Key> &keys) { return !keys.empty() && keys[0].op != OP_EQ; }

bool placed_column(const TableRefInfo *t, int32_t column_number) {
    return column_number >= 1 && column_number <= t->table.column_count &&
           kept_family(sql_to_value_type(t->columns[column_number - 1].type.concise_type)) != 0;
}

// Whether a node is a plain column of the base table at FROM entry
// `position` of q. The query running a join's inner source names the
// source's columns in the condition copied into its WHERE as the join's
// (a LONG column's = is no restriction for its driver).
auto own_column(const QueryInfo *q, int32_t position) {
    return [q, position](ParseNode *node) {
        auto *c = node_as<ColumnName>(node);
        if (!c || !c->column_info || c->select_item || c->linked_expression || c->substituted_value) return false;
        if (!c->query) return c->table_index == position;
        return c->join_side && !c->join_side_flag && c->query == q && position == 0 && q->table_count == 1;
    };
}

// A join's driving row's value, which stands for the whole start.
bool driving_value(ParseNode *node) {
    const auto *c = node_as<ColumnName>(node);
    return c && c->join_side_flag && c->query && !c->select_item && !c->linked_expression;
}

// The keys of a base table's kept rows: its vector's = restrictions whose
// values change from start to start; without any, the plan's = conjuncts
// between its columns and values known when it starts (a value no
// restriction carries, such as a derived table's column).
std::vector<Key> base_keys(const QueryInfo *q, const Execlet *execlet, const TableScan *scan, int32_t position,
                           const RestrictionVector *vector) {
    std::vector<Key> keys;
    const TableRefInfo *t = scan->table;
    for (int32_t k = 0; vector && k < vector->count; ++k) {
        Restriction *r = vector->items[k];
        if (r->op == OP_EQ && r->value_node && !fixed_value(r->value_node) && placed_column(t, r->column_number))
            keys.push_back({r->column_number, static_cast<ParseNode *>(r->value_node)});
    }
    const int32_t place = place_of(execlet, q, scan);
    // A table a LEFT JOIN NULL-extends is found by its ON's keys alone.
    if (!keys.empty() || place < 0 || null_extended(t)) return keys;
    std::vector<ParseNode *> columns, values;
    equality_conjuncts(execlet->plans[execlet->current_plan], q, place, own_column(q, position), columns, values,
                       driving_value);
    for (size_t i = 0; i < columns.size(); ++i) {
        const int32_t number = int32_t(node_cast<ColumnName>(columns[i])->column_info - t->columns) + 1;
        if (placed_column(t, number)) keys.push_back({number, values[i]});
    }
    return keys;
}

// Without keys of =, the ranges (<, <=, >, >=) whose values change from
// start to start on the column the first of them compares, from the
// vector's restrictions and, as base_keys takes them, the plan's conjuncts:
// the rows are ordered by that column and each start finds the run between
// its bounds.
std::vector<Key> range_keys(const QueryInfo *q, const Execlet *execlet, const TableScan *scan, int32_t position,
                            const RestrictionVector *vector) {
    std::vector<Key> keys;
    const TableRefInfo *t = scan->table;
    auto add = [&](int32_t number, ParseNode *value, int32_t op) {
        if (placed_column(t, number) && (keys.empty() || keys[0].column_number == number))
            keys.push_back({number, value, op});
    };
    for (int32_t k = 0; vector && k < vector->count; ++k) {
        Restriction *r = vector->items[k];
        if (is_range(r->op) && r->value_node && !fixed_value(r->value_node))
            add(r->column_number, static_cast<ParseNode *>(r->value_node), r->op);
    }
    const int32_t place = place_of(execlet, q, scan);
    if (place < 0 || null_extended(t)) return keys;
    const ExecPlan &plan = execlet->plans[execlet->current_plan];
    std::vector<ParseNode *> columns, values;
    std::vector<int32_t> ops;
    auto known = [&](ParseNode *node) {
        return known_arithmetic(node,
                                [&](ParseNode *n) { return driving_value(n) || known_outside(n, q, plan, place); });
    };
    // A column the condition copied into the WHERE of a join's inner
    // source names as the join's, when it is this table's.
    auto ranged_column = [&](ParseNode *node) {
        auto *c = node_as<ColumnName>(node);
        if (own_column(q, position)(node)) return true;
        return c && c->join_side && !c->join_side_flag && c->query == q && !c->select_item && !c->linked_expression &&
               !c->substituted_value && c->column_info >= t->columns &&
               c->column_info < t->columns + t->table.column_count;
    };
    comparison_conjuncts(plan, q, place, is_range, ranged_column, known, columns, values, &ops);
    for (size_t i = 0; i < columns.size(); ++i)
        add(int32_t(node_cast<ColumnName>(columns[i])->column_info - t->columns) + 1, values[i], ops[i]);
    return keys;
}

// Whether the scan could answer from kept rows at all: a base table of a
// query whose OR is not sent whole, not read FOR UPDATE. Its LONG values
// are kept by their contents, within the budget as any.
bool keepable(const QueryInfo *q, const TableScan *scan, int32_t position) {
    const TableRefInfo *t = scan->table;
    return position >= 0 && !q->or_where_sent && !q->for_update && t->columns;
}

// The records of one page of a table read whole, as the service sends them.
constexpr int64_t WHOLE_READ_PAGE = 2000;

// The pages a whole read of the table costs, as the statistics count its
// records.
int64_t whole_read_pages(const QueryInfo *q, int32_t position) {
    const int64_t records = q->table_stats[position].row_count > 0 ? q->table_stats[position].row_count : 0;
    return records / WHOLE_READ_PAGE + 1;
}

// Whether the scan's starts have cost as many requests as a whole read of
// its table would: a query each and a page of every WHOLE_READ_PAGE rows
// they gave (the statistics ready).
bool starts_cost_a_whole_read(const QueryInfo *q, const TableScan *scan, int32_t position) {
    return scan->sent + scan->fetched / WHOLE_READ_PAGE >= whole_read_pages(q, position);
}

// Whether an = compares with a column of another scan that answers from
// its kept rows, whose coming rows no batch of lookups can look at.
bool source_kept(const RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet) {
    for (int32_t k = 0; vector && k < vector->count; ++k) {
        const Restriction *r = vector->items[k];
        int32_t column = 0;
        const TableScan *source = r->op == OP_EQ ? value_scan(r->value_node, stmt, execlet, &column) : nullptr;
        if (source && answers_from_kept(source)) return true;
    }
    return false;
}

// How the driver answers the scan's starts, for keeping its rows.
enum class DriverAnswer {
    itself,  // it finds each start's rows: asked at every start
    keep,    // the rows are kept
    not_yet, // it has not been asked yet: decided at a later start
};

// Decided once a start has gone to the driver (the starts before may all
// have compared with NULL and asked nothing). A start answered from a batch
// of lookups costs one query for the lookups of many outer rows: reading the
// table whole to keep its rows would cost more (the whole of a large
// object), so the driver is asked. A driver that answers starts by filtering
// rows it holds from its first read of the table has read it whole already:
// its rows are kept, as they are when the batch that answered the start holds
// every row of the table the start's other restrictions select, or says
// that those rows, read once, would cost fewer queries than the lookups
// but pass the memory (they are then partitioned). Else an
// index the driver reports on one of the key columns finds each start's
// rows; without one the rows are kept. An index finds a range's rows, and
// those of a value whose scan no batch can look at (answered from its kept
// rows), by a query for every start: once those have cost as many requests
// as a whole read, the rows are kept too (until then it is weighed again at
// every start).
DriverAnswer driver_answer(StmtHandle *stmt, QueryInfo *q, Execlet *execlet, TableScan *scan, int32_t position,
                           const std::vector<Key> &keys, const RestrictionVector *vector) {
    if (scan->sent == 0) return DriverAnswer::not_yet;
    if (scan->batched == DAL_BATCHED_HELD || scan->batched == DAL_BATCHED_PAST_MEMORY) return DriverAnswer::keep;
    if (scan->batched) return DriverAnswer::itself;
    int32_t held = 0;
    if (scan->iterator && DALGetInfo(scan->iterator, &scan->table->table, DAL_INFO_HELD_ROWS, &held) == DAL_SUCCESS &&
        held == 1)
        return DriverAnswer::keep;
    if (!q->table_stats || !q->table_stats[position].stats_ready) {
        double factor = 1.0;
        int32_t leading = 0;
        extract_table_index_info(stmt, q, position, &factor, &leading);
    }
    if (!q->table_stats) return DriverAnswer::keep;
    const TableStats &stats = q->table_stats[position];
    for (ListNode *i = stats.indexes ? ListFirst(stats.indexes) : nullptr; i; i = ListNext(i))
        for (ListNode *c = ListFirst(static_cast<IndexStats *>(ListData(i))->columns); c; c = ListNext(c))
            for (const Key &key : keys)
                if (static_cast<IndexColumnStats *>(ListData(c))->column == key.column_number) {
                    if (!ranged(keys) && !source_kept(vector, stmt, execlet)) return DriverAnswer::itself;
                    return starts_cost_a_whole_read(q, scan, position) ? DriverAnswer::keep : DriverAnswer::not_yet;
                }
    return DriverAnswer::keep;
}

// Whether the statistics say the rows of the entries nested outside the
// scan (every combination of them) are fewer than its own. Not asked of a
// correlated query, whose outer side is gathered again at every run while
// kept rows serve every run.
bool outer_side_smaller(StmtHandle *stmt, QueryInfo *q, const Execlet *execlet, const TableScan *scan,
                        int32_t position) {
    if (!q->table_stats || (q->outer_refs && ListFirst(q->outer_refs))) return false;
    const int32_t place = place_of(execlet, q, scan);
    const int32_t n = execlet->table_count;
    if (place < 0 || place >= n - 1) return false;
    const ExecPlan &plan = execlet->plans[execlet->current_plan];
    double outer = 1;
    for (int32_t p = place + 1; p < n; ++p) {
        const int32_t i = int32_t(plan.order[p] - plan.scans);
        if (!q->tables[i]->columns) return false;
        if (!q->table_stats[i].stats_ready) {
            double factor = 1.0;
            int32_t leading = 0;
            extract_table_index_info(stmt, q, i, &factor, &leading);
        }
        const int32_t rows = q->table_stats[i].row_count;
        outer *= rows > 1 ? rows : 1;
    }
    return q->table_stats[position].row_count > outer;
}

// Whether the statistics say the scan's rows would pass the work memory
// kept (each used value taking about KEPT_VALUE_BYTES).
constexpr int64_t KEPT_VALUE_BYTES = 40;
bool rows_pass_memory(StmtHandle *stmt, const QueryInfo *q, const TableScan *scan, int32_t position) {
    if (!q->table_stats || !q->table_stats[position].stats_ready || q->table_stats[position].row_count <= 0)
        return false;
    const TableRefInfo *t = scan->table;
    int64_t values = 1;
    for (int32_t j = 0; j < t->table.column_count; ++j)
        if (q->row_values[position][j] && t->columns[j].used) ++values;
    return int64_t(q->table_stats[position].row_count) * values * KEPT_VALUE_BYTES > work_memory_budget(stmt);
}

// Whether a scan found by no = or range whose value changes from start to
// start (an inner table found by an expression of its columns) is read once
// and kept, all its rows then checked at every start: once its starts have
// cost as many requests as a whole read would (a query each and a page of
// every WHOLE_READ_PAGE rows they gave), and its rows, as the statistics
// count them, fit the memory. Until then it is asked at every start; past
// the memory, always. Only the innermost entry of its query is kept so: the
// lookups of one nested inside it would find no coming rows of it to batch
// their values from.
bool keyless_keeps(StmtHandle *stmt, QueryInfo *q, const Execlet *execlet, TableScan *scan, int32_t position) {
    if (place_of(execlet, q, scan) != 0) {
        scan->kept_state = KEPT_NEVER;
        return false;
    }
    if (scan->sent == 0) return false;
    if (!q->table_stats || !q->table_stats[position].stats_ready) {
        double factor = 1.0;
        int32_t leading = 0;
        extract_table_index_info(stmt, q, position, &factor, &leading);
    }
    if (!q->table_stats || rows_pass_memory(stmt, q, scan, position)) {
        scan->kept_state = KEPT_NEVER;
        return false;
    }
    return starts_cost_a_whole_read(q, scan, position);
}

// The scan's kept state for its rows, with the slots of its used columns
// and of the key restrictions; null when some key column is not read.
KeptScan *shape(QueryInfo *q, TableScan *scan, int32_t position, const std::vector<Key> &keys, MemHandle *m) {
    auto *k = new (std::nothrow) KeptScan;
    if (!k) return nullptr;
    try {
        k->position = position;
        const TableRefInfo *t = scan->table;
        std::vector<int32_t> column_slot(size_t(t->table.column_count), -1);
        for (int32_t j = 0; j < t->table.column_count; ++j) {
            Value *v = q->row_values[position][j];
            if (!v || !t->columns[j].used) continue;
            column_slot[size_t(j)] = int32_t(k->slots.size());
            k->slots.push_back(v);
        }
        for (const Key &key : keys) {
            const int32_t slot = column_slot[size_t(key.column_number - 1)];
            if (slot < 0) {
                free_kept(k);
                return nullptr;
            }
            k->key_slots.push_back(slot);
        }
        for (const Key &key : keys) k->values.push_back(key.value);
        if (ranged(keys))
            for (const Key &key : keys) k->range_ops.push_back(key.op);
        k->probe.assign(keys.size(), nullptr);
        k->held.assign(keys.size(), nullptr);
        if (t->key_columns && t->table.key_count > 0) {
            k->row_key = NewValue(m, 0);
            if (!k->row_key) {
                free_kept(k);
                return nullptr;
            }
            k->row_key->type = VT_INTEGER;
            k->slots.push_back(k->row_key);
        }
    } catch (const std::bad_alloc &) {
        free_kept(k);
        return nullptr;
    }
    return k;
}

} // namespace

void free_kept(KeptScan *k) {
    if (!k) return;
    if (k->rows) kept_rows_free(k->rows);
    free_partitioned_rows(k->partitions);
    delete k;
}

// Copies the row key populate_table_row read (a bookmark into the
// bookmark Value, a row identifier into the row's buffer) into `kept`, and
// back.
void take_row_key(Value *kept, QueryInfo *q, int32_t position) {
    const Value *b = q->bookmark_values[position];
    if (b->type == VT_CHAR) {
        const size_t n = ROWID_BUFFER_SIZE - 1;
        if (value_room(kept->memory, kept, n, 0) != 0) return;
        std::memcpy(kept->data.text, b->data.text, n);
        kept->data.text[n] = '\0';
        kept->type = VT_CHAR;
        kept->length = kept->total_length = int64_t(value_text_length(kept));
    } else {
        kept->type = VT_INTEGER;
        kept->data.integer = b->data.integer;
        kept->length = 4;
    }
    kept->null_flag = VALUE_PRESENT;
}

void give_row_key(const Value *kept, QueryInfo *q, int32_t position) {
    Value *b = q->bookmark_values[position];
    if (kept->type == VT_CHAR) {
        char *buffer = q->rowid_buffers[position];
        std::memset(buffer, 0, ROWID_BUFFER_SIZE);
        std::memcpy(buffer, kept->data.text, size_t(kept->length));
        b->type = VT_CHAR;
        b->data.text = buffer;
        b->capacity = ROWID_BUFFER_SIZE - 1;
        b->library_word &= ~VALUE_OWNS_BUFFER;
        b->length = ROWID_BUFFER_SIZE - 1;
    } else {
        b->data.integer = kept->data.integer;
    }
}

std::vector<Restriction *> literal_restrictions(const RestrictionVector *vector) {
    std::vector<Restriction *> sent;
    for (int32_t k = 0; vector && k < vector->count; ++k) {
        Restriction *r = vector->items[k];
        if (is_comparison(r->op) && node_kind(r->value_node) == VALUE_NODE_TYPE) sent.push_back(r);
    }
    return sent;
}

namespace {

// Gives the rows up: the scan asks its driver at every start from now on.
void let_go(TableScan *scan) {
    free_kept(scan->kept);
    scan->kept = nullptr;
    scan->kept_state = KEPT_NEVER;
}

// Reads the scan's rows whole into its kept rows and starts it from them.
// Beyond the budget the rows go and this start asks the driver as any
// other would.
DalCode keep_rows(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet, QueryInfo *q,
                  int32_t position, const std::vector<Key> &keys) {
    KeptScan *k = shape(q, scan, position, keys, execlet->memory);
    if (!k) {
        scan->kept_state = KEPT_NEVER;
        return start_table(scan, vector, stmt, execlet);
    }
    scan->kept = k;
    std::vector<Restriction *> sent;
    try {
        sent = literal_restrictions(vector);
    } catch (const std::bad_alloc &) {
        let_go(scan);
        return start_table(scan, vector, stmt, execlet);
    }
    RestrictionVector whole{nullptr, int32_t(sent.size()), sent.empty() ? nullptr : sent.data()};
    scan->kept_state = KEPT_BUILDING;
    DalCode rc = start_table(scan, &whole, stmt, execlet);
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) {
        let_go(scan);
        return rc;
    }
    const bool by_ranges = !k->range_ops.empty();
    k->rows = kept_rows_begin(int32_t(k->slots.size()), k->key_slots.data(),
                              by_ranges ? 0 : int32_t(k->key_slots.size()), work_memory_budget(stmt));
    if (k->rows && by_ranges) kept_rows_order_by(k->rows, k->key_slots[0]);
    bool over = !k->rows, cut = false;
    while (!over && !scan->selects_nothing) {
        rc = DALFetch(scan->iterator);
        if (rc == DAL_NO_DATA) break;
        if (rc == DAL_ERROR) {
            let_go(scan);
            return DAL_ERROR;
        }
        const int32_t read = read_scan_row(stmt, q, scan, position, execlet->memory, false);
        if (read < 0) {
            let_go(scan);
            return DAL_ERROR;
        }
        // A value cut at its column's capacity says so when its row is
        // delivered: such a table is read from its driver at every start.
        if (k->row_key) take_row_key(k->row_key, q, position);
        cut = read == 1;
        over = cut || kept_rows_add(k->rows, k->slots.data()) == KeptAdd::over_budget;
    }
    if (over) {
        // Past the memory the join hashes the outer side instead, and
        // partitions both sides past it too; where it cannot (or has no
        // keys of = to do it by), the driver is asked at every start.
        if (k->rows) kept_rows_free(k->rows);
        k->rows = nullptr;
        const bool hashable = !cut && !by_ranges && !keys.empty();
        DalCode joined = DAL_SUCCESS;
        if (hashable && begin_hashed_join(scan, k, stmt, execlet, &joined)) return joined;
        if (!hashable || !wait_for_partitions(scan, stmt, execlet)) let_go(scan);
        return start_table(scan, vector, stmt, execlet);
    }
    kept_rows_seal(k->rows);
    scan->kept_state = KEPT_READY;
    return start_kept_scan(scan, stmt, execlet);
}

} // namespace

bool keep_scan_rows(TableScan *scan, RestrictionVector *vector, StmtHandle *stmt, Execlet *execlet, bool key_unsent,
                    DalCode *answer) {
    if (scan->kept_state != KEPT_UNDECIDED && !(key_unsent && scan->kept_state == KEPT_WHEN_UNSENT)) return false;
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    const int32_t position = position_of(q, scan);
    std::vector<Key> keys;
    try {
        if (keepable(q, scan, position)) keys = base_keys(q, execlet, scan, position, vector);
        if (keys.empty() && keepable(q, scan, position)) keys = range_keys(q, execlet, scan, position, vector);
    } catch (const std::bad_alloc &) {
        keys.clear();
    }
    if (keys.empty()) {
        if (!keepable(q, scan, position)) scan->kept_state = KEPT_NEVER;
        if (scan->kept_state == KEPT_NEVER || !keyless_keeps(stmt, q, execlet, scan, position)) return false;
        *answer = keep_rows(scan, vector, stmt, execlet, q, position, keys);
        return true;
    }
    if (!key_unsent) {
        // The driver answers each start itself (an index, a batch of
        // lookups); else a table started a second time is started again and
        // again, and its rows are kept.
        if (++scan->starts < 2) return false;
        const DriverAnswer by = driver_answer(stmt, q, execlet, scan, position, keys, vector);
        if (by == DriverAnswer::not_yet) return false;
        if (by == DriverAnswer::itself) {
            scan->kept_state = KEPT_WHEN_UNSENT;
            return false;
        }
    }
    // Where the rows of the entries outside it are fewer, or its own would
    // pass the memory, the outer rows are hashed instead, and the table is
    // read once to probe them. Rows the driver says pass the memory that
    // cannot be hashed so (keyed from outside the query) are partitioned
    // once the next driving row comes, not read to be kept first.
    // Rows ordered for ranges are kept or let go: a hash finds = alone.
    const bool other_side = !ranged(keys) && outer_side_smaller(stmt, q, execlet, scan, position);
    const bool past_memory = !ranged(keys) && scan->batched == DAL_BATCHED_PAST_MEMORY;
    if (other_side || past_memory || (!ranged(keys) && rows_pass_memory(stmt, q, scan, position))) {
        if (KeptScan *k = shape(q, scan, position, keys, execlet->memory)) {
            if (begin_hashed_join(scan, k, stmt, execlet, answer)) return true;
            scan->kept = k;
            if (past_memory && wait_for_partitions(scan, stmt, execlet)) {
                *answer = start_table(scan, vector, stmt, execlet);
                return true;
            }
            scan->kept = nullptr;
            free_kept(k);
        }
    }
    *answer = keep_rows(scan, vector, stmt, execlet, q, position, keys);
    return true;
}

Value *probe_value(KeptScan *k, size_t i, StmtHandle *stmt, EvalContext &ctx, MemHandle *memory,
                   std::vector<Value *> &made) {
    ParseNode *node = k->values[i];
    Value *v = current_row_value(node, stmt, ctx);
    if (v) return v;
    if (!k->held[i]) k->held[i] = NewValue(memory, 0);
    v = k->held[i] ? evaluate_into(node, &ctx, k->held[i], HELD_LIMIT)
                   : evaluate_expr(node, &ctx, nullptr, nullptr, EVAL_SKIP_LIKE_AND_NULL_TESTS);
    if (v && v != k->held[i]) made.push_back(v);
    return v;
}

DalCode start_kept_scan(TableScan *scan, StmtHandle *stmt, Execlet *execlet) {
    KeptScan *k = scan->kept;
    scan->at_end = 0;
    scan->selects_nothing = 0;
    scan->row_pending = 0;
    scan->first_fetch = 0;
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    std::vector<Value *> made;
    int rc = eval_recover(ctx, [&] {
        for (size_t i = 0; i < k->values.size(); ++i) {
            k->probe[i] = probe_value(k, i, stmt, ctx, execlet->memory, made);
        }
        return 0;
    });
    if (rc != 0) {
        for (Value *v : made) release_value(execlet->memory, v);
        return DAL_ERROR;
    }
    k->cursor = find_kept(k);
    for (Value *v : made) release_value(execlet->memory, v);
    return DAL_SUCCESS;
}

KeptCursor find_kept(const KeptScan *k) {
    if (k->range_ops.empty()) return kept_rows_find(k->rows, k->probe.data());
    std::vector<const Value *> lows, highs;
    try {
        for (size_t i = 0; i < k->probe.size(); ++i)
            (k->range_ops[i] == OP_GT || k->range_ops[i] == OP_GE ? lows : highs).push_back(k->probe[i]);
    } catch (const std::bad_alloc &) {
        // Without room for the bounds, every row is a candidate (rows
        // without keys give them all to any probe).
        return kept_rows_find(k->rows, nullptr);
    }
    return kept_rows_find_range(k->rows, lows.data(), lows.size(), highs.data(), highs.size());
}

// Moves the kept scan to its next matching row, into the scan's slots: DAL_SUCCESS,
// DAL_NO_DATA at the end (the scan marked so), DAL_ERROR after posting.
static DalCode next_kept(TableScan *scan, StmtHandle *stmt) {
    KeptScan *k = scan->kept;
    const int32_t got = kept_rows_next(k->rows, &k->cursor, k->slots.data());
    if (got < 0) {
        post_condition_on(stmt, Condition::memory);
        return DAL_ERROR;
    }
    if (got == 0) {
        scan->at_end = 1;
        return DAL_NO_DATA;
    }
    return DAL_SUCCESS;
}

namespace {

struct Outside {
    const QueryInfo *q;
    bool columns = false; // it reads a column
    bool own = false;     // it reads a column of q's own entries
};

int note_column(ParseNode *node, void *argument) {
    auto *o = static_cast<Outside *>(argument);
    const auto *c = node_as<ColumnName>(node);
    if (!c) return 0;
    o->columns = true;
    if (!c->query || c->query == o->q || c->select_item || c->linked_expression || c->substituted_value) o->own = true;
    for (int32_t i = 0; c->query && i < o->q->table_count; ++i)
        if (c->query == derived_of(o->q->tables[i])) o->own = true;
    return 0;
}

} // namespace

bool value_from_outside(const QueryInfo *q, const ParseNode *value) {
    Outside o{q};
    inorder_traverse_expression(const_cast<ParseNode *>(value), note_column, &o);
    return o.columns && !o.own;
}

bool answers_from_kept(const TableScan *scan) {
    return scan->kept_state == KEPT_READY || (scan->kept_state == KEPT_PARTITIONED && scan->kept->from_partition);
}

DalCode fetch_kept_row(TableScan *scan, StmtHandle *stmt) {
    const DalCode moved = next_kept(scan, stmt);
    if (moved != DAL_SUCCESS) return moved;
    if (scan->kept->row_key)
        give_row_key(scan->kept->row_key, node_cast<QueryInfo>(stmt->current), scan->kept->position);
    return DAL_SUCCESS;
}

void release_kept_scans(Execlet *execlet) {
    for (int32_t p = 0; execlet->plans && p < execlet->plan_count; ++p) {
        ExecPlan &plan = execlet->plans[p];
        for (int32_t i = 0; plan.scans && i < execlet->table_count; ++i) {
            free_kept(plan.scans[i].kept);
            plan.scans[i].kept = nullptr;
            free_stored_inner_index(plan.scans[i].inner_index);
            plan.scans[i].inner_index = nullptr;
            free_hashed_join(&plan.scans[i]);
            free_driving_order(&plan.scans[i]);
            plan.scans[i].given_back = 0;
            plan.scans[i].kept_state = KEPT_UNDECIDED;
            plan.scans[i].starts = 0;
            plan.scans[i].sent = 0;
            plan.scans[i].batched = 0;
            plan.scans[i].fetched = 0;
        }
    }
}

// Derived tables: their sub-statement's rows are stored already, and each
// start reads them all again; kept, they are found by place.
namespace {
// A derived table's sub-statement moved to its row `n` (from 1, or the
// first or next row), answered as a table scan's code.
DalCode fetch_derived(QueryInfo *d, int32_t orientation, SQLLEN n) {
    StmtHandle *s = d->exec_stmt;
    QueryInfo *record = s ? s->exec_record.query() : nullptr;
    return scan_code(record && record->fetch ? record->fetch(s, orientation, n) : ROW_FAILED);
}

// Reads every row of the derived table, keeping each row's keys and place.
// False when the rows cannot be kept (then nothing is).
bool keep_derived(TableScan *scan, QueryInfo *d, StmtHandle *stmt, Execlet *execlet,
                  const std::vector<ParseNode *> &columns, DalCode *failed) {
    KeptScan *k = scan->kept;
    EvalContext ctx = make_eval_context(stmt, execlet->memory, evaluate_expr);
    std::vector<Value *> row(columns.size() + 1, nullptr);
    row.back() = k->row_number;
    for (SQLLEN n = 1;; ++n) {
        const DalCode got = fetch_derived(d, n == 1 ? SQL_FETCH_FIRST : SQL_FETCH_NEXT, 0);
        if (got == DAL_NO_DATA) return true;
        if (got == DAL_ERROR) {
            *failed = DAL_ERROR;
            return false;
        }
        std::vector<Value *> made;
        const int rc = eval_recover(ctx, [&] {
            for (size_t i = 0; i < columns.size(); ++i)
                made.push_back(row[i] = evaluate_expr(columns[i], &ctx, nullptr, nullptr, 0));
            return 0;
        });
        k->row_number->data.integer = int32_t(n);
        const bool kept = rc == 0 && n < INT32_MAX && kept_rows_add(k->rows, row.data()) != KeptAdd::over_budget;
        for (Value *v : made)
            if (v) release_value(execlet->memory, v);
        if (rc != 0) *failed = DAL_ERROR;
        if (!kept) return false;
    }
}

} // namespace

bool keep_derived_rows(TableScan *scan, StmtHandle *stmt, Execlet *execlet, DalCode *answer) {
    if (scan->kept_state != KEPT_UNDECIDED) return false;
    QueryInfo *q = node_cast<QueryInfo>(stmt->current);
    QueryInfo *d = derived_of(scan->table);
    if (!d || !execlet->plans || execlet->current_plan >= execlet->plan_count || q->or_where_sent) {
        scan->kept_state = KEPT_NEVER;
        return false;
    }
    // Asked from its second start on: it is started again and again.
    const ExecPlan &plan = execlet->plans[execlet->current_plan];
    const int32_t position = int32_t(scan - plan.scans);
    int32_t place = -1;
    for (int32_t k = 0; k < q->table_count; ++k)
        if (plan.order[k] == scan) place = k;
    std::vector<ParseNode *> columns, values;
    if (position >= 0 && position < q->table_count && place >= 0)
        equality_conjuncts(
            plan, q, place, [d](ParseNode *c) { return derived_column(c, d); }, columns, values);
    scan->kept_state = KEPT_NEVER;
    if (columns.empty()) return false;
    auto *k = new (std::nothrow) KeptScan;
    if (!k) return false;
    scan->kept = k;
    try {
        k->position = position;
        k->values = values;
        k->probe.assign(values.size(), nullptr);
        k->held.assign(values.size(), nullptr);
        k->row_number = NewValue(execlet->memory, 0);
        std::vector<int32_t> key_slots;
        for (size_t i = 0; i < columns.size(); ++i) {
            Value *slot = NewValue(execlet->memory, 0);
            if (!slot || !k->row_number) throw std::bad_alloc();
            k->slots.push_back(slot);
            key_slots.push_back(int32_t(i));
        }
        k->row_number->type = VT_INTEGER;
        k->row_number->length = 4;
        k->slots.push_back(k->row_number);
        k->rows = kept_rows_begin(int32_t(k->slots.size()), key_slots.data(), int32_t(key_slots.size()),
                                  work_memory_budget(stmt));
    } catch (const std::bad_alloc &) {
        let_go(scan);
        return false;
    }
    // Each row read to be kept is marked in the sub-statement's stored rows,
    // and tells its cut when it is fetched from there.
    DalCode failed = DAL_SUCCESS;
    const int64_t cuts = read_cuts(stmt);
    const bool kept = k->rows && keep_derived(scan, d, stmt, execlet, columns, &failed);
    take_back_cuts(stmt, cuts);
    if (!kept) {
        let_go(scan);
        if (failed == DAL_ERROR) {
            *answer = DAL_ERROR;
            return true;
        }
        return false;
    }
    kept_rows_seal(k->rows);
    scan->kept_state = KEPT_READY;
    *answer = start_kept_scan(scan, stmt, execlet);
    return true;
}

DalCode fetch_kept_derived(TableScan *scan, StmtHandle *stmt) {
    scan->row_cut = 0;
    const DalCode moved = next_kept(scan, stmt);
    if (moved != DAL_SUCCESS) return moved;
    KeptScan *k = scan->kept;
    // The stored row given back tells its cut as the scan's row's mark.
    const int64_t cuts = read_cuts(stmt);
    const DalCode rc = fetch_derived(derived_of(scan->table), SQL_FETCH_ABSOLUTE, k->row_number->data.integer);
    scan->row_cut = take_back_cuts(stmt, cuts) ? 1 : 0;
    if (rc == DAL_NO_DATA) scan->at_end = 1; // never: a kept place is a row
    return rc;
}
