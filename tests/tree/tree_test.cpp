// The red-black tree: colour rules and balance after skewed insertions,
// duplicates, misses, empty keys and the release of every value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tree/tree.h"

namespace {

int mem_order(int32_t node_length, const void *node_key, int32_t probe_length, const void *probe_key) {
    int n = std::min(node_length, probe_length);
    int r = n ? std::memcmp(node_key, probe_key, n) : 0;
    if (r) return r;
    return node_length < probe_length ? -1 : node_length > probe_length;
}

std::string be_key(uint32_t v) {
    unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return std::string(reinterpret_cast<char *>(b), 4);
}

// Checks the red-black rules below n and answers its black height; records
// the height of the deepest path and the keys met in order.
int check_subtree(const Tree *t, const TreeNode *n, const TreeNode *parent, int depth, int &max_depth,
                  std::vector<std::string> &in_order) {
    if (n == &t->sentinel) {
        max_depth = std::max(max_depth, depth);
        return 1;
    }
    EXPECT_EQ(n->parent, parent);
    if (n->colour == 0) {
        EXPECT_EQ(n->left->colour, 1) << "red node with a red child";
        EXPECT_EQ(n->right->colour, 1) << "red node with a red child";
    }
    int l = check_subtree(t, n->left, n, depth + 1, max_depth, in_order);
    in_order.emplace_back(reinterpret_cast<const char *>(n->key), n->key_length);
    int r = check_subtree(t, n->right, n, depth + 1, max_depth, in_order);
    EXPECT_EQ(l, r) << "unequal black heights";
    return l + (n->colour == 1);
}

struct Shape {
    int height;
    std::vector<std::string> in_order;
};

Shape check_tree(const Tree *t) {
    Shape s{0, {}};
    if (!t->root) return s;
    EXPECT_EQ(t->root->colour, 1);
    EXPECT_EQ(t->root->parent, nullptr);
    check_subtree(t, t->root, nullptr, 0, s.height, s.in_order);
    return s;
}

struct TreeFixture : ::testing::Test {
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    ~TreeFixture() override { qv_mem_release_handle(mem); }
};

} // namespace

TEST_F(TreeFixture, StaysBalancedUnderSkewedAndRandomInsertOrders) {
    const int n = 5000;
    std::vector<uint32_t> ascending(n);
    for (int i = 0; i < n; ++i) ascending[i] = i;
    std::vector<uint32_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<uint32_t> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<uint32_t> zigzag;
    for (int i = 0; i < n / 2; ++i) {
        zigzag.push_back(i);
        zigzag.push_back(n - 1 - i);
    }
    struct Case {
        const char *name;
        const std::vector<uint32_t> &keys;
    } cases[] = {{"ascending", ascending}, {"descending", descending}, {"shuffled", shuffled}, {"zigzag", zigzag}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tree *t = nullptr;
        ASSERT_EQ(TREEnew(&t, 0, mem_order, nullptr, nullptr, mem), 0);
        for (uint32_t k : c.keys) {
            std::string key = be_key(k);
            ASSERT_EQ(TREEinsert(t, key.data(), 4, reinterpret_cast<void *>(uintptr_t(k) + 1)), 0);
        }
        Shape s = check_tree(t);
        // Leaves counted as a level: a red-black tree of n keys has height
        // at most 2 log2(n + 1).
        EXPECT_LE(s.height, 2 * std::log2(double(c.keys.size()) + 1));
        // Equal and greater keys go right, so an in-order walk meets them
        // from the greatest down.
        ASSERT_EQ(s.in_order.size(), c.keys.size());
        EXPECT_TRUE(std::is_sorted(s.in_order.rbegin(), s.in_order.rend()));
        for (uint32_t k : c.keys) {
            std::string key = be_key(k);
            void *v = nullptr;
            ASSERT_EQ(TREElookup(t, key.data(), 4, &v), 0);
            EXPECT_EQ(v, reinterpret_cast<void *>(uintptr_t(k) + 1));
        }
        EXPECT_EQ(TREEdelete(t), 0);
    }
}

TEST_F(TreeFixture, LookupsThatMiss) {
    Tree *t = nullptr;
    ASSERT_EQ(TREEnew(&t, 0, mem_order, nullptr, nullptr, mem), 0);
    std::string k5 = be_key(5);
    EXPECT_EQ(TREElookup(t, k5.data(), 4, nullptr), 3) << "an empty tree";
    for (uint32_t k = 0; k < 100; k += 2) {
        std::string key = be_key(k);
        ASSERT_EQ(TREEinsert(t, key.data(), 4, nullptr), 0);
    }
    void *v = reinterpret_cast<void *>(0x1234);
    for (uint32_t k : {1u, 51u, 99u, 1000u}) {
        std::string key = be_key(k);
        EXPECT_EQ(TREElookup(t, key.data(), 4, &v), 3) << k;
    }
    EXPECT_EQ(v, reinterpret_cast<void *>(0x1234)) << "a miss leaves the out value alone";
    std::string shorter = be_key(4).substr(0, 3);
    EXPECT_EQ(TREElookup(t, shorter.data(), 3, nullptr), 3) << "a prefix of a key is another key";
    TREEdelete(t);
}

TEST_F(TreeFixture, DuplicatesAreKeptAndEveryValueIsReleased) {
    static std::vector<intptr_t> released;
    released.clear();
    Tree *t = nullptr;
    ASSERT_EQ(TREEnew(
                  &t, 0, mem_order, nullptr, [](void *v) { released.push_back(reinterpret_cast<intptr_t>(v)); }, mem),
              0);
    const char *keys[] = {"b", "a", "b", "c", "b", ""};
    for (intptr_t i = 0; i < 6; ++i)
        ASSERT_EQ(TREEinsert(t, keys[i], std::strlen(keys[i]), reinterpret_cast<void *>(i + 1)), 0);
    Shape s = check_tree(t);
    EXPECT_EQ(std::count(s.in_order.begin(), s.in_order.end(), "b"), 3);
    void *v = nullptr;
    ASSERT_EQ(TREElookup(t, "b", 1, &v), 0);
    intptr_t found = reinterpret_cast<intptr_t>(v);
    EXPECT_TRUE(found == 1 || found == 3 || found == 5) << found;
    ASSERT_EQ(TREElookup(t, "", 0, &v), 0) << "an empty key is stored and found";
    EXPECT_EQ(reinterpret_cast<intptr_t>(v), 6);
    size_t blocks = qv_mem_live_blocks();
    EXPECT_EQ(TREEdelete(t), 0);
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (std::vector<intptr_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(qv_mem_live_blocks(), blocks - 13) << "six nodes, six key copies and the record";
}

TEST_F(TreeFixture, KeysAreCopiedAndTreesAreIndependent) {
    Tree *a = nullptr, *b = nullptr;
    ASSERT_EQ(TREEnew(&a, 0, mem_order, nullptr, nullptr, mem), 0);
    ASSERT_EQ(TREEnew(&b, 0, mem_order, nullptr, nullptr, mem), 0);
    char key[8] = "alpha";
    ASSERT_EQ(TREEinsert(a, key, 5, nullptr), 0);
    std::strcpy(key, "omega");
    EXPECT_EQ(TREElookup(a, "alpha", 5, nullptr), 0);
    EXPECT_EQ(TREElookup(a, "omega", 5, nullptr), 3);
    for (uint32_t k = 0; k < 200; ++k) {
        std::string ka = be_key(k), kb = be_key(1000 - k);
        ASSERT_EQ(TREEinsert(a, ka.data(), 4, nullptr), 0);
        ASSERT_EQ(TREEinsert(b, kb.data(), 4, nullptr), 0);
    }
    check_tree(a);
    check_tree(b);
    EXPECT_NE(&a->sentinel, &b->sentinel);
    TREEdelete(a);
    TREEdelete(b);
}

TEST(Tree, BadArguments) {
    EXPECT_EQ(TREEnew(nullptr, 0, mem_order, nullptr, nullptr, nullptr), 1);
    Tree *t = nullptr;
    EXPECT_EQ(TREEnew(&t, 0, nullptr, nullptr, nullptr, nullptr), 1);
}
