// The test build's recording statement: INSERT INTO t [(columns)] VALUES
// (...), validated here into a node kind the shipped driver does not have
// and run by an executor that records what it received in the test
// driver's state (each parameter set's values), can be told to fail chosen
// sets, and passes the gate first. It lets the tests run dispatch,
// parameter arrays, data at execution and auto-commit before the real
// INSERT executor exists. The other statements of a text go to the real
// validator one by one, so a text may mix both.
#include <strings.h>

#include <cstring>
#include <optional>

#include "execute/exec.h"
#include "interface/handle_life.h"
#include "parser/parser.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/clock.h"
#include "support/memory.h"
#include "support/value_ops.h"
#include "testdriver/test_driver.h"
#include "validate/types.h"
#include "support/cursor_names.h"
#include "support/diag.h"
#include "support/list.h"

namespace testdrv {

namespace {

constexpr int32_t NODE_RECORDING_INSERT = 490;

// A validated recording statement: the table and, for INSERT, the values
// (parse nodes: markers or literals) with one Parameter per marker.
struct RecordingStatement {
    int32_t node_type;
    char table[128];
    int32_t value_count;
    ParseNode **values;
    List *parameters;
};

SQLRETURN post(StmtHandle *stmt, const char *text) {
    SetReturnCode(stmt->diag, SQL_ERROR);
    PostError(stmt->diag, 2, 0, 0, 0, 0, "ISO 9075", "HY000", "General error: %s", text);
    return SQL_ERROR;
}

std::string table_of(const TableName *name) {
    return name && name->table && name->table->text ? name->table->text : "";
}

// The type a marker of column `index` (0-based) of `table` takes: the test
// table's column when the driver has it, else VARCHAR(255).
TypeInfo column_type(const std::string &table, const ParseList *columns, int index) {
    int32_t sql_type = SQL_VARCHAR, size = 255;
    if (const Table *t = state().find(table)) {
        const Column *found = nullptr;
        if (columns) {
            int i = 0;
            for (ListNode *c = ListFirst(columns->items); c; c = ListNext(c), ++i) {
                auto *name = static_cast<Name *>(ListData(c));
                if (i != index || !name) continue;
                for (const Column &col : t->columns)
                    if (strcasecmp(col.name.c_str(), name->text) == 0) found = &col;
            }
        } else if (index < static_cast<int>(t->columns.size())) {
            found = &t->columns[static_cast<size_t>(index)];
        }
        if (found) {
            sql_type = found->sql_type;
            size = found->size;
        }
    }
    TypeInfo type{};
    get_extended_type_info(&type, sql_type);
    if (sql_type == SQL_VARCHAR || sql_type == SQL_CHAR) {
        type.octet_length = size;
        type.precision = size;
        type.column_size = size;
        type.display_size = size;
    }
    return type;
}

RecordingStatement *make_statement(StmtHandle *stmt, int32_t type, const std::string &table) {
    auto *s = static_cast<RecordingStatement *>(newNode(sizeof(RecordingStatement), type, stmt->exec_memory));
    if (s) std::strncpy(s->table, table.c_str(), sizeof s->table - 1);
    return s;
}

RecordingStatement *validate_insert(StmtHandle *stmt, Insert *insert) {
    InsertSource *source = insert->source;
    if (!source || !source->values) return nullptr;
    const std::string table = table_of(insert->table);
    RecordingStatement *s = make_statement(stmt, NODE_RECORDING_INSERT, table);
    if (!s) return nullptr;
    s->value_count = ListCount(source->values->items);
    s->values = static_cast<ParseNode **>(
        qv_mem_calloc(stmt->exec_memory, sizeof(ParseNode *) * static_cast<size_t>(s->value_count + 1)));
    int i = 0;
    for (ListNode *c = ListFirst(source->values->items); c; c = ListNext(c), ++i) {
        auto *value = static_cast<ParseNode *>(ListData(c));
        s->values[i] = value;
        if (auto *marker = node_as<Parameter>(value)) {
            auto *column = static_cast<ColumnInfo *>(qv_mem_calloc(stmt->exec_memory, sizeof(ColumnInfo)));
            column->type = column_type(table, source->columns, i);
            marker->target_column = column;
            s->parameters = ListAppend(marker, s->parameters, stmt->exec_memory);
        }
    }
    return s;
}

// One statement that is not a recording INSERT, through the real
// validator: the parse's root holds it alone while it is validated. Its
// nodes join `list`; failed when it was refused (posted).
StepResult validate_through(StmtHandle *stmt, ParseNode *node, StatementList *list,
                            StepResult (*validate)(StmtHandle *)) {
    ParseList *root = stmt->parse->root;
    ParseList alone{NODE_PARSE_LIST, ListAppend(node, nullptr, stmt->exec_memory)};
    stmt->parse->root = &alone;
    const int32_t results = stmt->result_statements;
    const StepResult rc = validate(stmt);
    stmt->parse->root = root;
    StatementList *one = stmt->stmt_list;
    stmt->stmt_list = list;
    stmt->result_statements += results;
    if (rc != StepResult::done) return StepResult::failed;
    for (ListNode *c = ListFirst(one->statements); c; c = ListNext(c)) {
        list->statements = ListAppend(ListData(c), list->statements, stmt->exec_memory);
        list->count += 1;
    }
    for (ListNode *c = ListFirst(one->transactional); c; c = ListNext(c))
        list->transactional = ListAppend(ListData(c), list->transactional, stmt->exec_memory);
    return StepResult::done;
}

bool has_recording(const ParseList *root) {
    for (ListNode *c = root ? ListFirst(root->items) : nullptr; c; c = ListNext(c))
        if (node_as<Insert>(static_cast<ParseNode *>(ListData(c)))) return true;
    return false;
}

// Validates a text holding recording INSERTs, the other statements through
// the real validator; nothing when it holds none.
std::optional<StepResult> validate_recording(StmtHandle *stmt, StepResult (*validate)(StmtHandle *)) {
    ParseList *root = stmt->parse ? stmt->parse->root : nullptr;
    if (!has_recording(root)) return std::nullopt;
    auto *list = static_cast<StatementList *>(newNode(sizeof(StatementList), NODE_STATEMENT_LIST, stmt->exec_memory));
    stmt->stmt_list = list;
    stmt->result_statements = 0;
    for (ListNode *c = ListFirst(root->items); c; c = ListNext(c)) {
        auto *node = static_cast<ParseNode *>(ListData(c));
        auto *insert = node_as<Insert>(node);
        if (!insert) {
            if (validate_through(stmt, node, list, validate) != StepResult::done) return StepResult::failed;
            continue;
        }
        RecordingStatement *s = validate_insert(stmt, insert);
        if (!s) return std::nullopt;
        list->statements = ListAppend(s, list->statements, stmt->exec_memory);
        list->count += 1;
    }
    return StepResult::done;
}

StepResult validation_front(StmtHandle *stmt, StepResult (*validate)(StmtHandle *stmt)) {
    const std::optional<StepResult> rc = state().real_insert ? std::nullopt : validate_recording(stmt, validate);
    if (rc) return *rc;
    stmt->stmt_list = nullptr;
    return validate(stmt);
}

RecordingStatement *current(StmtHandle *stmt) { return static_cast<RecordingStatement *>(stmt->current); }

Cell text_of(const Value *v) {
    if (!v || v->null_flag) return Cell::Null();
    char buffer[4096];
    value_to_text(v, buffer, sizeof buffer);
    return Cell(buffer);
}

SQLRETURN run_insert(StmtHandle *stmt) {
    gate().pass();
    // A row step: a cancelled or timed-out statement stops here.
    if (check_timeout(stmt) != 0) return SQL_ERROR;
    RecordingStatement *s = current(stmt);
    Driver &d = state();
    std::lock_guard<std::mutex> hold(record_lock());
    if (!d.quiet) d.calls.push_back({"Insert", s->table});
    if (d.fail_every_insert || d.fail_insert_sets.count(stmt->param_set)) return post(stmt, "injected insert failure");
    Inserted row{s->table, {}, stmt->param_set, stmt->start_time, stmt->deadline};
    for (int i = 0; i < s->value_count; ++i) {
        ParseNode *value = s->values[i];
        if (auto *marker = node_as<Parameter>(value)) {
            const DescHandle *ipd = stmt->ipd;
            const int k = marker->number + 1;
            row.cells.push_back(ipd->records && k <= ipd->count ? text_of(ipd->records[k].value) : Cell::Null());
        } else {
            row.cells.push_back(text_of(node_as<Value>(value)));
        }
    }
    if (Table *t = d.find(s->table)) t->rows.push_back(row.cells);
    d.inserted.push_back(std::move(row));
    stmt->row_count += 1;
    return SQL_SUCCESS;
}

List *parameters_of(void *node) { return static_cast<RecordingStatement *>(node)->parameters; }

} // namespace

Gate &gate() {
    static Gate the_gate;
    return the_gate;
}

void install_statements() {
    add_statement_kind({NODE_RECORDING_INSERT, run_insert, parameters_of, true, false, true});
    set_validation_front(validation_front);
}

} // namespace testdrv

extern "C" testdrv::Gate *qvsf_test_gate(void) { return &testdrv::gate(); }

extern "C" void qvsf_test_driver_sample(void) {
    testdrv::Driver &d = testdrv::state();
    d.reset();
    testdrv::Table t;
    t.name = "t";
    t.columns = {{"a", SQL_INTEGER, 10}, {"b", SQL_VARCHAR, 20}, {"c", SQL_TYPE_TIMESTAMP, 19}};
    d.add_table(t);
    testdrv::Table o;
    o.name = "Opportunity";
    o.columns = {{"Name", SQL_VARCHAR, 80}, {"CloseDate", SQL_TYPE_DATE, 10}, {"Amount", SQL_INTEGER, 10}};
    o.rows = {{"Edge Communications", "2001-01-15", "100"},
              {"Burlington Textiles", "2001-03-01", "250"},
              {"Edge SLA", "2001-01-31", "75"}};
    d.add_table(o);
}

extern "C" const char *qvsf_test_driver_inserted(void) {
    static std::string text;
    text.clear();
    for (const testdrv::Inserted &row : testdrv::state().inserted) {
        std::string line;
        for (const testdrv::Cell &c : row.cells) line += (line.empty() ? "" : "|") + (c.null ? "~" : c.text);
        text += line + "\n";
    }
    return text.c_str();
}
