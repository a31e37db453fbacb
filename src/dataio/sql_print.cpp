// The SQL printer's walk: every parse node as the text the grammar reads
// back into it. The walk keeps its own stack of pending pieces and nodes, so
// a chain of tens of thousands of terms (AND, OR, +, ||, UNION, NATURAL
// JOIN) costs no deeper native stack than one term. Chains print flat in
// the direction the parser groups them; only an operand grouped the other
// way gets parentheses, which keeps long chains inside the parser's
// nesting limit.
#include "dataio/sql_print.h"

#include <iterator>
#include <string>
#include <vector>

#include "dataio/function_table.h"
#include "dataio/sql_print_internal.h"
#include "support/list.h"

namespace {

// What one pending entry of the walk stands for.
enum class Work : uint8_t {
    // The entry keeps just the pointer, so the text must live until the walk writes it: literals
    // and table strings qualify, a string built in a local variable does not.
    TEXT,        // constant text
    // For text built on the spot, such as a quoted name or " + " around an operator. The entry
    // holds its own copy because the method that built it has returned by the time it is written.
    OWNED,       // text made for this entry
    NODE,        // a node, printed whole
    OPERAND,     // an expression operand: a sub-query gets parentheses
    LEFT_CHAIN,  // the left operand of + - || (or * /): same-level terms flat
    RIGHT_CHAIN, // the right operand of AND (or OR): same-kind terms flat
    DEFAULT,     // a DEFAULT value: the sign sits next to the literal
};

// One pending piece of output. TEXT uses text, OWNED uses owned, and the other kinds use node,
// with aux read just by the two chain kinds. The fields are filled by position throughout the
// printer, so a new field or another order means changing each place that builds an Entry.
struct Entry {
    Work work;
    int32_t aux; // the chain's level or kind
    const void *node;
    const char *text;
    std::string owned;
};

// Levels of the arithmetic operators: 1 + - ||, 2 * /, 0 otherwise.
int operator_level(int32_t op) {
    // Operators of one level may share a flat chain, since the parser groups them to the left: a +
    // b - c is (a + b) - c. Level 0 covers comparisons and the negation sign, which do not chain,
    // and operation() then prints the left side as a plain operand.
    switch (op) {
    case OP_PLUS:
    case OP_MINUS:
    case OP_CONCAT: return 1;
    case OP_TIMES:
    case OP_DIVIDE: return 2;
    default: return 0;
    }
}

// Turns a tree into text with a stack of entries in place of recursion. run() pops an entry and
// step() either writes it or hands the node to a method that pushes the node's own pieces, which
// are then handled before whatever lay below them. Text gathers in pending_ and leaves through
// flush(). A failure is recorded in status_, which nothing sets back, so an instance serves one
// walk.
class Printer {
public:
    // The context is kept as a pointer and read during the walk, so it has to outlive run().
    Printer(PrintCallback callback, PrintContext *context) : callback_(callback), context_(context) {}

    // Walks until the stack is empty or a step has failed. A null root adds nothing: with an empty
    // stack the answer is PRINT_OK and no text, and run_statements relies on this to walk the
    // entries it has already pushed.
    int run(const void *root) {
        if (root) stack_.push_back(Entry{Work::NODE, 0, root, nullptr, {}});
        while (!stack_.empty() && status_ == PRINT_OK) {
            // The entry is moved out before the pop because step() pushes onto the same vector,
            // which may reallocate; a reference to the old top would then dangle.
            Entry entry = std::move(stack_.back());
            stack_.pop_back();
            step(entry);
        }
        flush();
        return status_;
    }

    // Statements joined by "; ".
    int run_statements(const ParseList *list) {
        // All statements are queued before the walk starts, so one status covers the lot: a
        // failure in the second statement also drops the third. A null or empty list prints
        // nothing and answers PRINT_OK.
        std::vector<Entry> seq;
        bool first = true;
        for (ListNode *n = list ? ListFirst(list->items) : nullptr; n; n = ListNext(n)) {
            if (!first) seq.push_back(Entry{Work::TEXT, 0, nullptr, "; ", {}});
            first = false;
            seq.push_back(Entry{Work::NODE, 0, ListData(n), nullptr, {}});
        }
        push(seq);
        return run(nullptr);
    }

private:
    // Builders of one node's sequence of entries.
    struct Seq {
        // The pieces stand here in reading order; push() turns them round for the stack. The
        // builders return the Seq itself so that calls can be chained, and the printer pointer
        // lets name() and table() report a failure.
        std::vector<Entry> items;
        Printer *printer;
        Seq &t(const char *text) {
            items.push_back(Entry{Work::TEXT, 0, nullptr, text, {}});
            return *this;
        }
        Seq &s(std::string text) {
            items.push_back(Entry{Work::OWNED, 0, nullptr, nullptr, std::move(text)});
            return *this;
        }
        Seq &n(const void *node, Work work = Work::NODE, int32_t aux = 0) {
            // A null node adds no entry, so optional children can be passed without a test. Text
            // around them is added regardless, which is why callers test the child first where a
            // keyword depends on it.
            if (node) items.push_back(Entry{work, aux, node, nullptr, {}});
            return *this;
        }
        // A list's elements with the separator between two of them.
        Seq &l(const ParseList *list, const char *separator = ", ") {
            // The separator goes before each element but the first, so an empty or null list adds
            // nothing and there is no trailing separator to remove. The elements are queued as
            // whole nodes, not as operands or chain links.
            bool first = true;
            for (ListNode *e = list ? ListFirst(list->items) : nullptr; e; e = ListNext(e)) {
                if (!first) t(separator);
                first = false;
                n(ListData(e));
            }
            return *this;
        }
        Seq &name(const Name *name) {
            std::string text;
            // The text is made now, not when the entry is reached, so a name that cannot be
            // written fails the walk during the current step, and the entry added below is then
            // dropped unwritten.
            if (!append_name(text, name)) printer->fail();
            return s(std::move(text));
        }
        Seq &table(const TableName *table) { return s(printer->table_text(table)); }
    };

    Seq seq() { return Seq{{}, this}; }

    void push(std::vector<Entry> &items) {
        // Pushed from last to first, so the first piece ends on top: for "( ", node, " )" the
        // stack yields "( ", then everything the node expands to, then " )". The entries are moved
        // out, so the sequence must not be used again.
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack_.push_back(std::move(*it));
    }
    // Chained builder calls yield an lvalue Seq even when they began with a temporary, so they
    // come here; the overload below takes a finished local passed with std::move. The temporary
    // lives until the end of the full expression, long enough for its entries to be moved.
    void push(Seq &s) { push(s.items); }
    void push(Seq &&s) { push(s.items); }

    // Stops the walk after the current step: run() tests the status before it takes the next
    // entry, so pieces pushed in the failing step, before or after this call, are not written.
    // Callers can therefore go on building their sequence without checking.
    void fail() { status_ = PRINT_UNWRITABLE; }

    void write(const std::string &text) {
        // The size is tested after the append, so a piece of text is not split here and the buffer
        // may pass the limit by up to the length of that last piece.
        pending_ += text;
        if (pending_.size() >= size_t(EMIT_PIECE_MAX)) flush();
    }
    // What was written goes out even after a failure: the caller learns from
    // the answer that it is not SQL.
    void flush() {
        if (pending_.empty()) return;
        // The SQL text goes in as an argument of "%s", not as the format itself, because a literal
        // such as 'a%s' or a LIKE pattern may hold percent signs.
        emit(callback_, context_, "%s", pending_.c_str());
        pending_.clear();
    }

    void step(Entry &e) {
        switch (e.work) {
        case Work::TEXT: write(std::string(e.text)); return;
        case Work::OWNED: write(e.owned); return;
        case Work::NODE: node(e.node); return;
        case Work::OPERAND:
            // Without the parentheses a sub-query in a comparison would run into the text after
            // it: x = ( SELECT ... ) needs its closing mark before a following AND. Operators
            // bring their own parentheses from operation(), so nothing is added for them.
            if (static_cast<const ParseNode *>(e.node)->node_type == NODE_QUERY_SPEC)
                push(seq().t("( ").n(e.node).t(" )"));
            else
                node(e.node);
            return;
        case Work::LEFT_CHAIN: left_chain(e.node, e.aux); return;
        case Work::RIGHT_CHAIN: right_chain(e.node, e.aux); return;
        case Work::DEFAULT: default_value(e.node); return;
        }
    }

    // Whether an expression prints in place of the rewriting's left-out mark.
    bool left_out(const Expression *x) const { return x->left_out && context_->mode == PRINT_MODE_PLAIN; }

    // Gives the expression if it can continue a flat chain of this kind, otherwise null. A
    // left-out condition is refused even when its kind matches, because its parts must not be
    // printed: it has to pass through operation(), which writes (0=0) for the whole of it.
    const Expression *chain_link(const void *node, int32_t kind) const {
        const ParseNode *p = static_cast<const ParseNode *>(node);
        if (p->node_type != NODE_EXPRESSION) return nullptr;
        const Expression *x = node_cast<Expression>(p);
        if (x->kind != kind || left_out(x)) return nullptr;
        return x;
    }

    // a + b - c: the left spine of one level prints without parentheses.
    void left_chain(const void *node, int32_t level) {
        const Expression *x = chain_link(node, EXPR_OPERATOR);
        // The chain ends at another level, at a sign, or at an operator with no left operand. In a
        // * b + c the chain has level 1 and a * b has level 2, so it goes out as an operand and
        // operation() puts it in parentheses: ( ( a * b ) + c ).
        if (!x || x->op == OP_NEGATE || operator_level(x->op) != level || !x->left) {
            push(seq().n(node, Work::OPERAND));
            return;
        }
        // Just the left side goes on as a chain. For (a + b) - c, operation() writes the outer
        // parentheses and queues a + b here, giving ( a + b - c ). For a - (b - c) the right side
        // is an operand, so it keeps its own parentheses and its meaning.
        push(seq()
                 .n(x->left, Work::LEFT_CHAIN, level)
                 .s(std::string(" ") + get_oper_text(x->op) + " ")
                 .n(x->right, Work::OPERAND));
    }

    // a AND b AND c: the right spine of one kind prints without parentheses.
    void right_chain(const void *node, int32_t kind) {
        const Expression *x = chain_link(node, kind);
        if (!x) {
            push(seq().n(node));
            return;
        }
        // The mirror of left_chain: a AND (b AND c) prints as ( a AND b AND c), while an AND on
        // the left is a plain node and keeps its parentheses. As the link is the last piece
        // pushed, the stack does not grow with the length of the chain.
        push(seq().n(x->left).t(kind == EXPR_AND ? " AND " : " OR ").n(x->right, Work::RIGHT_CHAIN, kind));
    }

    // DEFAULT -5: the grammar takes a sign only right before the literal.
    void default_value(const void *raw) {
        const ParseNode *p = static_cast<const ParseNode *>(raw);
        if (p->node_type == NODE_EXPRESSION) {
            const Expression *x = node_cast<Expression>(p);
            // Printed as an ordinary operation, the value would come out as (  - 5 ), parentheses
            // and space included. Just a sign directly on a literal takes this path; any other
            // default is printed as the node it is.
            if (x->kind == EXPR_OPERATOR && x->op == OP_NEGATE && !x->left && x->right &&
                static_cast<const ParseNode *>(x->right)->node_type == NODE_VALUE) {
                push(seq().t("-").n(x->right));
                return;
            }
        }
        node(raw);
    }

    // Places from the first present one on, each followed by ".", an absent
    // one as an empty place.
    void append_places(std::string &out, std::initializer_list<const Name *> places) {
        // Leading gaps are skipped and later ones keep their dot, so each name stays in its
        // position. With the places catalog and schema, a schema s alone gives "s.", and a catalog
        // c without a schema gives "c..", after which the table name follows.
        bool started = false;
        for (const Name *place : places) {
            if (place) started = true;
            if (!started) continue;
            if (place && !append_name(out, place)) fail();
            out += '.';
        }
    }

    std::string table_text(const TableName *t) {
        std::string out;
        if (!t) return out;
        append_places(out, {t->link, t->catalog, t->schema});
        if (!append_name(out, t->table)) fail();
        return out;
    }

    // A column's link can only be written as "link$catalog" in the catalog's
    // place, the one form the grammar splits into the two.
    std::string column_text(const ColumnName *c) {
        std::string out;
        // With a link the places are written one for one, with no skipping: a link l, catalog c,
        // table t and column x without a schema give l$c..t.x. The dot for the missing schema
        // keeps t from being read as the schema.
        if (c->link) {
            if (!append_joined_name(out, c->link->text, c->catalog)) fail();
            out += '.';
            for (const Name *place : {c->schema, c->table}) {
                if (place && !append_name(out, place)) fail();
                out += '.';
            }
        } else {
            append_places(out, {c->catalog, c->schema, c->table});
        }
        if (c->column) {
            if (!append_name(out, c->column)) fail();
        } else {
            // A column node without a column name stands for all columns, so the places before it
            // give t.* or, with none present, a bare asterisk.
            out += '*';
        }
        return out;
    }

    // Two kinds of method follow. Those with a Seq parameter append to the caller's sequence and
    // leave the push to the caller; those that take just the node build a sequence and push it
    // themselves. Mixing them up prints a node twice or not at all, since an unpushed sequence is
    // lost.
    void node(const void *raw);
    void statement(const ParseNode *p);
    void query_part(const ParseNode *p);
    void select_prolog(Seq &out, const SelectProlog *n);
    void query_expression(Seq &out, const QueryEx *n);
    void insert_source(Seq &out, const InsertSource *n);
    void table_reference(Seq &out, const TableReference *n);
    void set_column(Seq &out, const SetColumnIdentifier *n);
    void select_sublist(Seq &out, const SelectSublist *n);
    void qualified_join(Seq &out, const QualifiedJoin *n);
    void from_list(Seq &out, const ParseList *from);
    void ddl_part(const ParseNode *p);
    void expression(const ParseNode *p);
    void operation(Seq &out, const Expression *x);
    void cast_expression(Seq &out, const CastExpression *n);
    void set_function(Seq &out, const SetFunction *n);
    void like_predicate(Seq &out, const LikePredicate *n);
    void in_predicate(Seq &out, const InPredicate *n);
    void quantified_predicate(Seq &out, const QuantifiedPredicate *n);
    void case_expression(Seq &out, const CaseExpression *n);
    void scalar_function(const ScalarFunction *f);

    PrintCallback callback_;
    PrintContext *context_;
    // The top is the next piece to print. A left chain of n terms puts about two entries per term
    // here before its first term is written, so long chains cost heap memory, not native stack.
    std::vector<Entry> stack_;
    std::string pending_;
    int status_ = PRINT_OK;
};

void Printer::node(const void *raw) {
    const ParseNode *p = static_cast<const ParseNode *>(raw);
    switch (p->node_type) {
    // The case ranges (a GCC and Clang extension) depend on the order of the node type enum. A
    // type added inside one of them is sent to statement(), whose default prints nothing and
    // reports no failure, so a new statement needs its case there as well.
    case NODE_ALTER_TABLE_ADD ... NODE_SELECT_FOR_UPDATE_STATEMENT:
    case NODE_UPDATE_POSITIONED ... NODE_PROCEDURE:
    case NODE_COMMIT:
    case NODE_ROLLBACK:
    case NODE_CREATE_USER:
    case NODE_DROP_USER: statement(p); return;
    case NODE_SELECT_PROLOG:
    case NODE_QUERY_SPEC:
    case NODE_QUERY_EX:
    case NODE_INSERT_SOURCE:
    case NODE_TABLE_REFERENCE:
    case NODE_SET_COLUMN_IDENTIFIER:
    case NODE_SELECT_SUBLIST:
    case NODE_SORT_SPEC:
    case NODE_QUALIFIED_JOIN: query_part(p); return;
    case NODE_TABLE_NAME: push(seq().table(node_cast<TableName>(p))); return;
    case NODE_NAME: push(seq().name(node_cast<Name>(p))); return;
    case NODE_COLUMN_NAME: {
        const ColumnName *c = node_cast<ColumnName>(p);
        Seq out = seq();
        out.s(column_text(c));
        // Debug-style marks after the name, for columns that have a query set: "(A) " for an outer
        // column, "(*) " for the others. They are not SQL, so text from this mode is not meant to
        // be parsed again.
        if (context_->mode == PRINT_MODE_MARK_OUTER && c->query) out.t(c->outer_column ? "(A) " : "(*) ");
        push(std::move(out));
        return;
    }
    case NODE_PARSE_LIST: push(seq().l(node_cast<ParseList>(p))); return;
    case NODE_VALUE: {
        std::string text;
        if (!append_value(text, node_cast<Value>(p))) fail();
        push(seq().s(std::move(text)));
        return;
    }
    case NODE_PARAMETER: push(seq().t(" ? ")); return;
    case NODE_INDEX_COLUMN_DEF:
    case NODE_COLUMN_ELEMENT:
    case NODE_PRIVILEGE:
    case NODE_COLUMN_DEFINITIONS:
    case NODE_COLUMN_CONSTRAINT:
    case NODE_TABLE_CONSTRAINT:
    case NODE_COLUMN_SPEC:
    case NODE_DEFINITION_ARG:
    case NODE_DATA_TYPE:
    case NODE_PRECISION_SCALE:
    case NODE_INTERVAL_QUALIFIER:
    case NODE_INTERVAL_FIELD: ddl_part(p); return;
    case NODE_EXPRESSION:
    case NODE_CAST_EXPRESSION:
    case NODE_SCALAR_FUNCTION:
    case NODE_SET_FUNCTION:
    case NODE_TRIM_EXPRESSION:
    case NODE_EXISTS_PREDICATE:
    case NODE_LIKE_PREDICATE:
    case NODE_NULL_PREDICATE:
    case NODE_IN_PREDICATE:
    case NODE_QUANTIFIED_PREDICATE:
    case NODE_CASE_EXPRESSION:
    case NODE_WHEN_CLAUSE:
    case NODE_NULL_IF_EXPRESSION:
    case NODE_COALESCE_EXPRESSION: expression(p); return;
    default: {
        // Not SQL: the caller is told so; the text names the type only.
        char text[64];
        snprintf(text, sizeof text, "<unexpected node type %d>", int(p->node_type));
        // Written directly and not pushed, because fail() ends the walk before a pushed entry
        // would be reached. The flush at the end of run() still delivers it.
        write(std::string(text));
        fail();
        return;
    }
    }
}

void Printer::statement(const ParseNode *p) {
    // Indexed by the behaviour value itself, so CASCADE has to stay 1 and RESTRICT 2. The lambda
    // below lets just those two through and gives an empty text for any other value, which prints
    // the statement without a clause.
    static constexpr const char *behaviours[] = {"", " CASCADE ", " RESTRICT "};
    auto behaviour = [](int32_t b) { return b == BEHAVIOUR_CASCADE || b == BEHAVIOUR_RESTRICT ? behaviours[b] : ""; };
    Seq out = seq();
    switch (p->node_type) {
    case NODE_ALTER_TABLE_ADD: {
        auto n = node_cast<AlterTableAdd>(p);
        // ADD ( ... ) holds column definitions; ADD alone one table element.
        ListNode *first = n->elements ? ListFirst(n->elements->items) : nullptr;
        // The tree has no flag for the parentheses, so the type of the first element decides for
        // the whole list. An empty list counts as not parenthesised.
        bool parenthesised =
            first && static_cast<const ParseNode *>(ListData(first))->node_type == NODE_COLUMN_DEFINITIONS;
        out.t("ALTER TABLE ").table(n->table).t(" ADD COLUMN ");
        if (parenthesised)
            out.t(" ( ").l(n->elements).t(" ) ");
        else
            out.l(n->elements);
        break;
    }
    case NODE_ALTER_TABLE_DROP: {
        auto n = node_cast<AlterTableDrop>(p);
        out.t("ALTER TABLE ").table(n->table).t(" DROP COLUMN ").name(n->column).t(behaviour(n->behaviour));
        break;
    }
    case NODE_CREATE_INDEX: {
        auto n = node_cast<CreateIndex>(p);
        out.t(n->unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ").table(n->index).t(" ON ").table(n->table);
        out.t(" ( ").l(n->columns).t(" ) ");
        // Zero means that no key number was given, and the clause is left out; a key number of 3
        // prints ON KEY ( 3 ).
        if (n->key_number) out.s(" ON KEY ( " + std::to_string(n->key_number) + " ) ");
        break;
    }
    case NODE_CREATE_TABLE: {
        auto n = node_cast<CreateTable>(p);
        out.t("CREATE TABLE ").table(n->table);
        // At most one of the three clauses is printed, the first one present in this order. The
        // column list follows in each case.
        if (n->on_name)
            out.t(" ON ").name(n->on_name);
        else if (n->on_text)
            out.t(" ON ").n(n->on_text);
        else if (n->as_name)
            out.t(" AS ").name(n->as_name);
        out.t(" ( ").l(n->elements).t(" ) ");
        break;
    }
    case NODE_CREATE_VIEW: {
        auto n = node_cast<CreateView>(p);
        out.t("CREATE VIEW ").table(n->view);
        if (n->columns) out.t(" ( ").l(n->columns).t(" ) ");
        out.t(" AS ").n(n->query).t(n->check_option ? " WITH CHECK OPTION " : "");
        break;
    }
    case NODE_DELETE_POS: {
        auto n = node_cast<DeletePos>(p);
        out.t("DELETE FROM ").table(n->table).t(" WHERE CURRENT OF ").name(n->cursor);
        break;
    }
    case NODE_DELETE_SEARCHED: {
        auto n = node_cast<DeleteSearched>(p);
        out.t("DELETE FROM ").table(n->table);
        if (n->where) out.t(" WHERE ").n(n->where);
        break;
    }
    case NODE_DROP_INDEX: {
        auto n = node_cast<DropIndex>(p);
        out.t("DROP INDEX ").table(n->index).t(" ON ").table(n->table);
        break;
    }
    case NODE_DROP_TABLE: {
        auto n = node_cast<DropTable>(p);
        out.t("DROP TABLE ").table(n->table).t(behaviour(n->behaviour));
        break;
    }
    case NODE_DROP_VIEW: {
        auto n = node_cast<DropView>(p);
        out.t("DROP VIEW ").table(n->view).t(behaviour(n->behaviour));
        break;
    }
    case NODE_GRANT: {
        auto n = node_cast<Grant>(p);
        out.t("GRANT ");
        // A null list is how the tree says ALL PRIVILEGES, and a null grantee list below says
        // PUBLIC. REVOKE uses the same convention.
        if (n->privileges)
            out.l(n->privileges);
        else
            out.t("ALL PRIVILEGES");
        out.t(" ON TABLE ").table(n->table).t(" TO ");
        if (n->grantees)
            out.l(n->grantees);
        else
            out.t("PUBLIC ");
        out.t(n->grant_option ? " WITH GRANT OPTION" : "");
        break;
    }
    case NODE_INSERT: {
        auto n = node_cast<Insert>(p);
        // No space is added here because each form that insert_source() starts itself begins with
        // one.
        out.t("INSERT INTO ").table(n->table).n(n->source);
        break;
    }
    case NODE_REVOKE: {
        auto n = node_cast<Revoke>(p);
        out.t("REVOKE ");
        if (n->privileges)
            out.l(n->privileges);
        else
            out.t("ALL PRIVILEGES ");
        out.t(" ON ").table(n->table).t(" FROM ");
        if (n->grantees)
            out.l(n->grantees);
        else
            out.t(" PUBLIC ");
        out.t(behaviour(n->behaviour));
        break;
    }
    case NODE_SELECT_STATEMENT: {
        auto n = node_cast<SelectStatement>(p);
        out.n(n->query);
        if (n->order_by) out.t(" ORDER BY ").l(n->order_by);
        break;
    }
    case NODE_SELECT_FOR_UPDATE_STATEMENT: {
        auto n = node_cast<SelectForUpdateStatement>(p);
        out.n(n->prolog).t(" FOR UPDATE OF ").l(n->columns);
        break;
    }
    case NODE_UPDATE_POSITIONED: {
        auto n = node_cast<UpdatePositioned>(p);
        out.t("UPDATE ").table(n->table).t(" SET ").l(n->set).t(" WHERE CURRENT OF ").name(n->cursor);
        break;
    }
    case NODE_UPDATE_SEARCHED: {
        auto n = node_cast<UpdateSearched>(p);
        out.t("UPDATE ").table(n->table).t(" SET ").l(n->set);
        if (n->where) out.t(" WHERE ").n(n->where);
        break;
    }
    case NODE_PROCEDURE: {
        auto n = node_cast<Procedure>(p);
        out.t(n->plain_call ? "{ call " : "{ ?= call ").table(n->procedure);
        // A null argument list and an empty one differ: the first prints { call p}, the second {
        // call p()}.
        if (n->arguments) out.t("(").l(n->arguments).t(")");
        out.t("}");
        break;
    }
    case NODE_COMMIT: out.t("COMMIT WORK "); break;
    case NODE_ROLLBACK: out.t("ROLLBACK WORK "); break;
    case NODE_CREATE_USER: {
        auto n = node_cast<CreateUser>(p);
        out.t("CREATE USER ").name(n->user);
        if (n->authorization) out.t(" AUTHORIZATION ").name(n->authorization);
        if (n->in_name) out.t(" IN ").name(n->in_name);
        break;
    }
    case NODE_DROP_USER: {
        auto n = node_cast<DropUser>(p);
        out.t("DROP USER ").name(n->user);
        if (n->in_name) out.t(" IN ").name(n->in_name);
        break;
    }
    default: break;
    }
    push(std::move(out));
}

// A FROM list whose LEFT JOINs were read into it prints them as joins
// again: a table with an ON joins the items of its driving side, those
// items (when more than one) joined by INNER JOIN ... ON 1 = 1, whose
// conditions the WHERE holds.
void Printer::from_list(Seq &out, const ParseList *from) {
    // A finished stretch of the FROM list. items counts how many entries of the list its text
    // covers, so that a later outer join can count back over whole groups; joined says that the
    // text ends in a LEFT JOIN and needs parentheses when used as a right operand.
    struct Group {
        Seq text;
        int32_t items;
        bool joined;
    };
    std::vector<Group> groups;
    for (ListNode *e = ListFirst(from->items); e; e = ListNext(e)) {
        const auto *r = static_cast<const TableReference *>(ListData(e));
        Group g{seq(), 1, r->outer_on != nullptr};
        if (r->outer_on) {
            int32_t taken = 0;
            size_t first = groups.size();
            while (first > 0 && taken < r->outer_driving) taken += groups[--first].items;
            // The count must end exactly on a group boundary. Overshooting would mean splitting a
            // join already built, and too few items, or a driving count of zero, leave nothing
            // valid to join to, so the list is declared unwritable.
            if (taken != r->outer_driving || first == groups.size()) {
                fail();
                return;
            }
            for (size_t k = first; k < groups.size(); ++k) {
                Group &part = groups[k];
                // The first group can stand bare because joins read from left to right. A later
                // one that is itself a join must be closed off: a INNER JOIN ( b LEFT OUTER JOIN c
                // ON ... ) ON 1 = 1.
                const bool wrap = k > first && part.joined;
                if (k > first) g.text.t(" INNER JOIN ");
                if (wrap) g.text.t("( ");
                g.text.items.insert(g.text.items.end(), std::make_move_iterator(part.text.items.begin()),
                                    std::make_move_iterator(part.text.items.end()));
                if (wrap) g.text.t(" )");
                if (k > first) g.text.t(" ON 1 = 1");
                g.items += part.items;
            }
            // The taken groups are now part of g and their entries have been moved away, so they
            // are removed before g takes their place. Leaving them would print extra commas and
            // spoil the item counts of later joins.
            groups.resize(first);
            // table_reference() prints the table without its outer_on, so the condition has to be
            // written here.
            g.text.t(" LEFT OUTER JOIN ").n(r).t(" ON ").n(r->outer_on);
        } else {
            g.text.n(r);
        }
        groups.push_back(std::move(g));
    }
    for (size_t k = 0; k < groups.size(); ++k) {
        if (k > 0) out.t(", ");
        out.items.insert(out.items.end(), std::make_move_iterator(groups[k].text.items.begin()),
                         std::make_move_iterator(groups[k].text.items.end()));
    }
}

void Printer::select_prolog(Seq &out, const SelectProlog *n) {
    static constexpr const char *quantifiers[] = {"", "ALL ", "DISTINCT "};
    // The quantifier is used as the index into the table above, so the build stops if the two
    // constants are renumbered.
    static_assert(QUANTIFIER_ALL == 1 && QUANTIFIER_DISTINCT == 2);
    out.t(" SELECT ");
    out.t(n->quantifier == QUANTIFIER_ALL || n->quantifier == QUANTIFIER_DISTINCT ? quantifiers[n->quantifier] : "");
    // Zero means no TOP clause, so a query with TOP 0 cannot be told apart from one without it in
    // this tree.
    if (n->top) out.s("TOP " + std::to_string(n->top) + " ");
    if (n->select_list)
        out.l(n->select_list);
    else
        out.t("* ");
    if (n->from) out.t(" FROM "), from_list(out, n->from);
    if (n->where) out.t(" WHERE ").n(n->where);
}

// UNION reads left to right; a query expression written in parentheses
// keeps them, so its grouping survives.
void Printer::query_expression(Seq &out, const QueryEx *n) {
    // The parentheses come from a flag in the node, not from the shape of the tree. A long UNION
    // grouped to the left therefore prints flat, each left side being queued as a node of its own.
    if (n->parenthesised) out.t("( ");
    if (n->spec)
        out.n(n->spec);
    else
        out.n(n->left).t(n->union_all ? " UNION ALL " : " UNION ").n(n->right);
    if (n->parenthesised) out.t(" )");
}

void Printer::insert_source(Seq &out, const InsertSource *n) {
    if (n->columns) out.t(" ( ").l(n->columns).t(" ) ");
    if (n->default_values)
        out.t(" DEFAULT VALUES ");
    else if (n->query)
        out.n(n->query);
    else
        out.t(" VALUES ( ").l(n->values).t(" ) ");
}

void Printer::table_reference(Seq &out, const TableReference *n) {
    // A joined table wins over a sub-query, and a sub-query over a plain name; the table field is
    // read just when the other two are absent. The correlation name may follow any of the three.
    if (n->joined)
        out.n(n->joined);
    else if (n->query)
        out.t(" ( ").n(n->query).t(" )");
    else
        out.table(n->table);
    if (n->correlation) out.t(" ").name(n->correlation);
}

void Printer::set_column(Seq &out, const SetColumnIdentifier *n) {
    out.name(n->column).t(" = ");
    // The two flags are tested before the query and the value, so a set flag hides whatever those
    // fields hold.
    if (n->set_null)
        out.t("NULL ");
    else if (n->set_default)
        out.t("DEFAULT VALUE ");
    else if (n->query)
        out.t("( ").n(n->query).t(" )");
    else
        out.n(n->value);
}

void Printer::select_sublist(Seq &out, const SelectSublist *n) {
    if (n->all_of_table) {
        out.table(n->all_of_table).t(".* ");
        return;
    }
    out.n(n->expression);
    if (n->alias) out.t(" AS ").name(n->alias);
}

// A NATURAL join takes the longest right operand, so a join on the left that
// is NATURAL needs parentheses; any other prints flat.
void Printer::qualified_join(Seq &out, const QualifiedJoin *n) {
    const TableReference *left = n->left;
    bool wrap = left && left->joined && left->joined->natural;
    out.t(" ");
    if (wrap)
        out.t("( ").n(left).t(" )");
    else
        out.n(left);
    if (n->natural) out.t(" NATURAL");
    // A side other than RIGHT or FULL prints as LEFT, so an outer join is written with a direction
    // in every case. The side is not looked at for an inner join.
    if (n->kind != JOIN_INNER) out.t(n->side == JOIN_RIGHT ? " RIGHT" : n->side == JOIN_FULL ? " FULL" : " LEFT");
    out.t(n->kind == JOIN_INNER ? " INNER" : " OUTER").t(" JOIN ").n(n->right);
    if (n->using_columns)
        out.t(" USING ( ").l(n->using_columns).t(" )");
    else if (!n->natural)
        out.t(" ON ").n(n->on);
    out.t(" ");
}

void Printer::query_part(const ParseNode *p) {
    Seq out = seq();
    switch (p->node_type) {
    case NODE_SELECT_PROLOG: select_prolog(out, node_cast<SelectProlog>(p)); break;
    case NODE_QUERY_SPEC: {
        auto n = node_cast<QuerySpec>(p);
        out.n(n->prolog);
        if (n->group_by) out.t(" GROUP BY ").l(n->group_by);
        if (n->having) out.t(" HAVING ").n(n->having);
        break;
    }
    case NODE_QUERY_EX: query_expression(out, node_cast<QueryEx>(p)); break;
    case NODE_INSERT_SOURCE: insert_source(out, node_cast<InsertSource>(p)); break;
    case NODE_TABLE_REFERENCE: table_reference(out, node_cast<TableReference>(p)); break;
    case NODE_SET_COLUMN_IDENTIFIER: set_column(out, node_cast<SetColumnIdentifier>(p)); break;
    case NODE_SELECT_SUBLIST: select_sublist(out, node_cast<SelectSublist>(p)); break;
    case NODE_SORT_SPEC: {
        auto n = node_cast<SortSpec>(p);
        // The direction is spelled out even when it is the default: anything but ORDER_DESC prints
        // ASC.
        out.n(n->expression).t(n->ordering == ORDER_DESC ? " DESC " : " ASC ");
        break;
    }
    case NODE_QUALIFIED_JOIN: qualified_join(out, node_cast<QualifiedJoin>(p)); break;
    default: break;
    }
    push(std::move(out));
}

void Printer::ddl_part(const ParseNode *p) {
    Seq out = seq();
    switch (p->node_type) {
    case NODE_INDEX_COLUMN_DEF: {
        auto n = node_cast<IndexColumnDef>(p);
        out.name(n->column).t(n->ordering == ORDER_DESC ? " DESC" : " ASC ");
        break;
    }
    case NODE_COLUMN_ELEMENT: {
        auto n = node_cast<ColumnElement>(p);
        out.n(n->definition).n(n->constraint);
        break;
    }
    case NODE_PRIVILEGE: {
        // The order has to match the PRIV_ constants, with PRIV_DELETE at 1 and PRIV_REFERENCES at
        // 5; the range test below keeps other values from reading outside the table.
        static constexpr const char *kinds[] = {"", "DELETE", "INSERT", "SELECT", "UPDATE", "REFERENCES"};
        auto n = node_cast<Privilege>(p);
        out.t(n->kind >= PRIV_DELETE && n->kind <= PRIV_REFERENCES ? kinds[n->kind] : "");
        if (n->columns) out.t(" ( ").l(n->columns).t(" ) ");
        break;
    }
    case NODE_COLUMN_DEFINITIONS: {
        auto n = node_cast<ColumnDefinitions>(p);
        out.name(n->column).n(n->data_type).t(" ").l(n->constraints, " ");
        break;
    }
    case NODE_COLUMN_CONSTRAINT: {
        auto n = node_cast<ColumnConstraint>(p);
        switch (n->kind) {
        case CC_UNIQUE: out.t("UNIQUE "); break;
        case CC_PRIMARY_KEY:
            out.t("PRIMARY KEY ");
            if (n->key_number) out.s("ON KEY ( " + std::to_string(n->key_number) + " ) ");
            break;
        case CC_CHECK: out.t("CHECK ( ").n(n->check).t(" ) "); break;
        case CC_NOT_NULL: out.t("NOT NULL "); break;
        case CC_NULL: out.t("NULL "); break;
        case CC_REFERENCES:
            out.t("REFERENCES ").table(n->references_table);
            if (n->references_column) out.t(" ( ").name(n->references_column).t(" ) ");
            break;
        // Queued as DEFAULT, not as a node, so that default_value() can put a sign right against
        // its literal.
        case CC_DEFAULT: out.t("DEFAULT ").n(n->default_value, Work::DEFAULT); break;
        case CC_AUTO_INCREMENT:
            out.s("IDENTITY ( " + std::to_string(n->seed) + ", " + std::to_string(n->increment) + " ) ");
            break;
        case CC_AS:
            out.t("AS ");
            // Two ways to write the computed column: a name with optional arguments, or the stored
            // text. The arguments are read just in the first.
            if (n->as_name) {
                out.name(n->as_name);
                if (n->as_arguments) out.t(" ( ").l(n->as_arguments).t(" ) ");
            } else {
                out.n(n->as_text);
            }
            break;
        // An unknown constraint kind fails the walk instead of being skipped, since the output
        // would otherwise read as a valid definition with a constraint missing.
        default: fail(); break;
        }
        break;
    }
    case NODE_TABLE_CONSTRAINT: {
        // The action is the index, starting with NO ACTION at 0. A value outside the four prints
        // no rule, which leaves the foreign key without an ON DELETE clause.
        static constexpr const char *delete_rules[] = {"ON DELETE NO ACTION ", "ON DELETE CASCADE ",
                                                       "ON DELETE SET NULL ", "ON DELETE SET DEFAULT "};
        auto n = node_cast<TableConstraint>(p);
        switch (n->kind) {
        case TC_UNIQUE: out.t(" UNIQUE ( ").l(n->columns).t(" ) "); break;
        case TC_PRIMARY_KEY:
            out.t(" PRIMARY KEY ( ").l(n->columns).t(" ) ");
            if (n->key_number) out.s("ON KEY ( " + std::to_string(n->key_number) + " ) ");
            break;
        case TC_CHECK: out.t(" CHECK ( ").n(n->check).t(" ) "); break;
        case TC_FOREIGN_KEY:
            out.t(" FOREIGN KEY ( ").l(n->columns).t(" ) REFERENCES ").table(n->references_table);
            if (n->references_columns)
                out.t(" ( ").l(n->references_columns).t(" ) ");
            else
                out.t(" ");
            out.t(n->delete_action >= DELETE_NO_ACTION && n->delete_action <= DELETE_SET_DEFAULT
                      ? delete_rules[n->delete_action]
                      : "");
            break;
        default: fail(); break;
        }
        break;
    }
    case NODE_COLUMN_SPEC: out.t(node_cast<ColumnSpec>(p)->value == COLUMN_SPEC_NULL ? " NULL " : " DEFAULT "); break;
    case NODE_DEFINITION_ARG: {
        auto n = node_cast<DefinitionArg>(p);
        // A named argument prints as name = value, an unnamed one as its value alone.
        if (n->name) out.name(n->name).t(" = ");
        out.n(n->value);
        break;
    }
    case NODE_DATA_TYPE: {
        std::string text;
        append_data_type(text, node_cast<DataType>(p));
        out.s(std::move(text));
        break;
    }
    case NODE_PRECISION_SCALE: {
        std::string text;
        append_precision_scale(text, node_cast<PrecisionScale>(p));
        out.s(std::move(text));
        break;
    }
    case NODE_INTERVAL_QUALIFIER: {
        std::string text;
        append_interval_qualifier(text, node_cast<IntervalQualifier>(p));
        out.s(std::move(text));
        break;
    }
    case NODE_INTERVAL_FIELD: {
        std::string text;
        append_interval_field(text, node_cast<IntervalField>(p));
        out.s(std::move(text));
        break;
    }
    default: break;
    }
    push(std::move(out));
}

// AND and OR chain their right operands flat, the arithmetic operators their
// left ones by level; a condition left out of the query prints as true.
void Printer::operation(Seq &out, const Expression *x) {
    // Tested before the kind, so a left-out AND or OR hides its whole subtree. Other modes than
    // the plain one print the real condition.
    if (left_out(x)) {
        out.t(" (0=0) ");
        return;
    }
    if (x->kind == EXPR_AND || x->kind == EXPR_OR) {
        // These parentheses belong to the whole chain; the links inside are written by
        // right_chain() without any. They also keep an OR below an AND grouped as it was.
        out.t("( ").n(x->left).t(x->kind == EXPR_AND ? " AND " : " OR ").n(x->right, Work::RIGHT_CHAIN, x->kind).t(")");
        return;
    }
    if (x->kind == EXPR_NOT) {
        // The single operand may sit on either side of the node; the right one is preferred when
        // present.
        out.t("( ").t(" NOT ").n(x->right ? x->right : x->left).t(")");
        return;
    }
    const char *op = get_oper_text(x->op);
    if (!op) {
        fail();
        return;
    }
    int level = operator_level(x->op);
    out.t("( ");
    // A missing left operand is a sign, so -a prints as (  - a ). Level 0 must not start a chain:
    // comparisons such as (a = b) = c keep the inner parentheses.
    if (x->left) out.n(x->left, level ? Work::LEFT_CHAIN : Work::OPERAND, level);
    out.s(std::string(" ") + op + " ").n(x->right, Work::OPERAND).t(" )");
}

void Printer::cast_expression(Seq &out, const CastExpression *n) {
    out.t(" CAST ( ");
    if (n->operand)
        out.n(n->operand);
    else
        out.t("NULL");
    out.t(" AS ").n(n->target).t(") ");
}

void Printer::set_function(Seq &out, const SetFunction *n) {
    // Indexed by the function constant. COUNT stands twice because COUNT(*) has a constant of its
    // own, which is handled before the table is used.
    static constexpr const char *names[] = {"", "COUNT", "MAX", "MIN", "SUM", "AVG", "COUNT", "FIRST", "LAST"};
    // The range test protects the table lookup. FIRST and LAST take no quantifier, so a DISTINCT
    // on them has no written form and fails.
    if (n->function < SETF_COUNT || n->function > SETF_LAST || (n->distinct && n->function >= SETF_FIRST)) {
        fail();
        return;
    }
    if (n->function == SETF_COUNT_STAR) {
        out.t(" COUNT(*) ");
        return;
    }
    out.t(" ").t(names[n->function]).t("( ");
    // The comparison relies on the constants' order: those below SETF_COUNT_STAR get DISTINCT or
    // an explicit ALL, FIRST and LAST above it get neither. A distinct SUM over x gives SUM(
    // DISTINCT x ), with x taken from distinct_column instead of operand.
    if (n->function < SETF_COUNT_STAR) out.t(n->distinct ? "DISTINCT " : "ALL ");
    out.n(n->distinct ? static_cast<const void *>(n->distinct_column) : n->operand).t(" ) ");
}

void Printer::like_predicate(Seq &out, const LikePredicate *n) {
    out.n(n->operand).t(n->negated ? " NOT " : "").t(" LIKE ").n(n->pattern);
    if (n->escape) out.t(" ESCAPE ").n(n->escape);
}

// An IN with neither a list nor a query holds no value: it prints as its
// truth value.
void Printer::in_predicate(Seq &out, const InPredicate *n) {
    if (!n->query && !n->values) {
        out.t(n->negated ? " 1 = 1 " : " 1 = 0 ");
        return;
    }
    out.n(n->operand).t(n->negated ? " NOT " : "").t(" IN ").t(" ( ");
    if (n->query)
        out.n(n->query);
    else
        out.l(n->values);
    out.t(")");
}

// The grammar has no NOT inside the predicate: it stands before it.
void Printer::quantified_predicate(Seq &out, const QuantifiedPredicate *n) {
    // Slot 0 is the fallback for a quantifier outside the known range, which prints as SOME; ALL,
    // ANY and SOME follow at 1 to 3.
    static constexpr const char *quantifiers[] = {" SOME ", " ALL ", " ANY ", " SOME "};
    const char *op = get_oper_text(n->op);
    // Having a text is not enough: + has one too, but x + ALL ( ... ) is no predicate, so the
    // operator must also be a comparison.
    if (!op || !is_comparison(n->op)) {
        fail();
        return;
    }
    out.t(n->negated ? " NOT " : "").n(n->operand).s(std::string(" ") + op + " ");
    out.t(quantifiers[n->quantifier >= QUANT_ALL && n->quantifier <= QUANT_SOME ? n->quantifier : 0]);
    out.t(" ( ").n(n->query).t(" ) ");
}

void Printer::case_expression(Seq &out, const CaseExpression *n) {
    out.t(" CASE ");
    // With an operand each WHEN is compared with it; without one each WHEN holds a condition. The
    // spaces in " CASE " and after the operand keep the words apart.
    if (n->operand) out.n(n->operand).t(" ");
    out.l(n->whens, " ");
    if (n->otherwise) out.t(" ELSE ").n(n->otherwise);
    out.t(" END ");
}

void Printer::expression(const ParseNode *p) {
    static constexpr const char *trim_sides[] = {"", "LEADING ", "TRAILING ", "BOTH "};
    Seq out = seq();
    switch (p->node_type) {
    case NODE_EXPRESSION: operation(out, node_cast<Expression>(p)); break;
    case NODE_CAST_EXPRESSION: cast_expression(out, node_cast<CastExpression>(p)); break;
    // Returns instead of breaking because scalar_function() pushes its own sequence; the one built
    // here stays empty.
    case NODE_SCALAR_FUNCTION: scalar_function(node_cast<ScalarFunction>(p)); return;
    case NODE_SET_FUNCTION: set_function(out, node_cast<SetFunction>(p)); break;
    case NODE_TRIM_EXPRESSION: {
        auto n = node_cast<TrimExpression>(p);
        // Prints just the inside of the call. The word TRIM and the parentheses come from
        // scalar_function(), which has this node as its first operand.
        out.t(n->spec >= TRIM_LEADING && n->spec <= TRIM_BOTH ? trim_sides[n->spec] : "").n(n->trim_character);
        out.t(" FROM ").n(n->source);
        break;
    }
    case NODE_EXISTS_PREDICATE: {
        auto n = node_cast<ExistsPredicate>(p);
        out.t(n->negated ? " NOT EXISTS ( " : " EXISTS ( ").n(n->query).t(" ) ");
        break;
    }
    case NODE_LIKE_PREDICATE: like_predicate(out, node_cast<LikePredicate>(p)); break;
    case NODE_NULL_PREDICATE: {
        auto n = node_cast<NullPredicate>(p);
        out.n(n->operand).t(n->negated ? " IS NOT NULL" : " IS NULL");
        break;
    }
    case NODE_IN_PREDICATE: in_predicate(out, node_cast<InPredicate>(p)); break;
    case NODE_QUANTIFIED_PREDICATE: quantified_predicate(out, node_cast<QuantifiedPredicate>(p)); break;
    case NODE_CASE_EXPRESSION: case_expression(out, node_cast<CaseExpression>(p)); break;
    case NODE_WHEN_CLAUSE: {
        auto n = node_cast<WhenClause>(p);
        out.t(" WHEN ").n(n->when).t(" THEN ").n(n->then);
        break;
    }
    case NODE_NULL_IF_EXPRESSION: {
        auto n = node_cast<NullIfExpression>(p);
        out.t("NULLIF( ").n(n->first).t(", ").n(n->second).t(")");
        break;
    }
    case NODE_COALESCE_EXPRESSION: out.t("COALESCE( ").l(node_cast<CoalesceExpression>(p)->arguments).t(")"); break;
    default: break;
    }
    push(std::move(out));
}

// The SQL-92 forms have grammar rules of their own; every function of the
// table prints inside {fn ...}, where its name is read as a name, never as
// a keyword or another form, and so gives back the same id.
void Printer::scalar_function(const ScalarFunction *f) {
    Seq out = seq();
    switch (f->function) {
    case FUNCTION_ID_CHAR_LENGTH: out.t(" CHARACTER_LENGTH( ").n(f->operand1).t(" ) "); break;
    case FUNCTION_ID_OCTET_LENGTH: out.t(" OCTET_LENGTH( ").n(f->operand1).t(" ) "); break;
    case FUNCTION_ID_BIT_LENGTH: out.t(" BIT_LENGTH( ").n(f->operand1).t(" ) "); break;
    case FUNCTION_ID_LOWER: out.t(" LOWER( ").n(f->operand1).t(" ) "); break;
    case FUNCTION_ID_UPPER: out.t(" UPPER( ").n(f->operand1).t(" ) "); break;
    case FUNCTION_ID_POSITION: out.t(" POSITION( ").n(f->operand1).t(" IN ").n(f->operand2).t(" ) "); break;
    case FUNCTION_ID_SUBSTRING:
        out.t(" SUBSTRING( ").n(f->operand1).t(" FROM ").n(f->operand2);
        if (f->operand3) out.t(" FOR ").n(f->operand3);
        out.t(" ) ");
        break;
    case FUNCTION_ID_TRIM: out.t(" TRIM( ").n(f->operand1).t(" ) "); break;
    default: {
        // Negative ids are stopped before the lookup. An id without a name cannot be written and
        // fails the walk.
        const char *name = f->function >= 0 ? sql92_get_function_name(f->function) : nullptr;
        if (!name) {
            fail();
            break;
        }
        // Inside {fn every word is a name, so the table's names go bare.
        out.t(" {fn ").t(name).t("( ");
        ListNode *first = f->arguments ? ListFirst(f->arguments->items) : nullptr;
        // The FROM form needs two arguments; with fewer, the call falls through to the ordinary
        // comma list.
        if (f->function == FUNCTION_ID_EXTRACT && first && ListNext(first)) {
            // EXTRACT: a field keyword, or the argument as written; DAY is a
            // name outside interval texts, so its code prints as a number.
            static constexpr const char *fields[] = {"YEAR", "MONTH", nullptr, "HOUR", "MINUTE", "SECOND"};
            const ParseNode *field = static_cast<const ParseNode *>(ListData(first));
            const Value *v = field && field->node_type == NODE_VALUE ? node_cast<Value>(field) : nullptr;
            // A whole number from 0 to 5 is turned back into its keyword: 0 gives YEAR and 3 gives
            // HOUR. The null slot sends 2, the day, to the other branch, where it prints as the
            // number 2. Anything else, such as a parameter, prints as written.
            if (v && v->type == VT_INTEGER && v->data.integer >= 0 && v->data.integer <= 5 && fields[v->data.integer])
                out.t(fields[v->data.integer]);
            else
                out.n(field);
            out.t(" FROM ").n(ListData(ListNext(first)));
        } else if (f->function == FUNCTION_ID_FN_POSITION) {
            // This form separates its arguments with IN where the others use commas: a IN b, not
            // a, b.
            out.l(f->arguments, " IN ");
        } else {
            out.l(f->arguments);
        }
        out.t(" ) } ");
        break;
    }
    }
    push(std::move(out));
}

} // namespace

int print_parse_tree(const void *node, PrintCallback callback, PrintContext *context) {
    // Stands in when the caller passes no context. It lives on this stack frame, which is enough
    // because the walk is finished before the function returns.
    PrintContext plain{nullptr, PRINT_MODE_PLAIN};
    return Printer(callback, context ? context : &plain).run(node);
}

int sql92_print_expression_ex(const void *node, PrintCallback callback, void *user_arg, int32_t mode) {
    // The context carries the caller's argument and the mode for this one call.
    PrintContext context{user_arg, mode};
    return print_parse_tree(node, callback, &context);
}

int sql92_print_expression(const void *node, PrintCallback callback, void *user_arg) {
    return sql92_print_expression_ex(node, callback, user_arg, PRINT_MODE_PLAIN);
}

int sql92_print_parse_tree(const ParseList *statements, PrintCallback callback, void *user_arg) {
    // Statement lists print in plain mode, so left-out conditions appear as (0=0) and columns
    // carry no marks.
    PrintContext context{user_arg, PRINT_MODE_PLAIN};
    return Printer(callback, &context).run_statements(statements);
}
