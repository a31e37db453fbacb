// The SQL parser on any text: parse, walk every expression the statements
// hold with the engine's walker, and free. Chains and nesting as deep as the
// parser accepts must neither crash nor leak.
#include <vector>

#include "fuzz_input.h"
#include "parser/expression_walker.h"
#include "parser/parser.h"
#include "qvsf/nodes.h"
#include "support/list.h"
#include "support/memory.h"

namespace {

// Parses the input as SQL and, when a statement list comes back, hands the expressions found in
// its statements to the engine's walker. touch is the walker's callback: it adds up node types
// through an untyped pointer to a counter, so the nodes it gets are really read. The parse handle
// is allocated from the memory handle, so the two are released in reverse order.
int touch(ParseNode *node, void *argument) {
    *static_cast<long *>(argument) += node->node_type;
    return 1;
}

// A null list counts as empty. A select item is wrapped in a sublist node, so the walker gets the
// expression inside it; other elements are passed on as they are.
void walk_list(const ParseList *list, long *seen) {
    if (!list) return;
    for (ListNode *n = ListFirst(list->items); n; n = ListNext(n)) {
        auto *node = static_cast<ParseNode *>(ListData(n));
        if (node && node->node_type == NODE_SELECT_SUBLIST)
            inorder_traverse_expression(node_cast<SelectSublist>(node)->expression, touch, seen);
        else
            inorder_traverse_expression(node, touch, seen);
    }
}

void walk_query(QueryEx *top, long *seen) {
    // Queries form a binary tree through left and right. Keeping the pending ones in a vector
    // instead of recursing stops a long chain from exhausting the call stack; null children are
    // pushed too and dropped when popped.
    std::vector<QueryEx *> pending{top};
    while (!pending.empty()) {
        QueryEx *q = pending.back();
        pending.pop_back();
        if (!q) continue;
        pending.push_back(q->left);
        pending.push_back(q->right);
        if (QuerySpec *spec = q->spec) {
            if (spec->prolog) {
                walk_list(spec->prolog->select_list, seen);
                inorder_traverse_expression(spec->prolog->where, touch, seen);
            }
            walk_list(spec->group_by, seen);
            inorder_traverse_expression(spec->having, touch, seen);
        }
    }
}

void walk_statement(ParseNode *node, long *seen) {
    if (!node) return;
    switch (node->node_type) {
    case NODE_SELECT_STATEMENT: walk_query(node_cast<SelectStatement>(node)->query, seen); break;
    case NODE_DELETE_SEARCHED: inorder_traverse_expression(node_cast<DeleteSearched>(node)->where, touch, seen); break;
    case NODE_UPDATE_SEARCHED: inorder_traverse_expression(node_cast<UpdateSearched>(node)->where, touch, seen); break;
    default: break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The copy guarantees a NUL after the last byte, which the fuzzer's raw buffer does not.
    std::string text(reinterpret_cast<const char *>(data), size);
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    ParseHandle *handle = sql92_alloc_handle(memory);
    if (handle && sql92_parse(handle, text.data(), 0, nullptr) == PARSE_OK && handle->root) {
        long seen = 0;
        for (ListNode *n = ListFirst(handle->root->items); n; n = ListNext(n))
            walk_statement(static_cast<ParseNode *>(ListData(n)), &seen);
    }
    sql92_free_handle(handle);
    qv_mem_release_handle(memory);
    return 0;
}
