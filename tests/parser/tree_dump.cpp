// Test-only S-expression printer of parse trees. Names print as written
// (double-quoted when they were delimited), qualified names joined by
// points with empty absent parts, values by kind, operators by symbol.
#include "tree_dump.h"

#include <cstdio>

#include "dataio/function_table.h"
#include "support/list.h"

namespace {

// Set while dump_node_exact runs: the fields two trees of the same shape can
// still differ in are shown too.
thread_local bool exact = false;

// A missing name prints as an underscore, so it keeps its place in the output instead of
// vanishing. The quoting shows whether the name was delimited: X prints as X when plain and as "X"
// when delimited.
std::string name(const Name *n) {
    if (!n) return "_";
    return n->quoted ? "\"" + std::string(n->text) + "\"" : std::string(n->text);
}

// Parts from the first present one on (all of them under a link); absent
// middle parts print empty.
std::string dotted(std::initializer_list<const Name *> parts, const Name *link) {
    // The rule in numbers, for catalog, schema, table: (none, S, T) gives S.T, (C, none, T) gives
    // C..T, and (none, none, T) gives T. Under a link L the leading gaps are kept, so the last one
    // becomes L:..T.
    std::string out;
    bool started = false, first = true;
    size_t i = 0, last = parts.size() - 1;
    for (const Name *p : parts) {
        if (p || started || i == last || link) {
            if (!first) out += ".";
            first = false;
            // Only the last part can turn into a star. A column reference with table T and no
            // column name therefore prints T.*, while an absent catalog or schema leaves just its
            // point.
            out += p ? name(p) : (i == last ? "*" : "");
            started = true;
        }
        // Counts skipped parts too: i is the position in the list, not the number of parts
        // printed, and the test against last depends on that.
        ++i;
    }
    return link ? name(link) + ":" + out : out;
}

// Also used for index, view and procedure names, which are held in the same three-part form with
// an optional link.
std::string table(const TableName *t) {
    if (!t) return "_";
    return dotted({t->catalog, t->schema, t->table}, t->link);
}

// The array is indexed by the operator code, so its order must follow the operator constants.
// Entry 0 only fills the slot that makes code 1 land on the plus sign; codes outside 1 to 12 are
// answered before the array is read.
const char *op_text(int32_t op) {
    static const char *const texts[] = {"?", "+", "-", "||", "*", "/", "neg", "<", ">", ">=", "<=", "=", "<>"};
    return op >= 1 && op <= 12 ? texts[op] : "?op";
}

// Each kind gets its own spelling, so equal-looking values of different types stay apart: an
// integer 1 prints 1, a double 1d, a bigint 1L, a numeric N1, a bit b1 and a character string '1'.
std::string value(const Value *v) {
    char buf[128];
    switch (v->type) {
    case VT_INTEGER: snprintf(buf, sizeof buf, "%d", v->data.integer); return buf;
    // Plain %g keeps six significant digits, so 0.1234567 and 0.12345671 both print 0.123457d.
    // Seventeen digits are enough to tell any two different finite doubles apart, which exact mode
    // needs.
    case VT_DOUBLE: snprintf(buf, sizeof buf, exact ? "%.17gd" : "%gd", v->data.dbl); return buf;
    // The length decides where the text ends, not a terminator, so a zero byte inside the value
    // does not cut it short.
    case VT_CHAR: return "'" + std::string(v->data.text, size_t(v->length)) + "'";
    case VT_BIT: return v->data.integer ? "b1" : "b0";
    case VT_BINARY: {
        std::string out = "x'";
        // Two hex digits per byte keep the boundaries fixed: the bytes 1 and 171 print as x'01AB'.
        for (int64_t i = 0; i < v->length; ++i) {
            snprintf(buf, sizeof buf, "%02X", v->data.bytes[i]);
            out += buf;
        }
        return out + "'";
    }
    case VT_DATE:
        snprintf(buf, sizeof buf, "date(%d-%d-%d)", v->data.date.year, v->data.date.month, v->data.date.day);
        return buf;
    case VT_TIME:
        snprintf(buf, sizeof buf, "time(%d:%d:%d)", v->data.time.hour, v->data.time.minute, v->data.time.second);
        return buf;
    case VT_TIMESTAMP: {
        const TIMESTAMP_STRUCT &t = v->data.timestamp;
        // The fraction is the raw integer field, in billionths of a second, printed without
        // leading zeros. A trailing .5 therefore means five nanoseconds, and half a second prints
        // as .500000000.
        snprintf(buf, sizeof buf, "ts(%d-%d-%d %d:%d:%d.%u)", t.year, t.month, t.day, t.hour, t.minute, t.second,
                 unsigned(t.fraction));
        return buf;
    }
    case VT_NUMERIC: {
        // The 16 magnitude bytes are stored lowest first, so the loop starts at the top one and
        // shifts down. With val[0] = 0x39, val[1] = 0x30 and the rest zero, the result is 0x3039,
        // or 12345. A 128-bit type is needed to hold all 16 bytes.
        unsigned __int128 magnitude = 0;
        for (int i = 15; i >= 0; --i) magnitude = (magnitude << 8) | v->data.numeric.val[i];
        std::string digits;
        // The body runs once before the test, so a magnitude of zero still yields the digit 0.
        do {
            digits.insert(digits.begin(), char('0' + int(magnitude % 10)));
            magnitude /= 10;
        } while (magnitude);
        // Zeros are added until at least one digit stands before the point: magnitude 5 with scale
        // 2 grows to 005 and prints 0.05. The size is cast to int because a negative scale
        // compared with an unsigned size would turn into a huge number and the padding would not
        // stop. A negative scale adds neither zeros nor a point.
        int scale = v->scale;
        while (int(digits.size()) <= scale) digits.insert(digits.begin(), '0');
        if (scale > 0) digits.insert(digits.end() - scale, '.');
        // A nonzero sign field means positive, as in the ODBC numeric structure, so the minus
        // appears when the field is zero. It goes before the N: -N12.50.
        std::string out = std::string(v->data.numeric.sign ? "" : "-") + "N" + digits;
        if (exact) out += "(" + std::to_string(v->precision) + "," + std::to_string(v->scale) + ")";
        return out;
    }
    case VT_NULL: return "NULL";
    case VT_BIGINT: snprintf(buf, sizeof buf, "%lldL", (long long)v->data.bigint); return buf;
    case VT_INTERVAL_YM:
    case VT_INTERVAL_DS: {
        // The two interval kinds use different members of one union, so the value type must pick
        // the member to read. The sign is held apart from the fields, which are unsigned, and is
        // printed once before the first of them.
        const SQL_INTERVAL_STRUCT &i = v->data.interval;
        if (v->type == VT_INTERVAL_YM)
            snprintf(buf, sizeof buf, "interval(%d %s%u-%u)", int(i.interval_type), i.interval_sign ? "-" : "",
                     unsigned(i.intval.year_month.year), unsigned(i.intval.year_month.month));
        else
            snprintf(buf, sizeof buf, "interval(%d %s%u %u:%u:%u.%u)", int(i.interval_type), i.interval_sign ? "-" : "",
                     unsigned(i.intval.day_second.day), unsigned(i.intval.day_second.hour),
                     unsigned(i.intval.day_second.minute), unsigned(i.intval.day_second.second),
                     unsigned(i.intval.day_second.fraction));
        // The declared precisions do not show in the field values, so two literals with the same
        // fields but different precisions differ only here.
        if (exact)
            return std::string(buf) + "/" + std::to_string(v->leading_precision) + "," +
                   std::to_string(v->seconds_precision);
        return buf;
    }
    case VT_CURRENT_DATE: return "CURRENT_DATE";
    case VT_USER: return "USER";
    case VT_CURRENT_TIME: snprintf(buf, sizeof buf, "CURRENT_TIME(%d)", v->precision); return buf;
    case VT_CURRENT_TIMESTAMP: snprintf(buf, sizeof buf, "CURRENT_TIMESTAMP(%d)", v->precision); return buf;
    case VT_IDENTITY: return "@@IDENTITY";
    // An unlisted type still prints its number, so a dump never loses a value silently.
    default: snprintf(buf, sizeof buf, "value#%d", v->type); return buf;
    }
}

// The SQL type code and length come first as bare numbers; the optional attributes follow only
// when set, so a plain INTEGER of length 4 prints as (type 4 4).
std::string data_type(const DataType *t) {
    if (!t) return "_";
    std::string out = "(type " + std::to_string(t->sql_type) + " " + std::to_string(t->length);
    if (t->seconds_precision) out += " sec=" + std::to_string(t->seconds_precision);
    // Signedness is printed for the four integer types alone, and only when it departs from
    // signed, so the common case stays short.
    if (t->sql_type == SQL_INTEGER || t->sql_type == SQL_SMALLINT || t->sql_type == SQL_TINYINT ||
        t->sql_type == SQL_BIGINT)
        out += t->is_signed ? "" : " unsigned";
    if (t->auto_increment) out += " auto";
    if (t->precision_scale)
        out += " ps=" + std::to_string(t->precision_scale->precision) + "," + std::to_string(t->precision_scale->scale);
    return out + ")";
}

// " key=value" when the node is present.
std::string opt(const char *key, const void *node) {
    // The pointer is untyped but must address a parse node, because dump_node reads the node type
    // through it. A null one adds nothing at all, unlike dump_node itself, which would print an
    // underscore; optional clauses go through here for that reason.
    return node ? std::string(" ") + key + "=" + dump_node(node) : "";
}
std::string neg(int32_t negated, const char *word) { return negated ? std::string("not-") + word : word; }

std::string interval_field(const IntervalField *f) {
    if (!f) return "_";
    // The field is shown by its code and is followed by its precision. A separate precision and
    // scale pair is added only if the field carries one.
    std::string out = "(field " + std::to_string(f->field) + " " + std::to_string(f->precision);
    if (f->precision_scale)
        out += " ps=" + std::to_string(f->precision_scale->precision) + "," + std::to_string(f->precision_scale->scale);
    return out + ")";
}

std::string join_words(const QualifiedJoin *j) {
    // Kind and side are independent fields and both are printed, so a tree that sets one without
    // the other is visible. A natural left outer join reads "natural outer left"; a code outside
    // the listed ones becomes a question mark.
    const char *kind = j->kind == JOIN_INNER ? "inner" : j->kind == JOIN_OUTER ? "outer" : "?";
    const char *side = j->side == JOIN_LEFT    ? "left"
                       : j->side == JOIN_RIGHT ? "right"
                       : j->side == JOIN_FULL  ? "full"
                                               : "?";
    return std::string(j->natural ? "natural " : "") + kind + " " + side;
}

// Handles the node types that are whole statements and returns an empty string for the others,
// which dump_node takes as the signal to try its own switch. Each case must therefore return some
// text. The casts rely on every node structure beginning with the common ParseNode header.
std::string statement(const ParseNode *node) {
    switch (node->node_type) {
    case NODE_ALTER_TABLE_ADD: {
        auto n = reinterpret_cast<const AlterTableAdd *>(node);
        return "(alter-add " + table(n->table) + " " + dump_list(n->elements) + ")";
    }
    case NODE_ALTER_TABLE_DROP: {
        auto n = reinterpret_cast<const AlterTableDrop *>(node);
        return "(alter-drop " + table(n->table) + " " + name(n->column) + " " + std::to_string(n->behaviour) + ")";
    }
    case NODE_CREATE_INDEX: {
        auto n = reinterpret_cast<const CreateIndex *>(node);
        // The explicit std::string is required: the literal and the conditional are both character
        // pointers, which cannot be added. The index name goes through table() because it can
        // carry a catalog and a schema.
        return std::string("(create-index ") + (n->unique ? "unique " : "") + table(n->index) + " " + table(n->table) +
               " " + dump_list(n->columns) + (n->key_number ? " key=" + std::to_string(n->key_number) : "") + ")";
    }
    case NODE_CREATE_TABLE: {
        auto n = reinterpret_cast<const CreateTable *>(node);
        // The name and the text after ON are separate fields that share the key "on"; the first
        // prints through name(), the second as whatever node it is.
        return "(create-table " + table(n->table) + " " + dump_list(n->elements) +
               (n->as_name ? " as=" + name(n->as_name) : "") + (n->on_name ? " on=" + name(n->on_name) : "") +
               opt("on", n->on_text) + ")";
    }
    case NODE_CREATE_VIEW: {
        auto n = reinterpret_cast<const CreateView *>(node);
        return "(create-view " + table(n->view) + (n->columns ? " " + dump_list(n->columns) : "") + " " +
               dump_node(n->query) + (n->check_option ? " check" : "") + ")";
    }
    case NODE_DELETE_POS: {
        auto n = reinterpret_cast<const DeletePos *>(node);
        return "(delete-pos " + table(n->table) + " " + name(n->cursor) + ")";
    }
    case NODE_DELETE_SEARCHED: {
        auto n = reinterpret_cast<const DeleteSearched *>(node);
        return "(delete " + table(n->table) + opt("where", n->where) + ")";
    }
    case NODE_DROP_INDEX: {
        auto n = reinterpret_cast<const DropIndex *>(node);
        return "(drop-index " + table(n->index) + " " + table(n->table) + ")";
    }
    case NODE_DROP_TABLE: {
        auto n = reinterpret_cast<const DropTable *>(node);
        return "(drop-table " + table(n->table) + " " + std::to_string(n->behaviour) + ")";
    }
    case NODE_DROP_VIEW: {
        auto n = reinterpret_cast<const DropView *>(node);
        return "(drop-view " + table(n->view) + " " + std::to_string(n->behaviour) + ")";
    }
    case NODE_GRANT: {
        auto n = reinterpret_cast<const Grant *>(node);
        // Null lists carry meaning here: no privilege list stands for all privileges and no
        // grantee list for PUBLIC. REVOKE below follows the same convention and adds its behaviour
        // code.
        return "(grant " + (n->privileges ? dump_list(n->privileges) : std::string("all")) + " " + table(n->table) +
               " " + (n->grantees ? dump_list(n->grantees) : std::string("public")) +
               (n->grant_option ? " with-grant" : "") + ")";
    }
    case NODE_REVOKE: {
        auto n = reinterpret_cast<const Revoke *>(node);
        return "(revoke " + (n->privileges ? dump_list(n->privileges) : std::string("all")) + " " + table(n->table) +
               " " + (n->grantees ? dump_list(n->grantees) : std::string("public")) + " " +
               std::to_string(n->behaviour) + ")";
    }
    case NODE_INSERT: {
        auto n = reinterpret_cast<const Insert *>(node);
        const InsertSource *s = n->source;
        // The sources are tested one by one and not as alternatives, so a tree that wrongly held
        // two would show both. VALUES rows carry a label because the column list before them
        // prints as a bare list as well.
        std::string out = "(insert " + table(n->table);
        if (s->default_values) out += " default-values";
        if (s->columns) out += " " + dump_list(s->columns);
        if (s->query) out += " " + dump_node(s->query);
        if (s->values) out += " values=" + dump_list(s->values);
        return out + ")";
    }
    case NODE_SELECT_STATEMENT: {
        auto n = reinterpret_cast<const SelectStatement *>(node);
        // No wrapper is added, so a statement without ORDER BY prints exactly like its query. The
        // sort list belongs to the statement and follows the whole query, including a UNION.
        return dump_node(n->query) + (n->order_by ? " order=" + dump_list(n->order_by) : "");
    }
    case NODE_SELECT_FOR_UPDATE_STATEMENT: {
        auto n = reinterpret_cast<const SelectForUpdateStatement *>(node);
        // With no column list nothing follows the query, which keeps a bare FOR UPDATE distinct
        // from FOR UPDATE OF with names.
        return "(for-update " + dump_node(n->prolog) + (n->columns ? " " + dump_list(n->columns) : "") + ")";
    }
    case NODE_UPDATE_POSITIONED: {
        auto n = reinterpret_cast<const UpdatePositioned *>(node);
        return "(update-pos " + table(n->table) + " " + dump_list(n->set) + " " + name(n->cursor) + ")";
    }
    case NODE_UPDATE_SEARCHED: {
        auto n = reinterpret_cast<const UpdateSearched *>(node);
        return "(update " + table(n->table) + " " + dump_list(n->set) + opt("where", n->where) + ")";
    }
    case NODE_PROCEDURE: {
        auto n = reinterpret_cast<const Procedure *>(node);
        // The opening word tells the two call forms apart. A call of P with the argument 1 and a
        // return marker numbered 0 prints as (call-return ?0 P (1)).
        return std::string(n->plain_call ? "(call " : "(call-return ") +
               (n->return_marker ? dump_node(n->return_marker) + " " : "") + table(n->procedure) +
               (n->arguments ? " " + dump_list(n->arguments) : "") + ")";
    }
    case NODE_COMMIT: return "(commit)";
    case NODE_ROLLBACK: return "(rollback)";
    case NODE_CREATE_USER: {
        auto n = reinterpret_cast<const CreateUser *>(node);
        return "(create-user " + name(n->user) + (n->authorization ? " auth=" + name(n->authorization) : "") +
               (n->in_name ? " in=" + name(n->in_name) : "") + ")";
    }
    case NODE_DROP_USER: {
        auto n = reinterpret_cast<const DropUser *>(node);
        return "(drop-user " + name(n->user) + (n->in_name ? " in=" + name(n->in_name) : "") + ")";
    }
    default: return "";
    }
}

} // namespace

std::string dump_list(const ParseList *list) {
    // A null list and an empty one print alike. Callers for which absence matters test the pointer
    // first and leave the list out.
    if (!list) return "()";
    std::string out = "(";
    for (ListNode *n = ListFirst(list->items); n; n = ListNext(n)) {
        // The opening parenthesis is already in the string, so a size above 1 means an element has
        // been written and a space is due.
        if (out.size() > 1) out += " ";
        out += ListData(n) ? dump_node(ListData(n)) : "_";
    }
    return out + ")";
}

// Accepts any node, or null for an absent one. It calls itself for the children, directly or
// through dump_list and the helpers, so stack use grows with the depth of the tree: a chain of n
// OR terms nested to one side takes about n levels.
std::string dump_node(const void *raw) {
    if (!raw) return "_";
    const ParseNode *node = static_cast<const ParseNode *>(raw);
    std::string whole = statement(node);
    if (!whole.empty()) return whole;
    switch (node->node_type) {
    case NODE_VALUE: return value(static_cast<const Value *>(raw));
    // The number is printed so that a test can see the order in which markers were numbered, not
    // just that one is there.
    case NODE_PARAMETER: return "?" + std::to_string(static_cast<const Parameter *>(raw)->number);
    case NODE_PARSE_LIST: return dump_list(static_cast<const ParseList *>(raw));
    case NODE_NAME: return name(static_cast<const Name *>(raw));
    case NODE_TABLE_NAME: return table(static_cast<const TableName *>(raw));
    case NODE_COLUMN_NAME: {
        auto c = static_cast<const ColumnName *>(raw);
        return dotted({c->catalog, c->schema, c->table, c->column}, c->link);
    }
    case NODE_EXPRESSION: {
        auto e = static_cast<const Expression *>(raw);
        // The kind is checked before the operator, since AND and OR are told by kind alone. Every
        // level gets its own parentheses, so grouping shows: a left-grouped chain of three reads
        // (AND (AND A B) C).
        if (e->kind == EXPR_AND || e->kind == EXPR_OR)
            return std::string(e->kind == EXPR_AND ? "(AND " : "(OR ") + dump_node(e->left) + " " +
                   dump_node(e->right) + ")";
        // Negation keeps its single operand on the right, so the left side is not printed.
        if (e->op == OP_NEGATE) return "(neg " + dump_node(e->right) + ")";
        return std::string("(") + op_text(e->op) + " " + dump_node(e->left) + " " + dump_node(e->right) + ")";
    }
    case NODE_QUERY_EX: {
        auto q = static_cast<const QueryEx *>(raw);
        // A node with a spec is a single SELECT; without one it joins two queries. Parentheses
        // written in the source are kept as a group, because they change how a UNION chain is
        // read.
        std::string text = q->spec ? dump_node(q->spec)
                                   : std::string(q->union_all ? "(union-all " : "(union ") + dump_node(q->left) + " " +
                                         dump_node(q->right) + ")";
        return q->parenthesised ? "(group " + text + ")" : text;
    }
    case NODE_QUERY_SPEC: {
        auto q = static_cast<const QuerySpec *>(raw);
        // Grouping is held by the spec and not by the prolog, so it lands after the closing
        // parenthesis: (select (A) from=(T)) group=(B).
        return dump_node(q->prolog) + (q->group_by ? " group=" + dump_list(q->group_by) : "") +
               opt("having", q->having);
    }
    case NODE_SELECT_PROLOG: {
        auto p = static_cast<const SelectProlog *>(raw);
        std::string out = "(select";
        // Zero means no quantifier was given, so SELECT ALL and a plain SELECT print differently
        // although they mean the same.
        if (p->quantifier) out += p->quantifier == QUANTIFIER_ALL ? " all" : " distinct";
        if (p->top) out += " top=" + std::to_string(p->top);
        // A null list is the bare star. The form T.* is instead an item inside a list and prints
        // as (all T).
        out += " " + (p->select_list ? dump_list(p->select_list) : std::string("*"));
        if (p->from) out += " from=" + dump_list(p->from);
        return out + opt("where", p->where) + ")";
    }
    case NODE_SELECT_SUBLIST: {
        auto i = static_cast<const SelectSublist *>(raw);
        if (i->all_of_table) return "(all " + table(i->all_of_table) + ")";
        return i->alias ? "(as " + dump_node(i->expression) + " " + name(i->alias) + ")" : dump_node(i->expression);
    }
    case NODE_TABLE_REFERENCE: {
        auto t = static_cast<const TableReference *>(raw);
        // The first source present wins: a named table, then a join, and a sub-query is assumed
        // when neither is set.
        std::string what = t->table    ? table(t->table)
                           : t->joined ? dump_node(t->joined)
                                       : "(derived " + dump_node(t->query) + ")";
        return t->correlation ? "(" + what + " " + name(t->correlation) + ")" : what;
    }
    case NODE_QUALIFIED_JOIN: {
        auto j = static_cast<const QualifiedJoin *>(raw);
        return "(join " + join_words(j) + " " + dump_node(j->left) + " " + dump_node(j->right) + opt("on", j->on) +
               (j->using_columns ? " using=" + dump_list(j->using_columns) : "") + ")";
    }
    case NODE_SORT_SPEC: {
        auto s = static_cast<const SortSpec *>(raw);
        // Any ordering other than descending prints as ascending, so the direction is always
        // visible.
        return dump_node(s->expression) + (s->ordering == ORDER_DESC ? ":desc" : ":asc");
    }
    case NODE_SET_COLUMN_IDENTIFIER: {
        auto s = static_cast<const SetColumnIdentifier *>(raw);
        // The flags come before the pointers: NULL and DEFAULT are marked by flags and need no
        // value node, and the value is read only when the other three are unset.
        std::string what = s->set_null      ? "NULL"
                           : s->set_default ? "DEFAULT"
                           : s->query       ? dump_node(s->query)
                                            : dump_node(s->value);
        return "(set " + name(s->column) + " " + what + ")";
    }
    case NODE_COLUMN_ELEMENT: {
        auto e = static_cast<const ColumnElement *>(raw);
        return e->definition ? dump_node(e->definition) : dump_node(e->constraint);
    }
    case NODE_COLUMN_DEFINITIONS: {
        auto d = static_cast<const ColumnDefinitions *>(raw);
        return "(column " + name(d->column) + " " + data_type(d->data_type) +
               (d->constraints ? " " + dump_list(d->constraints) : "") + ")";
    }
    case NODE_COLUMN_CONSTRAINT: {
        auto c = static_cast<const ColumnConstraint *>(raw);
        switch (c->kind) {
        case CC_UNIQUE: return "unique";
        case CC_PRIMARY_KEY:
            // Without a number this is a bare word like the other simple constraints; parentheses
            // appear only when there is something to enclose.
            return c->key_number ? "(primary-key " + std::to_string(c->key_number) + ")" : "primary-key";
        case CC_CHECK: return "(check " + dump_node(c->check) + ")";
        case CC_NOT_NULL: return "not-null";
        case CC_REFERENCES:
            return "(references " + table(c->references_table) +
                   (c->references_column ? " " + name(c->references_column) : "") + ")";
        case CC_DEFAULT: return "(default " + dump_node(c->default_value) + ")";
        case CC_AUTO_INCREMENT: return "(auto " + std::to_string(c->seed) + " " + std::to_string(c->increment) + ")";
        case CC_NULL: return "null";
        case CC_AS:
            return "(as " + (c->as_name ? name(c->as_name) : dump_node(c->as_text)) +
                   (c->as_arguments ? " " + dump_list(c->as_arguments) : "") + ")";
        default: return "(constraint?)";
        }
    }
    case NODE_TABLE_CONSTRAINT: {
        auto c = static_cast<const TableConstraint *>(raw);
        static const char *const kinds[] = {"?", "unique", "primary-key", "check", "foreign-key"};
        // The kind indexes the word table, and a code outside 1 to 4 is mapped to entry 0 so that
        // the array is never read out of bounds.
        std::string out = std::string("(") + kinds[c->kind >= 1 && c->kind <= 4 ? c->kind : 0];
        if (c->columns) out += " " + dump_list(c->columns);
        out += opt("check", c->check);
        if (c->references_table) out += " references=" + table(c->references_table);
        // The referenced columns come after the referenced table, while the constraint's own
        // columns come first: (foreign-key (A) references=P (K)).
        if (c->references_columns) out += " " + dump_list(c->references_columns);
        if (c->delete_action) out += " on-delete=" + std::to_string(c->delete_action);
        if (c->key_number) out += " key=" + std::to_string(c->key_number);
        return out + ")";
    }
    case NODE_INDEX_COLUMN_DEF: {
        auto c = static_cast<const IndexColumnDef *>(raw);
        return name(c->column) + (c->ordering == ORDER_DESC ? ":desc" : ":asc");
    }
    case NODE_PRIVILEGE: {
        auto p = static_cast<const Privilege *>(raw);
        static const char *const kinds[] = {"?", "delete", "insert", "select", "update", "references"};
        std::string word = kinds[p->kind >= 1 && p->kind <= 5 ? p->kind : 0];
        // Column-level privileges are enclosed with their list, as in (update (A B)); a privilege
        // on the whole table is the bare word.
        return p->columns ? "(" + word + " " + dump_list(p->columns) + ")" : word;
    }
    case NODE_DEFINITION_ARG: {
        auto a = static_cast<const DefinitionArg *>(raw);
        return a->name ? "(= " + name(a->name) + " " + dump_node(a->value) + ")" : dump_node(a->value);
    }
    case NODE_COLUMN_SPEC: return static_cast<const ColumnSpec *>(raw)->value == COLUMN_SPEC_NULL ? "NULL" : "DEFAULT";
    case NODE_DATA_TYPE: return data_type(static_cast<const DataType *>(raw));
    case NODE_CAST_EXPRESSION: {
        auto c = static_cast<const CastExpression *>(raw);
        // A cast without an operand is a cast of NULL, and prints the same as one whose operand is
        // a NULL value node.
        return "(cast " + (c->operand ? dump_node(c->operand) : std::string("NULL")) + " " + data_type(c->target) + ")";
    }
    case NODE_SCALAR_FUNCTION: {
        auto f = static_cast<const ScalarFunction *>(raw);
        // TRIM is named here by its id; the other names come from the function table, with a
        // question mark when it has none for the id. Exact mode adds the id, which separates
        // functions that print under one name.
        const char *fname = f->function == FUNCTION_ID_TRIM ? "TRIM" : sql92_get_function_name(f->function);
        std::string out = std::string("(fn ") + (fname ? fname : "?");
        if (exact) out += "#" + std::to_string(f->function);
        if (f->arguments) {
            for (ListNode *n = ListFirst(f->arguments->items); n; n = ListNext(n)) out += " " + dump_node(ListData(n));
        }
        // Operands can sit in the argument list or in these three fields. Both are printed, list
        // first, and empty fields are passed over without a placeholder.
        for (const ParseNode *op : {f->operand1, f->operand2, f->operand3})
            if (op) out += " " + dump_node(op);
        return out + ")";
    }
    case NODE_SET_FUNCTION: {
        auto f = static_cast<const SetFunction *>(raw);
        // COUNT appears twice because counting rows and counting an expression have separate
        // codes. The star form is recognised by its code just below and returns before any operand
        // is read.
        static const char *const kinds[] = {"?", "COUNT", "MAX", "MIN", "SUM", "AVG", "COUNT", "FIRST", "LAST"};
        std::string out = std::string("(") + kinds[f->function >= 1 && f->function <= 8 ? f->function : 0];
        if (f->function == SETF_COUNT_STAR) return out + " *)";
        // With DISTINCT the argument is held in its own field, so operand is not consulted.
        if (f->distinct) return out + " distinct " + dump_node(f->distinct_column) + ")";
        return out + " " + dump_node(f->operand) + ")";
    }
    case NODE_TRIM_EXPRESSION: {
        auto t = static_cast<const TrimExpression *>(raw);
        return "(trim " + std::to_string(t->spec) + " " + dump_node(t->trim_character) + " " + dump_node(t->source) +
               ")";
    }
    case NODE_EXISTS_PREDICATE: {
        auto e = static_cast<const ExistsPredicate *>(raw);
        return "(" + neg(e->negated, "exists") + " " + dump_node(e->query) + ")";
    }
    case NODE_LIKE_PREDICATE: {
        auto l = static_cast<const LikePredicate *>(raw);
        return "(" + neg(l->negated, "like") + " " + dump_node(l->operand) + " " + dump_node(l->pattern) +
               opt("escape", l->escape) + ")";
    }
    case NODE_NULL_PREDICATE: {
        auto n = static_cast<const NullPredicate *>(raw);
        return std::string(n->negated ? "(is-not-null " : "(is-null ") + dump_node(n->operand) + ")";
    }
    case NODE_IN_PREDICATE: {
        auto i = static_cast<const InPredicate *>(raw);
        // The query decides the form; without one the value list is printed, as in (not-in A (1
        // 2)).
        return "(" + neg(i->negated, "in") + " " + dump_node(i->operand) + " " +
               (i->query ? dump_node(i->query) : dump_list(i->values)) + ")";
    }
    case NODE_QUANTIFIED_PREDICATE: {
        auto q = static_cast<const QuantifiedPredicate *>(raw);
        static const char *const quantifiers[] = {"?", "all", "any", "some"};
        return "(" + neg(q->negated, quantifiers[q->quantifier >= 1 && q->quantifier <= 3 ? q->quantifier : 0]) + " " +
               op_text(q->op) + " " + dump_node(q->operand) + " " + dump_node(q->query) + ")";
    }
    case NODE_CASE_EXPRESSION: {
        auto c = static_cast<const CaseExpression *>(raw);
        // Only the simple form has an operand, so "on" separates it from the searched one: CASE A
        // WHEN 1 THEN 2 ELSE 3 END prints as (case on=A ((when 1 2)) else=3).
        return "(case" + opt("on", c->operand) + " " + dump_list(c->whens) + opt("else", c->otherwise) + ")";
    }
    case NODE_WHEN_CLAUSE: {
        auto w = static_cast<const WhenClause *>(raw);
        return "(when " + dump_node(w->when) + " " + dump_node(w->then) + ")";
    }
    case NODE_NULL_IF_EXPRESSION: {
        auto n = static_cast<const NullIfExpression *>(raw);
        return "(nullif " + dump_node(n->first) + " " + dump_node(n->second) + ")";
    }
    case NODE_COALESCE_EXPRESSION:
        return "(coalesce " + dump_list(static_cast<const CoalesceExpression *>(raw)->arguments) + ")";
    case NODE_INTERVAL_VALUE: {
        auto i = static_cast<const IntervalValue *>(raw);
        // The day is printed even when none was given, so the has-day mark is what separates a
        // written zero from an absent day.
        return "(parts day=" + std::to_string(i->day) + " " + std::to_string(i->first) + " " +
               std::to_string(i->second) + opt("sec", i->seconds) + " count=" + std::to_string(i->count) +
               (i->has_day ? " has-day" : "") + (i->year_month ? " ym" : "") + ")";
    }
    case NODE_INTERVAL_QUALIFIER: {
        auto q = static_cast<const IntervalQualifier *>(raw);
        // A qualifier is either one field or a range. In a range a missing end prints as an
        // underscore, so the two forms cannot be confused.
        return q->single ? "(qualifier " + interval_field(q->single) + ")"
                         : "(qualifier " + interval_field(q->start) + " " + interval_field(q->end) + ")";
    }
    case NODE_INTERVAL_FIELD: return interval_field(static_cast<const IntervalField *>(raw));
    default: {
        // A type without a case prints its name, or its number if it has no name, but none of its
        // contents. Two such nodes with different fields look equal, so a new node type needs a
        // case here or in statement() before tests can compare it.
        const char *type = node_type_name(node->node_type);
        return std::string("(") + (type ? type : "node#" + std::to_string(node->node_type)) + ")";
    }
    }
}

std::string dump_node_exact(const void *node) {
    // The earlier setting is put back instead of being cleared, so a call made while exact mode is
    // already on leaves it on. The flag reaches the nested calls without a parameter, and being
    // thread-local it does not affect dumps on other threads.
    bool was = exact;
    exact = true;
    std::string out = dump_node(node);
    exact = was;
    return out;
}
