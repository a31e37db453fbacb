// Validation of table definitions: CREATE TABLE (the new name must be free,
// every column definition is recorded, table constraints are matched against
// the columns defined) and ALTER TABLE ADD / DROP (the table must exist and
// constraints and dropped columns are matched against its columns). Data
// types are taken as written; no driver is asked about them.
#include <cstdio>
#include <cstring>
#include <string>

#include "dal/dal.h"
#include "parser/validate_ddl.h"
#include "parser/validate_internal.h"
#include "qvsf/handles.h"
#include "support/value_ops.h"
#include "support/conditions.h"

namespace {

// The longest column name a column description can hold.
constexpr size_t kColumnNameLimit = DAL_RECORD_NAME_SIZE - 1;

DalConnection *dal_of(const ValidateContext *ctx) { return ctx->stmt->dbc->dal; }

// Takes the array by reference, so sizeof gives the whole field and not a pointer's size. A null
// part becomes an empty string, and a text longer than DAL_RECORD_NAME_SIZE - 1 bytes is cut to
// fit, with the terminator kept.
void copy_part(char (&field)[DAL_RECORD_NAME_SIZE], const char *text) {
    std::snprintf(field, sizeof field, "%s", text ? text : "");
}

// Gives null for a missing value, a NULL literal or a literal that is not text, so callers can
// store the result without a test. The text is not copied.
const char *literal_text(const Value *v) { return v && v->type == VT_CHAR && !v->null_flag ? v->data.text : nullptr; }

// A UNIQUE or CHECK record: a fresh table-constraint node of that kind.
TableConstraint *new_constraint(ValidateContext *ctx, int32_t kind) {
    auto *record = validate_new<TableConstraint>(ctx);
    record->kind = kind;
    return record;
}

// The column is untyped because the two statements store different things: CREATE TABLE passes the
// ColumnDefInfo, ALTER TABLE ADD the parsed Name. Whoever reads the list must know which statement
// built it.
void add_constraint_column(ValidateContext *ctx, TableConstraint *record, void *column) {
    // The list is made with the first column, so a CHECK record, which adds none, keeps its
    // columns null.
    if (!record->columns) record->columns = validate_new<ParseList>(ctx);
    validate_append(ctx, record->columns->items, column);
}

// The type of a definition, shared by both forms; the name's length is
// limited in both, so no column description ever cuts a name.
ColumnDefInfo *new_definition(const ColumnDefinitions *d, ValidateContext *ctx) {
    auto *def = validate_new<ColumnDefInfo>(ctx);
    def->name = const_cast<char *>(name_text(d->column));
    // A name of exactly kColumnNameLimit bytes passes and one byte more is refused; a definition
    // without a name skips the test.
    if (def->name && std::strlen(def->name) > kColumnNameLimit) validate_error(ctx, Condition::column_name_length);
    // Without a data type the type fields stay as the new node had them.
    if (const DataType *t = d->data_type) {
        def->sql_type = t->sql_type;
        def->length = t->length;
        def->seconds_precision = t->seconds_precision;
        def->type_word = t->type_word;
        // Precision and scale are taken together, when the type was written with them.
        if (t->precision_scale) {
            def->precision = t->precision_scale->precision;
            def->scale = t->precision_scale->scale;
        }
    }
    return def;
}

// The constraints both forms take from a column definition.
bool take_common_constraint(ColumnDefInfo *def, const ColumnConstraint *c) {
    switch (c->kind) {
    case CC_NOT_NULL: def->not_null = 1; return true;
    case CC_DEFAULT: def->default_value = c->default_value; return true;
    case CC_AUTO_INCREMENT:
        def->seed = c->seed;
        def->increment = c->increment;
        return true;
    // False tells validate_create_column to try the kinds it handles itself; validate_alter_column
    // takes nothing more from the constraint.
    default: return false;
    }
}

// A null list counts as empty. The next node is read after the callback returns, so a callback
// must not unlink the current one. What the callback returns is dropped.
template <class Each> void for_each_item(const ParseList *list, Each each) {
    for (ListNode *c = list ? ListFirst(list->items) : nullptr; c; c = ListNext(c))
        each(static_cast<ParseNode *>(ListData(c)));
}

// The referenced table of REFERENCES, and its column when one is named;
// the referenced column compares exactly, as the driver spells it.
void validate_reference(ColumnDefInfo *def, const ColumnConstraint *c, ValidateContext *ctx) {
    const TableName *name = c->references_table;
    StmtHandle *stmt = ctx->stmt;
    const DalCode rc = DALGetTableInfo(stmt, dal_of(ctx), extract_link(name), 0, extract_catalog(name),
                                       extract_catalog_quoted(name), extract_schema(name), extract_schema_quoted(name),
                                       extract_name(name), extract_name_quoted(name), &def->ref_table);
    // DAL_ERROR unwinds without naming a condition here; any other code short of success is
    // reported as a missing table.
    if (rc == DAL_ERROR) validate_unwind(ctx);
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO) validate_error(ctx, Condition::reference_table_missing);
    def->has_reference = 1;
    const char *column = name_text(c->references_column);
    // REFERENCES with a table alone ends here: has_reference is set, but ref_columns and
    // ref_column_index are not filled in.
    if (!column) return;
    TableInfo &t = def->ref_table;
    // Sized by the column count that the table lookup above stored in ref_table, so the two calls
    // cannot change places.
    def->ref_columns = validate_array<ColumnInfo>(ctx, static_cast<size_t>(t.column_count));
    // The names passed are those the lookup left in ref_table, not the ones written in the
    // statement, and the three flags of 1 mark them as quoted.
    const DalCode described = DALGetColumnInfo(stmt, dal_of(ctx), t.catalog, 1, t.schema, 1, t.table, 1, t.column_count,
                                               def->ref_columns, &t);
    if (described == DAL_ERROR) validate_unwind(ctx);
    if (described != DAL_SUCCESS && described != DAL_SUCCESS_WITH_INFO)
        validate_error(ctx, Condition::reference_table_missing);
    for (int i = 0; i < t.column_count; ++i) {
        if (std::strcmp(def->ref_columns[i].column, column) == 0) {
            // The index counts from 0: a match on the third column stores 2.
            def->ref_column_index = i;
            return;
        }
    }
    // Reached when no column matched, which includes a table described with no columns.
    validate_error(ctx, Condition::reference_column_missing);
}

void validate_create_column(const ColumnDefinitions *d, CreateTableInfo *info, ValidateContext *ctx) {
    ColumnDefInfo *def = new_definition(d, ctx);
    // A type that is auto-increment by itself starts with seed 0 and increment 1. This comes
    // before the constraints are read, so an explicit auto-increment constraint replaces both
    // numbers.
    if (d->data_type && d->data_type->auto_increment) {
        def->seed = 0;
        def->increment = 1;
    }
    for_each_item(d->constraints, [&](ParseNode *n) {
        auto *c = node_cast<ColumnConstraint>(n);
        if (take_common_constraint(def, c)) return;
        switch (c->kind) {
        case CC_UNIQUE: {
            // A column's UNIQUE is recorded as a table constraint of one column, the same form
            // that validate_create_constraint builds, so both spellings end up in one list.
            TableConstraint *record = new_constraint(ctx, TC_UNIQUE);
            add_constraint_column(ctx, record, def);
            validate_append(ctx, info->constraints, record);
            break;
        }
        case CC_PRIMARY_KEY:
            def->key_number = c->key_number;
            // The list is still null at the first key column, so a second one is refused: in "a
            // INT PRIMARY KEY, b INT PRIMARY KEY", b finds a already listed. A key of several
            // columns has to be written as a table constraint.
            if (info->primary_key) validate_error(ctx, Condition::primary_key_columns);
            validate_append(ctx, info->primary_key, def);
            break;
        case CC_CHECK: {
            TableConstraint *record = new_constraint(ctx, TC_CHECK);
            // The condition is handed on as parsed; its column names are not matched here.
            record->check = c->check;
            validate_append(ctx, info->constraints, record);
            break;
        }
        case CC_REFERENCES: validate_reference(def, c, ctx); break;
        // Stays null unless the AS value is a text literal.
        case CC_AS: def->as_text = const_cast<char *>(literal_text(c->as_text)); break;
        default: break;
        }
    });
    // Definitions are appended in the order written. The constraint records above hold this same
    // pointer, not a copy, so later changes to the definition show through them.
    validate_append(ctx, info->column_defs, def);
}

// The definition of the table being created that a constraint names.
ColumnDefInfo *defined_column(const CreateTableInfo *info, const Name *name) {
    for (ListNode *c = ListFirst(info->column_defs); c; c = ListNext(c)) {
        auto *def = static_cast<ColumnDefInfo *>(ListData(c));
        // The quoted flag goes with the name, so the comparison can treat quoted and plain names
        // differently. The first match wins.
        if (def->name && column_strcmp(def->name, name->text, name->quoted) == 0) return def;
    }
    return nullptr;
}

void validate_create_constraint(const TableConstraint *tc, CreateTableInfo *info, ValidateContext *ctx) {
    switch (tc->kind) {
    case TC_PRIMARY_KEY:
        // Key columns are listed in the constraint's order, not the table's: with columns a, b, c,
        // PRIMARY KEY (c, a) gives the list c, a. The entries are the definitions themselves.
        for_each_item(tc->columns, [&](ParseNode *n) {
            ColumnDefInfo *def = defined_column(info, node_cast<Name>(n));
            // validate_error must not return here, since the next line uses def.
            if (!def) validate_error(ctx, Condition::primary_key_not_in_table);
            def->key_number = tc->key_number;
            // The table-level form also sets the number on the table; the column form sets it on
            // the definition alone.
            info->key_number = tc->key_number;
            validate_append(ctx, info->primary_key, def);
        });
        break;
    case TC_UNIQUE: {
        TableConstraint *record = new_constraint(ctx, TC_UNIQUE);
        for_each_item(tc->columns, [&](ParseNode *n) {
            ColumnDefInfo *def = defined_column(info, node_cast<Name>(n));
            if (!def) validate_error(ctx, Condition::unique_not_in_table);
            add_constraint_column(ctx, record, def);
        });
        // The record joins the list after its columns have all been matched, so an unknown name
        // leaves no partial record there.
        validate_append(ctx, info->constraints, record);
        break;
    }
    case TC_CHECK: {
        TableConstraint *record = new_constraint(ctx, TC_CHECK);
        record->check = tc->check;
        validate_append(ctx, info->constraints, record);
        break;
    }
    default: break; // FOREIGN KEY: nothing is recorded
    }
}

// The new table's name: its parts, and no link may hold it already.
void validate_new_table_name(const TableName *name, CreateTableInfo *info, ValidateContext *ctx) {
    check_names(name, ctx);
    copy_part(info->table.link_name, extract_link(name));
    copy_part(info->table.catalog, extract_catalog(name));
    copy_part(info->table.schema, extract_schema(name));
    copy_part(info->table.table, extract_name(name));
    // The description found is thrown away, as the return code alone matters; a separate variable
    // keeps the lookup from overwriting the names just copied into info.
    TableInfo scratch{};
    const DalCode rc = DALGetTableInfo(ctx->stmt, dal_of(ctx), extract_link(name), 0, extract_catalog(name),
                                       extract_catalog_quoted(name), extract_schema(name), extract_schema_quoted(name),
                                       extract_name(name), extract_name_quoted(name), &scratch);
    // The test is the reverse of the other lookups: finding the table is the error. DAL_ERROR
    // unwinds, and the codes that remain mean the name is free.
    if (rc == DAL_SUCCESS || rc == DAL_SUCCESS_WITH_INFO) validate_error(ctx, Condition::table_exists);
    if (rc == DAL_ERROR) validate_unwind(ctx);
}

// The existing column of an altered table that a name designates.
int existing_column(const TableInfo &table, const ColumnInfo *columns, const Name *name) {
    // Gives the 0-based position of the first match, or -1, which callers must test before
    // indexing.
    for (int i = 0; i < table.column_count; ++i)
        if (column_strcmp(columns[i].column, name->text, name->quoted) == 0) return i;
    return -1;
}

void validate_alter_column(const ColumnDefinitions *d, AlterAddInfo *info, ValidateContext *ctx) {
    ColumnDefInfo *def = new_definition(d, ctx);
    // Only NOT NULL, DEFAULT and auto-increment are taken from an added column.
    for_each_item(d->constraints, [&](ParseNode *n) { take_common_constraint(def, node_cast<ColumnConstraint>(n)); });
    validate_append(ctx, info->column_defs, def);
}

void validate_alter_constraint(const TableConstraint *tc, AlterAddInfo *info, ValidateContext *ctx) {
    switch (tc->kind) {
    case TC_UNIQUE: {
        TableConstraint *record = new_constraint(ctx, TC_UNIQUE);
        for_each_item(tc->columns, [&](ParseNode *n) {
            // The search covers the columns the table already has, not those added by the same
            // statement.
            if (existing_column(info->table, info->columns, node_cast<Name>(n)) < 0)
                validate_error(ctx, Condition::unique_not_in_table);
            // The parsed name is stored, since an existing column has no ColumnDefInfo to point
            // to.
            add_constraint_column(ctx, record, n);
        });
        validate_append(ctx, info->constraints, record);
        break;
    }
    case TC_PRIMARY_KEY:
        for_each_item(tc->columns, [&](ParseNode *n) {
            const int i = existing_column(info->table, info->columns, node_cast<Name>(n));
            if (i < 0) validate_error(ctx, Condition::primary_key_not_in_table);
            // A definition is made just to carry the key column's name. That name points into
            // info->columns, so it has the driver's spelling and the array must live as long as
            // the key list.
            auto *key = validate_new<ColumnDefInfo>(ctx);
            key->name = info->columns[i].column;
            validate_append(ctx, info->primary_key, key);
        });
        break;
    case TC_CHECK: {
        TableConstraint *record = new_constraint(ctx, TC_CHECK);
        record->check = tc->check;
        validate_append(ctx, info->constraints, record);
        break;
    }
    default: break;
    }
}

} // namespace

// Returns only when the table was found, so callers use info without a test. The name is reported
// as not found for any failure except DAL_ERROR, which unwinds at once.
void lookup_named_table(const TableName *name, TableInfo *info, ValidateContext *ctx) {
    const DalCode rc = DALGetTableInfo(ctx->stmt, dal_of(ctx), extract_link(name), 0, extract_catalog(name),
                                       extract_catalog_quoted(name), extract_schema(name), extract_schema_quoted(name),
                                       extract_name(name), extract_name_quoted(name), info);
    if (rc == DAL_ERROR) validate_unwind(ctx);
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO)
        validate_iso_error(ctx, Condition::table_not_found, create_name(name).c_str());
}

ColumnInfo *describe_named_columns(const TableName *name, TableInfo *info, ValidateContext *ctx) {
    // The count must already be in info, so lookup_named_table has to run first. The array
    // returned has info->column_count entries.
    auto *columns = validate_array<ColumnInfo>(ctx, static_cast<size_t>(info->column_count));
    const DalCode rc = DALGetColumnInfo(ctx->stmt, dal_of(ctx), extract_catalog(name), extract_catalog_quoted(name),
                                        extract_schema(name), extract_schema_quoted(name), extract_name(name),
                                        extract_name_quoted(name), info->column_count, columns, info);
    if (rc == DAL_ERROR) validate_unwind(ctx);
    if (rc != DAL_SUCCESS && rc != DAL_SUCCESS_WITH_INFO)
        validate_iso_error(ctx, Condition::table_not_found, create_name(name).c_str());
    return columns;
}

void validate_create_table(ParseNode *node, ValidateContext *ctx) {
    auto *create = node_cast<CreateTable>(node);
    auto *info = validate_new<CreateTableInfo>(ctx);
    // Set at the start because validate_stmt_list lists whatever ctx->head holds once the
    // validator returns.
    ctx->head = info;
    validate_new_table_name(create->table, info, ctx);
    // Every column is known before any table constraint is examined, so a
    // constraint may name a column defined after it.
    for_each_item(create->elements, [&](ParseNode *n) {
        if (auto *e = node_cast<ColumnElement>(n); e->definition) validate_create_column(e->definition, info, ctx);
    });
    for_each_item(create->elements, [&](ParseNode *n) {
        if (auto *e = node_cast<ColumnElement>(n); e->constraint) validate_create_constraint(e->constraint, info, ctx);
    });
    // The text is kept only when neither an AS name nor an ON name was given, and is null when it
    // is not a text literal.
    if (!create->as_name && !create->on_name) info->on_text = const_cast<char *>(literal_text(create->on_text));
}

void validate_alter_add(ParseNode *node, ValidateContext *ctx) {
    auto *alter = node_cast<AlterTableAdd>(node);
    auto *info = validate_new<AlterAddInfo>(ctx);
    ctx->head = info;
    // The order matters: the lookup supplies the column count for the description, and the
    // constraints below are matched against the columns described.
    lookup_named_table(alter->table, &info->table, ctx);
    info->columns = describe_named_columns(alter->table, &info->table, ctx);
    // One pass is enough here, unlike CREATE TABLE, because constraints are matched against
    // existing columns and not against the definitions being collected.
    for_each_item(alter->elements, [&](ParseNode *n) {
        // An item may be a bare column definition or an element wrapping a definition or a
        // constraint. The return ends the work on this item, not the loop.
        if (auto *d = node_as<ColumnDefinitions>(n)) return validate_alter_column(d, info, ctx);
        auto *e = node_cast<ColumnElement>(n);
        if (e->definition)
            validate_alter_column(e->definition, info, ctx);
        else if (e->constraint)
            validate_alter_constraint(e->constraint, info, ctx);
    });
}

void validate_alter_drop(ParseNode *node, ValidateContext *ctx) {
    auto *alter = node_cast<AlterTableDrop>(node);
    auto *info = validate_new<AlterDropInfo>(ctx);
    ctx->head = info;
    // One context serves the whole statement list, so flags left by an earlier statement are
    // cleared.
    ctx->in_select_list = 0;
    ctx->in_having = 0;
    ctx->set_function_seen = 0;
    lookup_named_table(alter->table, &info->table, ctx);
    info->columns = describe_named_columns(alter->table, &info->table, ctx);
    const int i = existing_column(info->table, info->columns, alter->column);
    if (i < 0) {
        const std::string text =
            "Column " + std::string(name_text(alter->column)) + " not found in table " + create_name(alter->table);
        // Must not return, or the lines below would record column number 0 for a column that does
        // not exist.
        validate_iso_error(ctx, Condition::column_not_found_text, text.c_str());
    }
    // This is the name as written in the statement, which may differ in spelling from the
    // driver's.
    info->column_name = alter->column->text;
    // Column numbers count from 1: a match at index 2 is stored as 3.
    info->column_number = i + 1;
    info->behaviour = alter->behaviour;
}
