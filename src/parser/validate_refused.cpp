// Validation of the statements that need no table: COMMIT and ROLLBACK,
// CREATE USER and DROP USER become their nodes without a lookup; CREATE
// VIEW, DROP VIEW, the positioned DELETE, GRANT, REVOKE and procedure calls
// are refused before anything is looked up, whatever they name (the
// dispatch has set the statement's dynamic function code already).
#include "parser/validate_ddl.h"
#include "parser/validate_internal.h"
#include "support/conditions.h"

void validate_commit(ParseNode *, ValidateContext *ctx) { ctx->head = validate_new<CommitInfo>(ctx); }

void validate_rollback(ParseNode *, ValidateContext *ctx) { ctx->head = validate_new<RollbackInfo>(ctx); }

void validate_create_user(ParseNode *node, ValidateContext *ctx) {
    auto *create = node_cast<CreateUser>(node);
    auto *info = validate_new<CreateUserInfo>(ctx);
    info->user = const_cast<char *>(name_text(create->user));
    info->authorization = const_cast<char *>(name_text(create->authorization));
    info->link = const_cast<char *>(name_text(create->in_name));
    ctx->head = info;
}

void validate_drop_user(ParseNode *node, ValidateContext *ctx) {
    auto *drop = node_cast<DropUser>(node);
    auto *info = validate_new<DropUserInfo>(ctx);
    info->user = const_cast<char *>(name_text(drop->user));
    info->link = const_cast<char *>(name_text(drop->in_name));
    ctx->head = info;
}

void validate_create_view(ParseNode *, ValidateContext *ctx) { validate_error(ctx, Condition::create_view_refused); }

void validate_drop_view(ParseNode *, ValidateContext *ctx) { validate_error(ctx, Condition::drop_view_refused); }

void validate_delete_pos(ParseNode *, ValidateContext *ctx) { validate_error(ctx, Condition::delete_current_refused); }

void validate_grant(ParseNode *, ValidateContext *ctx) { validate_error(ctx, Condition::grant_refused); }

void validate_revoke(ParseNode *, ValidateContext *ctx) { validate_error(ctx, Condition::revoke_refused); }

void validate_procedure(ParseNode *, ValidateContext *ctx) { validate_error(ctx, Condition::procedures_refused); }
