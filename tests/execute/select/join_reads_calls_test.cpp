// The rows of joined entries read in each way an application reads them:
// bound columns in blocks, SQLGetData in pieces of a few bytes, and a static
// cursor scrolled back from its end and to a row by number. A source's text
// and LONG values reach the joined rows through the levels of the join while
// its rows move on, NULL-extended rows come after matched ones, and a driving
// row joins several inner rows; every read must give SQLite's rows over the
// same tables. Built twice: linked with the library, and through libodbc.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/sqlite_oracle.h"
#include "execute/execute_fixture.h"

namespace {

using Rows = std::vector<std::string>;

constexpr int kRows = 40;

struct Table {
    const char *name;
    std::vector<std::pair<const char *, int32_t>> columns; // name, SQL type
};

// a (id, bref, name), b (id, w, label) and c (id, name, body): bref and w
// repeat and miss, every seventh text NULL, bodies of a few hundred bytes.
const Table kTables[] = {
    {"a", {{"id", SQL_INTEGER}, {"bref", SQL_INTEGER}, {"name", SQL_VARCHAR}}},
    {"b", {{"id", SQL_INTEGER}, {"w", SQL_INTEGER}, {"label", SQL_VARCHAR}}},
    {"c", {{"id", SQL_INTEGER}, {"name", SQL_VARCHAR}, {"body", SQL_LONGVARCHAR}}},
};

std::string cell(const char *table, int column, int i) {
    if (column == 0) return std::to_string(i);
    if (column == 1) {
        if (i % 9 == 0) return "~";
        return std::to_string(table[0] == 'a' ? (i * 7) % (kRows + 6) + 1 : i % 13 + 1);
    }
    if (i % 7 == 3) return "~";
    if (table[0] == 'c' && column == 2) {
        std::string body;
        for (int k = 0; k < 20 + i; ++k) body += "row " + std::to_string(i) + " word " + std::to_string(k) + "; ";
        return body;
    }
    return std::string(table) + "-" + std::to_string(i * 31 % 17) + "-" + std::to_string(i);
}

struct Peer : SqliteOracle {
    Peer() {
        for (const Table &t : kTables) {
            std::string create = std::string("CREATE TABLE ") + t.name + " (";
            for (const auto &[name, type] : t.columns)
                create += (create.back() == '(' ? "" : ", ") + std::string(name) +
                          (type == SQL_INTEGER ? " INTEGER" : " TEXT");
            exec(create + ")");
            for (int i = 1; i <= kRows; ++i) {
                std::string insert = std::string("INSERT INTO ") + t.name + " VALUES (";
                for (size_t c = 0; c < t.columns.size(); ++c) {
                    const std::string v = cell(t.name, int(c), i);
                    insert += (c ? ", " : "") + (v == "~"                             ? "NULL"
                                                 : t.columns[c].second == SQL_INTEGER ? v
                                                                                      : sql_quote(v));
                }
                exec(insert + ")");
            }
        }
    }
};

const char *const kJoins[] = {
    // LEFT over an inner join of a LEFT JOIN and a table found by an
    // expression: stored once, its rows found by the ON's equality.
    "SELECT a.id, a.name, b.label, c.name, d.name FROM a LEFT JOIN "
    "((b LEFT JOIN c ON c.id = b.w) INNER JOIN c d ON d.id = b.id * 2) ON d.id = a.bref",
    // A driving row joining several inner rows, then NULL-extended ones.
    "SELECT a.id, a.name, b.label, c.name FROM a LEFT JOIN (b LEFT JOIN c ON c.id = b.id) ON b.w = a.bref",
    // LONG values: in the inner side of an outer join, and on a driving side
    // whose rows join several inner rows.
    "SELECT a.id, c.body, b.label FROM a LEFT JOIN (b INNER JOIN c ON c.id = b.w) ON b.id = a.bref",
    "SELECT c.id, c.body, b.label FROM c LEFT JOIN b ON b.w = c.id",
    "SELECT c.id, c.body, b.label, a.name FROM c LEFT JOIN (b INNER JOIN a ON a.bref = b.id) ON b.w = c.id",
    // A LEFT JOIN chain of base tables run as one nested loop: texts of each
    // level, NULL-extended at either, and a driving row joining several.
    "SELECT a.id, a.name, b.label, x.label FROM a LEFT JOIN b ON b.w = a.bref "
    "LEFT JOIN b x ON x.id = b.id + 1 AND x.label <> a.name",
};

Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

SQLSMALLINT columns_of(SQLHSTMT stmt) {
    SQLSMALLINT n = 0;
    SQLNumResultCols(stmt, &n);
    return n;
}

// The current row, each column read by SQLGetData in pieces of `piece`
// bytes (the buffer holds one more for the NUL).
std::string row_in_pieces(SQLHSTMT stmt, SQLSMALLINT count, size_t piece) {
    std::string row;
    for (SQLUSMALLINT c = 1; c <= count; ++c) {
        std::string value;
        std::vector<char> buffer(piece + 1);
        SQLLEN indicator = 0;
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLGetData(stmt, c, SQL_C_CHAR, buffer.data(), SQLLEN(buffer.size()), &indicator))) {
            if (indicator == SQL_NULL_DATA) break;
            const bool last = indicator != SQL_NO_TOTAL && indicator <= SQLLEN(piece);
            value.append(buffer.data(), last ? size_t(indicator) : piece);
            if (last) break;
        }
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return "! " + diag_of(SQL_HANDLE_STMT, stmt).message;
        row += (c > 1 ? "|" : "") + (indicator == SQL_NULL_DATA ? std::string("~") : value);
    }
    return row;
}

class JoinReads : public CallsTest {
protected:
    void SetUp() override {
        driver->reset();
        for (const Table &t : kTables) {
            testdrv::Table table;
            table.name = t.name;
            for (const auto &[name, type] : t.columns)
                table.columns.push_back({name, type, type == SQL_INTEGER ? 10 : type == SQL_VARCHAR ? 30 : 4000});
            for (int i = 1; i <= kRows; ++i) {
                std::vector<testdrv::Cell> cells;
                for (size_t c = 0; c < t.columns.size(); ++c) {
                    const std::string v = cell(t.name, int(c), i);
                    cells.push_back(v == "~" ? testdrv::Cell::Null() : testdrv::Cell(v));
                }
                table.rows.push_back(cells);
            }
            driver->add_table(table);
        }
        connect(EXEC_CONNECTION);
    }

    void TearDown() override { EXPECT_EQ(disconnect(), ""); }

    bool run(const char *text) {
        const SQLRETURN rc = SQLExecDirect(stmt, sql(text), SQL_NTS);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << diag_of(SQL_HANDLE_STMT, stmt).message;
        return SQL_SUCCEEDED(rc);
    }

    // Every row through bound columns, `block` rows a fetch.
    Rows in_blocks(const char *text, SQLULEN block) {
        constexpr SQLLEN kWidth = 1200;
        EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block), 0), SQL_SUCCESS);
        SQLULEN fetched = 0;
        EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        Rows out;
        if (!run(text)) return {"failed"};
        const SQLSMALLINT count = columns_of(stmt);
        std::vector<char> buffers(size_t(count) * block * kWidth);
        std::vector<SQLLEN> indicators(size_t(count) * block);
        for (SQLUSMALLINT c = 1; c <= count; ++c)
            SQLBindCol(stmt, c, SQL_C_CHAR, &buffers[size_t(c - 1) * block * kWidth], kWidth,
                       &indicators[size_t(c - 1) * block]);
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
            for (SQLULEN r = 0; r < fetched; ++r) {
                std::string row;
                for (SQLSMALLINT c = 0; c < count; ++c) {
                    const SQLLEN n = indicators[size_t(c) * block + r];
                    const char *text_of = &buffers[(size_t(c) * block + r) * kWidth];
                    row += (c ? "|" : "") + (n == SQL_NULL_DATA ? std::string("~") : std::string(text_of, size_t(n)));
                }
                out.push_back(row);
            }
        }
        if (rc != SQL_NO_DATA) out.push_back("! " + diag_of(SQL_HANDLE_STMT, stmt).message);
        SQLCloseCursor(stmt);
        SQLFreeStmt(stmt, SQL_UNBIND);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        SQLSetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        return out;
    }

    // Every row, one a fetch, each column in pieces of `piece` bytes.
    Rows in_pieces(const char *text, size_t piece) {
        Rows out;
        if (!run(text)) return {"failed"};
        const SQLSMALLINT count = columns_of(stmt);
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(stmt))) out.push_back(row_in_pieces(stmt, count, piece));
        if (rc != SQL_NO_DATA) out.push_back("! " + diag_of(SQL_HANDLE_STMT, stmt).message);
        SQLCloseCursor(stmt);
        return out;
    }

    Peer peer;
};

TEST_F(JoinReads, BlocksOfBoundColumnsGiveEveryJoinedRow) {
    for (const char *text : kJoins) {
        SCOPED_TRACE(text);
        for (SQLULEN block : {SQLULEN(1), SQLULEN(7)})
            EXPECT_EQ(sorted(in_blocks(text, block)), sorted(peer.rows(text)));
    }
}

TEST_F(JoinReads, PiecesOfEachColumnJoinIntoItsValue) {
    for (const char *text : kJoins) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sorted(in_pieces(text, 5)), sorted(peer.rows(text)));
    }
}

// A static cursor read to its end gives its rows again backwards from the
// last, and any one by its number.
TEST_F(JoinReads, AStaticCursorScrollsBackOverTheJoinedRows) {
    for (const char *text : kJoins) {
        SCOPED_TRACE(text);
        ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                  SQL_SUCCESS);
        ASSERT_TRUE(run(text));
        const SQLSMALLINT count = columns_of(stmt);
        Rows forward, backward;
        while (SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0))) forward.push_back(row_in_pieces(stmt, count, 7));
        EXPECT_EQ(sorted(forward), sorted(peer.rows(text)));
        for (SQLRETURN rc = SQLFetchScroll(stmt, SQL_FETCH_LAST, 0); SQL_SUCCEEDED(rc);
             rc = SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0))
            backward.push_back(row_in_pieces(stmt, count, 400));
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(backward, forward);
        const SQLLEN middle = SQLLEN(forward.size() / 2 + 1);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, middle)));
        EXPECT_EQ(row_in_pieces(stmt, count, 3), forward[size_t(middle - 1)]);
        SQLCloseCursor(stmt);
    }
}

} // namespace
