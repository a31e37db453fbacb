// Red-black tree insertion, lookup and whole-tree release. Keys equal to a
// node's key go to its right; a key goes left of a node when the compare
// function answers negative for (node key, key).
#include "tree/tree.h"

#include <cstring>

namespace {

// Leaves are recognised by address: every missing child points at the tree's one sentinel, so a
// null child never appears below the root.
bool is_leaf(const Tree *t, const TreeNode *n) { return n == &t->sentinel; }

// Lifts x's right child y into x's place. y's left subtree lies between the two in key order, so
// it becomes x's right subtree and the order holds.
void LeftRotate(Tree *t, TreeNode *x) {
    TreeNode *y = x->right;
    x->right = y->left;
    // The sentinel stands in for many leaves at once, so its parent link is not set here.
    if (!is_leaf(t, y->left)) y->left->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        t->root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->left = x;
    x->parent = y;
}

void RightRotate(Tree *t, TreeNode *x) {
    TreeNode *y = x->left;
    x->left = y->right;
    if (!is_leaf(t, y->right)) y->right->parent = x;
    y->parent = x->parent;
    if (!x->parent)
        t->root = y;
    else if (x == x->parent->right)
        x->parent->right = y;
    else
        x->parent->left = y;
    y->right = x;
    x->parent = y;
}

constexpr int32_t RED = 0;
constexpr int32_t BLACK = 1;

// Restores the colour rules after a red node was attached at n.
void repair_after_insert(Tree *t, TreeNode *n) {
    // On each pass n is red, and the only possible red-red pair is n and its parent. The sentinel
    // is black, so a missing uncle takes the rotation path.
    while (n->parent && n->parent->colour == RED) {
        TreeNode *p = n->parent;
        TreeNode *g = p->parent; // a red parent is never the root
        if (p == g->left) {
            TreeNode *uncle = g->right;
            if (uncle->colour == RED) {
                p->colour = BLACK;
                uncle->colour = BLACK;
                // Blackness moves down from g to both its children, so black counts per path stay
                // equal; g is now red and may clash with its own parent, two levels up.
                g->colour = RED;
                n = g;
                continue;
            }
            // An inner grandchild is first rotated to the outside, since rotating g alone would
            // leave the red pair in place. g remains the grandparent.
            if (n == p->right) {
                n = p;
                LeftRotate(t, n);
                p = n->parent;
            }
            // p takes g's place and its black colour, so the loop ends after this rotation.
            p->colour = BLACK;
            g->colour = RED;
            RightRotate(t, g);
        } else {
            TreeNode *uncle = g->left;
            if (uncle->colour == RED) {
                p->colour = BLACK;
                uncle->colour = BLACK;
                g->colour = RED;
                n = g;
                continue;
            }
            if (n == p->left) {
                n = p;
                RightRotate(t, n);
                p = n->parent;
            }
            p->colour = BLACK;
            g->colour = RED;
            LeftRotate(t, g);
        }
    }
    // Recolouring can climb to the root and leave it red, as does the first insert.
    t->root->colour = BLACK;
}

// Depth first: right subtree, left subtree, then the node itself.
void TreeDelete(Tree *t, TreeNode *n) {
    // Recursion depth is the tree's height, which the balancing keeps logarithmic in the node
    // count.
    if (is_leaf(t, n)) return;
    TreeDelete(t, n->right);
    TreeDelete(t, n->left);
    if (t->free_fn) t->free_fn(n->value);
    qv_mem_free(t->memory, n->key);
    qv_mem_free(t->memory, n);
}

} // namespace

int TREEnew(Tree **out, int32_t flags, TreeCompareFn compare, void *user_data, TreeFreeFn free_fn, MemHandle *memory) {
    if (!out || !compare) return TREE_BAD_ARGUMENTS;
    auto *t = static_cast<Tree *>(qv_mem_calloc(memory, sizeof(Tree)));
    if (!t) return TREE_NO_MEMORY;
    t->flags = flags;
    t->root = nullptr;
    t->compare_fn = compare;
    t->user_data = user_data;
    t->free_fn = free_fn;
    t->memory = memory;
    t->sentinel.colour = BLACK;
    t->sentinel.left = t->sentinel.right = &t->sentinel;
    *out = t;
    return TREE_OK;
}

int TREEinsert(Tree *tree, const void *key, uint32_t key_length, void *value) {
    if (!tree || (key_length && !key) || key_length > INT32_MAX) return TREE_BAD_ARGUMENTS;
    auto length = static_cast<int32_t>(key_length);
    TreeNode *parent = nullptr;
    int last = 0;
    for (TreeNode *n = tree->root; n && !is_leaf(tree, n);) {
        parent = n;
        // With a compare that returns node minus key, inserting 7 under 5 gives -2 and goes left,
        // so larger keys lie to the left.
        last = tree->compare_fn(n->key_length, n->key, length, key);
        n = last < 0 ? n->left : n->right;
    }
    // Both allocations come before any linking, so a failure leaves the tree unchanged and the
    // value unreleased.
    auto *node = static_cast<TreeNode *>(qv_mem_alloc(tree->memory, sizeof(TreeNode)));
    if (!node) return TREE_NO_MEMORY;
    // One byte at least, so an empty key still has a block of its own.
    node->key = static_cast<unsigned char *>(qv_mem_alloc(tree->memory, key_length ? key_length : 1));
    if (!node->key) {
        qv_mem_free(tree->memory, node);
        return TREE_NO_MEMORY;
    }
    if (key_length) std::memcpy(node->key, key, key_length);
    node->key_length = length;
    node->value = value;
    node->left = node->right = &tree->sentinel;
    node->parent = parent;
    node->colour = RED;
    if (!parent)
        tree->root = node;
    else if (last < 0)
        parent->left = node;
    else
        parent->right = node;
    repair_after_insert(tree, node);
    return TREE_OK;
}

int TREElookup(Tree *tree, const void *key, uint32_t key_length, void **value) {
    if (!tree || (key_length && !key) || key_length > INT32_MAX) return TREE_BAD_ARGUMENTS;
    auto length = static_cast<int32_t>(key_length);
    for (TreeNode *n = tree->root; n && !is_leaf(tree, n);) {
        int r = tree->compare_fn(n->key_length, n->key, length, key);
        // Among duplicates the match need not be the oldest: three equal keys inserted in turn
        // rotate the second to the root, and its value is returned.
        if (r == 0) {
            if (value) *value = n->value;
            return TREE_OK;
        }
        n = r < 0 ? n->left : n->right;
    }
    return TREE_NOT_FOUND;
}

int TREEdelete(Tree *tree) {
    if (!tree) return TREE_BAD_ARGUMENTS;
    // An empty tree has a null root, not the sentinel, and TreeDelete would dereference it.
    if (tree->root) TreeDelete(tree, tree->root);
    qv_mem_free(tree->memory, tree);
    return TREE_OK;
}
