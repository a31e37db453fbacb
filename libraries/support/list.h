// Ordered lists of item pointers. A null List is the empty list; appending
// to null makes a new one. Nodes come from the memory handle given, so a
// list goes away with its handle.
#pragma once
#include "support/memory.h"

struct ListNode {
    ListNode *next;
    ListNode *prev;
    void *data;
};

struct List {
    ListNode *first;
    ListNode *last;
    int count;
};

extern "C" {
List *ListAppend(void *item, List *list, MemHandle *handle);
ListNode *ListFirst(const List *list);
ListNode *ListLast(const List *list);
ListNode *ListNext(const ListNode *node);
ListNode *ListPrior(const ListNode *node);
void *ListData(const ListNode *node);
int ListCount(const List *list);
// Unlinks `node` from `list` and frees it; answers the list.
List *ListDelete(List *list, ListNode *node, MemHandle *handle);
}
