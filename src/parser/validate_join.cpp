// Joined FROM entries (not built yet: refused).
#include "parser/validate_internal.h"

void validate_joined_table(ValidateContext ctx, QualifiedJoin *) {
    validate_distinct_error(&ctx, "HYC00", "Optional feature not implemented");
}

void merge_joined_table(ValidateContext, QualifiedJoin *) {}
