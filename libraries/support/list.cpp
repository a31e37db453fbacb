// Doubly linked lists of item pointers, allocated from memory handles.
#include "support/list.h"

extern "C" {

static List *new_list(MemHandle *handle) {
    auto *l = static_cast<List *>(qv_mem_calloc(handle, sizeof(List)));
    return l;
}

List *ListAppend(void *item, List *list, MemHandle *handle) {
    if (!list && !(list = new_list(handle))) return nullptr;
    auto *n = static_cast<ListNode *>(qv_mem_alloc(handle, sizeof(ListNode)));
    if (!n) return nullptr;
    n->data = item;
    n->next = nullptr;
    n->prev = list->last;
    if (list->last)
        list->last->next = n;
    else
        list->first = n;
    list->last = n;
    list->count++;
    return list;
}

ListNode *ListFirst(const List *list) { return list ? list->first : nullptr; }
ListNode *ListLast(const List *list) { return list ? list->last : nullptr; }
ListNode *ListNext(const ListNode *node) { return node ? node->next : nullptr; }
ListNode *ListPrior(const ListNode *node) { return node ? node->prev : nullptr; }
void *ListData(const ListNode *node) { return node ? node->data : nullptr; }
int ListCount(const List *list) { return list ? list->count : 0; }

List *ListDelete(List *list, ListNode *node, MemHandle *handle) {
    if (!list || !node) return list;
    if (node->prev)
        node->prev->next = node->next;
    else
        list->first = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->last = node->prev;
    list->count--;
    qv_mem_free(handle, node);
    return list;
}

} // extern "C"
