// Tokens as the grammar sees them, shown through the trees they build:
// keywords in any case, DAY only in interval contexts, qualifiers, quoted
// and bracketed names, strings, numbers, binary literals, the concatenation
// operators and the escape openers.
#include <gtest/gtest.h>

#include "parse_fixture.h"

namespace {

struct Case {
    const char *text;
    const char *tree;
};

void expect_trees(const Case *cases, size_t count) {
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(parse_to_text(cases[i].text), cases[i].tree) << cases[i].text;
}

TEST(Scanner, WordsNamesAndLiterals) {
    const Case cases[] = {
        {"select  Count ( * )  from  t", "(select ((COUNT *)) from=(T))"},
        {"SeLeCt a FrOm t wHeRe b Is NuLl", "(select (A) from=(T) where=(is-null B))"},
        // DAY is a word except after INTERVAL.
        {"SELECT day FROM t", "(select (DAY) from=(T))"},
        {"SELECT INTERVAL '3' DAY FROM t", "(select (interval(3 3 0:0:0.0)) from=(T))"},
        {"SELECT {INTERVAL '3' DAY} FROM t", "(select (interval(3 3 0:0:0.0)) from=(T))"},
        {"SELECT CAST(x AS INTERVAL DAY) FROM t", "(select ((cast X (type 103 0))) from=(T))"},
        // A qualifier turns the next word into a name, keyword or not.
        {"SELECT t.select FROM t", "(select (T.SELECT) from=(T))"},
        {"SELECT t!a FROM t", "(select (T.A) from=(T))"},
        {"SELECT a.b.from FROM t", "(select (A.B.FROM) from=(T))"},
        {"SELECT \"My Col\", \"a\"\"b\", \"\" FROM t", "(select (\"My Col\" \"a\"b\" \"\") from=(T))"},
        {"SELECT \"t\".\"c\" FROM \"t\"", "(select (\"t\".\"c\") from=(\"t\"))"},
        {"SELECT [My Col] FROM [t]", "(select (My Col) from=(t))"},
        {"SELECT [t].[c] FROM t", "(select (t.c) from=(T))"},
        {"SELECT [My.Col] FROM t", "error 1: parse error near '['"},
        {"SELECT 'it''s', '''' , 'a'''   FROM t", "(select ('it's' ''' 'a'') from=(T))"},
        {"SELECT 1.5, 1.5E3, 1 . 5, 1. 5, .5, 5., 1E5, 1.E5, .5e-3 FROM t",
         "(select (1.5d 1500d 1.5d 1.5d 0.5d 5d 100000d 100000d 0.0005d) from=(T))"},
        {"SELECT 12, 123456, 1234567 FROM t", "(select (12 123456 N1234567) from=(T))"},
        {"SELECT 0x1F, X'1f', 0x, x'0', B'1', b'0' FROM t", "(select (x'1F' x'1F' x'' x'00' b1 b0) from=(T))"},
        {"SELECT X'1' 'f', X'01''AB' FROM t", "(select (x'1F' x'01AB') from=(T))"},
        {"SELECT a||b, a&b, a || b & c FROM t", "(select ((|| A B) (|| A B) (|| (|| A B) C)) from=(T))"},
        {"SELECT a|b FROM t", "error 1: parse error near '|'"},
        {"SELECT a ! b FROM t", "error 1: parse error near '!'"},
        {"SELECT a \xE9 b FROM t", "error 1: parse error near '\xE9'"},
        {"SELECT 'open FROM t", "error 1: parse error near '''"},
        {"SELECT \"open FROM t", "error 1: parse error near '\"'"},
        {"SELECT #2001-02-03 FROM t", "error 1: parse error near '#'"},
    };
    expect_trees(cases, std::size(cases));
}

TEST(Scanner, EscapeOpeners) {
    const Case cases[] = {
        {"SELECT { fn UCASE(x) }, {fn ucase(x)}, {FN  UCASE(x)} FROM t",
         "(select ((fn UCASE X) (fn UCASE X) (fn UCASE X)) from=(T))"},
        {"SELECT {ts '2001-02-03 04:05:06'}, { TS '2001-02-03 04:05:06' } FROM t",
         "(select (ts(2001-2-3 4:5:6.0) ts(2001-2-3 4:5:6.0)) from=(T))"},
        {"SELECT {t '04:05:06'}, {d '2001-02-03'}, {D '2001-02-03'} FROM t",
         "(select (time(4:5:6) date(2001-2-3) date(2001-2-3)) from=(T))"},
        {"{?  =  call p}", "(call-return ?0 P)"},
        {"{ CALL p }", "(call P)"},
        {"SELECT * FROM { oj a LEFT JOIN b ON a.k = b.k }",
         "(select * from=((join outer left A B on=(= A.K B.K))))"},
        {"SELECT a FROM t WHERE a LIKE 'x!%' { Escape '!' }",
         "(select (A) from=(T) where=(like A 'x!%' escape='!'))"},
    };
    expect_trees(cases, std::size(cases));
}

} // namespace
