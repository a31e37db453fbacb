// GROUP BY's checks of LONG values: a LONG VARCHAR or LONG VARBINARY value
// is never compared (a sort field keeps only its null flag), so it can be
// neither a grouping key nor a value read after grouping, except counted.
// Called by the validation of each SELECT's QuerySpec, after HAVING.
#include <vector>

#include "parser/expression_walker.h"
#include "parser/validate_internal.h"
#include "validate/types.h"
#include "support/conditions.h"

namespace {

int32_t type_of(ParseNode *node, ValidateContext *ctx) {
    TypeInfo type{};
    extract_extended_type(node, ctx, &type);
    return type.concise_type;
}

struct LongReferences {
    ValidateContext *ctx;
    std::vector<const ColumnName *> read;    // every LONG reference met
    std::vector<const ColumnName *> counted; // those under COUNT
};

int collect_counted(ParseNode *node, void *argument) {
    auto *refs = static_cast<LongReferences *>(argument);
    if (auto *c = node_as<ColumnName>(node)) refs->counted.push_back(c);
    return 0;
}

int collect_long(ParseNode *node, void *argument) {
    auto *refs = static_cast<LongReferences *>(argument);
    if (auto *c = node_as<ColumnName>(node)) {
        if (is_long_type(type_of(node, refs->ctx))) refs->read.push_back(c);
    } else if (auto *f = node_as<SetFunction>(node); f && f->function == SETF_COUNT) {
        if (f->operand) inorder_traverse_expression(f->operand, collect_counted, refs);
        if (f->distinct_column) refs->counted.push_back(f->distinct_column);
    }
    return 0;
}

bool counted(const LongReferences &refs, const ColumnName *c) {
    for (const ColumnName *d : refs.counted)
        if (d == c) return true;
    return false;
}

} // namespace

void check_grouped_long_values(QueryInfo *q, ValidateContext *ctx) {
    if (q->group_count <= 0) return;
    for (int32_t i = 0; i < q->group_count; ++i)
        if (is_long_type(type_of(q->group_by[i].expression, ctx))) validate_error(ctx, Condition::long_group_key);
    LongReferences refs{ctx, {}, {}};
    for (int32_t i = 0; i < q->select_count; ++i) {
        const SelectItemInfo *item = q->items[i];
        if (!item || !item->sublist) continue;
        if (is_long_type(item->type_info.concise_type)) validate_error(ctx, Condition::long_grouped_value);
        inorder_traverse_expression(item->sublist->expression, collect_long, &refs);
    }
    if (q->having) inorder_traverse_expression(q->having, collect_long, &refs);
    for (const ColumnName *c : refs.read)
        if (!counted(refs, c)) validate_error(ctx, Condition::long_grouped_column);
}
