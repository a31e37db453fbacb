// The DDL executors: each turns its validated node into the records the
// data access layer's definition operations take (column descriptions with
// their DEFAULT evaluated, constraint records with CHECK conditions printed
// back to SQL, index keys), makes the one call through a fresh iterator and
// maps the answer (DAL_SUCCESS and DAL_SUCCESS_WITH_INFO kept as their
// SQLRETURN, anything else SQL_ERROR with a diagnostic). The
// dispatch ends the transaction after each.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dal/dal.h"
#include "dataio/sql_print.h"
#include "execute/post_internal.h"
#include "execute/statement_executors.h"
#include "qvsf/handles.h"
#include "qvsf/nodes.h"
#include "support/diag.h"
#include "support/conditions.h"

namespace {

// A failure of the DAL call without a record of its own still reports one.
struct Outcome {
    StmtHandle *stmt;
    SQLINTEGER records_before;
    const char *operation;

    SQLRETURN map(DalCode rc) const {
        if (rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) return static_cast<SQLRETURN>(rc);
        if (GetDiagCount(stmt->diag) <= records_before) {
            const std::string text = std::string(operation) + " refused by the driver";
            post_condition_on(stmt, Condition::general, text.c_str());
        }
        return SQL_ERROR;
    }
};

// The one DAL call of a statement through its own iterator: -1 when no
// iterator can be made (posted), else the call's answer mapped.
template <class Call> SQLRETURN with_iterator(StmtHandle *stmt, const char *operation, Call call) {
    try {
        DalIterator *it = DALOpenIterator(stmt, stmt->dbc->dal);
        if (it == nullptr) return SQL_ERROR;
        const Outcome outcome{stmt, GetDiagCount(stmt->diag), operation};
        const DalCode rc = call(it);
        DALCloseIterator(it);
        return outcome.map(rc);
    } catch (const std::bad_alloc &) {
        return post_condition_on(stmt, Condition::memory);
    }
}

template <class T> std::vector<T *> items_of(List *list) {
    std::vector<T *> out;
    for (ListNode *c = ListFirst(list); c; c = ListNext(c)) out.push_back(static_cast<T *>(ListData(c)));
    return out;
}

template <class T> T *or_null(std::vector<T> &v) { return v.empty() ? nullptr : v.data(); }

// One column description from a definition. Its DEFAULT travels twice: as
// written, and evaluated; a DEFAULT that cannot be evaluated ends the
// statement with the evaluator's diagnostic (false).
bool describe_column(StmtHandle *stmt, const ColumnDefInfo *def, ColumnDescription *out) {
    std::snprintf(out->name, sizeof out->name, "%s", def->name ? def->name : "");
    out->sql_type = def->sql_type;
    out->length = def->length;
    out->precision = def->precision;
    out->scale = def->scale;
    out->type_word = def->type_word;
    out->not_null = def->not_null;
    out->seed = def->seed;
    out->increment = def->increment;
    out->default_expression = def->default_value;
    if (!def->default_value) return true;
    out->default_value = stmt->dbc->callbacks.cb_eval_expression(def->default_value, stmt->exec_memory, stmt);
    if (out->default_value) return true;
    if (GetDiagCount(stmt->diag) == 0) post_condition_on(stmt, Condition::general, "DEFAULT value cannot be evaluated");
    return false;
}

// A constraint's column: a definition (CREATE TABLE) or a name as written
// (ALTER TABLE ADD, where the column exists already).
bool describe_constraint_column(StmtHandle *stmt, ParseNode *column, ColumnDescription *out) {
    if (auto *def = node_as<ColumnDefInfo>(column)) return describe_column(stmt, def, out);
    if (auto *name = node_as<Name>(column)) std::snprintf(out->name, sizeof out->name, "%s", name->text);
    return true;
}

// A CHECK condition as SQL text: measured, then written.
bool print_condition(StmtHandle *stmt, const ParseNode *check, std::string *out) {
    size_t length = 0;
    if (sql92_print_expression(check, length_func, &length) != PRINT_OK) {
        post_condition_on(stmt, Condition::general, "CHECK condition cannot be written as SQL");
        return false;
    }
    out->assign(length, '\0');
    PrintBuffer buffer{out->data(), 0};
    sql92_print_expression(check, append_func, &buffer);
    out->resize(buffer.used);
    return true;
}

// The records of one statement's constraints, with the storage they point into.
struct Constraints {
    std::vector<ConstraintRecord> records;
    std::vector<std::vector<ColumnDescription>> columns;
    std::vector<std::string> checks;
};

bool build_constraints(StmtHandle *stmt, List *written, Constraints *out) {
    const std::vector<TableConstraint *> items = items_of<TableConstraint>(written);
    out->columns.resize(items.size());
    out->checks.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        ConstraintRecord record{};
        record.kind = items[i]->kind == TC_CHECK ? CONSTRAINT_CHECK : CONSTRAINT_UNIQUE;
        if (record.kind == CONSTRAINT_CHECK) {
            if (!print_condition(stmt, items[i]->check, &out->checks[i])) return false;
            record.check_text = out->checks[i].data();
        } else {
            List *columns = items[i]->columns ? items[i]->columns->items : nullptr;
            for (ParseNode *column : items_of<ParseNode>(columns)) {
                out->columns[i].emplace_back();
                if (!describe_constraint_column(stmt, column, &out->columns[i].back())) return false;
            }
            record.column_count = static_cast<int32_t>(out->columns[i].size());
            record.columns = or_null(out->columns[i]);
        }
        out->records.push_back(record);
    }
    return true;
}

bool describe_all(StmtHandle *stmt, List *defs, std::vector<ColumnDescription> *out) {
    for (ColumnDefInfo *def : items_of<ColumnDefInfo>(defs)) {
        out->emplace_back();
        if (!describe_column(stmt, def, &out->back())) return false;
    }
    return true;
}

int32_t count_of(const std::vector<ColumnDescription> &v) { return static_cast<int32_t>(v.size()); }

// ALTER TABLE's answers: DAL_ERROR fails at once, DAL_SUCCESS_WITH_INFO is
// kept.
SQLRETURN alter_answer(DalCode rc) {
    if (rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) return static_cast<SQLRETURN>(rc);
    return SQL_ERROR;
}

} // namespace

int length_func(const char *text, void *counter) {
    *static_cast<size_t *>(counter) += std::strlen(text);
    return 0;
}

int append_func(const char *text, void *buffer) {
    auto *b = static_cast<PrintBuffer *>(buffer);
    const size_t n = std::strlen(text);
    std::memcpy(b->text + b->used, text, n);
    b->used += n;
    return 0;
}

SQLRETURN run_create_table(StmtHandle *stmt) {
    SetupErrorHeader(stmt->diag, 77);
    auto *info = node_cast<CreateTableInfo>(static_cast<ParseNode *>(stmt->current));
    try {
        std::vector<ColumnDescription> columns, keys;
        Constraints constraints;
        if (!describe_all(stmt, info->column_defs, &columns)) return SQL_ERROR;
        for (ColumnDefInfo *def : items_of<ColumnDefInfo>(info->primary_key)) {
            keys.emplace_back();
            if (!describe_column(stmt, def, &keys.back())) return SQL_ERROR;
            keys.back().key_number = def->key_number;
            keys.back().seed = keys.back().increment = 0;
        }
        if (!build_constraints(stmt, info->constraints, &constraints)) return SQL_ERROR;
        std::vector<ConstraintRecord> &records = constraints.records;
        if (info->on_text) {
            ConstraintRecord storage{};
            storage.kind = CONSTRAINT_STORAGE_TEXT;
            storage.storage_text = info->on_text;
            records.push_back(storage);
        }
        if (info->key_number > 0) {
            ConstraintRecord key{};
            key.kind = CONSTRAINT_KEY_NUMBER;
            key.key_number = info->key_number;
            records.push_back(key);
        }
        if (!records.empty()) {
            records.front().storage_text = info->on_text;
            records.front().key_number = info->key_number;
        }
        return with_iterator(stmt, "CREATE TABLE", [&](DalIterator *it) {
            return DALCreateTable(it, &info->table, count_of(columns), or_null(columns), count_of(keys), or_null(keys),
                                  static_cast<int32_t>(records.size()), or_null(records));
        });
    } catch (const std::bad_alloc &) {
        return post_condition_on(stmt, Condition::memory);
    }
}

SQLRETURN run_drop_table(StmtHandle *stmt) {
    SetupErrorHeader(stmt->diag, 32);
    auto *info = node_cast<DropTableInfo>(static_cast<ParseNode *>(stmt->current));
    if (info->behaviour != BEHAVIOUR_RESTRICT) drop_matching_view(stmt, info);
    return with_iterator(stmt, "DROP TABLE", [&](DalIterator *it) { return DALDropTable(it, &info->table); });
}

SQLRETURN run_create_index(StmtHandle *stmt) {
    SetupErrorHeader(stmt->diag, -1);
    auto *info = node_cast<CreateIndexInfo>(static_cast<ParseNode *>(stmt->current));
    try {
        std::vector<KeyColumn> keys;
        for (IndexColumnInfo *column : items_of<IndexColumnInfo>(info->index_columns)) {
            KeyColumn key{};
            std::snprintf(key.name, sizeof key.name, "%s", column->column->column);
            key.column = column->column->column_number;
            key.ascending = column->ordering == ORDER_DESC ? 0 : 1;
            key.flag = info->key_number;
            keys.push_back(key);
        }
        return with_iterator(stmt, "CREATE INDEX", [&](DalIterator *it) {
            return DALCreateIndex(it, &info->table, &info->index, info->unique ? 0 : 1,
                                  static_cast<int32_t>(keys.size()), or_null(keys));
        });
    } catch (const std::bad_alloc &) {
        return post_condition_on(stmt, Condition::memory);
    }
}

SQLRETURN run_drop_index(StmtHandle *stmt) {
    SetupErrorHeader(stmt->diag, -2);
    auto *info = node_cast<DropIndexInfo>(static_cast<ParseNode *>(stmt->current));
    return with_iterator(stmt, "DROP INDEX",
                         [&](DalIterator *it) { return DALDropIndex(it, &info->table, &info->index); });
}

// The drop behaviour of the statement is not passed on.
SQLRETURN run_alter_drop(StmtHandle *stmt) {
    auto *info = node_cast<AlterDropInfo>(static_cast<ParseNode *>(stmt->current));
    return with_iterator(stmt, "DROP COLUMN", [&](DalIterator *it) {
        return DALDropColumn(it, &info->table, info->column_name, info->column_number);
    });
}

// New columns go to the table's driver first; UNIQUE and CHECK constraints
// and a new primary key follow, each in one DALAddConstraint call of its
// own. The first refusal ends the statement.
SQLRETURN run_alter_add(StmtHandle *stmt) {
    auto *info = node_cast<AlterAddInfo>(static_cast<ParseNode *>(stmt->current));
    try {
        std::vector<ColumnDescription> columns, keys;
        Constraints constraints;
        if (!describe_all(stmt, info->column_defs, &columns)) return SQL_ERROR;
        if (!build_constraints(stmt, info->constraints, &constraints)) return SQL_ERROR;
        for (ColumnDefInfo *key : items_of<ColumnDefInfo>(info->primary_key)) {
            keys.emplace_back();
            std::snprintf(keys.back().name, sizeof keys.back().name, "%s", key->name);
        }
        const bool follow = !constraints.records.empty() || !keys.empty();
        for (ColumnDescription &c : columns) c.constraints_follow = follow ? 1 : 0;
        std::vector<ConstraintRecord> &records = constraints.records;
        return with_iterator(stmt, "ALTER TABLE", [&](DalIterator *it) {
            DalCode rc = DAL_SUCCESS;
            if (!columns.empty()) {
                rc = DALAddColumn(it, &info->table, count_of(columns), columns.data());
                if (alter_answer(rc) == SQL_ERROR) return rc;
            }
            if (!records.empty()) {
                rc = DALAddConstraint(it, &info->table, static_cast<int32_t>(records.size()), records.data(),
                                      ADD_CONSTRAINT_RECORDS, 0);
                if (alter_answer(rc) == SQL_ERROR) return rc;
            }
            if (!keys.empty())
                rc = DALAddConstraint(it, &info->table, count_of(keys), keys.data(), ADD_CONSTRAINT_KEY_COLUMNS, 0);
            return rc;
        });
    } catch (const std::bad_alloc &) {
        return post_condition_on(stmt, Condition::memory);
    }
}
