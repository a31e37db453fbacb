// Arenas: releasing a handle frees its blocks and every handle under it.
#include <gtest/gtest.h>

#include "support/list.h"
#include "support/memory.h"

TEST(Memory, ReleasingAParentFreesChildrenAndBlocks) {
    size_t blocks0 = qv_mem_live_blocks(), handles0 = qv_mem_live_handles();
    MemHandle *root = qv_mem_alloc_handle(nullptr);
    MemHandle *a = qv_mem_alloc_handle(root);
    MemHandle *b = qv_mem_alloc_handle(root);
    MemHandle *a1 = qv_mem_alloc_handle(a);
    for (MemHandle *h : {root, a, b, a1})
        for (int i = 0; i < 5; ++i) ASSERT_NE(qv_mem_alloc(h, 10 + i), nullptr);
    qv_mem_release_handle(b); // a middle sibling first
    EXPECT_EQ(qv_mem_live_handles(), handles0 + 3);
    qv_mem_release_handle(root);
    EXPECT_EQ(qv_mem_live_blocks(), blocks0);
    EXPECT_EQ(qv_mem_live_handles(), handles0);
}

TEST(Memory, NewNodeIsZeroFilledAndTagged) {
    MemHandle *h = qv_mem_alloc_handle(nullptr);
    auto *p = static_cast<unsigned char *>(newNode(64, 154, h));
    int32_t tag;
    memcpy(&tag, p, 4);
    EXPECT_EQ(tag, 154);
    for (int i = 4; i < 64; ++i) EXPECT_EQ(p[i], 0);
    qv_mem_free(h, p);
    qv_mem_release_handle(h);
}

TEST(List, AppendDeleteMergeEnumerate) {
    MemHandle *h = qv_mem_alloc_handle(nullptr);
    int v[4] = {0, 1, 2, 3};
    List *a = nullptr;
    EXPECT_EQ(ListCount(a), 0);
    a = ListAppend(&v[0], a, h);
    a = ListAppend(&v[1], a, h);
    List *b = ListAppend(&v[2], nullptr, h);
    b = ListAppend(&v[3], b, h);
    for (ListNode *n = ListFirst(b); n; n = ListNext(n)) a = ListAppend(ListData(n), a, h);
    a = ListDelete(a, ListNext(ListFirst(a)), h);
    std::vector<int> seen;
    for (ListNode *n = ListFirst(a); n; n = ListNext(n))
        seen.push_back(*static_cast<int *>(ListData(n)) * 10 + (ListNext(n) == nullptr));
    EXPECT_EQ(seen, (std::vector<int>{0, 20, 31}));
    EXPECT_EQ(*static_cast<int *>(ListData(ListPrior(ListLast(a)))), 2);
    qv_mem_release_handle(h);
}
