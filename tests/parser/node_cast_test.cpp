// node_cast hands out a node as its struct only when the tag matches: in the
// checked builds a wrong node stops the process at the cast.
#include <gtest/gtest.h>

#include "qvsf/nodes.h"

TEST(NodeCast, GivesTheStructOfAMatchingNode) {
    Expression e{};
    e.node_type = NODE_EXPRESSION;
    ParseNode *node = reinterpret_cast<ParseNode *>(&e);
    EXPECT_EQ(node_cast<Expression>(node), &e);
    EXPECT_TRUE(node_is<Expression>(node));
    EXPECT_FALSE(node_is<LikePredicate>(node));
    EXPECT_EQ(node_cast<Expression>(static_cast<void *>(nullptr)), nullptr);
}

#if defined(QVSF_CHECKS)
TEST(NodeCastDeathTest, StopsAtAWrongNode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    LikePredicate like{};
    like.node_type = NODE_LIKE_PREDICATE;
    EXPECT_DEATH(node_cast<Expression>(&like), "check failed");
}
#endif
