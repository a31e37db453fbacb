// Comparisons and three-valued logic: random AND/OR/NOT trees of
// comparisons, arithmetic, LIKE and IS NULL over random rows with NULLs
// against SQLite; then the cases where our rules are our own (numbers with
// text, the six-decimal equality, NaN, datetimes, kinds that cannot meet).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "common/sqlite_oracle.h"
#include "evaluate/eval_fixture.h"
#include "evaluate/evaluate_internal.h"

namespace {

struct Compare : EvalFixture {};

// A random condition over i INTEGER, d DOUBLE, s VARCHAR, written in the SQL
// both engines read alike.
struct ConditionMaker {
    std::mt19937 &rng;
    int pick(int n) { return static_cast<int>(rng() % n); }
    std::string leaf() {
        static const char *ops[] = {"<", ">", "<=", ">=", "=", "<>"};
        static const char *texts[] = {"'ab'", "'b'", "'abc'", "''", "'B'"};
        static const char *patterns[] = {"'a%'", "'%b%'", "'_b'", "'A_C'", "'%'", "''", "'b%c'"};
        std::string op = ops[pick(6)];
        switch (pick(8)) {
        case 0: return "i " + op + " " + std::to_string(pick(7) - 1);
        case 1: return "d " + op + " " + std::to_string(pick(5)) + ".5";
        case 2: return "i " + op + " d";
        case 3: return "s " + op + " " + texts[pick(5)];
        case 4: return std::string("s ") + (pick(2) ? "NOT " : "") + "LIKE " + patterns[pick(7)];
        case 5: return std::string(pick(2) ? "i" : "s") + " IS " + (pick(2) ? "NOT " : "") + "NULL";
        case 6: return "i * 2 + 1 " + op + " d - 1";
        default: return "-i " + op + " i - " + std::to_string(pick(4));
        }
    }
    std::string tree(int depth) {
        if (depth == 0 || pick(3) == 0) return leaf();
        std::string l = tree(depth - 1), r = tree(depth - 1);
        switch (pick(3)) {
        case 0: return "(" + l + " AND " + r + ")";
        case 1: return "(" + l + " OR " + r + ")";
        default: return "NOT (" + l + " AND " + r + ")";
        }
    }
};

TEST_F(Compare, RandomConditionsAgreeWithSqlite) {
    columns({"i", "d", "s"});
    SqliteOracle sqlite;
    ASSERT_TRUE(sqlite.exec("CREATE TABLE t(i INTEGER, d REAL, s TEXT)"));
    std::mt19937 rng(161);
    struct Row {
        int i;
        double d;
        std::string s;
        bool null_i, null_d, null_s;
    };
    std::vector<Row> rows;
    static const char *texts[] = {"ab", "abc", "b", "", "AB", "xbc", "b c"};
    for (int n = 0; n < 40; ++n) {
        Row r{static_cast<int>(rng() % 7) - 2,
              (rng() % 9) * 0.5,
              texts[rng() % 7],
              rng() % 5 == 0,
              rng() % 5 == 0,
              rng() % 5 == 0};
        rows.push_back(r);
        std::string sql = "INSERT INTO t VALUES(" + (r.null_i ? "NULL" : std::to_string(r.i)) + "," +
                          (r.null_d ? "NULL" : std::to_string(r.d)) + "," + (r.null_s ? "NULL" : sql_quote(r.s)) + ")";
        ASSERT_TRUE(sqlite.exec(sql));
    }
    ConditionMaker maker{rng};
    // Shallow conditions run by direct calls; the same ones buried under a
    // long AND chain run on the work stack. Both must give SQLite's rows.
    std::string deep_tail;
    for (int i = 0; i < 24; ++i) deep_tail += " AND 1 = 1";
    for (int k = 0; k < 300; ++k) {
        std::string shallow = maker.tree(3);
        std::string where = k % 2 ? "(" + shallow + ")" + deep_tail : shallow;
        ParseNode *c = condition(where);
        ASSERT_NE(c, nullptr) << where;
        for (size_t n = 0; n < rows.size(); ++n) {
            const Row &r = rows[n];
            set("i", r.null_i ? null_of(VT_INTEGER) : integer(r.i));
            set("d", r.null_d ? null_of(VT_DOUBLE) : dbl(r.d));
            set("s", r.null_s ? null_of(VT_CHAR) : text(r.s));
            bool ours = false;
            ASSERT_EQ(check_expression(&ours, c, h, s), StepResult::done) << where << ": " << message();
            long long theirs =
                sqlite.scalar("SELECT count(*) FROM t WHERE rowid = " + std::to_string(n + 1) + " AND (" + where + ")");
            ASSERT_EQ(ours, theirs) << where << " on row " << n + 1;
        }
    }
}

TEST_F(Compare, NullsGiveUnknown) {
    columns({"i", "s"});
    for (const char *where : {"i = i", "i < 1", "1 <> i", "s = 'x'", "s LIKE 'x%'", "i + 1 > 0", "s || 'a' = 'a'"})
        EXPECT_EQ(truth(where), "UNKNOWN") << where;
    EXPECT_EQ(truth("i < 1 OR 1 = 1"), "TRUE");
    EXPECT_EQ(truth("i < 1 AND 1 = 0"), "FALSE");
    EXPECT_EQ(truth("s NOT LIKE 'x%'"), "UNKNOWN");
}

// Cases whose answer is this engine's own rule, each with the typed values
// standing in columns: i INTEGER, b BIT, d DOUBLE, n NUMERIC, g BIGINT,
// s CHAR, dt DATE, tm TIME, ts TIMESTAMP, iv a day interval, nan NaN.
TEST_F(Compare, TypedOperands) {
    columns({"i", "b", "d", "n", "g", "s", "dt", "tm", "ts", "iv", "nan", "big"});
    set("i", integer(2));
    set("b", bit(1));
    set("d", dbl(2.0000001));
    set("n", numeric("2.50", 2));
    set("g", bigint(5000000000LL));
    set("s", text("1000"));
    set("dt", date(2020, 2, 29));
    set("tm", time_of_day(10, 30, 0));
    set("ts", timestamp(2020, 2, 29, 0, 0, 0));
    set("iv", days(3));
    set("nan", dbl(std::numeric_limits<double>::quiet_NaN()));
    set("big", integer(1000));
    struct Case {
        const char *where, *expected;
    } cases[] = {
        // Every comparison of a DOUBLE goes by six decimals, as = does.
        {"i = d", "TRUE"},
        {"i <> d", "FALSE"},
        {"i < d", "FALSE"},
        {"i <= d", "TRUE"},
        {"d = 2", "TRUE"},
        {"d > i", "FALSE"},
        {"d >= i", "TRUE"},
        // NaN: only <> holds.
        {"nan = nan", "FALSE"},
        {"nan < 1", "FALSE"},
        {"nan >= nan", "FALSE"},
        {"nan <> nan", "TRUE"},
        {"nan <> n", "TRUE"},
        {"nan = g", "FALSE"},
        // NUMERIC and BIGINT, whichever side, compare exactly.
        {"n > i", "TRUE"},
        {"i < n", "TRUE"},
        {"n = 2.5", "TRUE"},
        {"g > i", "TRUE"},
        {"i < g", "TRUE"},
        {"g = 5000000000", "TRUE"},
        {"g > n", "TRUE"},
        {"b = 1", "TRUE"},
        {"b < i", "TRUE"},
        // A number with text reads the text as a number, either way round.
        {"big = s", "TRUE"},
        {"s = big", "TRUE"},
        {"big = ' 1000 '", "TRUE"},
        {"big < '1e4'", "TRUE"},
        {"'999.5' < big", "TRUE"},
        {"n = '2.5'", "TRUE"},
        {"g > '-1'", "TRUE"},
        {"d > '2'", "FALSE"},
        {"d >= '2'", "TRUE"},
        {"d > '1.9999'", "TRUE"},
        {"i = 'abc'", "22018"},
        {"0 = 'abc'", "22018"},
        {"i = ''", "22018"},
        {"i = '12abc'", "22018"},
        {"'1 2' = i", "22018"},
        // Text with text is not read as numbers.
        {"s > '999'", "FALSE"},
        {"s < '2'", "TRUE"},
        // Datetimes: text parsed as the other side's kind; DATE and TIMESTAMP
        // chronologically; TIME with TIMESTAMP on the statement's date.
        {"dt = '2020-02-29'", "TRUE"},
        {"'2020-03-01' > dt", "TRUE"},
        {"dt = ts", "TRUE"},
        {"ts >= dt", "TRUE"},
        {"dt < {ts '2020-02-29 00:00:01'}", "TRUE"},
        {"tm = {t '10:30:00'}", "TRUE"},
        {"tm < '11:00:00'", "TRUE"},
        {"ts = '2020-02-29 00:00:00'", "TRUE"},
        {"tm < ts", "FALSE"},
        {"iv > iv", "FALSE"},
        {"iv = iv", "TRUE"},
        // Kinds that cannot meet.
        {"i = iv", "HY000"},
        {"iv < n", "HY000"},
        {"dt = i", "HY000"},
        {"dt = tm", "HY000"},
        {"X'41' = dt", "HY000"}, // only text is read as a date
        {"dt > X'41'", "HY000"},
        {"s = {fn CURDATE()}", "22007"}, // the text is read as a date and is none
    };
    for (const Case &c : cases) EXPECT_EQ(truth(c.where), c.expected) << c.where;
}

// A DOUBLE meets an exact number as it meets an INTEGER: the exact side is
// read as a double, = goes by six decimals and every other comparison
// orders as = finds, so exactly one of <, = and > holds.
// Each exact value is tried as NUMERIC and, where it is a whole number that
// fits, as INTEGER and BIGINT, on either side; all forms must agree.
TEST_F(Compare, ADoubleMeetsEveryExactNumberAlike) {
    columns({"d", "x"});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double d;
        const char *exact;             // decimal text of the exact side
        const char *eq, *lt, *gt, *ne; // d = x, d < x, d > x, d <> x
    } cases[] = {
        {3.1416, "3.1416", "TRUE", "FALSE", "FALSE", "FALSE"},
        {0.1, "0.1", "TRUE", "FALSE", "FALSE", "FALSE"},
        {-2.5, "-2.5", "TRUE", "FALSE", "FALSE", "FALSE"},
        {0.1 + 0.2, "0.3", "TRUE", "FALSE", "FALSE", "FALSE"}, // alike to six decimals: neither less nor greater
        {2.0000001, "2", "TRUE", "FALSE", "FALSE", "FALSE"},
        {1.9999999, "2", "TRUE", "FALSE", "FALSE", "FALSE"},
        {2.0000006, "2", "FALSE", "FALSE", "TRUE", "TRUE"},
        {1.9999994, "2", "FALSE", "TRUE", "FALSE", "TRUE"},
        {3.1415, "3.1416", "FALSE", "TRUE", "FALSE", "TRUE"},
        {3.1417, "3.1416", "FALSE", "FALSE", "TRUE", "TRUE"},
        {1e-7, "0", "TRUE", "FALSE", "FALSE", "FALSE"},
        {-0.0, "0", "TRUE", "FALSE", "FALSE", "FALSE"},  // the zero 0.0 is
        {-1e-7, "0", "TRUE", "FALSE", "FALSE", "FALSE"}, // rounds to zero, as 1e-7 does
        {1e20, "100000000000000000000", "TRUE", "FALSE", "FALSE", "FALSE"},
        {1e20, "100000000000000000001", "TRUE", "FALSE", "FALSE", "FALSE"}, // past a double's digits
        {1e20, "100000000000000030000", "FALSE", "TRUE", "FALSE", "TRUE"},
        {1.2345678901234568e27, "1234567890123456789012345678.9012345678", "TRUE", "FALSE", "FALSE", "FALSE"},
        {9007199254740992.0, "9007199254740993", "TRUE", "FALSE", "FALSE", "FALSE"},
        {-2147483648.0, "-2147483648", "TRUE", "FALSE", "FALSE", "FALSE"},
        {4611686018427387904.0, "4611686018427387904", "TRUE", "FALSE", "FALSE", "FALSE"},
        {1.7976931348623157e308, "99999999999999999999999999999999999999", "FALSE", "FALSE", "TRUE", "TRUE"},
        {nan, "1", "FALSE", "FALSE", "FALSE", "TRUE"},
    };
    for (const Case &c : cases) {
        const std::string exact = c.exact;
        const size_t point = exact.find('.');
        std::vector<Value *> forms{numeric(c.exact, point == std::string::npos ? 0 : int(exact.size() - point - 1))};
        if (point == std::string::npos) {
            errno = 0;
            long long whole = std::strtoll(c.exact, nullptr, 10);
            if (errno == 0) forms.push_back(bigint(whole));
            if (errno == 0 && whole >= INT32_MIN && whole <= INT32_MAX) forms.push_back(integer(int32_t(whole)));
        }
        set("d", dbl(c.d));
        for (Value *x : forms) {
            char shown[64];
            std::snprintf(shown, sizeof shown, "%.17g against %s as kind %d", c.d, c.exact, x->type);
            SCOPED_TRACE(shown);
            set("x", x);
            EXPECT_EQ(truth("d = x"), c.eq);
            EXPECT_EQ(truth("x = d"), c.eq);
            EXPECT_EQ(truth("d < x"), c.lt);
            EXPECT_EQ(truth("x > d"), c.lt);
            EXPECT_EQ(truth("d > x"), c.gt);
            EXPECT_EQ(truth("x < d"), c.gt);
            EXPECT_EQ(truth("d <> x"), c.ne);
            EXPECT_EQ(truth("x <> d"), c.ne);
        }
    }
    // A NUMERIC written in the statement, and arithmetic of a DOUBLE with a
    // NUMERIC, which takes the double's own decimal as CAST gives it.
    columns({"d", "one", "zero", "n"});
    set("d", dbl(3.1416));
    set("one", numeric("1", 0));
    set("zero", numeric("0", 0));
    set("n", numeric("3.1416", 4));
    for (const char *where : {"d = CAST(3.1416 AS NUMERIC(12,4))", "CAST(3.1416 AS NUMERIC(12,4)) >= d", "d * one = n",
                              "d + zero - n = zero", "CAST(d AS NUMERIC(12,4)) = d * one"})
        EXPECT_EQ(truth(where), "TRUE") << where;
}

// A LONG value (what an application sends for any long string) meets a
// short or LONG value of its own kind as its whole text or bytes, either
// side; a LONG text and bytes, or a LONG and a number, never meet.
TEST_F(Compare, ALongValueMeetsAValueOfItsKindAsItsText) {
    columns({"l", "l2", "l3", "ln", "s", "before", "prefix", "lb", "lb2", "b", "other"});
    const std::string long_text = std::string(180, 'q') + "end";
    set("l", long_value(VT_LONG_VARCHAR, long_text));
    set("l2", long_value(VT_LONG_VARCHAR, long_text));
    set("l3", long_value(VT_LONG_VARCHAR, std::string(180, 'q') + "enc"));
    set("ln", null_of(VT_LONG_VARCHAR));
    set("s", text(long_text));
    set("before", text(std::string(180, 'q') + "enc"));
    set("prefix", text(std::string(180, 'q')));
    const std::string bytes("\x00\x01\xfe\xff", 4);
    set("lb", long_value(VT_LONG_VARBINARY, bytes));
    set("lb2", long_value(VT_LONG_VARBINARY, bytes.substr(0, 3)));
    Value *b = NewValue(h, bytes.size());
    b->type = VT_BINARY;
    std::memcpy(b->data.bytes, bytes.data(), bytes.size());
    b->length = static_cast<int64_t>(bytes.size());
    set("b", b);
    set("other", text("\x00\x01\xfe"));
    struct Case {
        const char *where, *expected;
    } cases[] = {
        {"s = l", "TRUE"},           {"l = s", "TRUE"},      {"l <> s", "FALSE"},    {"s >= l", "TRUE"},
        {"l = before", "FALSE"},     {"l > before", "TRUE"}, {"before < l", "TRUE"}, {"prefix < l", "TRUE"},
        {"l <= prefix", "FALSE"},    {"l = 'end'", "FALSE"}, {"'r' > l", "TRUE"},    {"ln = s", "UNKNOWN"},
        {"s <> ln", "UNKNOWN"},      {"lb = b", "TRUE"},     {"b = lb", "TRUE"},     {"lb > X'0001FE'", "TRUE"},
        {"lb = X'0001FE'", "FALSE"}, {"l = l2", "TRUE"},     {"l < l2", "FALSE"},    {"l = l3", "FALSE"},
        {"l > l3", "TRUE"},          {"l3 <> l", "TRUE"},    {"ln = l", "UNKNOWN"},  {"lb = lb2", "FALSE"},
        {"lb2 < lb", "TRUE"},        {"l = lb", "HY000"},    {"l = 1", "HY000"},     {"1 < l", "HY000"},
    };
    for (const Case &c : cases) EXPECT_EQ(truth(c.where), c.expected) << c.where;
    EXPECT_EQ(truth("l = lb"), "HY000");
    EXPECT_EQ(message(), "Unsupported type in equal compare");
}

// x IN (a, b, ...) selects exactly what x = a OR x = b OR ... selects, by
// the rules of = (a DOUBLE equal to six decimals, text read as the number or
// date it meets, a LONG text as its text); x NOT IN (...) what NOT (...)
// does, which NOT makes x <> a AND x <> b ... (so exactly one of IN and NOT
// IN holds where no item is NULL). Each list is checked against
// its answers and against its written-out form, by direct calls and on the
// work stack. z is NULL.
TEST_F(Compare, AnInListSelectsWhatItsEqualitiesSelect) {
    columns({"i", "d", "n", "g", "s", "dt", "iv", "l", "z"});
    set("i", integer(2));
    set("d", dbl(3.1416));
    set("n", numeric("3.1416", 4));
    set("g", bigint(1000));
    set("s", text(std::string(150, 'x')));
    set("dt", date(2020, 2, 29));
    set("iv", days(3));
    set("l", long_value(VT_LONG_VARCHAR, std::string(150, 'x')));
    struct Case {
        const char *operand;
        std::vector<const char *> items;
        const char *in, *not_in;
    } cases[] = {
        {"2", {"2.0000001E0"}, "TRUE", "FALSE"},
        {"i", {"1", "2.0000001E0"}, "TRUE", "FALSE"},
        {"i", {"2.00001E0"}, "FALSE", "TRUE"},
        {"i", {"2.0000001"}, "FALSE", "TRUE"}, // an exact number meets exactly
        {"i", {"2.0"}, "TRUE", "FALSE"},
        {"d", {"n"}, "TRUE", "FALSE"},
        {"n", {"1", "d"}, "TRUE", "FALSE"},
        {"d", {"3.14160001"}, "TRUE", "FALSE"},
        {"d", {"3.1415", "z"}, "UNKNOWN", "UNKNOWN"},
        {"d", {"z", "n"}, "TRUE", "FALSE"},
        {"z", {"1"}, "UNKNOWN", "UNKNOWN"},
        {"g", {"'1000'"}, "TRUE", "FALSE"},
        {"'1e3'", {"5", "g"}, "TRUE", "FALSE"},
        {"g", {"'x'"}, "22018", "22018"},
        {"dt", {"'2020-02-28'", "'2020-02-29'"}, "TRUE", "FALSE"},
        {"dt", {"'2020-02-28'"}, "FALSE", "TRUE"},
        {"s", {"'y'", "l"}, "TRUE", "FALSE"},
        {"l", {"s"}, "TRUE", "FALSE"},
        {"i", {"iv"}, "HY000", "HY000"},
    };
    std::string deep_tail;
    for (int k = 0; k < 24; ++k) deep_tail += " AND 1 = 1";
    for (const Case &c : cases) {
        std::string list, any;
        for (const char *item : c.items) {
            list += std::string(list.empty() ? "" : ", ") + item;
            any += std::string(any.empty() ? "" : " OR ") + c.operand + " = " + item;
        }
        const std::string in = std::string(c.operand) + " IN (" + list + ")";
        const std::string not_in = std::string(c.operand) + " NOT IN (" + list + ")";
        for (const std::string &tail : {std::string(), deep_tail}) {
            auto form = [&](const std::string &where) { return tail.empty() ? where : "(" + where + ")" + tail; };
            EXPECT_EQ(truth(form(in)), c.in) << in << tail;
            EXPECT_EQ(truth(form(not_in)), c.not_in) << not_in << tail;
            EXPECT_EQ(truth(form("(" + any + ")")), c.in) << any << tail;
            EXPECT_EQ(truth(form("NOT (" + any + ")")), c.not_in) << any << tail;
        }
    }
}

// A long IN list of literals (16 items or more) is answered from its items
// sorted once per run of the query, kept on the query's Execlet: it selects
// what the list walked item by item, and its equalities, select. The lists
// here are the items given and fillers that match nothing; the index
// answers where x and the items are of one key class, and the walk where
// not (a DOUBLE's six-decimal =, text met as a number, items of two
// classes) or where an Id column's value could meet a 15-character item.
// A NULL item (which only a sub-query expanded into a list gives: the
// grammar takes no NULL in a list) is put in place of NULL_ITEM after the
// parse; its equality is written z = ...
TEST_F(Compare, ALongInListAnswersAsItsEqualities) {
    constexpr int32_t NULL_ITEM = 424242;
    columns({"i", "d", "g", "s", "z", "id"});
    set("i", integer(2));
    set("d", dbl(3.1416));
    set("g", bigint(5000000000));
    set("s", text("beta"));
    set("id", text("001E000000ACC02IAH"));
    auto *execlet = static_cast<Execlet *>(newNode(sizeof(Execlet), NODE_EXECLET, h));
    execlet->memory = h;
    s->exec_record = execlet;
    ColumnInfo id_column{};
    id_column.type.concise_type = SQL_CHAR;
    std::strcpy(id_column.type.local_type_name, "tns:ID");
    struct Case {
        const char *operand;
        std::vector<const char *> items;
        const char *filler; // printf form of the fillers, numbered from 1
        const char *in, *not_in;
        bool indexed; // the list is one of literals of one key class
    } cases[] = {
        {"i", {"2"}, "%d00", "TRUE", "FALSE", true},
        {"i", {"3", "1"}, "%d00", "FALSE", "TRUE", true},
        {"i", {"3", "NULL"}, "%d00", "UNKNOWN", "UNKNOWN", true},
        {"i", {"NULL", "2"}, "%d00", "TRUE", "FALSE", true},
        {"i", {"3", "CAST(NULL AS INTEGER)"}, "%d00", "UNKNOWN", "UNKNOWN", false}, // an expression: the walk
        {"i", {"2.0000001"}, "%d00", "FALSE", "TRUE", true},                        // a NUMERIC item meets exactly
        {"g", {"5000000000"}, "%d00", "TRUE", "FALSE", true},                       // BIGINT and INTEGER: one class
        {"z", {"2"}, "%d00", "UNKNOWN", "UNKNOWN", true},
        {"s", {"'beta'"}, "'b%d'", "TRUE", "FALSE", true},
        {"s", {"'Beta'", "'bet'", "'betaa'"}, "'b%d'", "FALSE", "TRUE", true},
        {"s", {"'alpha'", "NULL"}, "'b%d'", "UNKNOWN", "UNKNOWN", true},
        {"s", {"'beta'", "NULL"}, "'b%d'", "TRUE", "FALSE", true},
        {"i", {"2.0000001E0"}, "%d00", "TRUE", "FALSE", false}, // a DOUBLE item: the walk
        {"d", {"3.14160001"}, "%d00", "TRUE", "FALSE", true},   // a DOUBLE operand: the walk
        {"i", {"'2'"}, "%d00", "TRUE", "FALSE", false},         // text against a number
        {"s", {"'alpha'"}, "%d00", "22018", "22018", false},    // the walk reads the text as a number
        {"id", {"'001E000000ACC02'"}, "'x%d'", "TRUE", "FALSE", true},
        {"id", {"'001E000000ACC02IAH'"}, "'x%d'", "TRUE", "FALSE", true},
        {"id", {"'001E000000ACC03'"}, "'x%d'", "FALSE", "TRUE", true},
    };
    for (const Case &c : cases) {
        std::string list, any;
        auto add = [&](const std::string &item) {
            const bool null_item = item == "NULL";
            list += (list.empty() ? "" : ", ") + (null_item ? std::to_string(NULL_ITEM) : item);
            any += (any.empty() ? "" : " OR ") + (null_item ? std::string("z") : std::string(c.operand)) + " = " +
                   (null_item ? "1" : item);
        };
        for (const char *item : c.items) add(item);
        for (int k = 1; k <= 20; ++k) {
            char filler[32];
            std::snprintf(filler, sizeof filler, c.filler, k);
            add(filler);
        }
        for (const bool negated : {false, true}) {
            const std::string in = std::string(c.operand) + (negated ? " NOT IN (" : " IN (") + list + ")";
            ParseNode *node = condition(in);
            ASSERT_NE(node, nullptr) << in;
            for (ListNode *n = ListFirst(node_cast<InPredicate>(node)->values->items); n; n = ListNext(n)) {
                Value *item = node_as<Value>(static_cast<ParseNode *>(ListData(n)));
                if (item && item->type == VT_INTEGER && item->data.integer == NULL_ITEM)
                    n->data = null_of(c.operand == std::string("s") ? VT_CHAR : VT_INTEGER);
            }
            EvalContext ctx = make_eval_context(s, h, evaluate_expr);
            std::pair<ColumnInfo *, int> marking{&id_column, index_of("id")};
            eval_recover(ctx, [&] {
                evaluate_expr(
                    node, &ctx,
                    [](void *n, void *arg) {
                        auto *m = static_cast<std::pair<ColumnInfo *, int> *>(arg);
                        ColumnName *column = node_cast<ColumnName>(n);
                        if (column->column_index == m->second) column->column_info = m->first;
                    },
                    &marking, 0);
                return 0;
            });
            execlet->in_lists = nullptr;
            for (int run = 0; run < 2; ++run) { // the second answer comes from the index kept
                Value *v = eval(node);
                static const char *names_of[] = {"FALSE", "TRUE", "UNKNOWN"};
                EXPECT_EQ(v ? names_of[get_trivalue_from_value(v)] : sqlstate(), negated ? c.not_in : c.in) << in;
            }
            EXPECT_EQ(in_list_index(&ctx, node_cast<InPredicate>(node)) != nullptr, c.indexed) << in;
            if (c.operand != std::string("id")) {
                EXPECT_EQ(truth(negated ? "NOT (" + any + ")" : "(" + any + ")"), negated ? c.not_in : c.in) << any;
            }
        }
    }
    s->exec_record = nullptr;
}

TEST_F(Compare, TimeMeetsTimestampOnTheStatementsDate) {
    columns({"tm", "ts"});
    struct tm now;
    time_t t = static_cast<time_t>(s->start_time);
    localtime_r(&t, &now);
    set("tm", time_of_day(10, 30, 0));
    set("ts", timestamp(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, 10, 30, 0));
    EXPECT_EQ(truth("tm = ts"), "TRUE");
    EXPECT_EQ(truth("ts = tm"), "TRUE");
    set("ts", timestamp(now.tm_year + 1900 - 1, now.tm_mon + 1, now.tm_mday, 10, 30, 0));
    EXPECT_EQ(truth("tm > ts"), "TRUE");
}

// A text that is no date: the parser's 22007 alone ends the evaluation.
TEST_F(Compare, BadDateTextRaisesTheParsersDiagnosticAlone) {
    columns({"dt", "tm", "ts"});
    set("dt", date(2020, 2, 29));
    set("tm", time_of_day(1, 2, 3));
    set("ts", timestamp(2020, 2, 29, 1, 2, 3));
    for (const char *where : {"dt = '2020-02-30'", "'2020-13-01' < dt", "tm = '25:00:00'", "ts > 'yesterday'"}) {
        EXPECT_EQ(truth(where), "22007") << where;
        EXPECT_EQ(diag_count(), 1) << where;
    }
}

TEST_F(Compare, MessagesNameTheMember) {
    columns({"i", "iv"});
    set("i", integer(1));
    set("iv", days(1));
    struct Case {
        const char *op, *name;
    } cases[] = {{"<", "lessthan"},    {">", "greaterthan"}, {">=", "greaterthaneq"},
                 {"<=", "lessthaneq"}, {"=", "equal"},       {"<>", "notequal"}};
    for (const Case &c : cases) {
        EXPECT_EQ(truth(std::string("i ") + c.op + " iv"), "HY000");
        EXPECT_EQ(message(), std::string("Unsupported type in ") + c.name + " compare");
    }
}

// Salesforce names a record by 15 case-sensitive characters or by 18, the
// 15 and three that spell their case; it takes either. A column described
// as an Id (the driver's local type tns:ID) meets the 15 form of one of its
// Ids as that Id; a text column holding the same text compares text. The
// Ids with their 18 forms come from the emulator's own Id code.
TEST_F(Compare, AnIdColumnTakesTheShortFormOfItsIds) {
    columns({"id", "name"});
    ColumnInfo id_column{};
    id_column.type.concise_type = SQL_CHAR;
    std::strcpy(id_column.type.local_type_name, "tns:ID");
    struct Case {
        const char *stored, *where, *expected;
    } cases[] = {
        {"001E000000ACC02IAH", "id = '001E000000ACC02'", "TRUE"},
        {"001E000000ACC02IAH", "'001E000000ACC02' = id", "TRUE"},
        {"001E000000ACC02IAH", "id <> '001E000000ACC02'", "FALSE"},
        {"001E000000ACC02IAH", "id = '001E000000Acc02'", "FALSE"}, // the case of the 15 counts
        {"001E000000ACC02IAH", "id = '001E000000ACC03'", "FALSE"},
        {"001E000000ACC02IAH", "id >= '001E000000ACC02'", "TRUE"},
        {"001E000000ACC02IAH", "id > '001E000000ACC02'", "FALSE"},
        {"001E000000ACC02IAH", "id < '001E000000ACC03'", "TRUE"},
        {"001E000000ACC02IAH", "id IN ('001E000000ACC01', '001E000000ACC02')", "TRUE"},
        {"001E000000ACC02IAH", "id NOT IN ('001E000000ACC02')", "FALSE"},
        {"001E000000ACC02IAH", "id = '001E000000ACC02IAH'", "TRUE"},
        {"001E000000ACC02IAH", "id = '001E000000ACC0'", "FALSE"},
        {"001E000000ACC02IAH", "id = '001E000000ACC0_'", "FALSE"},
        {"a0B5e00000AbCdEEAV", "id = 'a0B5e00000AbCdE'", "TRUE"}, // case in every group of five
        {"zzzzzzzzzzzzzzzAAA", "id = 'zzzzzzzzzzzzzzz'", "TRUE"},
        {"ZZZZZZZZZZZZZZZ555", "id = 'ZZZZZZZZZZZZZZZ'", "TRUE"},
        {"ZZZZZZZZZZZZZZZ555", "id = 'zzzzzzzzzzzzzzz'", "FALSE"},
        {"001E000000ACC02IAH", "name = '001E000000ACC02'", "FALSE"},
        {"001E000000ACC02IAH", "name IN ('001E000000ACC02')", "FALSE"},
    };
    // The shallow form runs by direct calls, the one under a long AND chain
    // on the work stack.
    std::string deep_tail;
    for (int i = 0; i < 24; ++i) deep_tail += " AND 1 = 1";
    static const char *names_of[] = {"FALSE", "TRUE", "UNKNOWN"};
    for (const Case &c : cases) {
        set("id", text(c.stored));
        set("name", text(c.stored));
        for (const std::string &where : {std::string(c.where), "(" + std::string(c.where) + ")" + deep_tail}) {
            ParseNode *condition_node = condition(where);
            ASSERT_NE(condition_node, nullptr) << where;
            EvalContext ctx = make_eval_context(s, h, evaluate_expr);
            std::pair<ColumnInfo *, int> marking{&id_column, index_of("id")};
            eval_recover(ctx, [&] {
                evaluate_expr(
                    condition_node, &ctx,
                    [](void *node, void *arg) {
                        auto *m = static_cast<std::pair<ColumnInfo *, int> *>(arg);
                        ColumnName *column = node_cast<ColumnName>(node);
                        if (column->column_index == m->second) column->column_info = m->first;
                    },
                    &marking, 0);
                return 0;
            });
            Value *v = eval(condition_node);
            ASSERT_NE(v, nullptr) << where << ": " << message();
            EXPECT_STREQ(names_of[get_trivalue_from_value(v)], c.expected) << where;
        }
    }
}

} // namespace
