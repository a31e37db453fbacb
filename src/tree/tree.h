// The red-black tree: an in-memory ordered multiset of byte-string keys, each
// carrying one pointer-sized value. The evaluator's IN cache and DISTINCT set
// functions and the full outer join use it; keys are copied in, duplicates
// are kept, and the tree is only ever deleted whole.
#pragma once
#include <cstdint>

#include "support/memory.h"

// Key ordering: (node key length, node key, probe key length, probe key) ->
// negative, zero or positive. The tree always passes the node's key first.
using TreeCompareFn = int (*)(int32_t node_length, const void *node_key, int32_t probe_length, const void *probe_key);
// Called with each node's value when the tree is deleted.
using TreeFreeFn = void (*)(void *value);

struct TreeNode {
    TreeNode *left;   // left child or the tree's leaf sentinel
    TreeNode *right;  // right child or the tree's leaf sentinel
    TreeNode *parent; // null at the root
    int32_t colour;   // 0 red, 1 black
    unsigned char *key;
    int32_t key_length;
    void *value;
};

struct Tree {
    int32_t flags;  // kept for the creator, never read
    TreeNode *root; // null while the tree is empty
    TreeCompareFn compare_fn;
    void *user_data;    // kept for the creator, never read
    TreeFreeFn free_fn; // null leaves values alone
    MemHandle *memory;  // the record, every node and every key copy
    // Each tree has its own black leaf: rotations write its parent link, so a
    // sentinel shared between trees would be written by unrelated threads.
    TreeNode sentinel;
};

enum TreeResult : int {
    TREE_OK = 0,
    TREE_BAD_ARGUMENTS = 1,
    TREE_NO_MEMORY = 2,
    TREE_NOT_FOUND = 3,
};

int TREEnew(Tree **out, int32_t flags, TreeCompareFn compare, void *user_data, TreeFreeFn free_fn, MemHandle *memory);
// Adds the key (also when an equal key is present); 2 when memory runs out,
// the tree left as it was.
int TREEinsert(Tree *tree, const void *key, uint32_t key_length, void *value);
// 0 with the value of the first equal key met from the root; 3 on a miss.
int TREElookup(Tree *tree, const void *key, uint32_t key_length, void **value);
// Frees every node, key copy and the tree record (not the MemHandle).
int TREEdelete(Tree *tree);
