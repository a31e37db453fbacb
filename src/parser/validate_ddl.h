// The validators of the statements that are not queries: table
// definitions (CREATE TABLE, ALTER TABLE ADD and DROP), indexes and drops
// (CREATE INDEX, DROP INDEX, DROP TABLE), transactions and users (COMMIT,
// ROLLBACK, CREATE USER, DROP USER), and the statements the engine refuses
// at validation (CREATE VIEW, DROP VIEW, the positioned DELETE, GRANT,
// REVOKE, procedure calls). Each leaves its validated node in ctx->head or
// posts and unwinds; the validator's dispatch table holds them.
#pragma once

#include "qvsf/nodes.h"
#include "qvsf/validate_context.h"

void validate_create_table(ParseNode *node, ValidateContext *ctx);
void validate_alter_add(ParseNode *node, ValidateContext *ctx);
void validate_alter_drop(ParseNode *node, ValidateContext *ctx);

void validate_create_index(ParseNode *node, ValidateContext *ctx);
void validate_drop_index(ParseNode *node, ValidateContext *ctx);
void validate_drop_table(ParseNode *node, ValidateContext *ctx);

void validate_commit(ParseNode *node, ValidateContext *ctx);
void validate_rollback(ParseNode *node, ValidateContext *ctx);
void validate_create_user(ParseNode *node, ValidateContext *ctx);
void validate_drop_user(ParseNode *node, ValidateContext *ctx);

// The refusals: each posts before anything is looked up and never returns.
[[noreturn]] void validate_create_view(ParseNode *node, ValidateContext *ctx);
[[noreturn]] void validate_drop_view(ParseNode *node, ValidateContext *ctx);
[[noreturn]] void validate_delete_pos(ParseNode *node, ValidateContext *ctx);
[[noreturn]] void validate_grant(ParseNode *node, ValidateContext *ctx);
[[noreturn]] void validate_revoke(ParseNode *node, ValidateContext *ctx);
[[noreturn]] void validate_procedure(ParseNode *node, ValidateContext *ctx);

// Shared by the definition validators: the table a statement names, looked
// up through the data access layer into `info` (42S02 "Base table or view
// %s not found" when no link has it), and its columns into a new array of
// info->column_count entries.
void lookup_named_table(const TableName *name, TableInfo *info, ValidateContext *ctx);
ColumnInfo *describe_named_columns(const TableName *name, TableInfo *info, ValidateContext *ctx);
