// Deferred result columns: a produced row only arms the IRD; each select
// item is computed when its column is first asked for, so an item that
// fails for a row fails only a fetch that reads it; text results land in a
// column-sized buffer reused row after row; an outer-join NULL marking
// waits for the value it applies to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/handle_fixture.h"
#include "execute/descriptors.h"
#include "execute/rowset.h"
#include "qvsf/handles.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

// The row a test source produces: the value `a` that the select items read.
Value *a_value = nullptr;
std::vector<int> a_rows;
size_t next_row = 0;

RowResult produce(StmtHandle *stmt, int32_t, SQLLEN) {
    if (next_row >= a_rows.size()) return ROW_NONE;
    a_value->data.integer = a_rows[next_row++];
    populate_ird_from_row(stmt, stmt->exec_record.query());
    return ROW_READY;
}

struct DeferredFixture : HandleFixture {
    StmtHandle &s() { return *static_cast<StmtHandle *>(stmt); }
    MemHandle *memory() { return s().memory; }
    QueryInfo *query = nullptr;
    Rowset *rs = nullptr;

    Value *integer(int v) {
        Value *x = NewValue(memory(), 0);
        x->type = VT_INTEGER;
        x->length = 4;
        x->data.integer = v;
        return x;
    }
    Value *text(const std::string &t) {
        Value *x = new_value_with_buffer(memory(), VT_CHAR, t.size());
        set_value_text(memory(), x, t.data(), t.size());
        return x;
    }
    ParseNode *divide(ParseNode *left, ParseNode *right) {
        auto *e = static_cast<Expression *>(qv_mem_calloc(memory(), sizeof(Expression)));
        e->node_type = NODE_EXPRESSION;
        e->kind = EXPR_OPERATOR;
        e->op = OP_DIVIDE;
        e->left = left;
        e->right = right;
        return reinterpret_cast<ParseNode *>(e);
    }
    SelectItemInfo *item(ParseNode *expression) {
        auto *sub = static_cast<SelectSublist *>(qv_mem_calloc(memory(), sizeof(SelectSublist)));
        sub->node_type = NODE_SELECT_SUBLIST;
        sub->expression = expression;
        auto *i = static_cast<SelectItemInfo *>(qv_mem_calloc(memory(), sizeof(SelectItemInfo)));
        i->node_type = NODE_SELECT_ITEM_INFO;
        i->sublist = sub;
        return i;
    }
    // A query whose select items are `items`, IRD records of `types` with
    // octet lengths `octets`, produced over the rows `rows` of a.
    void make(std::vector<SelectItemInfo *> items, std::vector<SQLSMALLINT> types, std::vector<SQLLEN> octets,
              std::vector<int> rows, int32_t kind = RS_FORWARD) {
        a_rows = std::move(rows);
        next_row = 0;
        int n = int(items.size());
        ASSERT_EQ(expand_desc(s().ird, n, 0), 0);
        for (int k = 1; k <= n; ++k) {
            DescRecord &r = s().ird->records[k];
            r.concise_type = r.type = types[size_t(k - 1)];
            r.octet_length = octets[size_t(k - 1)];
            r.length = SQLULEN(octets[size_t(k - 1)]);
            r.needed = 1;
        }
        query = static_cast<QueryInfo *>(qv_mem_calloc(memory(), sizeof(QueryInfo)));
        query->node_type = NODE_QUERY_INFO;
        query->select_count = n;
        query->items = static_cast<SelectItemInfo **>(qv_mem_calloc(memory(), sizeof(SelectItemInfo *) * size_t(n)));
        for (int k = 0; k < n; ++k) query->items[k] = items[size_t(k)];
        query->fetch = produce;
        s().exec_record = query;
        rs = RSCreate(&s(), s().memory, kind, s().ird, 0);
        ASSERT_NE(rs, nullptr);
    }
    void SetUp() override {
        HandleFixture::SetUp();
        a_value = integer(0);
    }
    void TearDown() override {
        if (rs) RSRelease(rs);
        s().exec_record = nullptr;
        HandleFixture::TearDown();
    }
    std::string state() {
        SQLCHAR st[6] = {0}, message[200];
        SQLINTEGER native;
        SQLSMALLINT len;
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, st, &native, message, sizeof message, &len);
        return reinterpret_cast<char *>(st);
    }
    DescRecord &record(int k) { return s().ird->records[k]; }
};

// a and 1/a: a row where a is 0 fails only a fetch that reads 1/a.
TEST_F(DeferredFixture, AFailingItemFailsOnlyAFetchThatReadsIt) {
    ParseNode *a = reinterpret_cast<ParseNode *>(a_value);
    ParseNode *one = reinterpret_cast<ParseNode *>(integer(1));
    make({item(a), item(divide(one, a))}, {SQL_INTEGER, SQL_INTEGER}, {4, 4}, {1, 0, 2});
    SQLINTEGER as[3] = {}, inverse = -7;
    SQLUSMALLINT status[3];
    ASSERT_EQ(expand_desc(s().ard, 1, 0), 0);
    DescRecord &bound = s().ard->records[1];
    bound.concise_type = bound.type = SQL_C_LONG;
    bound.data_ptr = as;
    s().ard->array_size = 3;
    s().ird->array_status_ptr = status;
    ASSERT_EQ(query->fetch(&s(), SQL_FETCH_NEXT, 0), SQL_SUCCESS) << state();
    EXPECT_EQ(std::vector<int>(as, as + 3), (std::vector<int>{1, 0, 2}));
    EXPECT_TRUE(record(2).deferred); // never asked for

    // Bound, the same column fails at a = 0 with the row's status.
    RSRelease(rs);
    rs = nullptr;
    query->fetch = produce;
    next_row = 0;
    rs = RSCreate(&s(), s().memory, RS_FORWARD, s().ird, 0);
    ASSERT_EQ(expand_desc(s().ard, 2, 0), 0);
    DescRecord &second = s().ard->records[2];
    second.concise_type = second.type = SQL_C_LONG;
    second.data_ptr = &inverse;
    s().ard->array_size = 1;
    ASSERT_EQ(query->fetch(&s(), SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(inverse, 1);
    EXPECT_EQ(query->fetch(&s(), SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(state(), "22012");
    EXPECT_EQ(status[0], SQL_ROW_ERROR);
    EXPECT_EQ(record(2).value, nullptr);
    ASSERT_EQ(query->fetch(&s(), SQL_FETCH_NEXT, 0), SQL_SUCCESS) << state();
    EXPECT_EQ(inverse, 0); // 1/2 in integers
}

// Text results below the column's size are copied into one buffer of the
// column's size (64000 bytes at most), the same buffer row after row; a
// result that would not fit stays as evaluated. A static rowset stores the
// computed values and reads them back without computing again.
TEST_F(DeferredFixture, TextResultsUseTheRecordsOwnBuffer) {
    const std::string long_text(70000, 'x');
    make({item(reinterpret_cast<ParseNode *>(text("ab"))), item(reinterpret_cast<ParseNode *>(text("cd"))),
          item(reinterpret_cast<ParseNode *>(text(long_text)))},
         {SQL_CHAR, SQL_VARCHAR, SQL_VARCHAR}, {10, 100000, 100000}, {1, 2, 3}, RS_STATIC);
    ASSERT_EQ(query->fetch(&s(), SQL_FETCH_NEXT, 0), SQL_SUCCESS) << state();
    // Stored by the rowset, then read back: the IRD holds the stored row.
    ASSERT_EQ(query->fetch(&s(), SQL_FETCH_FIRST, 0), SQL_SUCCESS) << state();
    produce(&s(), 0, 0); // a fresh row arms the records again
    Value *first = __extract_deferred(&record(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, record(1).held);
    EXPECT_STREQ(first->data.text, "ab");
    EXPECT_EQ(__extract_deferred(&record(2)), record(2).held);
    Value *big = __extract_deferred(&record(3));
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, record(3).held);
    EXPECT_EQ(big->length, 70000);
    produce(&s(), 0, 0);
    EXPECT_EQ(__extract_deferred(&record(1)), first); // reused
    EXPECT_STREQ(first->data.text, "ab");
}

} // namespace
