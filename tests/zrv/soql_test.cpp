// SOQL text of a table scan without the network: the select list, string
// literals and their limits, Id checks, each restriction by column kind,
// operator and value (sent or left out), LIKE from a compiled pattern, and
// the WHERE clause under AND and OR within the text's limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/soql_restrictions.h"
#include "evaluate/like.h"
#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "zrv/soql_internal.h"

namespace {

const ColumnInfo &kText = soql_columns::text;
const ColumnInfo &kLongText = soql_columns::long_text;
const ColumnInfo &kId = soql_columns::id;
const ColumnInfo &kFlag = soql_columns::flag;
const ColumnInfo &kInt = soql_columns::integer;
const ColumnInfo &kDouble = soql_columns::dbl;
const ColumnInfo &kDate = soql_columns::date;
const ColumnInfo &kDate2 = soql_columns::date2;
const ColumnInfo &kStamp = soql_columns::stamp;
const ColumnInfo &kTime = soql_columns::time;
const ColumnInfo &kBlob = soql_columns::blob;
const ColumnInfo &kPlace = soql_columns::place;
// A formula's text, which the service may send (and compares) longer than
// its column.
const ColumnInfo kFormula = [] {
    ColumnInfo c = soql_column("Short__c", 12, "xsd:string");
    c.computed = 1;
    return c;
}();

// Values made for a case live as long as the test.
using Values = RestrictionArena;

// A compiled LIKE pattern as the evaluator leaves it in the node.
std::string code_of(const std::vector<int> &ops) {
    std::string code;
    for (int op : ops) code += static_cast<char>(op);
    return code;
}
constexpr int L = 1, ONE = 2, END = 3, ANY = 4;
std::string literal(const std::string &text) {
    std::string code;
    for (char c : text) code += {static_cast<char>(L), c};
    return code;
}

std::string sent(const Restriction &r) {
    std::string out;
    return soql_condition(r, out) ? out : "(not sent)";
}

Restriction compare(const ColumnInfo &c, int32_t op, Value *v) {
    Restriction r{};
    r.column = const_cast<ColumnInfo *>(&c);
    r.op = op;
    r.value = v;
    r.value_node = v;
    return r;
}

} // namespace

TEST(SoqlSelect, UsedColumnsInTableOrderOrTheIdAlone) {
    TableInfo table{};
    snprintf(table.table, sizeof table.table, "Everything__c");
    ColumnInfo columns[3] = {kText, kInt, kFlag};
    int32_t positions[3];
    EXPECT_EQ(soql_select(table, columns, 3, positions), "SELECT Id FROM Everything__c");
    EXPECT_EQ(positions[0], -1);
    columns[0].used = columns[2].used = 1;
    EXPECT_EQ(soql_select(table, columns, 3, positions), "SELECT Name ,Checkbox__c  FROM Everything__c");
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], -1); // never read as position 0
    EXPECT_EQ(positions[2], 1);
}

TEST(SoqlString, EscapesAndWhatCannotBeSent) {
    struct Case {
        std::string text;
        std::string expected; // "" when not sent
    } cases[] = {
        {"O'Reilly", "'O\\'Reilly'"},
        {"a\\b", "'a\\\\b'"},
        {"line\nbreak\r\ttab", "'line\\nbreak\\r\\ttab'"},
        {"50% of a_b", "'50% of a_b'"}, // wildcards are plain outside LIKE
        {"caf\xC3\xA9 \xE6\xBC\xA2", "'caf\xC3\xA9 \xE6\xBC\xA2'"},
        {"", "''"},
        {std::string("nul\0byte", 8), ""},
        {"bell\x07", ""},
        {"bad \xC3(", ""},     // broken UTF-8
        {"over \xC0\xAF", ""}, // overlong form
        {"\xEF\xBF\xBE", ""},  // U+FFFE, which XML excludes
    };
    for (const Case &c : cases) {
        std::string out;
        bool ok = soql_string(c.text.data(), c.text.size(), out);
        EXPECT_EQ(ok ? out : "", c.expected) << c.text;
    }
    // The limit counts characters, not bytes.
    std::string out;
    std::string wide;
    for (size_t i = 0; i < SOQL_MAX_STRING; i++) wide += "\xC3\xA9";
    EXPECT_TRUE(soql_string(wide.data(), wide.size(), out));
    wide += "x";
    EXPECT_FALSE(soql_string(wide.data(), wide.size(), out));
}

TEST(SoqlId, FifteenOrEighteenWithTheCaseSuffix) {
    struct Case {
        const char *id;
        bool valid;
    } cases[] = {
        {"001E000000ACC01", true},     {"001E000000ACC01IAH", true},   {"a01E000000EVR01IAH", true},
        {"001E000000ACC01IAA", false}, // suffix of other letter cases
        {"001E000000ACC01iah", false}, {"001E000000ACC0", false},      {"001E000000ACC01I", false},
        {"001E000000ACC0'", false},    {"001E000000ACC01IAH ", false},
    };
    for (const Case &c : cases) EXPECT_EQ(soql_valid_id(c.id, strlen(c.id)), c.valid) << c.id;
}

TEST(SoqlCondition, EachKindSendsOnlyWhatSelectsAtLeastSqlsRows) {
    Values v;
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const ColumnInfo &column;
        int32_t op;
        Value *value;
        const char *expected;
    } cases[] = {
        // text: '=' only among the comparisons
        {kText, 11, v.text("O'Reilly"), "Name = 'O\\'Reilly'"},
        {kText, 12, v.text("abc"), "(not sent)"},
        {kText, 7, v.text("b"), "(not sent)"},
        {kText, 9, v.text("b"), "(not sent)"},
        {kText, 11, v.null_value(), "(not sent)"},
        {kText, 11, v.integer(3), "(not sent)"},
        {kLongText, 11, v.text("x"), "(not sent)"},
        {kPlace, 11, v.text("x"), "(not sent)"},
        {kFormula, 11, v.text("abc"), "(not sent)"},
        // Id and reference columns: '=' with a well-formed Id
        {kId, 11, v.text("001E000000ACC01"), "Account__c = '001E000000ACC01'"},
        {kId, 11, v.text("001E000000ACC01IAH"), "Account__c = '001E000000ACC01IAH'"},
        {kId, 11, v.text("001E000000ACC01XYZ"), "(not sent)"},
        {kId, 11, v.text("nonsense"), "(not sent)"},
        {kId, 12, v.text("001E000000ACC01"), "(not sent)"},
        {kId, 8, v.text("001E000000ACC01"), "(not sent)"},
        // checkboxes: 0 and 1 only
        {kFlag, 11, v.integer(1), "Checkbox__c = true"},
        {kFlag, 11, v.integer(0), "Checkbox__c = false"},
        {kFlag, 12, v.integer(1), "Checkbox__c != true"},
        {kFlag, 12, v.integer(2), "(not sent)"},
        {kFlag, 11, v.integer(2), "(not sent)"},
        {kFlag, 8, v.integer(0), "(not sent)"},
        // numbers: every comparison, positional digits
        {kInt, 7, v.integer(-5), "Count__c < -5"},
        {kInt, 12, v.integer(42), "Count__c != 42"},
        {kDouble, 7, v.dbl(1e-7), "Ratio__c < 0.0000001"},
        {kDouble, 8, v.dbl(2.5), "Ratio__c > 2.5"},
        {kDouble, 8, v.dbl(1e21), "Ratio__c > 1000000000000000000000"},
        {kInt, 9, v.integer(3), "Count__c >= 3"},
        // <= and >= of a DOUBLE hold for every double that prints alike with
        // the value to six decimals (<= 3 holds for 3.0000004): they go only
        // where no other double prints so (as the scan widens them).
        {kDouble, 9, v.dbl(2.5), "(not sent)"},
        {kDouble, 10, v.dbl(3.0), "(not sent)"},
        {kDouble, 10, v.integer(3), "(not sent)"},
        {kInt, 10, v.dbl(41.9999999), "(not sent)"},
        {kInt, 9, v.dbl(42.0000001), "(not sent)"},
        {kDouble, 10, v.dbl(1e21), "Ratio__c <= 1000000000000000000000"},
        {kDouble, 9, v.dbl(-1e21), "Ratio__c >= -1000000000000000000000"},
        // SQL holds a DOUBLE equal to a number within six decimals (0.1000004
        // = 0.1): '=' goes only between exact numbers on an integer column.
        {kDouble, 11, v.dbl(0.1), "(not sent)"},
        {kDouble, 11, v.integer(2), "(not sent)"},
        {kInt, 11, v.dbl(2.0), "(not sent)"},
        {kInt, 11, v.integer(2), "Count__c = 2"},
        {kInt, 11, v.bigint(42), "Count__c = 42"},
        {kDouble, 12, v.dbl(0.1), "Ratio__c != 0.1"},
        // A NUMERIC meets a double's exact value in SQL (0.1 as a double is
        // not 0.1), so it goes against an integer column alone, with no more
        // digits than a double keeps between the same integers.
        {kDouble, 12, v.numeric("0.1", 10, 2), "(not sent)"},
        {kDouble, 8, v.numeric("2", 10, 0), "(not sent)"},
        {kInt, 7, v.numeric("42.5", 10, 1), "Count__c < 42.5"},
        {kInt, 11, v.numeric("42", 10, 0), "Count__c = 42"},
        {kInt, 9, v.numeric("42.000000000000000000001", 38, 21), "(not sent)"},
        // Beyond 2^53 a double holds not every integer.
        {kDouble, 8, v.bigint(int64_t{1} << 53), "Ratio__c > 9007199254740992"},
        {kDouble, 8, v.bigint((int64_t{1} << 53) + 1), "(not sent)"},
        {kInt, 8, v.bigint((int64_t{1} << 53) + 1), "Count__c > 9007199254740993"},
        {kDouble, 11, v.dbl(nan), "(not sent)"},
        {kDouble, 8, v.dbl(-inf), "(not sent)"},
        // dates, with either code
        {kDate, 9, v.date(2012, 3, 4), "Day__c >= 2012-03-04"},
        {kDate2, 11, v.date(1900, 1, 1), "Day__c = 1900-01-01"},
        {kDate, 11, v.date(0, 1, 1), "(not sent)"},
        {kDate, 11, v.stamp(2012, 3, 4, 0, 0, 0, 0), "(not sent)"},
        // date-times, to the millisecond
        {kStamp, 11, v.stamp(2012, 3, 4, 5, 6, 7, 0), "Stamp__c = 2012-03-04T05:06:07Z"},
        // Milliseconds are written; a finer fraction widens the range to
        // the milliseconds around it, and = or <> of it is not sent.
        {kStamp, 11, v.stamp(2012, 3, 4, 5, 6, 7, 500000000), "Stamp__c = 2012-03-04T05:06:07.500Z"},
        {kStamp, 12, v.stamp(2012, 3, 4, 5, 6, 7, 5000000), "Stamp__c != 2012-03-04T05:06:07.005Z"},
        {kStamp, 8, v.stamp(2012, 3, 4, 5, 6, 7, 500000001), "Stamp__c > 2012-03-04T05:06:07.500Z"},
        {kStamp, 9, v.stamp(2012, 3, 4, 5, 6, 7, 500000001), "Stamp__c > 2012-03-04T05:06:07.500Z"},
        {kStamp, 7, v.stamp(2012, 3, 4, 5, 6, 7, 500000001), "Stamp__c < 2012-03-04T05:06:07.501Z"},
        {kStamp, 10, v.stamp(1999, 12, 31, 23, 59, 59, 999000001), "Stamp__c < 2000-01-01T00:00:00Z"},
        {kStamp, 10, v.stamp(9999, 12, 31, 23, 59, 59, 999000001), "(not sent)"},
        {kStamp, 11, v.stamp(2012, 3, 4, 5, 6, 7, 500000001), "(not sent)"},
        {kStamp, 12, v.stamp(2012, 3, 4, 5, 6, 7, 500000001), "(not sent)"},
        // never: time, base64
        {kTime, 11, v.make(VT_TIME), "(not sent)"},
        {kBlob, 11, v.make(VT_BINARY), "(not sent)"},
    };
    for (const Case &c : cases) {
        Restriction r = compare(c.column, c.op, c.value);
        EXPECT_EQ(sent(r), c.expected) << c.column.column << " op " << c.op;
    }
    // IN and column-to-column comparisons are never sent.
    Restriction in = compare(kInt, 16, v.integer(1));
    EXPECT_EQ(sent(in), "(not sent)");
    Restriction columns = compare(kInt, 11, nullptr);
    columns.value_node = nullptr;
    columns.column2 = const_cast<ColumnInfo *>(&kInt);
    EXPECT_EQ(sent(columns), "(not sent)");
}

TEST(SoqlCondition, NullTestsAndLikeByTheirNodes) {
    NullPredicate is_null{NODE_NULL_PREDICATE, nullptr, 0};
    NullPredicate not_null{NODE_NULL_PREDICATE, nullptr, 1};
    struct NullCase {
        const ColumnInfo &column;
        NullPredicate *node;
        const char *expected;
    } null_cases[] = {
        {kText, &is_null, "Name = null "},     {kInt, &not_null, "Count__c != null "},
        {kId, &is_null, "Account__c = null "}, {kFlag, &is_null, "(not sent)"}, // a checkbox '= null' means false
        {kTime, &not_null, "(not sent)"},      {kFormula, &not_null, "Short__c != null "},
    };
    for (const NullCase &c : null_cases) {
        Restriction r{};
        r.column = const_cast<ColumnInfo *>(&c.column);
        r.op = 15;
        r.value_node = c.node;
        EXPECT_EQ(sent(r), c.expected) << c.column.column;
    }

    Values v;
    struct LikeCase {
        const ColumnInfo &column;
        std::string code; // empty: not compiled
        bool negated;
        const char *expected;
    } like_cases[] = {
        {kText, literal("a") + code_of({ANY, END}), false, "Name LIKE 'a%'"},
        // one character goes as any run: the service's `_` is one UTF-16 unit
        {kText, code_of({ONE}) + literal("b") + code_of({ANY, END}), false, "Name LIKE '%b%'"},
        {kText, literal("x") + code_of({ONE, ONE, ANY, ONE}) + literal("y") + code_of({END}), false, "Name LIKE 'x%y'"},
        // escaped wildcards and the characters SOQL escapes
        {kText, literal("5%_\\'") + code_of({END}), false, "Name LIKE '5\\%\\_\\\\\\''"},
        {kText, literal("a*?") + code_of({END}), false, "Name LIKE 'a*?'"},
        {kText, literal("caf\xC3\xA9") + code_of({ANY, END}), false, "Name LIKE 'caf\xC3\xA9%'"},
        {kText, code_of({END}), false, "Name LIKE ''"},
        {kText, literal("a") + code_of({ANY, END}), true, "(not sent)"}, // NOT LIKE
        {kText, literal("bad\xC3") + code_of({END}), false, "(not sent)"},
        {kText, "", false, "(not sent)"},
        {kInt, literal("1") + code_of({ANY, END}), false, "(not sent)"},
        {kId, literal("001") + code_of({ANY, END}), false, "(not sent)"},
        {kFormula, literal("abc") + code_of({END}), false, "(not sent)"},
    };
    for (const LikeCase &c : like_cases) {
        LikePredicate like{};
        like.node_type = NODE_LIKE_PREDICATE;
        like.negated = c.negated;
        if (!c.code.empty()) like.compiled = v.text(c.code);
        Restriction r{};
        r.column = const_cast<ColumnInfo *>(&c.column);
        r.op = 14;
        r.value_node = &like;
        EXPECT_EQ(sent(r), c.expected) << c.column.column;
    }
    // A NULL pattern matches nothing and is not sent.
    LikePredicate null_pattern{};
    null_pattern.node_type = NODE_LIKE_PREDICATE;
    null_pattern.compiled = v.null_value();
    Restriction r{};
    r.column = const_cast<ColumnInfo *>(&kText);
    r.op = 14;
    r.value_node = &null_pattern;
    EXPECT_EQ(sent(r), "(not sent)");
}

TEST(SoqlWhere, AndLeavesOutWhatCannotGoOrKeepsAllOrNone) {
    Values v;
    Restriction a = compare(kText, 11, v.text("x"));
    Restriction b = compare(kText, 12, v.text("y")); // not sent
    Restriction c = compare(kInt, 8, v.integer(3));
    Restriction *mixed[] = {&a, &b, &c};
    Restriction *good[] = {&a, &c};
    EXPECT_EQ(soql_where(mixed, 3, false, SOQL_MAX_TEXT), " WHERE Name = 'x' AND Count__c > 3");
    EXPECT_EQ(soql_where(mixed, 3, true, SOQL_MAX_TEXT), "");
    EXPECT_EQ(soql_where(good, 2, true, SOQL_MAX_TEXT), " WHERE Name = 'x' OR Count__c > 3");
    EXPECT_EQ(soql_where(mixed, 0, false, SOQL_MAX_TEXT), "");

    // Past the room: AND keeps what fits, OR sends nothing.
    std::string big(3000, 'q');
    Restriction long_a = compare(kText, 11, v.text(big));
    Restriction *longs[] = {&long_a, &c, &long_a};
    size_t room = std::string(" WHERE ").size() + 3000 + 9 + 400;
    std::string where = soql_where(longs, 3, false, room);
    EXPECT_EQ(where, " WHERE Name = '" + big + "' AND Count__c > 3");
    EXPECT_EQ(soql_where(longs, 3, true, room), "");
    EXPECT_EQ(soql_where(longs, 3, true, SOQL_MAX_TEXT).size(), 6045u);
}

// The room is counted in UTF-16 units, as the service counts a statement:
// a character beyond the Basic Multilingual Plane takes two, one of the
// plane takes one whatever its UTF-8 bytes.
TEST(SoqlWhere, TheRoomIsCountedInUtf16Units) {
    Values v;
    const std::string emoji = "\xF0\x9F\x98\x80"; // U+1F600: 4 bytes, 2 units
    const std::string accented = "\xC3\xA9";      // U+00E9: 2 bytes, 1 unit
    EXPECT_EQ(soql_length(emoji), 2u);
    EXPECT_EQ(soql_length(accented + "ab"), 3u);
    EXPECT_EQ(soql_length(""), 0u);

    struct Case {
        std::string key;
        size_t units; // of " WHERE Name = '<key>'"
    } cases[] = {
        {std::string(100, 'k'), 7 + 9 + 100},
        {[&] {
             std::string k;
             for (int i = 0; i < 50; i++) k += emoji;
             return k;
         }(),
         7 + 9 + 100},
        {[&] {
             std::string k;
             for (int i = 0; i < 100; i++) k += accented;
             return k;
         }(),
         7 + 9 + 100},
    };
    for (const Case &c : cases) {
        Restriction r = compare(kText, 11, v.text(c.key));
        Restriction *one[] = {&r};
        const std::string fits = soql_where(one, 1, false, c.units);
        EXPECT_EQ(fits, " WHERE Name = '" + c.key + "'");
        EXPECT_EQ(soql_length(fits), c.units);
        // One unit short: AND leaves it out, OR sends nothing.
        EXPECT_EQ(soql_where(one, 1, false, c.units - 1), "");
        EXPECT_EQ(soql_where(one, 1, true, c.units - 1), "");
    }

    // An OR of emoji keys that fits the limit by code points but not by
    // units goes to the engine whole.
    std::string key;
    for (int i = 0; i < 250; i++) key += emoji;
    std::vector<Restriction> ors;
    for (int i = 0; i < 200; i++) ors.push_back(compare(kText, 11, v.text(key + std::to_string(1000 + i))));
    std::vector<Restriction *> list;
    for (Restriction &r : ors) list.push_back(&r);
    EXPECT_EQ(soql_where(list.data(), 200, true, SOQL_MAX_TEXT), "");
    EXPECT_FALSE(soql_where(list.data(), 150, true, SOQL_MAX_TEXT).empty());
    EXPECT_LE(soql_length(soql_where(list.data(), 150, true, SOQL_MAX_TEXT)), SOQL_MAX_TEXT);
}

TEST(SoqlLike, TheCompiledPatternNotItsText) {
    // Pattern text and escape as the application wrote them -> SOQL.
    struct Case {
        std::string pattern;
        char escape;
        const char *expected;
    } cases[] = {
        {"a%", '\\', "Name LIKE 'a%'"},
        {"a\\%", '\\', "Name LIKE 'a\\%'"}, // an escaped percent is a literal one
        {"a!%", '!', "Name LIKE 'a\\%'"},   // ... with ESCAPE '!'
        {"a!!b", '!', "Name LIKE 'a!b'"},
        {"a\\\\b", '\\', "Name LIKE 'a\\\\b'"}, // an escaped backslash
        {"a*", '\\', "Name LIKE 'a%'"},         // '*' and '?' are wildcards here
        {"a?c", '\\', "Name LIKE 'a%c'"},
        {"%%x", '\\', "Name LIKE '%x'"},
        {"it's_", '\\', "Name LIKE 'it\\'s%'"},
        {"a\\_b", '\\', "Name LIKE 'a\\_b'"},
    };
    Values v;
    for (const Case &c : cases) {
        std::string code(2 * c.pattern.size() + 1, '\0');
        ASSERT_EQ(like_compile_text(c.pattern.data(), c.pattern.size(), static_cast<unsigned char>(c.escape),
                                    reinterpret_cast<unsigned char *>(code.data())),
                  0);
        LikePredicate like{};
        like.node_type = NODE_LIKE_PREDICATE;
        like.compiled = v.text(code);
        Restriction r{};
        r.column = const_cast<ColumnInfo *>(&kText);
        r.op = 14;
        r.value_node = &like;
        EXPECT_EQ(sent(r), c.expected) << c.pattern;
    }
}
