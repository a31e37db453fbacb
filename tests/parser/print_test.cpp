// The SQL printer's texts: the exact forms of the cases that matter to
// readers and rewrites, a statement for each printer row read back as the
// same tree, long chains printed on a small stack and parsed again, long
// texts handed out in pieces, and the trees it refuses to write.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "common/small_stack.h"
#include "print_fixture.h"

namespace {

// Prints one node or subtree, where print_parse prints a parse's whole statement list. The text
// comes back even when the printer refuses the node, so a test can check both the answer left in
// `rc` and what was handed out before it. `mode` matters for columns and conditions carrying
// rewrite marks; see the last test.
std::string print_node(const void *node, int *rc = nullptr, int mode = PRINT_MODE_PLAIN) {
    Collected out;
    int answer = sql92_print_expression_ex(node, collect, &out, mode);
    if (rc) *rc = answer;
    return out.text;
}

// Parse, print, parse again: the same exact tree and the same print.
void expect_round_trip(const std::string &text) {
    Parsed first(text);
    // A failing ASSERT returns from this helper alone, so a caller looping over texts goes on with
    // the next one. The checks stay fatal here because the steps below read the tree, which needs
    // a parse that succeeded.
    ASSERT_TRUE(first.ok()) << text << ": " << first.error();
    int rc = -9;
    std::string printed = print_parse(first, &rc);
    ASSERT_EQ(PRINT_OK, rc) << text;
    Parsed second(printed);
    ASSERT_TRUE(second.ok()) << text << "\n printed " << printed << "\n " << second.error();
    // The tree comparison catches what the text comparison below cannot. If a - (b - c) were
    // printed as a - b - c, that print would reproduce itself perfectly, yet the tree would group
    // the other way.
    EXPECT_EQ(first.exact(), second.exact()) << text << "\n printed " << printed;
    EXPECT_EQ(printed, print_parse(second)) << text;
}

// One row: the SQL given to the parser and the exact text expected back. Blanks count, including
// leading, doubled and trailing ones, so a change in the printer's spacing shows up here.
struct Expected {
    const char *text;
    const char *printed;
};

TEST(Print, TheFormsReadersAndRewritesSee) {
    // Several rows pin a change of form rather than an echo. Unquoted names come out in capitals,
    // TRUE becomes B'1', and #2001-02-03# becomes a timestamp at midnight while {d '2001-02-03'}
    // stays a date. A dollar sign splits a bracketed name, [l$c] giving [l].[c], but leaves "l$c"
    // whole. In a + b - c the left grouping needs no inner parentheses; a - (b - c) keeps its own.
    const Expected cases[] = {
        {"SELECT 1; SELECT 2", " SELECT 1 ;  SELECT 2 "},
        {"SELECT 'it''s 100%' FROM t", " SELECT 'it''s 100%'  FROM T"},
        // A literal keeps its control characters and prints them as they are.
        {"SELECT 'line\r\nnext\t\x01''' FROM t", " SELECT 'line\r\nnext\t\x01'''  FROM T"},
        {"SELECT * FROM t WHERE a = 1 AND b < 2", " SELECT *  FROM T WHERE ( ( A = 1  ) AND ( B < 2  ))"},
        {"SELECT * FROM t WHERE a = 1 OR b = 2 OR c = 3",
         " SELECT *  FROM T WHERE ( ( A = 1  ) OR ( B = 2  ) OR ( C = 3  ))"},
        {"SELECT a + b - c || d, a * b / c, a - (b - c) FROM t",
         " SELECT ( A + B - C || D ), ( A * B / C ), ( A - ( B - C ) ) FROM T"},
        {"SELECT COUNT(x), COUNT(*), COUNT(DISTINCT x), SUM(ALL x) FROM t",
         " SELECT  COUNT( ALL X ) ,  COUNT(*) ,  COUNT( DISTINCT X ) ,  SUM( ALL X )  FROM T"},
        {"SELECT B'1', X'0aFF', TRUE FROM t", " SELECT B'1' , X'0AFF' , B'1'  FROM T"},
        {"SELECT {d '2001-02-03'}, DATE '2001-02-03', #2001-02-03#, {t '04:05:06'} FROM t",
         " SELECT {d'2001-02-03'}, {d'2001-02-03'}, {ts'2001-02-03 00:00:00'}, {t'04:05:06'} FROM T"},
        {"SELECT {ts '2001-02-03 04:05:06.125'}, TIMESTAMP '2001-02-03 04:05:06.000000001' FROM t",
         " SELECT {ts'2001-02-03 04:05:06.125'}, {ts'2001-02-03 04:05:06.000000001'} FROM T"},
        // Doubles in the shortest form with an exponent; NUMERIC with the
        // leading zeros that give back its precision and scale.
        {"SELECT 1E-7, 1E300, 1.5, 0.1, 100E0 FROM t", " SELECT 1e-07 , 1e+300 , 1.5e0 , 0.1e0 , 100e0  FROM T"},
        {"SELECT 1234567, 0001234567, 12.5000001, 1234567.5, .1234567, 1234567. FROM t",
         " SELECT 1234567 , 0001234567 , 12.5000001 , 1234567.5 , 0.1234567 , 1234567.0  FROM T"},
        {"SELECT INTERVAL -'1-2' YEAR TO MONTH, INTERVAL '1 02:03:04.5' DAY(3) TO SECOND(1) FROM t",
         " SELECT INTERVAL -'1-2' YEAR(2) TO MONTH , INTERVAL '1 2:3:4.5' DAY(3) TO SECOND(1)  FROM T"},
        {"SELECT INTERVAL '12.5' SECOND(2,1), CURRENT TIME(3), CURRENT_TIMESTAMP, @@IDENTITY, USER FROM t",
         " SELECT INTERVAL '12.5' SECOND(2, 1) , CURRENT TIME (3) , CURRENT TIMESTAMP , @@IDENTITY , USER  FROM T"},
        {"SELECT * FROM t WHERE a IN (1, 2) AND NOT a > ALL (SELECT x FROM u)",
         " SELECT *  FROM T WHERE ( A IN  ( 1 , 2 ) AND  NOT A >  ALL  (  SELECT X FROM U ) )"},
        {"SELECT UPPER(s), LOWER(s), {fn UCASE(s)}, {fn USER()}, {fn CURRENT_TIME(1)} FROM t",
         " SELECT  UPPER( S ) ,  LOWER( S ) ,  {fn UCASE( S ) } ,  {fn USER(  ) } ,  {fn CURRENT_TIME( 1  ) }  FROM T"},
        {"SELECT [select], \"a\"\"b\", [low], t.\"x\" FROM [l$c].s.t",
         " SELECT [select], \"a\"\"b\", [low], T.\"x\" FROM [l].[c].S.T"},
        {"SELECT \"l$c\".s.t.col FROM t", " SELECT \"l$c\".S.T.COL FROM T"},
        {"CREATE TABLE t (g INT DEFAULT -5)", "CREATE TABLE T ( G INTEGER  DEFAULT -5  ) "},
        {"CREATE USER u AUTHORIZATION p", "CREATE USER U AUTHORIZATION P"},
    };
    for (const Expected &c : cases) {
        Parsed parsed(c.text);
        // Fatal for the whole test: the rows after a text that does not parse are not checked.
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        int rc = -9;
        EXPECT_EQ(c.printed, print_parse(parsed, &rc)) << c.text;
        EXPECT_EQ(PRINT_OK, rc);
        // Parses the text afresh, so the expected form is also proved to read back as the same
        // tree, not just to match the table.
        expect_round_trip(c.text);
    }
}

// One statement or more for each row of the printer, each read back as the
// same tree.
TEST(Print, EveryNodeKindReadsBackAsItself) {
    // No expected texts here: an entry passes if its print gives back the same exact tree and the
    // same print. Neighbouring string literals without a comma join into one entry, which is how
    // the long statements span lines, so a dropped comma would merge two statements. Entries
    // holding several statements separated by semicolons are compared statement by statement
    // through the joined dump.
    const char *statements[] = {
        "ALTER TABLE s.t ADD COLUMN c INT UNSIGNED NOT NULL",
        "ALTER TABLE t ADD (c INT, d DECIMAL(10, 2) DEFAULT 1.5)",
        "ALTER TABLE t ADD CONSTRAINT k FOREIGN KEY (a, b) REFERENCES u (x, y) ON DELETE SET DEFAULT",
        "ALTER TABLE t DROP c RESTRICT",
        "CREATE UNIQUE INDEX ix ON t (a DESC, b ASC) ON KEY (2)",
        "CREATE TABLE t ON [place] (a COUNTER, b AUTOINCREMENT UNSIGNED, c TINYINT UNSIGNED, d BIGINT)",
        "CREATE TABLE t (a CHAR(3) AS x (p = 'q', 2), b TEXT(9) AS 'txt', c LONG VARCHAR, d IMAGE, e BIT, "
        "f BINARY(2), g VARBINARY(3), h REAL, i FLOAT(5), j FLOAT, k TIME(2), l TIMESTAMP, m DATE, "
        "n NUMERIC, o SMALLINT, p INT REFERENCES u, q INT REFERENCES u (k), r INT PRIMARY KEY ON KEY (4), "
        "s INT IDENTITY, PRIMARY KEY (a, b), UNIQUE (c), CHECK (d LIKE 'x%' ESCAPE '!'))",
        "CREATE VIEW v AS SELECT a FROM t UNION ALL SELECT b FROM u WITH CHECK OPTION",
        "DROP INDEX s.ix ON s.t",
        "DROP TABLE t CASCADE; DROP VIEW v RESTRICT; DROP USER u IN lnk",
        "GRANT DELETE, INSERT, SELECT, UPDATE, REFERENCES (a) ON t TO PUBLIC",
        "GRANT ALL PRIVILEGES ON TABLE t TO a, b WITH GRANT OPTION",
        "REVOKE ALL ON t FROM PUBLIC RESTRICT",
        "INSERT INTO t (a) VALUES (-1, -1.5, +2, ?, NULL, DEFAULT, 'x' || 'y')",
        "INSERT INTO t SELECT DISTINCT TOP 3 * FROM u",
        "SELECT a, b x FROM t WHERE a BETWEEN 1 AND 2 OR a NOT BETWEEN 3 AND 4 FOR UPDATE OF a, t.b",
        "SELECT 1 + 2",
        "SELECT t.*, COUNT(t.*), s.u.* FROM t, s.u",
        "SELECT * FROM a LEFT JOIN b ON a.k = b.k RIGHT OUTER JOIN c USING (k) FULL JOIN d ON 1 = 1",
        "SELECT * FROM a NATURAL LEFT JOIN b, {oj a RIGHT JOIN b ON x = y}, (a JOIN b ON p = 1) NATURAL JOIN c",
        "SELECT * FROM a JOIN (b JOIN c ON x = 1) ON y = 2",
        "SELECT * FROM (SELECT a FROM t) AS d, (SELECT b FROM u) e WHERE EXISTS (SELECT 1 FROM v)",
        "(SELECT a FROM t UNION SELECT b FROM u) UNION SELECT c FROM v ORDER BY 1 DESC, a",
        "SELECT a FROM t GROUP BY a, b HAVING SUM(DISTINCT a) > 1 AND MAX(b) < MIN(c)",
        "SELECT AVG(a), FIRST(a), LAST(b) FROM t",
        "UPDATE t SET a = NULL, b = DEFAULT VALUE, c = (SELECT MAX(x) FROM u), d = d * 2 WHERE CURRENT OF c1",
        "UPDATE t SET a = 1",
        "DELETE FROM t WHERE CURRENT OF \"c 1\"",
        "{?=call s.p(1, , ?)}; {call p}; {call p()}",
        "COMMIT; ROLLBACK WORK",
        "SELECT CAST(a AS CHAR(2)), CAST(NULL AS INTERVAL DAY(3) TO SECOND(2)), CAST(b AS INTERVAL MINUTE) FROM t",
        "SELECT CASE a WHEN 1 THEN 'x' ELSE 'y' END, CASE WHEN a IS NOT NULL THEN 1 END, IIF(a > 1, 2, 3) FROM t",
        "SELECT NULLIF(a, 1), COALESCE(a, b, 0), -a, - (a + b), ((a)) FROM t",
        "SELECT CHAR_LENGTH(s), OCTET_LENGTH(s), BIT_LENGTH(s), POSITION('a' IN s), SUBSTRING(s FROM 2), "
        "SUBSTRING(s FROM 2 FOR 3), TRIM(s), TRIM(LEADING FROM s), TRIM(TRAILING 'x' FROM s), TRIM(BOTH ? FROM s) "
        "FROM t",
        "SELECT {fn EXTRACT(YEAR FROM d)}, {fn EXTRACT(DAY FROM d)}, {fn EXTRACT(2 FROM d)}, {fn POSITION('a' IN s)}, "
        "{fn CONVERT(x, SQL_INTEGER)}, {fn TIMESTAMPADD(SQL_TSI_DAY, 1, d)}, LEFT(s, 1), {fn CHARACTER_LENGTH(s)}, "
        "{fn CURRENT_DATE()}, {fn NOW()}, YEAR(d), LEFT$(s, 2) FROM t",
        "SELECT * FROM t WHERE a LIKE ? ESCAPE ? AND b NOT LIKE USER AND c IS NULL AND d <> ANY (SELECT x FROM u) "
        "AND e >= SOME (SELECT y FROM u) AND f = (SELECT z FROM u) AND NOT (g = 1 OR h <= 2)",
        "SELECT * FROM t WHERE (a, b) OVERLAPS (c, d) AND a IN (SELECT b FROM u)",
        "SELECT INTERVAL '1' YEAR, INTERVAL '2' MONTH(3), INTERVAL '3' DAY, INTERVAL '4' HOUR, INTERVAL '5' MINUTE, "
        "INTERVAL '6' SECOND, INTERVAL '3 04' DAY TO HOUR, INTERVAL '3 04:05' DAY TO MINUTE, "
        "INTERVAL '04:05' HOUR TO MINUTE, INTERVAL '04:05:06' HOUR TO SECOND, INTERVAL '05:06.25' MINUTE TO SECOND(2) "
        "FROM t",
        "SELECT CURRENT DATE, CURRENT_DATE, CURRENT TIMESTAMP(2), 0x, X'', '', 999999, 000001 FROM t",
        "SELECT \"\", [], [a b], \"SELECT\", [DAY], day, [@x], @y FROM t",
        "SELECT * FROM lnk.cat.sch.tab, lnk..sch.tab, lnk...tab, cat..tab, [l$].s.t, \"l$c\".s.t, x.\"l$c\".s.t",
        "SELECT a.b.c.d, a..c.d, a.b..d, a...d, s..c, \"l$c\".s.t.c, [l$c].s.t.c FROM t",
    };
    for (const char *text : statements) expect_round_trip(text);
}

// Runs `work` on a thread whose whole stack is 64 KiB.
void on_small_stack(const std::function<void()> &work) { run_on_stack(64 * 1024, work); }

// The tree's shape, walked with a stack of its own: every expression,
// union and join with its kind and operator, in preorder.
std::string shape(const void *root) {
    std::string out;
    // Nodes still to be visited. The depth of the tree costs heap here rather than call stack,
    // which matters for chains of thousands of operators.
    std::vector<const void *> pending{root};
    while (!pending.empty()) {
        const ParseNode *p = static_cast<const ParseNode *>(pending.back());
        pending.pop_back();
        // An absent operand leaves a mark of its own, so a node with just a left child and one
        // with just a right child give different strings.
        if (!p) {
            out += '_';
            continue;
        }
        out += std::to_string(p->node_type);
        if (p->node_type == NODE_EXPRESSION) {
            auto x = node_cast<Expression>(p);
            out += "/" + std::to_string(x->kind) + "/" + std::to_string(x->op) + " ";
            // Right goes in before left because the vector is popped from its end: the left
            // subtree is written out completely before the right one. For (a + b) + c the order is
            // outer plus, inner plus, a, b, c.
            pending.push_back(x->right);
            pending.push_back(x->left);
        } else if (p->node_type == NODE_QUERY_EX) {
            auto q = node_cast<QueryEx>(p);
            // A query with a spec is a leaf of the shape, marked s, and its inside is not entered.
            // Without one it is a union, marked u, and both sides follow.
            out += q->spec ? "s " : "u ";
            if (!q->spec) {
                pending.push_back(q->right);
                pending.push_back(q->left);
            }
        } else if (p->node_type == NODE_TABLE_REFERENCE) {
            auto t = node_cast<TableReference>(p);
            out += " ";
            // A plain table ends here. For a join just the two sides are followed; its natural,
            // side and kind fields do not enter the string.
            if (t->joined) {
                pending.push_back(t->joined->right);
                pending.push_back(t->joined->left);
            }
        } else {
            // Other nodes add their type number alone. Names and literal values are left out, so
            // equal shapes prove equal grouping, and the caller compares the printed texts for the
            // rest.
            out += " ";
        }
    }
    return out;
}

const void *where_of(const Parsed &parsed) {
    // Requires a parse that succeeded and whose first statement is a SELECT over a single query: a
    // union has no spec to follow. The result is the parse's own node, valid as long as `parsed`
    // lives.
    auto select = node_cast<SelectStatement>(parsed.first());
    return select->query->spec->prolog->where;
}

TEST(Print, TheLongestChainsPrintOnASmallStackAndParseBack) {
    // 64 KiB shared among 20,000 terms is about three bytes for each, so a printer that recursed
    // once per operator would run out of stack long before the end.
    const int terms = 20000;
    // `condition` tells whether the joined terms are comparisons, as AND and OR need, or bare
    // columns, as + and || need.
    struct Chain {
        const char *joiner;
        bool condition;
    };
    for (Chain chain : {Chain{" OR ", true}, Chain{" AND ", true}, Chain{" + ", false}, Chain{" || ", false}}) {
        std::string text = "SELECT * FROM t WHERE ";
        for (int i = 0; i < terms; ++i) {
            if (i) text += chain.joiner;
            // With OR the text starts a0 = 0 OR a1 = 1, and the remainder keeps the literals to
            // three digits at most: term 1000 is a1000 = 0. With + it starts a0 + a1.
            text +=
                chain.condition ? "a" + std::to_string(i) + " = " + std::to_string(i % 1000) : "a" + std::to_string(i);
        }
        // A sum or concatenation is not a condition by itself, so the finished chain is compared
        // with 0 to make a valid WHERE.
        if (!chain.condition) text += " = 0";
        Parsed parsed(text);
        ASSERT_TRUE(parsed.ok()) << chain.joiner << parsed.error();
        std::string printed;
        int rc = -9;
        // Printing alone runs on the small stack; both parses stay on the test's own. The answers
        // are carried out by reference and asserted afterwards, since a failing ASSERT inside the
        // lambda would leave just the lambda.
        on_small_stack([&] { printed = print_parse(parsed, &rc); });
        ASSERT_EQ(PRINT_OK, rc) << chain.joiner;
        Parsed again(printed);
        ASSERT_TRUE(again.ok()) << chain.joiner << again.error();
        // Compares how the chains are grouped: a print that regrouped the terms would give a
        // different preorder string even with the same terms in the same sequence.
        EXPECT_EQ(shape(where_of(parsed)), shape(where_of(again))) << chain.joiner;
        EXPECT_EQ(printed, print_parse(again)) << chain.joiner;
    }
}

// Chains the parser cannot take whole (UNION and NATURAL JOIN group to the
// right on its stack), and a chain grouped the other way, made directly.
TEST(Print, ChainsLongerThanAnyParsePrintOnASmallStack) {
    const int terms = 30000;
    // Supplies genuine nodes to build on: the table T from the left of the join, and a + b from
    // the condition. The trees below borrow them, so this parse and `plain` must outlive the
    // printing.
    Parsed base("SELECT a FROM t NATURAL JOIN u WHERE a + b = 1");
    ASSERT_TRUE(base.ok());
    // Holds the nodes made in the loop, apart from the memory of the two parses.
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    auto select = node_cast<SelectStatement>(base.first());
    QuerySpec *spec = select->query->spec;
    TableReference *table = node_cast<TableReference>(ListData(ListFirst(spec->prolog->from->items)))->joined->left;

    Parsed plain("SELECT a FROM t");
    ASSERT_TRUE(plain.ok());
    QueryEx *single = node_cast<SelectStatement>(plain.first())->query;
    // The same query serves as the left side of every union and as the innermost right side, so
    // the result shares nodes instead of holding copies. That suits printing, which writes a
    // shared node again wherever it is reached.
    QueryEx *unions = single;
    TableReference *joins = table;
    ParseNode *sums = node_cast<Expression>(spec->prolog->where)->left; // a + b
    ParseNode *leaf = node_cast<Expression>(sums)->left;
    // Each round makes the chain built so far the right operand of a new node. The sum goes from a
    // + b to a + (a + b), then a + (a + (a + b)), one level deeper each time.
    for (int i = 0; i < terms; ++i) {
        auto *u = static_cast<QueryEx *>(newNode(sizeof(QueryEx), NODE_QUERY_EX, memory));
        u->left = single;
        u->right = unions;
        unions = u;
        auto *j = static_cast<QualifiedJoin *>(newNode(sizeof(QualifiedJoin), NODE_QUALIFIED_JOIN, memory));
        j->left = table;
        j->natural = 1;
        // The text expected below is NATURAL INNER JOIN, so the side does not show when the kind
        // is inner.
        j->side = JOIN_LEFT;
        j->kind = JOIN_INNER;
        j->right = joins;
        // The sides of a join are table references, so the new join is wrapped in one before it
        // can become the right side of the next.
        joins = static_cast<TableReference *>(newNode(sizeof(TableReference), NODE_TABLE_REFERENCE, memory));
        joins->joined = j;
        auto *s = static_cast<Expression *>(newNode(sizeof(Expression), NODE_EXPRESSION, memory));
        s->kind = EXPR_OPERATOR;
        s->op = OP_PLUS;
        s->left = leaf;
        s->right = sums;
        sums = reinterpret_cast<ParseNode *>(s);
    }
    // Counts occurrences that do not overlap, resuming after the end of each match. `word` must
    // not be empty: the search would then find the same place for ever.
    auto count = [](const std::string &text, const std::string &word) {
        size_t n = 0;
        for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
        return n;
    };
    std::string union_text, join_text, sum_text;
    int union_rc = -9, join_rc = -9, sum_rc = -9;
    on_small_stack([&] {
        union_text = print_node(unions, &union_rc);
        join_text = print_node(joins, &join_rc);
        sum_text = print_node(sums, &sum_rc);
    });
    EXPECT_EQ(PRINT_OK, union_rc);
    EXPECT_EQ(size_t(terms), count(union_text, " UNION "));
    // Grouping to the right is what the parser itself gives UNION and NATURAL JOIN, so these
    // chains need no parentheses to read back the same way.
    EXPECT_EQ(0u, count(union_text, "("));
    EXPECT_EQ(PRINT_OK, join_rc);
    EXPECT_EQ(size_t(terms), count(join_text, " NATURAL INNER JOIN "));
    EXPECT_EQ(0u, count(join_text, "("));
    // a + (a + (... + (a + b))): every operand grouped to the right keeps its
    // parentheses.
    EXPECT_EQ(PRINT_OK, sum_rc);
    // The loop adds `terms` plus nodes around the original a + b, which makes terms + 1 operators,
    // each with its own opening parenthesis. One round alone would give ( A + ( A + B ) ), two of
    // both.
    EXPECT_EQ(size_t(terms) + 1, count(sum_text, "("));
    EXPECT_EQ(size_t(terms) + 1, count(sum_text, " + "));
    // Frees the nodes made in the loop. The borrowed ones belong to `base` and `plain` and go when
    // those end.
    qv_mem_release_handle(memory);
}

TEST(Print, ALongLiteralArrivesInPiecesThatJoinWhole) {
    std::string literal;
    for (int i = 0; i < 2500; ++i)
        literal += i % 2 ? "\xC3\xA9" : "ab"; // 5,000 bytes, some of them two-byte characters
    Parsed parsed("SELECT '" + literal + "' FROM t");
    ASSERT_TRUE(parsed.ok());
    // Calls the printer directly because print_parse returns just the joined text, and this test
    // also needs the number of pieces and the longest length.
    Collected out;
    ASSERT_EQ(PRINT_OK, sql92_print_parse_tree(parsed.handle()->root, collect, &out));
    // The lower bound shows that the literal was really split, the upper bound that no piece
    // exceeds the limit, and the comparison after them that nothing was lost or repeated where
    // pieces meet. Lengths are in bytes, not characters.
    EXPECT_GE(out.pieces, 5);
    EXPECT_LE(out.longest, size_t(EMIT_PIECE_MAX));
    EXPECT_EQ(" SELECT '" + literal + "'  FROM T", out.text);
    expect_round_trip("SELECT '" + literal + "' FROM t");
}

TEST(Print, TreesSqlCannotWriteBackAreRefused) {
    // A node the printer does not know: its type, never its address.
    QueryInfo info{};
    // The node lives on the stack and not in a parse's memory, so its type is set by hand; the
    // other fields are zero.
    info.node_type = NODE_QUERY_INFO;
    int rc = 0;
    std::string text = print_node(&info, &rc);
    EXPECT_EQ(PRINT_UNWRITABLE, rc);
    // The refusal comes with a placeholder text through the collector, and 400 in it is the
    // numeric value of NODE_QUERY_INFO.
    EXPECT_EQ("<unexpected node type 400>", text);

    // Values a rewrite might hold that no literal gives back.
    Parsed parsed("SELECT 'abc', 1.5, \"q\" FROM t");
    ASSERT_TRUE(parsed.ok());
    auto items = node_cast<SelectStatement>(parsed.first())->query->spec->prolog->select_list;
    ListNode *first = ListFirst(items->items);
    Value *text_value = node_cast<Value>(node_cast<SelectSublist>(ListData(first))->expression);
    // The steps through the list follow the order of the items in the SELECT above: the string,
    // the number, then the quoted name. 1.5 is short enough to be read as a double, so data.dbl is
    // the member in use; 1234567.5 would be a NUMERIC.
    Value *number = node_cast<Value>(node_cast<SelectSublist>(ListData(ListNext(first)))->expression);
    Name *name =
        node_cast<ColumnName>(node_cast<SelectSublist>(ListData(ListNext(ListNext(first))))->expression)->column;
    // A change made in place on the shared tree, with its reversal. `undo` must restore the parsed
    // value exactly, because the next row starts from the same tree.
    struct Change {
        const char *what;
        std::function<void()> apply, undo;
    };
    const Change changes[] = {
        {"NUL inside", [&] { text_value->data.text[1] = '\0'; }, [&] { text_value->data.text[1] = 'b'; }},
        {"NaN", [&] { number->data.dbl = std::nan(""); }, [&] { number->data.dbl = 1.5; }},
        {"infinity", [&] { number->data.dbl = INFINITY; }, [&] { number->data.dbl = 1.5; }},
        {"name with a tab", [&] { name->text[0] = '\t'; }, [&] { name->text[0] = 'q'; }},
    };
    for (const Change &c : changes) {
        c.apply();
        print_parse(parsed, &rc);
        EXPECT_EQ(PRINT_UNWRITABLE, rc) << c.what;
        c.undo();
        // Printing again after the undo shows that the refusal came from this one change and that
        // a refused print leaves the tree printable.
        print_parse(parsed, &rc);
        EXPECT_EQ(PRINT_OK, rc) << c.what;
    }
}

// Values the parser never makes but rewrites do: each prints as text that
// parses, standing wherever a value may.
TEST(Print, ValuesOfRewritesPrintAsSqlThatParses) {
    Parsed parsed("SELECT 1 FROM t");
    ASSERT_TRUE(parsed.ok());
    auto item = node_cast<SelectSublist>(
        ListData(ListFirst(node_cast<SelectStatement>(parsed.first())->query->spec->prolog->select_list->items)));
    // One literal node is reused for all rows: each `make` overwrites its type and value, and what
    // the parser put there no longer matters.
    Value *v = node_cast<Value>(item->expression);
    // Builds magnitude / 10^scale: 12345 with scale 2 is 123.45. The sign field is 1 for positive
    // and 0 for negative. The memset comes first so that no bytes of an earlier row remain above
    // the few copied from `magnitude`, which land in the machine's own byte order, low byte first
    // on a little-endian one.
    auto numeric = [](Value *value, bool negative, unsigned magnitude, int precision, int scale) {
        value->type = VT_NUMERIC;
        memset(&value->data.numeric, 0, sizeof value->data.numeric);
        value->data.numeric.sign = negative ? 0 : 1;
        memcpy(value->data.numeric.val, &magnitude, sizeof magnitude);
        value->precision = precision;
        value->scale = scale;
    };
    // `reparsed` may differ from the value made, since the text has to stand as SQL: a minus sign
    // comes back as a negation around a positive literal.
    struct Made {
        std::function<void()> make;
        const char *printed;
        const char *reparsed; // the exact tree of the select item
    };
    // The integer 1234567 needs its CAST because the bare digits read back as NUMERIC,
    // N1234567(7,0). The numeric 123 is padded to 0000123 and so stays NUMERIC, though its
    // precision grows from 3 to 7. Negative doubles and numerics get parentheses around the sign.
    const Made cases[] = {
        {[&] { v->type = VT_INTEGER, v->data.integer = -3; }, " CAST ( -3 AS INTEGER ) ", "(cast (neg 3) (type 4 0))"},
        {[&] { v->type = VT_INTEGER, v->data.integer = 1234567; }, " CAST ( 1234567 AS INTEGER ) ",
         "(cast N1234567(7,0) (type 4 0))"},
        {[&] { v->type = VT_BIGINT, v->data.bigint = 5; }, " CAST ( 5 AS BIGINT ) ", "(cast 5 (type -5 0))"},
        {[&] { v->type = VT_DOUBLE, v->data.dbl = -2.5; }, "( -2.5e0 ) ", "(neg 2.5d)"},
        {[&] { numeric(v, true, 12345, 5, 2); }, "( -0000123.45 ) ", "(neg N123.45(11,2))"},
        {[&] { numeric(v, false, 0, 9, 0); }, "000000000 ", "N0(9,0)"},
        {[&] { numeric(v, false, 123, 3, 0); }, "0000123 ", "N123(7,0)"},
        {[&] { numeric(v, false, 5, 12, 9); }, "0.000000005 ", "N0.000000005(12,9)"},
    };
    for (const Made &c : cases) {
        c.make();
        int rc = -9;
        EXPECT_EQ(c.printed, print_node(v, &rc));
        EXPECT_EQ(PRINT_OK, rc);
        // Puts the print back where the literal stood, as a select item, and the check below dumps
        // that item alone.
        Parsed again(std::string("SELECT ") + print_node(v) + " FROM t");
        ASSERT_TRUE(again.ok()) << c.printed << again.error();
        auto reparsed = node_cast<SelectSublist>(
            ListData(ListFirst(node_cast<SelectStatement>(again.first())->query->spec->prolog->select_list->items)));
        EXPECT_EQ(c.reparsed, dump_node_exact(reparsed->expression)) << c.printed;
    }
}

TEST(Print, MarksOfRewritesAndOfTheOuterReferenceMode) {
    Parsed parsed("SELECT a FROM t WHERE b = 1 AND c = 2");
    ASSERT_TRUE(parsed.ok());
    // The test sets marks on the parsed nodes directly, as a rewrite would, so the constness that
    // where_of adds is cast away.
    auto where = node_cast<Expression>(const_cast<void *>(where_of(parsed)));
    // Marks b = 1 as left out. The node stays in the tree and prints as (0=0), which is true for
    // every row, so the AND around it keeps two operands and its meaning rests on c = 2.
    node_cast<Expression>(where->left)->left_out = 1;
    EXPECT_EQ("(  (0=0)  AND ( C = 2  ))", print_node(where));

    auto column = node_cast<ColumnName>(node_cast<Expression>(where->right)->left);
    QueryInfo outer{};
    // Ties column c to a query, which the marking mode shows as C(*). B has no such tie and stays
    // bare. In that mode the left-out condition is written in full again, B = 1, whereas plain
    // mode still gives (0=0).
    column->query = &outer;
    EXPECT_EQ("( ( B = 1  ) AND ( C(*)  = 2  ))", print_node(where, nullptr, PRINT_MODE_MARK_OUTER));
    EXPECT_EQ(" (0=0) ", print_node(where->left));
    EXPECT_EQ("C(*) ", print_node(column, nullptr, PRINT_MODE_MARK_OUTER));
    // With a column number set, the marking mode writes A in the parentheses instead of the star.
    // Plain mode ignores both marks and prints the bare name.
    column->outer_column = 1;
    EXPECT_EQ("C(A) ", print_node(column, nullptr, PRINT_MODE_MARK_OUTER));
    EXPECT_EQ("C", print_node(column));
}

} // namespace
