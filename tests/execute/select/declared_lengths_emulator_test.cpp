// Lengths the server declares never size what a value costs: through libodbc
// against an emulator instance whose org adds Huge__c, a string field
// declared 2147483647 characters long and fields declared past 32 bits or
// below zero, and 60 records to Everything__c, whose Blob__c is declared
// 32,000,000 bytes, and Cut__c, Pair__c and Many__c, whose fields are
// declared shorter than the values they hold (Pair__c's rows, past a work
// memory of 1 MiB, are joined by hashing). The statements that read, sort,
// group, de-duplicate and change those rows give their rows (the memory
// they take is shown by bench/, not here), and the description of the huge
// field is bounded by the longest text a Salesforce field holds. A length
// past 32 bits or below zero counts as the most a field of its type holds,
// and its values are read whole.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/emulator_session.h"

namespace {

// Huge__c: 40 records named H01..H40 whose labels go round four values.
constexpr const char *kHugeObject = R"({
  "name": "Huge__c", "label": "Huge", "keyPrefix": "a0H",
  "fields": [
    { "name": "Name", "type": "string", "label": "Huge Name", "length": 80, "nameField": true },
    { "name": "Label__c", "type": "string", "label": "Label", "length": 2147483647 },
    { "name": "Past__c", "type": "string", "label": "Past", "length": 2147483648 },
    { "name": "Wrapped__c", "type": "string", "label": "Wrapped", "length": 4294967295 },
    { "name": "Negative__c", "type": "string", "label": "Negative", "length": -1 },
    { "name": "Negative_Note__c", "type": "textarea", "label": "Negative Note", "length": -255 },
    { "name": "Negative_Data__c", "type": "base64", "label": "Negative Data", "length": -1 }
  ],
  "generate": { "count": 40, "values": { "Name": "H{n%100:2}", "Label__c": ["delta", "alpha", "gamma", "beta"],
    "Past__c": "past {n}", "Wrapped__c": "wrapped {n}", "Negative__c": "negative {n}",
    "Negative_Note__c": "note {n}", "Negative_Data__c": "AQID" } }
})";

// Cut__c: two records whose text fields hold more than their declared
// lengths allow: Short__c, computed from Source__c, is declared 3
// characters long, Zero__c and Open__c 0 (described as 255), Open__c holding
// 300 characters.
constexpr const char *kCutObject = R"({
  "name": "Cut__c", "label": "Cut", "keyPrefix": "a0C",
  "fields": [
    { "name": "Name", "type": "string", "label": "Cut Name", "length": 80, "nameField": true },
    { "name": "Source__c", "type": "string", "label": "Source", "length": 80 },
    { "name": "Short__c", "type": "string", "label": "Short", "length": 3, "calculated": true, "concat": ["Source__c"] },
    { "name": "Zero__c", "type": "string", "label": "Zero", "length": 0 },
    { "name": "Open__c", "type": "string", "label": "Open", "length": 0 }
  ],
  "generate": { "count": 2, "values": { "Name": "C{n}", "Source__c": "abcdefghijkl", "Zero__c": "xyz",
    "Open__c": "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmn" } }
})";

// Pair__c: six records whose codes name Cut__c's records, C1's and C2's
// once each, the others none of them (rows a LEFT JOIN NULL-extends);
// Tag__c, computed from the code and declared 2 long, is cut in P3 and P5.
// Found by a code no index serves, its rows are read once and probe the
// rows outside it hashed in memory.
constexpr const char *kPairObject = R"({
  "name": "Pair__c", "label": "Pair", "keyPrefix": "a0P",
  "fields": [
    { "name": "Name", "type": "string", "label": "Pair Name", "length": 80, "nameField": true },
    { "name": "Code__c", "type": "string", "label": "Code", "length": 40 },
    { "name": "Tag__c", "type": "string", "label": "Tag", "length": 2, "calculated": true, "concat": ["Code__c"] }
  ],
  "generate": { "count": 6, "values": { "Name": "P{n}", "Code__c": ["C1", "C2", "C17", "C8", "C19", "C6"] } }
})";

// Many__c: 3,000 records, their codes C1 and C17 in turn, Tag__c computed
// from the code and declared 2 long (cut where the code is C17), and two
// fields of 250 characters: together their rows pass a work memory of 1 MiB.
constexpr const char *kManyObject = R"({
  "name": "Many__c", "label": "Many", "keyPrefix": "a0M",
  "fields": [
    { "name": "Name", "type": "string", "label": "Many Name", "length": 80, "nameField": true },
    { "name": "Code__c", "type": "string", "label": "Code", "length": 40 },
    { "name": "Tag__c", "type": "string", "label": "Tag", "length": 2, "calculated": true, "concat": ["Code__c"] },
    { "name": "Pad__c", "type": "string", "label": "Pad", "length": 255 },
    { "name": "Pad_Too__c", "type": "string", "label": "Pad Too", "length": 255 }
  ],
  "generate": { "count": 3000, "values": { "Name": "M{n}", "Code__c": ["C1", "C17"],
    "Pad__c": "p{n}____________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________",
    "Pad_Too__c": "q{n}____________________________________________________________________________________________________________________________________________________________________________________________________________________________________________________" } }
})";

// The first n characters of the alphabet written again and again: Open__c
// holds 300 of them, and is delivered as its first 255.
std::string alphabet_run(size_t n) {
    std::string out;
    while (out.size() < n) out += "abcdefghijklmnopqrstuvwxyz";
    return out.substr(0, n);
}

constexpr int kLoaded = 60;

// The bytes of loaded record n's blob: n repeated n times, past a zero.
std::string blob_of(int n) { return std::string(1, '\0') + std::string(size_t(n), char(n)); }

std::string base64(const std::string &bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned n = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

// How SQLGetData into SQL_C_CHAR writes bytes: two upper-case hex digits each.
std::string hex(const std::string &bytes) {
    std::string out;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", c);
        out += pair;
    }
    return out;
}

std::string loaded_name(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "Load %02d", n);
    return name;
}

class DeclaredLengths : public EmulatorSession {
protected:
    static void SetUpTestSuite() {
        ASSERT_NO_FATAL_FAILURE(start_suite(sfemu::Options()
                                                .with_object("Huge__c.json", kHugeObject)
                                                .with_object("Cut__c.json", kCutObject)
                                                .with_object("Pair__c.json", kPairObject)
                                                .with_object("Many__c.json", kManyObject)));
        std::string body = "[";
        for (int n = 1; n <= kLoaded; ++n)
            body += std::string(n > 1 ? "," : "") + R"({"Name": ")" + loaded_name(n) + R"(", "Blob__c": ")" +
                    base64(blob_of(n)) + R"("})";
        ASSERT_NE(emulator->call("POST", "/records/Everything__c", body + "]"), "");
    }
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_session()); }

    std::string diag() { return diag_text(SQL_HANDLE_STMT, stmt); }
};

// The label of Huge__c record n, as the org generates it.
std::string label_of(int n) {
    static const char *labels[] = {"delta", "alpha", "gamma", "beta"};
    return labels[(n - 1) % 4];
}

std::string huge_name(int n) {
    char name[8];
    std::snprintf(name, sizeof name, "H%02d", n);
    return name;
}

} // namespace

TEST_F(DeclaredLengths, AStringDeclared2147483647LongIsDescribedAtTheLongestTextAFieldHolds) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLPrepare(stmt, sql("SELECT Label__c FROM Huge__c"), SQL_NTS))) << diag();
    SQLCHAR name[64];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(
        SQL_SUCCEEDED(SQLDescribeCol(stmt, 1, name, sizeof name, &name_length, &type, &size, &digits, &nullable)));
    EXPECT_EQ(size, 131072u);
}

// A length the reply spells past 32 bits is not cut to its low bits (which
// made 2147483648 a size of 2^64 - 2^31 and 4294967295 one of 2^64 - 1 and
// every value ''), and one below zero is no length: each is the most a field
// of its type holds, in the result's description and in SQLColumns alike.
TEST_F(DeclaredLengths, LengthsPast32BitsOrBelowZeroAreTheMostAFieldHoldsAndValuesAreReadWhole) {
    struct Case {
        const char *field;
        SQLSMALLINT type;
        SQLULEN size;
        const char *value;
    } cases[] = {
        {"Past__c", SQL_WVARCHAR, 131072, "past 7"},
        {"Wrapped__c", SQL_WVARCHAR, 131072, "wrapped 7"},
        {"Negative__c", SQL_WVARCHAR, 131072, "negative 7"},
        {"Negative_Note__c", SQL_WLONGVARCHAR, 2147483647, "note 7"},
        {"Negative_Data__c", SQL_BINARY, 39321600, "010203"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        const std::string text = std::string("SELECT ") + c.field + " FROM Huge__c WHERE Name = 'H07'";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS))) << diag();
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr)));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(rows_as_text(stmt), Rows{c.value});
        SQLCloseCursor(stmt);
        ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("Huge__c"), SQL_NTS, sql(c.field), SQL_NTS), SQL_SUCCESS)
            << diag();
        EXPECT_EQ(rows_as_text(stmt, {5, 7}), Rows{std::to_string(c.type) + "|" + std::to_string(c.size)});
        SQLCloseCursor(stmt);
    }
}

TEST_F(DeclaredLengths, AStringDeclared2147483647LongIsReadSortedGroupedAndDeDuplicatedByItsValues) {
    Rows all, by_label;
    for (int n = 1; n <= 40; ++n) all.push_back(huge_name(n) + "|" + label_of(n));
    for (const char *label : {"gamma", "delta", "beta", "alpha"})
        for (int n = 1; n <= 40; ++n)
            if (label_of(n) == label) by_label.push_back(huge_name(n));
    struct Case {
        const char *text;
        Rows rows;
        bool ordered;
    } cases[] = {
        {"SELECT Name, Label__c FROM Huge__c", all, false},
        {"SELECT DISTINCT Label__c FROM Huge__c", {"alpha", "beta", "delta", "gamma"}, true},
        {"SELECT Label__c, COUNT(*) FROM Huge__c GROUP BY Label__c",
         {"alpha|10", "beta|10", "delta|10", "gamma|10"},
         true},
        {"SELECT Name FROM Huge__c ORDER BY Label__c DESC, Name", by_label, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Rows got = rows_of(c.text);
        if (!c.ordered) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.rows);
    }
}

TEST_F(DeclaredLengths, RowsWithABlobDeclared32MillionBytesLongAreSortedAndChangedWhole) {
    // ORDER BY over 33 rows carrying the blob.
    Rows sorted;
    for (int n = 33; n >= 1; --n) sorted.push_back(loaded_name(n) + "|" + hex(blob_of(n)));
    EXPECT_EQ(
        rows_of(
            "SELECT Name, Blob__c FROM Everything__c WHERE Name LIKE 'Load%' AND Name <= 'Load 33' ORDER BY Name DESC"),
        sorted);
    // An UPDATE of all 63 rows: its keyset holds every column of each.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, sql("UPDATE Everything__c SET Text__c = 'seen'"), SQL_NTS)))
        << diag();
    SQLLEN changed = 0;
    SQLRowCount(stmt, &changed);
    EXPECT_EQ(changed, kLoaded + 3);
    for (const sfemu::Record &r : emulator->records("Everything__c"))
        EXPECT_EQ(r.count("Text__c") ? r.at("Text__c").value_or("~") : "~", "seen");
    EXPECT_EQ(rows_of("SELECT Blob__c FROM Everything__c WHERE Name = 'Load 60'"), Rows{hex(blob_of(60))});
}

// A value longer than its field's declared length is cut to the column's
// size in characters, and the fetch that delivers its row says so once
// (01004, SQL_SUCCESS_WITH_INFO, the length the cut one) however the value
// is read: a bound column, SQLGetData whole or in pieces or as UTF-16, a
// sorted row, a stored rowset's, or inside an expression; SQLGetData answers
// 01004 only while part of the value is left, then SQL_NO_DATA. A field
// declared 0 long is described as 255 characters and read whole. Whether
// the driver filters the rows or the server does.
TEST_F(DeclaredLengths, AValueCutToItsDeclaredLengthIsToldByTheFetchThatDeliversIt) {
    enum class How { bound, whole, pieces, wide, sorted, stored };
    struct Case {
        const char *item;
        How how;
        const char *value;   // as delivered
        const char *answers; // the fetch's, then each SQLGetData's: I 01004 and SQL_SUCCESS_WITH_INFO,
                             // S SQL_SUCCESS, N SQL_NO_DATA
        SQLULEN size;        // described
    };
    const std::string open = alphabet_run(255);
    const Case cases[] = {
        {"Short__c", How::bound, "abc", "I", 3},
        {"Short__c", How::whole, "abc", "ISN", 3},
        {"Short__c", How::pieces, "abc", "IIISN", 3},
        {"Short__c", How::wide, "abc", "ISN", 3},
        {"Short__c", How::sorted, "abc", "ISN", 3},
        {"Short__c", How::stored, "abc", "ISN", 3},
        {"UPPER(Short__c)", How::whole, "ABC", "ISN", 3},
        {"UPPER(Short__c)", How::bound, "ABC", "I", 3},
        {"Zero__c", How::bound, "xyz", "S", 255},
        {"Zero__c", How::whole, "xyz", "SSN", 255},
        {"Zero__c", How::pieces, "xyz", "SIISN", 255},
        {"Zero__c", How::sorted, "xyz", "SSN", 255},
        {"UPPER(Zero__c)", How::whole, "XYZ", "SSN", 255},
        {"UPPER(Zero__c)", How::sorted, "XYZ", "SSN", 255},
        // Stored, not computed, and held to no length by the service.
        {"Open__c", How::bound, open.c_str(), "I", 255},
        {"Open__c", How::whole, open.c_str(), "ISN", 255},
        {"Open__c", How::wide, open.c_str(), "ISN", 255},
        {"Open__c", How::sorted, open.c_str(), "ISN", 255},
        {"Open__c", How::stored, open.c_str(), "ISN", 255},
    };
    for (const char *settings : {"filter_local=1;", "filter_local=0;"}) {
        SCOPED_TRACE(settings);
        close_session();
        ASSERT_NO_FATAL_FAILURE(open_session(settings));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.item) + " " + std::to_string(int(c.how)));
            const std::string text = std::string("SELECT ") + c.item + " FROM Cut__c WHERE Name = 'C1'" +
                                     (c.how == How::sorted ? " ORDER BY Name, Source__c" : "");
            char buffer[512] = {};
            SQLWCHAR wide[512] = {};
            SQLLEN indicator = 0;
            if (c.how == How::bound) {
                ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
            }
            if (c.how == How::stored) {
                ASSERT_TRUE(SQL_SUCCEEDED(
                    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0)));
            }
            ASSERT_EQ(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(stmt, 1, nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr), SQL_SUCCESS);
            EXPECT_EQ(size, c.size);
            std::string answers, value;
            auto answer = [&](SQLRETURN rc) {
                if (rc == SQL_SUCCESS_WITH_INFO) {
                    EXPECT_EQ(diags(SQL_HANDLE_STMT, stmt).substr(0, 6), "01004 ") << diags(SQL_HANDLE_STMT, stmt);
                    EXPECT_EQ(diag_text(SQL_HANDLE_STMT, stmt, 2), "");
                } else if (rc == SQL_SUCCESS || rc == SQL_NO_DATA) {
                    EXPECT_EQ(diag_text(SQL_HANDLE_STMT, stmt), "");
                }
                answers += rc == SQL_SUCCESS             ? "S"
                           : rc == SQL_SUCCESS_WITH_INFO ? "I"
                           : rc == SQL_NO_DATA           ? "N"
                                                         : "!" + diag();
            };
            answer(c.how == How::stored ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt));
            if (c.how == How::bound) {
                value = buffer;
                EXPECT_EQ(indicator, SQLLEN(value.size()));
            } else {
                // Until SQLGetData says the value was delivered.
                const bool in_wide = c.how == How::wide;
                const SQLLEN room = c.how == How::pieces ? 2 : in_wide ? SQLLEN(sizeof wide) : SQLLEN(sizeof buffer);
                for (int call = 0; call < 8; ++call) {
                    const SQLRETURN rc = in_wide ? SQLGetData(stmt, 1, SQL_C_WCHAR, wide, room, &indicator)
                                                 : SQLGetData(stmt, 1, SQL_C_CHAR, buffer, room, &indicator);
                    answer(rc);
                    if (!SQL_SUCCEEDED(rc)) break;
                    if (call == 0) {
                        EXPECT_EQ(indicator, SQLLEN(std::strlen(c.value) * (in_wide ? 2 : 1)));
                    }
                    if (in_wide) {
                        for (const SQLWCHAR *w = wide; *w; ++w) value += char(*w);
                    } else {
                        value += buffer;
                    }
                }
            }
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(answers, c.answers);
            SQLCloseCursor(stmt);
            SQLFreeStmt(stmt, SQL_UNBIND);
            SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
        }
    }
    // The catalog describes the fields as the results do.
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("Cut__c"), SQL_NTS, sql("Zero__c"), SQL_NTS), SQL_SUCCESS)
        << diag();
    EXPECT_EQ(rows_as_text(stmt, {4, 5, 7}), (Rows{"Zero__c|-9|255"}));
    SQLCloseCursor(stmt);
    ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, sql("Cut__c"), SQL_NTS, sql("Short__c"), SQL_NTS), SQL_SUCCESS)
        << diag();
    EXPECT_EQ(rows_as_text(stmt, {4, 5, 7}), (Rows{"Short__c|-9|3"}));
    SQLCloseCursor(stmt);
}

// Wherever a statement reads a cut value (a group, DISTINCT, either side of
// a join, a derived table, a UNION member), the cut is told by the fetch
// that delivers the row holding it, never by the execution that read it
// ahead: SQLExecDirect answers SQL_SUCCESS with no diagnostic, each fetch of
// a row with a cut value SQL_SUCCESS_WITH_INFO with one 01004 and the other
// rows SQL_SUCCESS, bound or read with SQLGetData (which then answers
// SQL_SUCCESS and SQL_NO_DATA), in a stored rowset and when it is fetched
// again. A group tells the cut when a row it was made of had one.
TEST_F(DeclaredLengths, ACutIsToldByTheFetchThatDeliversItsRowWhereverTheStatementReadsIt) {
    struct Row {
        std::string value;
        bool cut;
    };
    struct Case {
        const char *text;
        std::vector<Row> rows; // in the order delivered
    } cases[] = {
        {"SELECT Name FROM Cut__c WHERE Name = 'C2' ORDER BY Short__c", {{"C2", true}}},
        {"SELECT Short__c, COUNT(*) FROM Cut__c GROUP BY Short__c", {{"abc", true}}},
        {"SELECT MAX(Short__c) FROM Cut__c", {{"abc", true}}},
        {"SELECT Name FROM Cut__c GROUP BY Name ORDER BY Name", {{"C1", false}, {"C2", false}}},
        {"SELECT DISTINCT Short__c FROM Cut__c", {{"abc", true}}},
        {"SELECT DISTINCT Name FROM Cut__c ORDER BY Name", {{"C1", false}, {"C2", false}}},
        {"SELECT a.Short__c FROM Cut__c a INNER JOIN Cut__c b ON b.Name = a.Name WHERE a.Name = 'C1'", {{"abc", true}}},
        {"SELECT b.Short__c, a.Name FROM Cut__c a LEFT OUTER JOIN Cut__c b ON b.Name = a.Name ORDER BY a.Name",
         {{"abc", true}, {"abc", true}}},
        {"SELECT b.Name FROM Cut__c a FULL OUTER JOIN Cut__c b ON b.Name = a.Name WHERE a.Short__c = 'abc' "
         "AND b.Name = 'C1'",
         {{"C1", true}}},
        {"SELECT d.s FROM (SELECT Short__c AS s, Name FROM Cut__c) d WHERE d.Name = 'C2'", {{"abc", true}}},
        {"SELECT Short__c FROM Cut__c WHERE Name = 'C1' UNION SELECT Name FROM Cut__c WHERE Name = 'C2'",
         {{"C2", false}, {"abc", true}}},
        {"SELECT Name FROM Cut__c WHERE Name = 'C2' UNION ALL SELECT Short__c FROM Cut__c WHERE Name = 'C2'",
         {{"C2", false}, {"abc", true}}},
        // Inner rows the ON turns down, cut in their reads, leave no mark on
        // the row delivered without them; a full join's second phase tells
        // the cut of its own stored row, never the last driving row's.
        {"SELECT COALESCE(b.Short__c, a.Name) FROM Cut__c a LEFT OUTER JOIN Cut__c b ON b.Name = a.Name "
         "AND a.Name = 'C2'",
         {{"C1", false}, {"abc", true}}},
        {"SELECT COALESCE(a.Short__c, b.Name) FROM Cut__c a RIGHT OUTER JOIN Cut__c b ON a.Name = b.Name "
         "AND b.Name = 'C2'",
         {{"C1", false}, {"abc", true}}},
        {"SELECT COALESCE(b.Short__c, a.Name) FROM Cut__c a LEFT OUTER JOIN (Cut__c b INNER JOIN Cut__c e "
         "ON e.Name = b.Name) ON b.Name = a.Name AND a.Name = 'C2'",
         {{"C1", false}, {"abc", true}}},
        {"SELECT COALESCE(a.Short__c, e.Name) FROM (Cut__c a INNER JOIN Cut__c b ON b.Name = a.Name) "
         "RIGHT OUTER JOIN Cut__c e ON a.Name = e.Name AND e.Name = 'C2'",
         {{"C1", false}, {"abc", true}}},
        {"SELECT COALESCE(a.Name, b.Short__c) FROM Cut__c a FULL OUTER JOIN Cut__c b ON b.Name = a.Name "
         "AND a.Name = 'C0'",
         {{"C1", false}, {"C2", false}, {"abc", true}, {"abc", true}}},
        {"SELECT COALESCE(b.Short__c, a.Name) FROM Cut__c a FULL OUTER JOIN Cut__c b ON b.Name = a.Name "
         "AND a.Name = 'C2'",
         {{"C1", false}, {"abc", true}, {"abc", true}}},
        {"SELECT COALESCE(b.Name, a.Short__c) FROM Cut__c a FULL OUTER JOIN Cut__c b ON b.Name = a.Name "
         "AND a.Name = 'C2'",
         {{"abc", true}, {"C2", true}, {"C1", false}}},
        // Derived tables the execution reads whole before the first fetch.
        {"SELECT * FROM (SELECT MAX(Short__c) AS m FROM Cut__c) d", {{"abc", true}}},
        {"SELECT d.m FROM (SELECT DISTINCT Short__c AS m FROM Cut__c) d", {{"abc", true}}},
        {"SELECT d.n FROM (SELECT Name AS n, Short__c AS s FROM Cut__c GROUP BY Name, Short__c) d",
         {{"C1", true}, {"C2", true}}},
        {"SELECT d.n FROM (SELECT Name AS n, COUNT(*) AS k FROM Cut__c GROUP BY Name) d",
         {{"C1", false}, {"C2", false}}},
        {"SELECT c.Name FROM Cut__c c, (SELECT MAX(Short__c) AS m FROM Cut__c) d", {{"C1", true}, {"C2", true}}},
        // Cut__c's rows given back from a hash in memory, Pair__c's read
        // from the service.
        {"SELECT p.Name, c.Short__c FROM Cut__c c INNER JOIN Pair__c p ON p.Code__c = c.Name",
         {{"P1", true}, {"P2", true}}},
        {"SELECT COALESCE(p.Name, c.Name), c.Short__c FROM Cut__c c LEFT OUTER JOIN Pair__c p "
         "ON p.Code__c = c.Name AND p.Name = 'P1'",
         {{"P1", true}, {"C2", true}}},
        {"SELECT p.Name, c.Name FROM Cut__c c INNER JOIN Pair__c p ON p.Code__c = c.Name",
         {{"P1", false}, {"P2", false}}},
        {"SELECT a.Name, b.Name, a.Tag__c FROM Pair__c a INNER JOIN Pair__c b ON b.Code__c = a.Code__c",
         {{"P1", false}, {"P2", false}, {"P3", true}, {"P4", false}, {"P5", true}, {"P6", false}}},
        {"SELECT b.Name, a.Name, b.Tag__c FROM Pair__c a INNER JOIN Pair__c b ON b.Code__c = a.Code__c",
         {{"P1", false}, {"P2", false}, {"P3", true}, {"P4", false}, {"P5", true}, {"P6", false}}},
    };
    enum class How { bound, got, stored };
    // A work memory that the rows of Pair__c pass, as the statistics count
    // them (10,000 when the service gives no count), so that the rows of
    // Cut__c outside it are hashed.
    for (const char *settings : {"filter_local=1;work_mem_size=1;", "filter_local=0;work_mem_size=1;"}) {
        SCOPED_TRACE(settings);
        close_session();
        ASSERT_NO_FATAL_FAILURE(open_session(settings));
        for (const Case &c : cases) {
            for (How how : {How::bound, How::got, How::stored}) {
                SCOPED_TRACE(std::string(c.text) + " " + std::to_string(int(how)));
                char buffer[512] = {};
                SQLLEN indicator = 0;
                if (how == How::bound) {
                    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS);
                }
                if (how == How::stored) {
                    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE,
                                                             reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0)));
                }
                ASSERT_EQ(SQLExecDirect(stmt, sql(c.text), SQL_NTS), SQL_SUCCESS) << diags(SQL_HANDLE_STMT, stmt);
                // Each fetch's answer: I (with one 01004) or S (with none).
                auto fetched = [&](SQLRETURN rc) -> std::string {
                    const std::string all = diags(SQL_HANDLE_STMT, stmt);
                    if (rc == SQL_SUCCESS_WITH_INFO) {
                        EXPECT_EQ(all.substr(0, 6), "01004 ") << all;
                        EXPECT_EQ(diag_text(SQL_HANDLE_STMT, stmt, 2), "");
                        return "I";
                    }
                    EXPECT_EQ(all, "");
                    return rc == SQL_SUCCESS ? "S" : rc == SQL_NO_DATA ? "N" : "!";
                };
                auto read_row = [&](SQLRETURN rc, const Row &row) {
                    EXPECT_EQ(fetched(rc), row.cut ? "I" : "S");
                    if (how != How::bound) {
                        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS)
                            << diags(SQL_HANDLE_STMT, stmt);
                        EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_NO_DATA);
                    }
                    EXPECT_EQ(buffer, row.value);
                    EXPECT_EQ(indicator, SQLLEN(row.value.size()));
                };
                for (const Row &row : c.rows)
                    read_row(how == How::stored ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt), row);
                EXPECT_EQ(fetched(SQLFetch(stmt)), "N");
                // A stored row fetched again tells its cut again.
                if (how == How::stored) read_row(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), c.rows.front());
                SQLCloseCursor(stmt);
                SQLFreeStmt(stmt, SQL_UNBIND);
                SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
            }
        }
    }
}

// The service compares a value it may send longer than its column whole,
// the engine the value cut to the column: a text comparison on such a field
// is left to the engine's check of every row, so that the rows are the same
// whether the driver filters them or the server does, and the WHERE's other
// terms are still sent.
TEST_F(DeclaredLengths, AComparisonOfAValueTheServiceMaySendLongerIsTheEnginesAlone) {
    const std::string open = alphabet_run(255);
    const Rows both{"C1", "C2"}, none{};
    struct Case {
        std::string where;
        Rows names;
        const char *sent; // a term the query sent holds, when the service is asked by it
    } cases[] = {
        {"Short__c = 'abc'", both, nullptr},
        {"Short__c <> 'abcdefghijkl'", both, nullptr},
        {"Short__c <= 'abc'", both, nullptr},
        {"Short__c > 'abc'", none, nullptr},
        {"Short__c LIKE 'abc'", both, nullptr},
        {"Short__c IN ('abc', 'x')", both, nullptr},
        {"Short__c BETWEEN 'abb' AND 'abc'", both, nullptr},
        {"Short__c = 'abc' OR Name = 'C9'", both, nullptr},
        {"Short__c = 'abc' AND Name = 'C2'", {"C2"}, "Name = 'C2'"},
        {"Short__c IS NOT NULL AND Name = 'C1'", {"C1"}, "Short__c != null"},
        {"Zero__c = 'xyz' AND Name = 'C1'", {"C1"}, "Name = 'C1'"},
        {"Open__c = '" + open + "'", both, nullptr},
    };
    for (const char *settings : {"filter_local=1;", "filter_local=0;"}) {
        SCOPED_TRACE(settings);
        close_session();
        ASSERT_NO_FATAL_FAILURE(open_session(settings));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.where);
            const size_t before = emulator->queries_sent().size();
            EXPECT_EQ(rows_of("SELECT Name FROM Cut__c WHERE " + c.where + " ORDER BY Name"), c.names);
            const Rows all = emulator->queries_sent();
            for (size_t k = before; k < all.size(); ++k) {
                const size_t at = all[k].find(" WHERE ");
                std::string where = at == std::string::npos ? "" : all[k].substr(at);
                for (size_t q = where.find("&apos;"); q != std::string::npos; q = where.find("&apos;"))
                    where.replace(q, 6, "'");
                for (const char *field : {"Short__c", "Zero__c", "Open__c"})
                    if (!c.sent || !std::strstr(c.sent, field)) {
                        EXPECT_EQ(where.find(field), std::string::npos) << all[k];
                    }
                if (c.sent && std::string(settings) == "filter_local=0;") {
                    EXPECT_NE(where.find(c.sent), std::string::npos) << all[k];
                }
            }
        }
    }
}

// Rows of a hashed join past its work memory, both sides written to
// partitions and joined a partition at a time, tell the cuts of their own
// reads: each fetch of a row whose Many__c record is C17's (its Tag__c cut,
// and P3's Tag__c, of the Pair__c row it meets) answers SQL_SUCCESS_WITH_INFO
// with one 01004, every other SQL_SUCCESS. The cut is the outer side's
// (Many__c's Tag__c read) or the table's alone (Pair__c's): each side carries
// its rows' marks however the other reads.
TEST_F(DeclaredLengths, RowsOfAJoinPastItsMemoryTellTheirOwnCuts) {
    for (const char *tag_of : {"m.Tag__c", "p.Tag__c"}) {
        for (const char *settings : {"filter_local=1;work_mem_size=1;", "filter_local=0;work_mem_size=1;"}) {
            SCOPED_TRACE(std::string(tag_of) + " " + settings);
            close_session();
            ASSERT_NO_FATAL_FAILURE(open_session(settings));
            char code[64] = {}, tag[64] = {}, pair[64] = {};
            SQLLEN code_length = 0, tag_length = 0, pair_length = 0;
            ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_CHAR, code, sizeof code, &code_length), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, tag, sizeof tag, &tag_length), SQL_SUCCESS);
            ASSERT_EQ(SQLBindCol(stmt, 3, SQL_C_CHAR, pair, sizeof pair, &pair_length), SQL_SUCCESS);
            const std::string text = std::string("SELECT m.Code__c, ") + tag_of +
                                     ", p.Name, m.Pad__c, m.Pad_Too__c FROM Many__c m "
                                     "LEFT OUTER JOIN Pair__c p ON p.Code__c = m.Code__c";
            ASSERT_EQ(SQLExecDirect(stmt, sql(text.c_str()), SQL_NTS), SQL_SUCCESS) << diag();
            int rows = 0, wrong = 0;
            for (SQLRETURN rc; (rc = SQLFetch(stmt)) != SQL_NO_DATA; ++rows) {
                ASSERT_TRUE(SQL_SUCCEEDED(rc)) << diag();
                const bool cut = std::string(code) == "C17";
                const std::string said = rc == SQL_SUCCESS_WITH_INFO ? diags(SQL_HANDLE_STMT, stmt).substr(0, 6) : "";
                if (said != (cut ? "01004 " : "") || std::string(tag) != "C1" || tag_length != 2 ||
                    std::string(pair) != (cut ? "P3" : "P1"))
                    ++wrong;
            }
            EXPECT_EQ(rows, 3000);
            EXPECT_EQ(wrong, 0);
            SQLCloseCursor(stmt);
            SQLFreeStmt(stmt, SQL_UNBIND);
        }
    }
}
