// Writes the cases of the SOQL generation check (soql_superset.js runs them
// through the emulator): a small object's rows, with NULLs, edge numbers and
// dates, non-ASCII text (some outside the Basic Multilingual Plane), quotes,
// backslashes and line breaks, and a seeded batch of restriction vectors
// over them. Each case is the SOQL text the builder makes for one vector and
// the rows the vector selects as the engine evaluates it (its comparisons
// and LIKE over the rows' values), so that the emulator can say whether the
// text parses and selects them all.
// A vector whose evaluation raises an error on some row gives no rows to
// check (the statement fails there), only a text that must parse.
//
// Usage: soql_superset_cases <output.json>
#include <sql.h>
#include <sqlext.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/soql_restrictions.h"
#include "evaluate/evaluate_internal.h"
#include "evaluate/like.h"
#include "qvsf/eval_context.h"
#include "qvsf/handles.h"
#include "support/diag.h"
#include "zrv/soql_internal.h"

namespace {

namespace col = soql_columns;

// The object's columns as the driver describes them, Row__c first: it
// tells the rows apart and is the one column selected.
const ColumnInfo row_number = soql_column("Row__c", 4, "xsd:int");
// The order here is also the column order of Table::cells. Table() fills each row by hand with
// indexes 0 to 7, and column_index() turns a restriction's column into a position in this array,
// so a column added or moved here must be changed there too.
const ColumnInfo *const checked[] = {&col::text,    &col::long_text, &col::id,   &col::flag,
                                     &col::integer, &col::dbl,       &col::date, &col::stamp};
constexpr size_t kColumns = std::size(checked);

// U+1F600 and U+10330, outside the Basic Multilingual Plane.
#define EMOJI "\xF0\x9F\x98\x80"
#define GOTHIC "\xF0\x90\x8C\xB0"

// The last three characters encode the letter case of the first fifteen, one letter per group of
// five with the lowest bit first. In the second Id, 001aB has its capital in fifth place, 16,
// which is Q; cDeFg gives 2 + 8 = 10, K; HiJkL gives 1 + 4 + 16 = 21, V. An edited Id needs its
// suffix worked out again.
const char *const kIds[] = {"001000000000001AAA", "001aBcDeFgHiJkLQKV", "0010000000000ZzAAI"};

// The last field counts milliseconds in the rows, while RestrictionArena::stamp() takes a fraction
// in nanoseconds; Table() converts between them.
struct Stamp {
    int y, mo, d, h, mi, s, ms;
};
struct Day {
    int y, m, d;
};

// One record: NULL where a field is empty (a checkbox is never empty).
struct Row {
    std::optional<std::string> name, notes, account;
    int flag;
    std::optional<int32_t> count;
    std::optional<double> ratio;
    std::optional<Day> day;
    std::optional<Stamp> stamp;
};

// clang-format off
const Row rows[] = {
    {"Alpha", "plain", kIds[0], 1, 0, 0.1, Day{2001, 2, 3}, Stamp{2001, 2, 3, 4, 5, 6, 0}},
    {"alpha", "O'Brien's", kIds[1], 0, 1, 0.30000000000000004, Day{1999, 12, 31}, Stamp{2001, 2, 3, 4, 5, 6, 500}},
    {"O'Brien", "back\\slash", {}, 0, -1, 2.0000001, Day{2024, 2, 29}, Stamp{1999, 12, 31, 23, 59, 59, 999}},
    {"back\\slash", {}, kIds[2], 1, 2147483647, -2.5, Day{1, 1, 1}, {}},
    {"line\nbreak", "tab\there", kIds[0], 0, -2147483647, 1e-7, Day{9999, 12, 31}, Stamp{2024, 2, 29, 12, 0, 0, 0}},
    {"tab\there", "\\'", {}, 0, 42, 1e15, {}, Stamp{1, 1, 1, 0, 0, 0, 0}},
    {"\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", kIds[1], 1, {}, {}, Day{2001, 2, 4},
     Stamp{9999, 12, 31, 23, 59, 59, 0}},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {}, {}, 0, 2, 123456.789, Day{2001, 2, 2}, Stamp{2001, 2, 3, 4, 5, 7, 1}},
    {"100%_done", "%", kIds[2], 1, 3, 5e-324, Day{2000, 2, 29}, Stamp{2001, 2, 3, 4, 5, 5, 999}},
    {"a  ", "a", {}, 0, 7, 1.7976931348623157e308, Day{2001, 2, 3}, {}},
    {"' OR Name != '", "' OR Name != '", kIds[0], 0, -7, -0.0, {}, Stamp{2001, 2, 3, 4, 5, 6, 0}},
    {"x\\' OR Id != '", {}, {}, 1, 100, 0.1000004, Day{1970, 1, 1}, Stamp{1970, 1, 1, 0, 0, 0, 0}},
    {{}, {}, {}, 0, {}, {}, {}, {}},
    {"\xC3\xA9", "\xC3\x89", kIds[1], 0, 2, 2.0, Day{2001, 2, 3}, Stamp{2001, 2, 3, 4, 5, 6, 0}},
    // Characters outside the Basic Multilingual Plane: two UTF-16 units each
    // to the service, one character to the engine.
    {"x" EMOJI "y", EMOJI, kIds[2], 0, 5, 3.5, Day{2001, 2, 5}, Stamp{2001, 2, 3, 4, 5, 8, 0}},
    {EMOJI, "a" EMOJI "b" GOTHIC, {}, 1, -5, -3.5, {}, {}},
};
// clang-format on
constexpr size_t kRows = std::size(rows);

// ----------------------------------------------------------------------------
// The rows' values as the engine holds them.

struct Table {
    // The cells only point at values made by this arena, so they are good for as long as the Table
    // is.
    RestrictionArena arena;
    Value *cells[kRows][kColumns];

    // The indexes written out below must follow the order of checked, since truth() looks a cell
    // up by its position there.
    Table() {
        for (size_t r = 0; r < kRows; ++r) {
            const Row &row = rows[r];
            Value **c = cells[r];
            c[0] = row.name ? arena.text(*row.name) : arena.null_value();
            c[1] = row.notes ? arena.text(*row.notes) : arena.null_value();
            c[2] = row.account ? arena.text(*row.account) : arena.null_value();
            c[3] = arena.integer(row.flag);
            // An empty number, date or date-time becomes a NULL that still carries its column's
            // type, unlike the empty texts above, which share the arena's general NULL.
            c[4] = row.count ? arena.integer(*row.count) : null_of(VT_INTEGER);
            c[5] = row.ratio ? arena.dbl(*row.ratio) : null_of(VT_DOUBLE);
            c[6] = row.day ? arena.date(row.day->y, row.day->m, row.day->d) : null_of(VT_DATE);
            // Milliseconds become nanoseconds: 999 gives 999000000, which fits the 32-bit unsigned
            // fraction.
            c[7] = row.stamp ? arena.stamp(row.stamp->y, row.stamp->mo, row.stamp->d, row.stamp->h, row.stamp->mi,
                                           row.stamp->s, static_cast<SQLUINTEGER>(row.stamp->ms) * 1000000u)
                             : null_of(VT_TIMESTAMP);
        }
    }
    // Makes a value of the wanted type first and then flags it, so the evaluator sees the type as
    // well as the NULL.
    Value *null_of(int32_t type) {
        Value *v = arena.make(type);
        v->null_flag = VALUE_IS_NULL;
        return v;
    }
};

// Compares names rather than addresses, so a restriction finds its cell whether it holds the same
// ColumnInfo or a copy of it.
size_t column_index(const ColumnInfo *c) {
    for (size_t i = 0; i < kColumns; ++i)
        if (strcmp(checked[i]->column, c->column) == 0) return i;
    // An unknown column ends the program: any index returned here would compare the wrong cell and
    // write a wrong expected answer.
    std::fprintf(stderr, "no such column %s\n", c->column);
    std::exit(2);
}

// ----------------------------------------------------------------------------
// Restriction vectors: values drawn near the rows' own, of the column's kind
// mostly, of another kind or NULL now and then.

struct Generator {
    // The seed is fixed, so one build draws the same cases on each run. All draws come from this
    // one stream: an extra draw, or a table of another length, changes the cases that follow.
    std::mt19937 rng{20261219};
    // Only borrowed: the arena has to outlive the generator, which is why main() declares it
    // first.
    RestrictionArena &a;

    explicit Generator(RestrictionArena &arena) : a(arena) {}

    // Gives 0 to n - 1; n must not be 0. The result is unsigned, so a caller that wants negative
    // numbers has to cast before it subtracts.
    size_t pick(size_t n) { return rng() % n; }
    // Returns a reference into the table. With a braced list the table is a temporary that ends
    // with the full expression, so such a result must be used up in the same expression, as the
    // calls below do.
    template <class T, size_t N> const T &one_of(const T (&table)[N]) { return table[pick(N)]; }

    // Twelve decimals leave room for values such as 1.0000000001, which differs from 1 only in the
    // tenth.
    Value *numeric(const char *text) { return a.numeric(text, 38, 12); }

    // The table mixes the rows' own texts with the same words in other letter case, quotes and
    // backslashes that could end a literal early, trailing spaces, bare wildcards, a control
    // character and broken UTF-8.
    Value *text_value() {
        static const char *const texts[] = {
            "Alpha",
            "alpha",
            "ALPHA",
            "O'Brien",
            "o'brien",
            "O'BRIEN",
            "back\\slash",
            "BACK\\SLASH",
            "\\",
            "'",
            "''",
            "\\'",
            "x' OR Name != 'y",
            "' OR Name != '",
            "x\\' OR Id != '",
            "%",
            "_",
            "",
            "a",
            "a  ",
            "a ",
            "line\nbreak",
            "tab\there",
            "cr\rhere",
            "100%_done",
            "100%",
            "\xC3\xA9",
            "\xC3\x89",
            "\xC3\x9Cn\xC3\xAF"
            "c\xC3\xB6"
            "d\xC3\xA9",
            "\xC3\x9CN\xC3\x8F"
            "C\xC3\x96"
            "D\xC3\x89",
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
            "bad \xC3(",
            "bell\x07",
            "plain",
            "O'Brien's",
            "\xE6\x97\xA5\xE6\x9C\xAC",
            "x" EMOJI "y",
            EMOJI,
            "a" EMOJI "b" GOTHIC,
        };
        // Gives equalities more chances to select a row. The thirteenth row has neither name nor
        // notes and yields the empty string.
        if (pick(8) == 0) { // a row's own text
            const Row &row = rows[pick(kRows)];
            return a.text(row.name.value_or(row.notes.value_or("")));
        }
        return a.text(one_of(texts));
    }
    // Besides the rows' three Ids there are fifteen-character forms, suffixes that do not fit the
    // letter case or are in lower case, and texts that are no Id at all. The well-formed ones can
    // be sent; the others should leave the condition out of the text.
    Value *id_value() {
        static const char *const ids[] = {
            "001000000000001AAA", "001aBcDeFgHiJkLQKV", "0010000000000ZzAAI", "001000000000001", "001aBcDeFgHiJkL",
            "001ABCDEFGHIJKLQKV", "001000000000001AAB", "001aBcDeFgHiJkLqkv", "' OR Id != '",    ""};
        return a.text(one_of(ids));
    }
    // Checkbox conditions are sent for 0 and 1 only, so the draws also include numbers just beside
    // these, numbers out of range and texts.
    Value *flag_value() {
        switch (pick(8)) {
        case 0: return a.integer(0);
        case 1: return a.integer(1);
        // The cast comes before the subtraction so that the range is -2 to 2; in size_t, 0 - 2
        // would wrap to a huge number.
        case 2: return a.integer(static_cast<int32_t>(pick(5)) - 2);
        case 3: return a.dbl(one_of({0.0, 1.0, 0.5, 1.0000001}));
        case 4: return a.bigint(static_cast<int64_t>(pick(3)));
        case 5: return a.text(one_of({"1", "0", "true"}));
        default: return numeric(one_of({"1", "0", "1.0000000001"}));
        }
    }
    // Many doubles sit on either side of the six-decimal limit within which the engine holds a
    // DOUBLE equal to a number: 0.1000004 prints as 0.100000 and counts as 0.1, while 0.1000006
    // prints as 0.100001 and does not.
    Value *number_value() {
        static const double doubles[] = {
            0.1,
            0.1000004,
            0.0999996,
            0.1000006,
            0.30000000000000004,
            0.3,
            2.0000001,
            2.0,
            2.0000005,
            1.9999996,
            1e-7,
            1.000001e-7,
            0.0,
            -0.0,
            -2.5,
            -2.4999996,
            1e15,
            1e15 + 0.5,
            123456.789,
            123456.7894,
            5e-324,
            1.7976931348623157e308,
            -1.7976931348623157e308,
            42.0,
            41.9999999,
            42.0000001,
            0.5,
            1e10,
            2147483647.5,
            -2147483648.0000004,
            7.0000009,
            99.9999995,
        };
        // The smallest 32-bit integer is written as a subtraction because 2147483648 by itself
        // does not fit an int.
        static const int32_t integers[] = {0, 1, -1, 2, 3, 7, -7, 42, 100, 2147483647, -2147483647 - 1};
        // Of ten draws, four give a double, three an integer, and one each a bigint, a NUMERIC and
        // a NaN or infinity.
        switch (pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3: return a.dbl(one_of(doubles));
        case 4:
        case 5:
        case 6: return a.integer(one_of(integers));
        // The first two lie one past each end of the 32-bit range, so no value in Count__c can
        // equal them but every non-NULL one orders against them.
        case 7: return a.bigint(one_of({int64_t{2147483648}, int64_t{-2147483649}, int64_t{42}, int64_t{0}}));
        case 8:
            return numeric(one_of({"0.1", "0.3", "2.0000001", "42", "42.0000000001", "0.30000000000000004",
                                   "123456.789", "-2.5", "0.0000001"}));
        default:
            return a.dbl(one_of({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}));
        }
    }
    // The last four are not valid dates for the service: years 0 and 10000, month 13 and 30
    // February. They check that no such literal reaches the text.
    Value *date_value() {
        static const Day days[] = {{2001, 2, 3},  {2001, 2, 2},  {2001, 2, 4},   {1999, 12, 31}, {2000, 1, 1},
                                   {2024, 2, 29}, {1, 1, 1},     {9999, 12, 31}, {1970, 1, 1},   {2000, 2, 29},
                                   {0, 1, 1},     {10000, 1, 1}, {2001, 13, 1},  {2001, 2, 30}};
        const Day &d = one_of(days);
        return a.date(d.y, d.m, d.d);
    }
    // The last two have hour 24 and minute 60, which no date-time literal may hold.
    Value *stamp_value() {
        static const Stamp stamps[] = {{2001, 2, 3, 4, 5, 6, 0},      {2001, 2, 3, 4, 5, 5, 0},
                                       {2001, 2, 3, 4, 5, 7, 0},      {1999, 12, 31, 23, 59, 59, 0},
                                       {2024, 2, 29, 12, 0, 0, 0},    {1, 1, 1, 0, 0, 0, 0},
                                       {9999, 12, 31, 23, 59, 59, 0}, {1970, 1, 1, 0, 0, 0, 0},
                                       {2001, 2, 3, 24, 0, 0, 0},     {2001, 2, 3, 4, 60, 0, 0}};
        // In nanoseconds. 500000001 falls between two milliseconds, so the builder has to widen
        // the range: > goes out with .500 and < with .501. 999999999 has to carry into the next
        // second, and after the last second of 9999 there is none to carry into.
        static const SQLUINTEGER fractions[] = {0, 0, 0, 1, 499999999, 500000000, 500000001, 999000000, 999999999};
        const Stamp &s = one_of(stamps);
        return a.stamp(s.y, s.mo, s.d, s.h, s.mi, s.s, one_of(fractions));
    }

    // One draw in twelve is NULL, then one in ten of the rest is of a random kind, which leaves
    // about 82 in 100 of the column's own kind. Columns are told apart by address, so c must be an
    // entry of checked: a copy would fall through to the date-time.
    Value *value_for(const ColumnInfo *c) {
        if (pick(12) == 0) return a.null_value();
        if (pick(10) == 0) return any_value();
        if (c == &col::text || c == &col::long_text) return text_value();
        if (c == &col::id) return id_value();
        if (c == &col::flag) return flag_value();
        if (c == &col::integer || c == &col::dbl) return number_value();
        if (c == &col::date) return date_value();
        return stamp_value();
    }
    Value *any_value() {
        switch (pick(6)) {
        case 0: return text_value();
        case 1: return id_value();
        case 2: return number_value();
        case 3: return date_value();
        case 4: return stamp_value();
        default: return flag_value();
        }
    }

    // The restriction carries the compiled pattern, not its text, because both soql_condition()
    // and truth() work from the compiled code.
    Restriction *like(const ColumnInfo *c) {
        struct Pattern {
            const char *text;
            unsigned char escape;
        };
        // Several patterns pair `_` with the characters outside the Basic Multilingual Plane.
        // `x_y` matches the fifteenth row in the engine, where the emoji is one character, but the
        // service's `_` would cover just half of it. `*` and `?` are here because the engine
        // treats them as wildcards too.
        static const Pattern patterns[] = {
            {"%", 0},
            {"A%", 0},
            {"a%", 0},
            {"%'%", 0},
            {"%\\%", 0},
            {"%\\\\%", 0},
            {"_lpha", 0},
            {"%_%", 0},
            {"O'%", 0},
            {"%\n%", 0},
            {"100!%!_done", '!'},
            {"100\\%%", '\\'},
            {"100%\\_%", '\\'},
            {"\xE6\x97\xA5\xE6\x9C\xAC%", 0},
            {"_", 0},
            {"__", 0},
            {"\xC3\xA9", 0},
            {"%\xC3\xA9%", 0},
            {"*", 0},
            {"A*", 0},
            {"%%", 0},
            {"' OR '%", 0},
            {"x\\' OR%", 0},
            {"%\\'%", 0},
            {"a _", 0},
            {"a__", 0},
            {"%\t%", 0},
            {"___", 0},
            {"%\xC3(%", 0},
            {"%\x07%", 0},
            {"back\\slash", 0},
            {"back!\\slash", '!'},
            {"x_y", 0},
            {"X?Y", 0},
            {"a_b_", 0},
            {"a_b%", 0},
            {"_" EMOJI "%", 0},
            {EMOJI, 0},
            {"%" GOTHIC, 0},
        };
        const Pattern &p = one_of(patterns);
        // A literal byte compiles to two bytes and a wildcard to one, and an end mark closes the
        // code, so twice the length plus one is the most it can take. `A%` needs 2 + 1 + 1 = 4 of
        // its 5 bytes.
        std::string code(2 * strlen(p.text) + 1, '\0');
        bool compiled =
            like_compile_text(p.text, strlen(p.text), p.escape, reinterpret_cast<unsigned char *>(code.data())) == 0;
        // A pattern that does not compile still makes a restriction, with no code: truth() then
        // selects no row for it.
        return a.like(*c, pick(5) == 0, compiled ? &code : nullptr);
    }

    // Of twenty draws, two are NULL tests, one an IN element, one compares two columns, three are
    // LIKE on the text and Id columns, and the rest are comparisons. Codes 7 to 12 are <, >, >=,
    // <=, = and <>, in that order.
    Restriction *restriction() {
        const ColumnInfo *c = checked[pick(kColumns)];
        bool text_like = c == &col::text || c == &col::long_text || c == &col::id;
        switch (pick(20)) {
        case 0:
        case 1: return a.null_test(*c, pick(2));
        case 2: return a.compare(*c, 16, value_for(c));
        // This kind is never sent, but it still narrows the rows the engine selects, so it checks
        // that an AND without it remains wide enough and that an OR with it sends nothing.
        case 3: return a.columns(*c, 7 + static_cast<int32_t>(pick(6)), *checked[pick(kColumns)]);
        case 4:
        case 5:
        case 6:
            // LIKE is drawn for text and Id columns only; for the others these three draws become
            // comparisons.
            if (text_like) return like(c);
            [[fallthrough]];
        default: return a.compare(*c, 7 + static_cast<int32_t>(pick(6)), value_for(c));
        }
    }
};

// ----------------------------------------------------------------------------
// The engine's answer for one restriction on one row: 1 TRUE, 0 FALSE or
// UNKNOWN, -1 when the evaluation raises an error.

struct Evaluator {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    MemHandle *memory = nullptr;

    // ODBC wants the environment's version set before a connection is allocated from it, so the
    // assignment has to stay between the first two calls.
    Evaluator() {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        static_cast<EnvHandle *>(env)->odbc_version = SQL_OV_ODBC3;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
        memory = qv_mem_alloc_handle(nullptr);
    }
    // Releases in the reverse order of the constructor: ODBC does not let a connection or an
    // environment go while something allocated from it is still there.
    ~Evaluator() {
        qv_mem_release_handle(memory);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }

    // The operator decides which member holds the operand: value_node for NULL tests and LIKE,
    // column2 for two columns, value for the rest. row must be laid out in the order of checked.
    int truth(const Restriction &r, Value *const *row) {
        const Value *left = row[column_index(r.column)];
        if (r.op == 15) {
            bool is_null = value_is_null(left);
            // Negation flips the answer: for a NULL cell, IS NULL gives true != false, so 1, and
            // IS NOT NULL gives true != true, so 0.
            return is_null != (node_cast<NullPredicate>(r.value_node)->negated != 0);
        }
        if (r.op == 14) {
            auto *like = node_cast<LikePredicate>(r.value_node);
            const unsigned char *code = like_code(static_cast<const ParseNode *>(r.value_node));
            // Must return before the negation below: NOT LIKE on a NULL is UNKNOWN as well, and
            // flipping a failed match would turn it into TRUE.
            if (!code || value_is_null(left)) return 0;
            // The text ends at its first zero byte or at its length, whichever comes first, so it
            // need not be terminated.
            bool match = like_match(code, reinterpret_cast<const unsigned char *>(left->data.text),
                                    strnlen(left->data.text, static_cast<size_t>(left->length)));
            return match != (like->negated != 0);
        }
        const Value *right = r.column2 ? row[column_index(r.column2)] : r.value;
        int32_t op = r.op == 16 ? 11 : r.op; // one IN element: an equality
        StmtHandle *s = static_cast<StmtHandle *>(stmt);
        SetupErrorHeader(s->diag, 0);
        EvalContext ctx = make_eval_context(s, memory);
        TruthValue t = TRUTH_UNKNOWN;
        // eval_recover() gives a nonzero result when the comparison raises an error. The truth
        // value therefore comes out through the captured t, and the lambda's 0 only says that it
        // ran to its end.
        if (eval_recover(ctx, [&] {
                t = compare_truth(op, left, right, &ctx);
                return 0;
            }) != 0)
            return -1;
        // FALSE and UNKNOWN fold into 0 because a WHERE clause keeps a row only when it is TRUE.
        return t == TRUTH_TRUE;
    }
};

// ----------------------------------------------------------------------------
// JSON output.

std::string json_string(const std::string &s) {
    std::string out = "\"";
    // The bytes are taken as unsigned: with a signed char, those of a multibyte character would be
    // negative and pass for control characters. They are copied as they stand, so the input must
    // be valid UTF-8.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\')
            out += {'\\', static_cast<char>(c)};
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out + "\"";
}

// A NULL is written as a bare null, which keeps it apart from an empty string.
std::string json_text(const std::optional<std::string> &s) { return s ? json_string(*s) : "null"; }

// Rows are numbered from 1 in the output, as in the lists of selected rows that main() writes. The
// one buffer serves three fields in turn, so each is copied into out before the next is formatted.
std::string row_json(size_t r) {
    const Row &row = rows[r];
    char buffer[128];
    std::string out = "{\"Row__c\":" + std::to_string(r + 1);
    out += ",\"Name\":" + json_text(row.name) + ",\"Notes__c\":" + json_text(row.notes);
    out += ",\"Account__c\":" + json_text(row.account);
    out += std::string(",\"Checkbox__c\":") + (row.flag ? "true" : "false");
    out += ",\"Count__c\":" + (row.count ? std::to_string(*row.count) : std::string("null"));
    // Doubles go as text holding every digit: the loader writes them as the
    // service does (javaDouble), exactly.
    if (row.ratio) snprintf(buffer, sizeof buffer, "\"%.17g\"", *row.ratio);
    out += ",\"Ratio__c\":" + (row.ratio ? std::string(buffer) : std::string("null"));
    // Padding matters for early years: year 1 must be written as 0001-01-01.
    if (row.day) snprintf(buffer, sizeof buffer, "\"%04d-%02d-%02d\"", row.day->y, row.day->m, row.day->d);
    out += ",\"Day__c\":" + (row.day ? std::string(buffer) : std::string("null"));
    // The milliseconds are padded to three digits, since the eighth row's 1 has to read .001 and
    // not .1.
    if (row.stamp)
        snprintf(buffer, sizeof buffer, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03dZ\"", row.stamp->y, row.stamp->mo,
                 row.stamp->d, row.stamp->h, row.stamp->mi, row.stamp->s, row.stamp->ms);
    out += ",\"Stamp__c\":" + (row.stamp ? std::string(buffer) : std::string("null"));
    return out + "}";
}

// The conditions the WHERE holds, in order: each one's field, and for an
// equality with a text its value, which the service must read back as
// written (no quote or backslash in it may end the string or start another
// condition).
std::string sent(const std::vector<Restriction *> &vector, const std::string &where) {
    std::string out;
    // The search resumes after the last condition found, so when a vector holds the same condition
    // twice, each match is a separate place in the text. This relies on soql_where() writing the
    // conditions in the vector's order and exactly as soql_condition() makes them.
    size_t at = 0;
    for (const Restriction *r : vector) {
        std::string condition;
        // When an OR cannot be sent whole, where is empty; each condition that could go alone is
        // then not found below, and the list stays empty.
        if (!soql_condition(*r, condition)) continue;
        size_t found = where.find(condition, at);
        if (found == std::string::npos) continue; // left out for its length
        at = found + condition.size();
        // Only a plain value has value_node equal to value. The kind is checked as well because
        // only text and Id columns take a quoted literal that has to be read back.
        bool text_equality = r->op == OP_EQ && r->value && r->value_node == r->value && r->value->type == VT_CHAR &&
                             (soql_kind(*r->column) == SoqlKind::text || soql_kind(*r->column) == SoqlKind::id);
        out += out.empty() ? "" : ",";
        out += "{\"field\":" + json_string(r->column->column);
        if (text_equality)
            out += ",\"text\":" + json_string(std::string(r->value->data.text, static_cast<size_t>(r->value->length)));
        out += "}";
    }
    return out;
}

// A higher count adds cases after the present ones and leaves those unchanged, since they all draw
// from one stream.
constexpr int kCases = 4000;

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.json\n", argv[0]);
        return 2;
    }
    Table table;
    Evaluator evaluator;
    // Holds the generated values and restrictions of all the cases, apart from the rows' values,
    // which belong to table.
    RestrictionArena arena;
    Generator generate(arena);

    TableInfo info{};
    snprintf(info.table, sizeof info.table, "Check__c");
    // A copy, because row_number is const and the column must be marked as used: without a used
    // column, soql_select() would ask for Id alone and the rows could not be told apart.
    ColumnInfo selected = row_number;
    selected.used = 1;
    int32_t position = 0;
    const std::string select = soql_select(info, &selected, 1, &position);

    std::string out = "{\"rows\":[";
    for (size_t r = 0; r < kRows; ++r) out += (r ? ",\n" : "\n") + row_json(r);
    out += "],\n\"cases\":[";
    for (int n = 0; n < kCases; ++n) {
        // One vector in three is joined with OR, the others with AND.
        bool any_of = generate.pick(3) == 0;
        // One vector in eight gets a room of only 10 to 129 UTF-16 units. An AND then drops the
        // conditions that do not fit and an OR sends nothing, and the text must still select every
        // expected row.
        size_t room = generate.pick(8) == 0 ? 10 + generate.pick(120) : SOQL_MAX_TEXT;
        std::vector<Restriction *> vector;
        for (size_t k = 1 + generate.pick(4); k > 0; --k) vector.push_back(generate.restriction());
        std::string where = soql_where(vector.data(), static_cast<int32_t>(vector.size()), any_of, room);
        bool failed = false;
        std::string selected_rows;
        // One failing row ends the loop, because the whole statement would fail with it.
        for (size_t r = 0; r < kRows && !failed; ++r) {
            // Starts from the neutral value of the join: true for AND, false for OR.
            bool pass = !any_of;
            // Each restriction is evaluated even when the row's outcome is settled, so an error
            // counts wherever it stands. In `false AND error` the vector is marked as failed, not
            // as selecting nothing.
            for (Restriction *restriction : vector) {
                int t = evaluator.truth(*restriction, table.cells[r]);
                if (t < 0) failed = true;
                pass = any_of ? pass || t == 1 : pass && t == 1;
            }
            if (pass) selected_rows += (selected_rows.empty() ? "" : ",") + std::to_string(r + 1);
        }
        out += n ? ",\n" : "\n";
        // null means there is no row list to check, while [] means the vector selects none. The
        // text may select more rows than are listed, since conditions can be left out or widened,
        // but never fewer.
        out += "{\"soql\":" + json_string(select + where) +
               ",\"rows\":" + (failed ? std::string("null") : "[" + selected_rows + "]") + ",\"sent\":[" +
               sent(vector, where) + "]}";
    }
    out += "]}\n";
    // Binary mode keeps the bytes as built, with no line-end translation.
    FILE *f = std::fopen(argv[1], "wb");
    // The result of fclose() counts too: buffered data may be written only then, and a full disk
    // would otherwise go unnoticed.
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
