// The restrictions one FROM entry's driver can be given in a plan: each
// conjunct of the plan's condition (each leaf, when the whole OR is sent)
// that compares a column of the entry with a value known when the entry is
// started, or tests it with LIKE, IS NULL or an IN list. A comparison buried
// in a function, CASE, COALESCE or an OR yields nothing: the driver may
// return more rows than asked, never fewer, and the WHERE check decides.
#include <cmath>
#include <cstring>
#include <vector>

#include "execute/plan.h"
#include "execute/post_internal.h"
#include "parser/expression_walker.h"
#include "qvsf/driver.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/list.h"
#include "support/value_ops.h"
#include "support/conditions.h"
#include "validate/types.h"

namespace {

// Mirroring a comparison swaps its sides: a < b is b > a.
constexpr int32_t mirrored(int32_t op) {
    switch (op) {
    case OP_LT: return OP_GT;
    case OP_GT: return OP_LT;
    case OP_GE: return OP_LE;
    case OP_LE: return OP_GE;
    default: return op;
    }
}

// One restriction found, before it is made.
struct Found {
    ColumnName *column = nullptr;
    ColumnName *column2 = nullptr; // column-to-column
    int32_t op = 0;
    ParseNode *value = nullptr; // the value, or the predicate node for 14-16
};

struct Placing {
    QueryInfo *q;
    ExecPlan *plan; // null: no other entry counts as known
    int32_t position;
};

// In the query that runs the inner source of a join, a column of the join
// condition copied into its WHERE that is the source's own (the other
// source's columns are values known while it runs).
bool own_join_column(const ColumnName *c, const Placing &p) {
    return c->join_side && !c->join_side_flag && c->query == p.q && c->column_info && p.position == 0 &&
           p.q->table_count == 1 && !c->select_item && !c->linked_expression;
}

ColumnName *column_of(ParseNode *node, const Placing &p) {
    auto *c = node_as<ColumnName>(node);
    if (c && own_join_column(c, p)) return c;
    if (!c || c->select_item || c->query || c->outer_column || c->join_side_flag || c->linked_expression ||
        !c->column_info || c->table_index != p.position)
        return nullptr;
    return c;
}

// The 1-based column number of a column of the entry being placed.
int32_t column_number_of(const ColumnName *c, const Placing &p) {
    if (own_join_column(c, p)) return int32_t(c->column_info - p.q->tables[0]->columns) + 1;
    return c->column_index + 1;
}

// The FROM entry whose joined table has `source` as one of its two sources,
// or -1.
int32_t joined_entry_of(const QueryInfo *source, const Placing &p) {
    for (int32_t i = 0; i < p.q->table_count; ++i) {
        const TableReference *r = p.q->tables[i]->reference;
        const JoinState *js = r && r->joined ? r->joined->state : nullptr;
        if (js && (extract_select(js->left) == source || extract_select(js->right) == source)) return i;
    }
    return -1;
}

// The nesting position of FROM entry `entry` in the plan (0 innermost).
int32_t nesting_of(const Placing &p, int32_t entry) {
    if (!p.plan || !p.plan->order) return entry;
    for (int32_t k = 0; k < p.q->table_count; ++k)
        if (p.plan->order[k] == &p.plan->scans[entry]) return k;
    return entry;
}

// Whether `c` is one of q's outer references (a column of a query
// enclosing it).
bool reads_outer(const ColumnName *c, const QueryInfo *q) {
    for (ListNode *n = ListFirst(q->outer_refs); n; n = ListNext(n))
        if (static_cast<const OuterRef *>(ListData(n))->column == c) return true;
    return false;
}

// extract_def_func: whether one node of a value is known when the entry
// being placed is started. Its own columns are not: its row does not exist
// yet. Entries nested outside it have their current row; outer references
// the enclosing query's.
struct Definedness {
    const Placing *placing;
    int32_t defined = 1;
};

int extract_def_func(ParseNode *node, void *argument) {
    auto *d = static_cast<Definedness *>(argument);
    switch (node->node_type) {
    case NODE_SCALAR_FUNCTION:
    case NODE_EXPRESSION:
    case NODE_VALUE:
    case NODE_PARAMETER: return 0;
    case NODE_COLUMN_NAME: {
        auto *c = node_cast<ColumnName>(node);
        if (c->join_side_flag) return 0;
        if (c->outer_column && c->column_info && !c->select_item && !c->linked_expression) return 0;
        const Placing &p = *d->placing;
        // A column of an enclosing query's joined entry or derived table:
        // its row stands while this query runs.
        if (c->query && !c->select_item && !c->linked_expression && reads_outer(c, p.q)) return 0;
        if ((c->table_index == -2 || c->table_index == -3) && c->query && !c->select_item && !c->linked_expression) {
            // A column of a joined entry: its current row is known when
            // that entry is nested outside the one being placed.
            int32_t entry = p.plan ? joined_entry_of(c->query, p) : -1;
            if (entry < 0 || nesting_of(p, entry) <= nesting_of(p, p.position)) d->defined = 0;
            return 0;
        }
        if (c->select_item || c->query || c->linked_expression || !c->column_info || c->table_index < 0 ||
            c->table_index >= p.q->table_count || !p.plan) {
            d->defined = 0;
            return 0;
        }
        if (nesting_of(p, c->table_index) <= nesting_of(p, p.position)) d->defined = 0;
        return 0;
    }
    default:
        d->defined = 0; // CAST, set functions, predicates, CASE, sub-queries ...
        return 0;
    }
}

int32_t is_expression_defined(ParseNode *value, const Placing &p) {
    if (!value) return 1;
    Definedness d{&p};
    // A leaf (the usual value: a column of another table, a literal, a
    // marker) is its own only step; anything else is walked.
    const int32_t kind = value->node_type;
    if (kind == NODE_COLUMN_NAME || kind == NODE_VALUE || kind == NODE_PARAMETER)
        extract_def_func(value, &d);
    else
        inorder_traverse_expression(value, extract_def_func, &d);
    return d.defined;
}

bool is_long(const ColumnInfo *c) { return is_long_type(c->type.concise_type); }

// extract_cry_func for one conjunct: the single-table rules. False when the
// conjunct gives no restriction for the entry.
bool extract_cry_func(ParseNode *node, const Placing &p, Found &out) {
    ParseNode *left = nullptr, *right = nullptr;
    int32_t op = 0;
    switch (node->node_type) {
    case NODE_LIKE_PREDICATE: {
        auto *like = node_cast<LikePredicate>(node);
        left = like->operand, right = node, op = OP_LIKE;
        if (!is_expression_defined(like->pattern, p) || !is_expression_defined(like->escape, p)) return false;
        break;
    }
    case NODE_NULL_PREDICATE: left = node_cast<NullPredicate>(node)->operand, right = node, op = OP_IS_NULL; break;
    case NODE_IN_PREDICATE: {
        auto *in = node_cast<InPredicate>(node);
        if (!in->values || in->query) return false;
        left = in->operand, right = node, op = OP_IN_LIST;
        for (ListNode *c = ListFirst(in->values->items); c; c = ListNext(c))
            if (!is_expression_defined(static_cast<ParseNode *>(ListData(c)), p)) return false;
        break;
    }
    case NODE_EXPRESSION: {
        auto *e = node_cast<Expression>(node);
        if (e->kind != EXPR_OPERATOR || !is_comparison(e->op)) return false;
        left = e->left, right = e->right, op = e->op;
        break;
    }
    default: return false;
    }
    ColumnName *lc = column_of(left, p);
    if (op >= OP_LIKE) {
        if (!lc) return false;
        // Only LIKE and IS NULL compare a long column.
        if (op == OP_IN_LIST && is_long(lc->column_info)) return false;
        out = {lc, nullptr, op, right};
        return true;
    }
    ColumnName *rc = column_of(right, p);
    if (lc && rc) {
        if (is_long(lc->column_info) || is_long(rc->column_info)) return false;
        out = {lc, rc, op, nullptr};
        return true;
    }
    ColumnName *column = lc ? lc : rc;
    ParseNode *value = lc ? right : left;
    if (!column || is_long(column->column_info) || !is_expression_defined(value, p)) return false;
    out = {column, nullptr, lc ? op : mirrored(op), value};
    return true;
}

// Calls visit(leaf) for the leaves of a condition read as a conjunction
// (AND nodes walked through) or, when `any_of`, as a disjunction (OR nodes
// walked through), left to right, with an explicit stack (on the C stack
// while the condition is shallow, as it is when the order search extracts
// again and again), until visit answers false; false then.
template <class Visit> bool each_leaf(ParseNode *condition, bool any_of, Visit &&visit) {
    constexpr size_t SHALLOW = 32;
    ParseNode *shallow[SHALLOW];
    size_t size = 0;
    std::vector<ParseNode *> deep; // the whole stack while it outgrows `shallow`
    auto push = [&](ParseNode *n) {
        if (deep.empty() && size < SHALLOW) {
            shallow[size++] = n;
            return;
        }
        if (deep.empty()) {
            deep.assign(shallow, shallow + size);
            size = 0;
        }
        deep.push_back(n);
    };
    auto pop = [&]() {
        if (deep.empty()) return shallow[--size];
        ParseNode *n = deep.back();
        deep.pop_back();
        return n;
    };
    const int32_t through = any_of ? EXPR_OR : EXPR_AND;
    if (condition) push(condition);
    while (size > 0 || !deep.empty()) {
        ParseNode *n = pop();
        auto *e = node_as<Expression>(n);
        if (e && e->kind == through) {
            push(e->right);
            push(e->left);
        } else if (!visit(n)) {
            return false;
        }
    }
    return true;
}

// The literal a value node is, a negative number's too (the parser makes
// -2.5 a negation of 2.5), or null; `scratch` holds a negated copy. Late-bound
// kinds (CURRENT_DATE, USER ...) are known only when the scan starts.
const Value *literal_of(ParseNode *node, Value *scratch) {
    if (auto *literal = node_as<Value>(node)) return literal->type >= VT_CURRENT_DATE ? nullptr : literal;
    auto *e = node_as<Expression>(node);
    if (!e || e->kind != EXPR_OPERATOR || e->op != OP_NEGATE || e->left || !e->right) return nullptr;
    auto *literal = node_as<Value>(e->right);
    if (!literal || value_is_null(literal)) return nullptr;
    *scratch = *literal;
    switch (literal->type) {
    case VT_INTEGER:
        if (literal->data.integer == INT32_MIN) return nullptr;
        scratch->data.integer = -literal->data.integer;
        return scratch;
    case VT_BIGINT:
        if (literal->data.bigint == INT64_MIN) return nullptr;
        scratch->data.bigint = -literal->data.bigint;
        return scratch;
    case VT_DOUBLE: scratch->data.dbl = -literal->data.dbl; return scratch;
    case VT_NUMERIC: scratch->data.numeric.sign = literal->data.numeric.sign ? 0 : 1; return scratch;
    default: return nullptr;
    }
}

// A literal's value replaced by its exact equivalent in the column's kind
// (and the operator adjusted); null when there is none. Other values are
// left to the scan, which converts them when it starts.
// An equality with a literal no value of the column can equal stays as it
// is: the scan then asks for nothing.
ParseNode *exact_literal(ParseNode *value, const ColumnInfo *column, int32_t *op, MemHandle *memory) {
    Value scratch;
    const Value *literal = literal_of(value, &scratch);
    if (!literal) return value;
    if (*op == OP_EQ && never_equal(column, literal)) return value;
    return reinterpret_cast<ParseNode *>(exact_restriction_value(column, op, literal, memory));
}

} // namespace

int32_t extract_restrictions(StmtHandle *stmt, QueryInfo *q, ExecPlan *plan, int32_t position, MemHandle *memory,
                             List **list) {
    // A table a LEFT JOIN NULL-extends is restricted by its ON alone: a
    // WHERE conjunct that names it is checked on the whole row, after its
    // NULL row is given, and its ON decides only whether its rows match.
    const TableReference *reference = q->tables[position]->reference;
    ParseNode *condition = reference && reference->outer_on ? reference->outer_on : plan->condition;
    if (!condition || !q->tables[position]->columns) return 0;
    Placing p{q, plan, position};
    const bool any_of = q->or_where_sent != 0 && condition == plan->condition;
    int32_t rc = 0;
    each_leaf(condition, any_of, [&](ParseNode *leaf) {
        Found f;
        bool found = extract_cry_func(leaf, p, f);
        int32_t op = f.op;
        ParseNode *value = f.value;
        if (found && value && op < OP_LIKE) {
            value = exact_literal(value, f.column->column_info, &op, memory);
            found = value != nullptr;
        }
        if (!found && any_of) {
            // A disjunct left out would lose its rows: all of them or none.
            *list = nullptr;
            return false;
        }
        if (!found) return true;
        auto *r = static_cast<Restriction *>(qv_mem_calloc(memory, sizeof(Restriction)));
        List *grown = r ? ListAppend(r, *list, memory) : nullptr;
        if (!grown) {
            rc = post_condition_on(stmt, Condition::memory);
            return false;
        }
        *list = grown;
        r->column_number = column_number_of(f.column, p);
        r->column_node = f.column;
        r->column2_number = f.column2 ? column_number_of(f.column2, p) : 0;
        r->op = op;
        r->value_node = value;
        return true;
    });
    return rc;
}

namespace {

// The FROM entry whose current row a column of the plan's condition reads
// (what extract_def_func finds known once that entry is outside), or -1.
int32_t entry_read_by(const ColumnName *c, const Placing &p) {
    if (c->join_side_flag || c->select_item || c->linked_expression || !c->column_info) return -1;
    if (c->outer_column) return -1;
    if ((c->table_index == -2 || c->table_index == -3) && c->query) return joined_entry_of(c->query, p);
    if (c->query || c->table_index < 0 || c->table_index >= p.q->table_count) return -1;
    return c->table_index;
}

struct EntriesRead {
    const Placing *placing;
    std::vector<int32_t> *entries;
};

int entries_read_step(ParseNode *node, void *argument) {
    auto *read = static_cast<EntriesRead *>(argument);
    if (auto *c = node_as<ColumnName>(node)) {
        int32_t entry = entry_read_by(c, *read->placing);
        if (entry >= 0) read->entries->push_back(entry);
    }
    return 0;
}

} // namespace

void link_entries(QueryInfo *q, ExecPlan *plan, std::vector<char> &linked) {
    const size_t n = size_t(q->table_count);
    linked.assign(n * n, 0);
    Placing p{q, plan, 0};
    std::vector<int32_t> entries;
    // Under a whole OR sent to the drivers every leaf counts together.
    auto link = [&](ParseNode *leaf) {
        entries.clear();
        EntriesRead read{&p, &entries};
        inorder_traverse_expression(leaf, entries_read_step, &read);
        for (int32_t a : entries)
            for (int32_t b : entries)
                if (a != b) linked[size_t(a) * n + size_t(b)] = 1;
        return true;
    };
    if (q->or_where_sent && plan->condition)
        link(plan->condition);
    else
        each_leaf(plan->condition, false, link);
    // A table a LEFT JOIN NULL-extends goes inside its driving side's
    // tables, which its ON links it to even where the ON does not name them.
    for (int32_t i = 0; i < q->table_count; ++i) {
        const TableReference *r = q->tables[i]->reference;
        if (!r || !r->outer_on) continue;
        each_leaf(r->outer_on, false, link);
        for (int32_t d = i - r->outer_driving; d < i; ++d)
            if (d >= 0) linked[size_t(i) * n + size_t(d)] = linked[size_t(d) * n + size_t(i)] = 1;
    }
}

int32_t or_leaf_sendable(StmtHandle *stmt, QueryInfo *q, ParseNode *leaf, int32_t restrict_bits) {
    Placing p{q, nullptr, 0};
    Found f;
    if (!extract_cry_func(leaf, p, f)) return 0;
    const ColumnInfo *column = f.column->column_info;
    int32_t searchable = column->type.searchable;
    switch (f.op) {
    case OP_LIKE:
        // A driver without LIKE gets a range, which under OR would select
        // every row; a negated LIKE no driver is handed.
        return (restrict_bits & DAL_TAKES_LIKE) && !node_cast<LikePredicate>(f.value)->negated &&
               (searchable == SQL_PRED_CHAR || searchable == SQL_SEARCHABLE);
    case OP_IS_NULL: return (restrict_bits & DAL_TAKES_IS_NULL) && searchable != SQL_PRED_NONE;
    case OP_IN_LIST: return 0; // never sent
    default: break;
    }
    if (searchable != SQL_PRED_BASIC && searchable != SQL_SEARCHABLE) return 0;
    if (f.column2) {
        int32_t s2 = f.column2->column_info->type.searchable;
        return (restrict_bits & DAL_TAKES_COLUMN_TO_COLUMN) && (s2 == SQL_PRED_BASIC || s2 == SQL_SEARCHABLE);
    }
    // = on a DOUBLE column goes as a range of two restrictions, which an OR
    // cannot hold: each leaf then gets a plan of its own.
    if (f.op == OP_EQ && sql_to_value_type(column->type.concise_type) == VT_DOUBLE) return 0;
    // Only values known before the query runs: a literal that the column
    // holds exactly, or a marker (checked again when the scan starts, which
    // then sends the whole OR or none of it).
    if (node_is<Parameter>(f.value)) return 1;
    Value scratch;
    const Value *literal = literal_of(f.value, &scratch);
    if (!literal) return 0;
    int32_t op = f.op;
    if (op == OP_EQ && never_equal(column, literal)) return 1; // the scan leaves it out
    Value *exact = exact_restriction_value(column, &op, literal, stmt->exec_memory);
    if (!exact) return 0;
    release_value(stmt->exec_memory, exact);
    return 1;
}

int32_t worst_data_type(const Restriction *r) {
    const ColumnInfo *c = r->column;
    if (!c && r->column_node) c = static_cast<const ColumnName *>(r->column_node)->column_info;
    return c ? sql_to_value_type(c->type.concise_type) : 0;
}

int32_t get_cry_cost(const Restriction *r) {
    int32_t base = r->op == OP_EQ ? 0 : (r->op >= OP_LIKE ? 100 : 10);
    switch (worst_data_type(r)) {
    case VT_INTEGER:
    case VT_BIT: return base;
    case VT_CHAR:
    case VT_BINARY: return base + 1;
    case VT_DOUBLE:
    case VT_DATE:
    case VT_TIME:
    case VT_TIMESTAMP: return base + 2;
    case VT_NUMERIC:
    case VT_BIGINT: return base + 3;
    default: return base + 4;
    }
}

void order_by_cost(RestrictionVector *v) {
    // A stable insertion by cost: equal costs keep the conjuncts' order.
    for (int32_t i = 1; i < v->count; ++i) {
        Restriction *r = v->items[i];
        int32_t cost = get_cry_cost(r), j = i;
        for (; j > 0 && get_cry_cost(v->items[j - 1]) > cost; --j) v->items[j] = v->items[j - 1];
        v->items[j] = r;
    }
}
