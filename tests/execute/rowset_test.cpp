// Rowsets over a test-only execution record whose fetch function serves a
// small table into the IRD: static scrolling in every orientation from the
// real current rowset, the forward-only fetcher and its row limit, and the
// bound-column transfer (column- and row-wise, bind offsets, SQL_C_DEFAULT
// widths, truncation, failing rows, text longer in bytes than in characters).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/finished.h"
#include "common/handle_fixture.h"
#include "execute/descriptors.h"
#include "execute/rowset.h"
#include "qvsf/handles.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace {

// The rows the test source serves: (id, text); a row whose id is
// `failing_id` answers -1.
struct Served {
    std::vector<std::pair<int, std::string>> rows;
    size_t next = 0;
    int failing_id = -1;
    int calls = 0;
};
Served served;

RowResult serve(StmtHandle *stmt, int32_t, SQLLEN) {
    ++served.calls;
    if (served.next >= served.rows.size()) return ROW_NONE;
    auto &[id, text] = served.rows[served.next++];
    if (id == served.failing_id) return ROW_FAILED;
    DescRecord *r = stmt->ird->records;
    r[1].value->data.integer = id;
    r[1].value->null_flag = VALUE_PRESENT;
    if (stmt->ird->count >= 2) {
        set_value_text(stmt->memory, r[2].value, text.data(), text.size());
        r[2].value->total_length = r[2].value->length;
        r[2].value->read_offset = 0;
    }
    return ROW_READY;
}

struct RowsetFixture : HandleFixture {
    StmtHandle &s() { return *static_cast<StmtHandle *>(stmt); }
    QueryInfo *query = nullptr;
    Rowset *rs = nullptr;

    // An IRD of INTEGER id and VARCHAR(`chars`) text over `n` rows.
    void make(int32_t kind, int n, int chars = 10) {
        served = Served{};
        for (int i = 1; i <= n; ++i) served.rows.push_back({i, "row" + std::to_string(i)});
        DescHandle *ird = s().ird;
        ASSERT_EQ(expand_desc(ird, 2, 0), 0);
        DescRecord *r = ird->records;
        r[1].concise_type = r[1].type = SQL_INTEGER;
        r[1].octet_length = 4;
        r[2].concise_type = r[2].type = SQL_VARCHAR;
        r[2].length = SQLULEN(chars);
        r[2].octet_length = chars; // Salesforce lengths count characters
        for (int k = 1; k <= 2; ++k) r[k].needed = 1;
        r[1].value = NewValue(s().memory, 0);
        r[1].value->type = VT_INTEGER;
        r[2].value = new_value_with_buffer(s().memory, VT_CHAR, 1);
        query = static_cast<QueryInfo *>(qv_mem_calloc(s().memory, sizeof(QueryInfo)));
        query->node_type = NODE_QUERY_INFO;
        query->fetch = serve;
        s().exec_record = query;
        rs = RSCreate(&s(), s().memory, kind, ird, 0);
        ASSERT_NE(rs, nullptr);
    }
    void TearDown() override {
        if (rs) RSRelease(rs);
        s().exec_record = nullptr;
        HandleFixture::TearDown();
    }
    // Binds column 1 column-wise to ids and asks for statuses, rowset `size`.
    SQLINTEGER ids[8];
    SQLLEN id_ind[8];
    SQLUSMALLINT status[8];
    SQLULEN fetched = 0;
    void bind_ids(SQLULEN size) {
        ASSERT_EQ(expand_desc(s().ard, 1, 0), 0);
        DescRecord &a = s().ard->records[1];
        a.concise_type = a.type = SQL_C_LONG;
        a.data_ptr = ids;
        a.indicator_ptr = id_ind;
        s().ard->array_size = size;
        s().ird->array_status_ptr = status;
        s().ird->rows_processed_ptr = &fetched;
    }
    int32_t fetch(int orientation, SQLLEN offset = 0) {
        for (auto &i : ids) i = -7;
        for (auto &st : status) st = 99;
        fetched = 99;
        return query->fetch(&s(), orientation, offset);
    }
    std::vector<int> got() const {
        std::vector<int> rows;
        for (SQLULEN i = 0; i < fetched && i < 8; ++i) rows.push_back(ids[i]);
        return rows;
    }
    std::string state() {
        SQLCHAR st[6] = {0};
        SQLINTEGER native;
        SQLSMALLINT len;
        SQLCHAR text[200];
        SQLINTEGER count = 0;
        SQLGetDiagField(SQL_HANDLE_STMT, stmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, SQLSMALLINT(count), st, &native, text, sizeof text, &len);
        return reinterpret_cast<char *>(st);
    }
};

struct Step {
    int orientation;
    SQLLEN offset;
    int32_t rc;
    std::vector<int> rows; // rows of the rowset when rc is 0 or 1
};

TEST_F(RowsetFixture, StaticCursorScrollsFromTheCurrentRowset) {
    make(RS_STATIC, 7);
    bind_ids(3);
    s().use_bookmarks = SQL_UB_VARIABLE;
    SQLINTEGER mark = 5;
    s().fetch_bookmark_ptr = reinterpret_cast<SQLLEN *>(&mark);
    const Step steps[] = {
        {SQL_FETCH_NEXT, 0, 0, {1, 2, 3}},
        {SQL_FETCH_NEXT, 0, 0, {4, 5, 6}},
        {SQL_FETCH_NEXT, 0, 0, {7}},
        {SQL_FETCH_PRIOR, 0, 0, {4, 5, 6}}, // after a short rowset
        {SQL_FETCH_NEXT, 0, 0, {7}},
        {SQL_FETCH_NEXT, 0, 100, {}},
        {SQL_FETCH_NEXT, 0, 100, {}},
        {SQL_FETCH_PRIOR, 0, 0, {5, 6, 7}}, // after the end
        {SQL_FETCH_LAST, 0, 0, {5, 6, 7}},
        {SQL_FETCH_ABSOLUTE, 2, 0, {2, 3, 4}},
        {SQL_FETCH_ABSOLUTE, 0, 100, {}},
        {SQL_FETCH_NEXT, 0, 0, {1, 2, 3}}, // from before the start
        {SQL_FETCH_ABSOLUTE, -1, 0, {7}},  // counted from the end
        {SQL_FETCH_ABSOLUTE, -3, 0, {5, 6, 7}},
        {SQL_FETCH_ABSOLUTE, -10, 100, {}},
        {SQL_FETCH_RELATIVE, -10, 100, {}},
        {SQL_FETCH_RELATIVE, 2, 0, {2, 3, 4}},
        {SQL_FETCH_RELATIVE, 0, 0, {2, 3, 4}},
        {SQL_FETCH_PRIOR, 0, 1, {1, 2, 3}}, // back by less than a rowset: 01S06
        {SQL_FETCH_PRIOR, 0, 100, {}},
        {SQL_FETCH_ABSOLUTE, 3, 0, {3, 4, 5}},
        {SQL_FETCH_RELATIVE, 2, 0, {5, 6, 7}},
        {SQL_FETCH_RELATIVE, -10, 100, {}},
        {SQL_FETCH_BOOKMARK, 0, 0, {5, 6, 7}},
        {SQL_FETCH_BOOKMARK, -1, 0, {4, 5, 6}},
        {SQL_FETCH_BOOKMARK, -5, 100, {}},
        {SQL_FETCH_FIRST, 0, 0, {1, 2, 3}},
        {SQL_FETCH_ABSOLUTE, 8, 100, {}},
        {SQL_FETCH_PRIOR, 0, 0, {5, 6, 7}},
    };
    int n = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << n++ << " orientation " << step.orientation);
        ASSERT_EQ(fetch(step.orientation, step.offset), step.rc) << state();
        if (step.rc == 100) {
            EXPECT_EQ(s().row_number, 0u);
            continue;
        }
        EXPECT_EQ(got(), step.rows);
        EXPECT_EQ(s().row_number, SQLULEN(step.rows[0]));
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(status[i], i < step.rows.size() ? SQL_ROW_SUCCESS : SQL_ROW_NOROW) << i;
        if (step.rc == 1) {
            EXPECT_EQ(state(), "01S06");
        }
    }
    // Where SQLLEN is 64-bit, no offset is cut to the row it would name in
    // 32 bits: each of these is past an end.
    if constexpr (sizeof(SQLLEN) == 8) {
        const int64_t wide = int64_t(1) << 32;
        ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, SQLLEN(wide + 2)), 100);
        ASSERT_EQ(fetch(SQL_FETCH_LAST), 0);
        ASSERT_EQ(fetch(SQL_FETCH_RELATIVE, SQLLEN(1 - wide)), 100); // before the start
        ASSERT_EQ(fetch(SQL_FETCH_RELATIVE, SQLLEN(wide + 1)), 100); // after the end
        EXPECT_EQ(s().row_number, 0u);
    }
    // The source was read once per row and once for its end.
    EXPECT_EQ(served.calls, 8);
    EXPECT_EQ(RSRowCount(rs), 7);
}

TEST_F(RowsetFixture, BookmarksAreCheckedAndNeedTheAttribute) {
    make(RS_STATIC, 4);
    bind_ids(2);
    SQLINTEGER mark = 3;
    s().fetch_bookmark_ptr = reinterpret_cast<SQLLEN *>(&mark);
    EXPECT_EQ(fetch(SQL_FETCH_BOOKMARK), -1);
    EXPECT_EQ(state(), "HY106");
    s().use_bookmarks = SQL_UB_VARIABLE;
    EXPECT_EQ(fetch(SQL_FETCH_BOOKMARK), -1); // row 3 not stored yet
    EXPECT_EQ(state(), "HY111");
    ASSERT_EQ(fetch(SQL_FETCH_LAST), 0);
    ASSERT_EQ(fetch(SQL_FETCH_BOOKMARK), 0);
    EXPECT_EQ(got(), (std::vector<int>{3, 4}));
    // Column 0 delivers the bookmark that finds the row again.
    ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 2), 0);
    EXPECT_EQ(s().bookmark.data.integer, 3); // the last row of the rowset is current
    mark = s().bookmark.data.integer;
    ASSERT_EQ(fetch(SQL_FETCH_FIRST), 0);
    ASSERT_EQ(fetch(SQL_FETCH_BOOKMARK), 0);
    EXPECT_EQ(got(), (std::vector<int>{3, 4}));
    mark = 0;
    EXPECT_EQ(fetch(SQL_FETCH_BOOKMARK), -1);
    EXPECT_EQ(state(), "HY111");
}

TEST_F(RowsetFixture, ForwardOnlyRefusesScrollingAndHonoursTheRowLimit) {
    make(RS_FORWARD, 7);
    bind_ids(3);
    for (int orientation : {SQL_FETCH_FIRST, SQL_FETCH_PRIOR, SQL_FETCH_ABSOLUTE, SQL_FETCH_BOOKMARK}) {
        EXPECT_EQ(fetch(orientation), -1) << orientation;
        EXPECT_EQ(state(), "HY106");
    }
    s().row_limit = 5;
    ASSERT_EQ(fetch(SQL_FETCH_NEXT), 0);
    EXPECT_EQ(got(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s().row_number, 1u);
    ASSERT_EQ(fetch(SQL_FETCH_NEXT), 0);
    EXPECT_EQ(got(), (std::vector<int>{4, 5}));
    EXPECT_EQ(status[2], SQL_ROW_NOROW);
    EXPECT_EQ(s().row_number, 4u);
    EXPECT_EQ(fetch(SQL_FETCH_NEXT), 100);
    EXPECT_EQ(served.calls, 5); // the limit stops the source, not its end
    EXPECT_EQ(RSRowCount(rs), 0);
}

TEST_F(RowsetFixture, FailingRowEndsTheFetchWithItsStatus) {
    for (int kind : {RS_FORWARD, RS_STATIC}) {
        SCOPED_TRACE(kind);
        if (rs) RSRelease(rs);
        make(kind, 5);
        served.failing_id = 5;
        bind_ids(3);
        ASSERT_EQ(fetch(SQL_FETCH_NEXT), 0);
        ASSERT_EQ(fetch(SQL_FETCH_NEXT), -1);
        EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
        EXPECT_EQ(status[1], SQL_ROW_ERROR);
        EXPECT_EQ(fetched, 99u); // not written for a failed fetch
    }
}

// Row-wise binding of 64-byte rows behind a bind offset, a SQL_C_DEFAULT
// INTEGER and a text cut to its buffer (01004, status 6).
TEST_F(RowsetFixture, RowWiseTransferWithOffsetAndTruncation) {
    make(RS_STATIC, 3);
    struct Row {
        SQLLEN unused;
        SQLINTEGER id;
        SQLLEN id_ind;
        char text[4];
        SQLLEN text_len;
    };
    constexpr SQLLEN HEAD = 16, WIDTH = 64; // row 2 starts 128 bytes in
    static_assert(sizeof(Row) < WIDTH);
    std::vector<unsigned char> area(HEAD + 3 * WIDTH, 0xAB);
    DescHandle *ard = s().ard;
    ASSERT_EQ(expand_desc(ard, 2, 0), 0);
    DescRecord *a = ard->records;
    a[1].concise_type = a[1].type = SQL_C_DEFAULT;
    // Pointers to the first row's fields; the bind offset moves them past a
    // head (an offset small enough for a 32-bit SQLLEN).
    auto *first = reinterpret_cast<Row *>(area.data());
    a[1].data_ptr = &first->id;
    a[1].indicator_ptr = &first->id_ind;
    a[2].concise_type = a[2].type = SQL_C_CHAR;
    a[2].octet_length = sizeof Row::text;
    a[2].data_ptr = first->text;
    a[2].octet_length_ptr = &first->text_len;
    SQLLEN offset = HEAD;
    ard->bind_offset_ptr = &offset;
    ard->bind_type = WIDTH;
    ard->array_size = 3;
    SQLUSMALLINT st[3];
    s().ird->array_status_ptr = st;
    ASSERT_EQ(query->fetch(&s(), SQL_FETCH_NEXT, 0), 1);
    for (int i = 0; i < 3; ++i) {
        Row row;
        std::memcpy(&row, area.data() + HEAD + i * WIDTH, sizeof row);
        EXPECT_EQ(row.id, i + 1);
        EXPECT_EQ(row.id_ind, 0);
        EXPECT_STREQ(row.text, "row");
        EXPECT_EQ(row.text_len, 4);
        EXPECT_EQ(st[i], SQL_ROW_SUCCESS_WITH_INFO);
        EXPECT_EQ(area[HEAD + i * WIDTH + sizeof(Row)], 0xAB); // nothing past the row's fields
    }
    EXPECT_EQ(area[0], 0xAB); // nothing before the offset
}

// Column-wise elements of SQL_C_DEFAULT step by the C type it stands for:
// a TIMESTAMP column's elements are 16-byte structures.
TEST_F(RowsetFixture, DefaultTimestampElementsAreStructures) {
    make(RS_FORWARD, 2);
    DescRecord *r = s().ird->records;
    r[1].concise_type = r[1].type = SQL_TYPE_TIMESTAMP;
    r[1].octet_length = 16;
    Value *ts = NewValue(s().memory, 0);
    ts->type = VT_TIMESTAMP;
    ts->data.timestamp = {2026, 12, 18, 15, 30, 0, 0};
    ts->length = 16;
    r[1].value = ts;
    // Serve timestamps into record 1 instead.
    RSSubclassFetcher(rs, [](StmtHandle *fetching, int32_t, SQLLEN) -> RowResult {
        if (served.next >= served.rows.size()) return ROW_NONE;
        fetching->ird->records[1].value->data.timestamp.day = SQLUSMALLINT(++served.next);
        return ROW_READY;
    });
    SQL_TIMESTAMP_STRUCT out[2];
    std::memset(out, 0, sizeof out);
    ASSERT_EQ(expand_desc(s().ard, 1, 0), 0);
    DescRecord &a = s().ard->records[1];
    a.concise_type = a.type = SQL_C_DEFAULT;
    a.data_ptr = out;
    s().ard->array_size = 2;
    ASSERT_EQ(query->fetch(&s(), SQL_FETCH_NEXT, 0), 0) << state();
    EXPECT_EQ(out[0].day, 1);
    EXPECT_EQ(out[1].day, 2);
    EXPECT_EQ(out[1].year, 2026);
}

// A VARCHAR(10) of ten 3-byte characters comes back whole after scrolling:
// the stored field is sized in UTF-8 bytes, not characters.
TEST_F(RowsetFixture, StoredTextIsNotCutToItsCharacterCount) {
    make(RS_STATIC, 3);
    std::string euros;
    for (int i = 0; i < 10; ++i) euros += "\xE2\x82\xAC";
    served.rows[1].second = euros;
    bind_ids(1);
    char text[64];
    SQLLEN len = 0;
    ASSERT_EQ(expand_desc(s().ard, 2, 0), 0);
    DescRecord &t = s().ard->records[2];
    t.concise_type = t.type = SQL_C_CHAR;
    t.octet_length = sizeof text;
    t.data_ptr = text;
    t.octet_length_ptr = &len;
    ASSERT_EQ(fetch(SQL_FETCH_LAST), 0);
    ASSERT_EQ(fetch(SQL_FETCH_ABSOLUTE, 2), 0);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(std::string(text), euros);
    EXPECT_EQ(len, 30);
}

} // namespace

namespace {

// The exported calls over the same record: the statement stands as a
// SELECT just executed (state 5).
struct CallsFixture : RowsetFixture {
    void open(int32_t kind, int n) {
        make(kind, n);
        s().state = STMT_CURSOR_OPEN;
    }
};

TEST_F(CallsFixture, GetDataNeedsACurrentRowAndNoBlock) {
    open(RS_FORWARD, 2);
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    char text[3];
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind), SQL_ERROR); // before the first row
    EXPECT_EQ(state(), "24000");
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    // A text in pieces, then SQL_NO_DATA once it is whole.
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(text, "ro");
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_STREQ(text, "w1");
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind), SQL_NO_DATA);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, -1, &ind), SQL_ERROR);
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(SQLGetData(stmt, 0, SQL_C_LONG, &id, 0, &ind), SQL_ERROR);
    EXPECT_EQ(state(), "07009");
    // Column 1 was delivered whole: the row holds nothing more of it.
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind), SQL_NO_DATA);
    // SQL_ARD_TYPE takes the bound type.
    char digits[8] = {0}, bound[8];
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, bound, sizeof bound, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_ARD_TYPE, digits, sizeof digits, &ind), SQL_SUCCESS);
    EXPECT_STREQ(digits, "2");
    ASSERT_EQ(SQLFetch(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind), SQL_ERROR); // no current row
    EXPECT_EQ(state(), "24000");
    s().ard->array_size = 2;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &id, 0, &ind), SQL_ERROR);
    EXPECT_EQ(state(), "HYC00");
}

TEST_F(CallsFixture, ExtendedFetchUsesItsRowsetSizeAndArrays) {
    open(RS_STATIC, 7);
    bind_ids(1);
    s().ird->array_status_ptr = nullptr;
    s().ird->rows_processed_ptr = nullptr;
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    SQLULEN rows = 0;
    SQLUSMALLINT st[5];
    ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &rows, st), SQL_SUCCESS) << state();
    EXPECT_EQ(rows, 5u);
    EXPECT_EQ(ids[4], 5);
    EXPECT_EQ(s().ard->array_size, 1u);
    EXPECT_EQ(s().ird->array_status_ptr, nullptr);
    ASSERT_EQ(SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &rows, st), SQL_SUCCESS);
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(st[2], SQL_ROW_NOROW);
}

TEST_F(CallsFixture, CloseCursorAndEndTran) {
    open(RS_FORWARD, 2);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    ASSERT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS);
    EXPECT_EQ(s().state, STMT_ALLOCATED);
    EXPECT_EQ(s().rowset, nullptr);
    rs = nullptr;
    EXPECT_EQ(SQLCloseCursor(stmt), SQL_ERROR);
    EXPECT_EQ(state(), "24000");
    EXPECT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_ERROR);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, env, SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_ENV, dbc, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, dbc, 2), SQL_ERROR);
}

} // namespace

namespace {

// SQLSetPos over a static cursor of 7 rows, rowset 3: rows count from the
// current rowset's real first row; POSITION leaves the buffers alone.
struct SetPosStep {
    SQLSETPOSIROW row;
    SQLUSMALLINT operation;
    SQLUSMALLINT lock;
    SQLRETURN rc;
    const char *sqlstate; // when rc is SQL_ERROR
    std::vector<int> ids; // the bound ids afterwards (-7 untouched)
};

TEST_F(CallsFixture, SetPosActsOnTheCurrentRowset) {
    open(RS_STATIC, 7);
    bind_ids(3);
    s().cursor_type = SQL_CURSOR_STATIC;
    s().use_bookmarks = SQL_UB_VARIABLE;
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS); // rows 3-5
    const SetPosStep steps[] = {
        {2, SQL_REFRESH, SQL_LOCK_NO_CHANGE, SQL_SUCCESS, "", {-7, 4, -7}},
        {0, SQL_REFRESH, SQL_LOCK_NO_CHANGE, SQL_SUCCESS, "", {3, 4, 5}},
        {3, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_SUCCESS, "", {-7, -7, -7}},
        {4, SQL_REFRESH, SQL_LOCK_NO_CHANGE, SQL_ERROR, "HY109", {-7, -7, -7}},
        {0, SQL_POSITION, SQL_LOCK_NO_CHANGE, SQL_ERROR, "HY092", {-7, -7, -7}},
        {1, SQL_REFRESH, SQL_LOCK_EXCLUSIVE, SQL_ERROR, "HY092", {-7, -7, -7}},
        {1, SQL_UPDATE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "HY092", {-7, -7, -7}}, // read-only
        {1, SQL_DELETE, SQL_LOCK_NO_CHANGE, SQL_ERROR, "HY092", {-7, -7, -7}},
        {1, 9, SQL_LOCK_NO_CHANGE, SQL_ERROR, "HY092", {-7, -7, -7}},
    };
    for (const SetPosStep &step : steps) {
        for (auto &i : ids) i = -7;
        SCOPED_TRACE(testing::Message() << "row " << step.row << " operation " << step.operation);
        ASSERT_EQ(SQLSetPos(stmt, step.row, step.operation, step.lock), step.rc);
        if (step.rc == SQL_ERROR) {
            EXPECT_EQ(state(), step.sqlstate);
        }
        EXPECT_EQ(std::vector<int>(ids, ids + 3), step.ids);
    }
    // POSITION of row 3 made row 5 current: its bookmark is 5. A refresh of
    // one row rewrites only its status.
    EXPECT_EQ(s().bookmark.data.integer, 5);
    status[0] = status[1] = status[2] = 99;
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[1], 99);

    // A short last rowset holds one row; after the end there is none.
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);     // 5-7
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_RELATIVE, 2), SQL_SUCCESS); // 7
    EXPECT_EQ(SQLSetPos(stmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(), "HY109");
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(), "24000");
}

TEST_F(CallsFixture, PositionThenGetDataReadsThatRow) {
    open(RS_STATIC, 4);
    s().cursor_type = SQL_CURSOR_STATIC;
    s().use_bookmarks = SQL_UB_VARIABLE;
    char text[16];
    SQLLEN ind = 0;
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, text, sizeof text, &ind), SQL_SUCCESS);
    EXPECT_STREQ(text, "row3");
    // The ODBC 2 bookmark of the current row.
    SQLINTEGER bookmark = 0;
    ASSERT_EQ(SQLGetStmtOption(stmt, SQL_GET_BOOKMARK, &bookmark), SQL_SUCCESS) << state();
    EXPECT_EQ(bookmark, 3);
    // Asynchronously, the same call is polled to its answer.
    s().async_enable = SQL_ASYNC_ENABLE_ON;
    EXPECT_EQ(finished([&] { return SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE); }), SQL_SUCCESS) << state();
    EXPECT_EQ(finished([&] { return SQLSetPos(stmt, 5, SQL_REFRESH, SQL_LOCK_NO_CHANGE); }), SQL_ERROR);
    EXPECT_EQ(state(), "HY109");
    EXPECT_EQ(s().state, STMT_FETCHED);
}

TEST_F(CallsFixture, SetPosOnAForwardOnlyCursor) {
    open(RS_FORWARD, 2);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    EXPECT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(state(), "HY109");
    EXPECT_EQ(SQLTransact(nullptr, nullptr, SQL_COMMIT), SQL_INVALID_HANDLE);
    EXPECT_EQ(SQLTransact(env, nullptr, SQL_COMMIT), SQL_SUCCESS);
}

} // namespace
