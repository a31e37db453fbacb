// The name helpers of expressions. A column reference resolved to an item of
// a derived table or join source answers for that item, one resolved to a
// base column with its table's spelling of it; a select item for its alias
// or expression; a set function for its argument. The chains are
// followed in a loop: each step moves to a node of an inner query, so the
// walk ends.
#include "parser/expression_names.h"

#include "qvsf/nodes.h"

namespace {

enum class Part { COLUMN, TABLE, SCHEMA, CATALOG, LINK };

const char *text_of(const Name *name) { return name ? name->text : nullptr; }

const char *part_of(const ColumnName *c, Part part) {
    switch (part) {
    case Part::COLUMN: return text_of(c->column);
    case Part::TABLE: return text_of(c->table);
    case Part::SCHEMA: return text_of(c->schema);
    case Part::CATALOG: return text_of(c->catalog);
    case Part::LINK: return text_of(c->link);
    }
    return nullptr;
}

// The item a reference to a derived table's or join source's item stands
// for, or null for a plain reference.
const SelectItemInfo *derived_item(const ColumnName *c) {
    if (c->select_item) return c->select_item;
    const QueryInfo *q = c->query;
    if (q && !c->outer_column && !c->column_info && q->items && c->column_index >= 0 &&
        c->column_index < q->select_count)
        return q->items[c->column_index];
    return nullptr;
}

ParseNode *item_expression(const SelectItemInfo *item) { return item->sublist ? item->sublist->expression : nullptr; }

const char *name_of(const ParseNode *node, Part part) {
    while (node) {
        switch (node->node_type) {
        case NODE_COLUMN_NAME: {
            const auto *c = node_cast<ColumnName>(node);
            const SelectItemInfo *item = derived_item(c);
            // A base column answers with the spelling its table gives it
            // (Name, not the NAME the reference was written or read as).
            if (!item && part == Part::COLUMN && c->column_info && c->column_info->column[0])
                return c->column_info->column;
            if (!item) return part_of(c, part);
            // The column name comes from the item (its alias first), the
            // other parts from the item's expression.
            node = part == Part::COLUMN ? reinterpret_cast<const ParseNode *>(item) : item_expression(item);
            continue;
        }
        case NODE_SELECT_ITEM_INFO: {
            const auto *item = node_cast<SelectItemInfo>(node);
            if (part == Part::COLUMN && item->sublist && item->sublist->alias) return item->sublist->alias->text;
            if (part != Part::COLUMN && part != Part::TABLE) return nullptr;
            node = item_expression(item);
            continue;
        }
        case NODE_SET_FUNCTION: {
            // The argument's name; for the table part too (the argument's
            // own table part, not its column name).
            const auto *f = node_cast<SetFunction>(node);
            node = f->distinct_column ? reinterpret_cast<const ParseNode *>(f->distinct_column) : f->operand;
            continue;
        }
        default: return nullptr;
        }
    }
    return nullptr;
}

} // namespace

const char *get_column_name_from_expr(const ParseNode *node) { return name_of(node, Part::COLUMN); }
const char *get_table_from_expr(const ParseNode *node) { return name_of(node, Part::TABLE); }
const char *get_schema_from_expr(const ParseNode *node) { return name_of(node, Part::SCHEMA); }
const char *get_catalog_from_expr(const ParseNode *node) { return name_of(node, Part::CATALOG); }
const char *get_link_from_expr(const ParseNode *node) { return name_of(node, Part::LINK); }
