// Trees the grammar builds: conditions with NOT pushed into them,
// precedence, UNION grouping, joins, qualified names with link names,
// functions, CASE, statements and data types; and the texts it refuses
// with their messages.
#include <gtest/gtest.h>

#include "parse_fixture.h"

namespace {

struct Case {
    const char *text;
    const char *tree;
};

TEST(Grammar, NegationIsPushedIntoTheOperands) {
    const Case cases[] = {
        {"NOT (NOT a = 1)", "(= A 1)"},
        {"NOT a = 1", "(<> A 1)"},
        {"NOT (a < 1 AND b IS NULL)", "(OR (>= A 1) (is-not-null B))"},
        {"NOT (a > 1 OR b <= 2 OR c <> 3)", "(AND (<= A 1) (AND (> B 2) (= C 3)))"},
        {"NOT (a BETWEEN 1 AND 2)", "(OR (< A 1) (> A 2))"},
        {"a NOT BETWEEN 1 AND 5", "(OR (< A 1) (> A 5))"},
        {"NOT a NOT BETWEEN 1 AND 5", "(AND (>= A 1) (<= A 5))"},
        {"NOT EXISTS (SELECT x FROM u WHERE x < 1)", "(not-exists (select (X) from=(U) where=(< X 1)))"},
        {"NOT (IIF(a < b, 1, 0) = 1)", "(<> (case ((when (< A B) 1)) else=0) 1)"},
        {"NOT a > ALL (SELECT x FROM u)", "(not-all > A (select (X) from=(U)))"},
        {"NOT a IN (1, 2)", "(not-in A (1 2))"},
        {"NOT a NOT IN (SELECT x FROM u)", "(in A (select (X) from=(U)))"},
        {"NOT a LIKE 'x%'", "(not-like A 'x%')"},
        {"NOT a IS NOT NULL", "(is-null A)"},
        {"NOT NOT a = 1", "error 1: parse error near 'NOT'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(where_of(c.text), c.tree) << c.text;
}

TEST(Grammar, PrecedenceAndGrouping) {
    const Case conditions[] = {
        {"a = 1 OR b = 2 AND c = 3", "(OR (= A 1) (AND (= B 2) (= C 3)))"},
        {"a = 1 OR b = 2 OR c = 3", "(OR (= A 1) (OR (= B 2) (= C 3)))"},
        {"a = 1 AND b = 2 AND c = 3", "(AND (= A 1) (AND (= B 2) (= C 3)))"},
        {"(a = 1 OR b = 2) AND c = 3", "(AND (OR (= A 1) (= B 2)) (= C 3))"},
        {"NOT a = 1 AND b = 2", "(AND (<> A 1) (= B 2))"},
        {"(a) = 1", "(= A 1)"},
        {"((a = 1))", "(= A 1)"},
        {"x BETWEEN 1 AND 2 AND y = 3", "(AND (AND (>= X 1) (<= X 2)) (= Y 3))"},
        {"(a, b) OVERLAPS (c, d)", "(AND (AND (>= A C) (<= A C)) (AND (>= B D) (<= B D)))"},
        {"(a, b, e) OVERLAPS (c, d, f)",
         "(AND (AND (AND (>= A C) (<= A C)) (AND (>= B D) (<= B D))) (AND (>= E F) (<= E F)))"},
        {"(a, b) OVERLAPS (c)", "error -1: unmatched value count with OVERLAPS predicate near ')'"},
        {"(a) OVERLAPS (c, d)", "error 1: parse error near 'OVERLAPS'"},
        {"a = ANY (SELECT x FROM u)", "(any = A (select (X) from=(U)))"},
        {"a <= SOME (SELECT x FROM u)", "(some <= A (select (X) from=(U)))"},
        {"a = (SELECT MAX(x) FROM u)", "(= A (select ((MAX X)) from=(U)))"},
        {"a IN (SELECT x FROM u UNION SELECT y FROM v)", "error 1: parse error near 'UNION'"},
    };
    for (const Case &c : conditions)
        EXPECT_EQ(where_of(c.text), c.tree) << c.text;

    const Case values[] = {
        {"1 - 2 - 3", "(- (- 1 2) 3)"},
        {"1 + 2 * 3", "(+ 1 (* 2 3))"},
        {"-a * b", "(* (neg A) B)"},
        {"+a", "A"},
        {"a / b * c", "(* (/ A B) C)"},
        {"a || b + c", "(+ (|| A B) C)"},
        {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
        {"- -a", "error 1: parse error near '-'"},
    };
    for (const Case &c : values)
        EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

TEST(Grammar, QueriesUnionsAndOrdering) {
    const Case cases[] = {
        {"SELECT * FROM a, b WHERE a.x = b.y", "(select * from=(A B) where=(= A.X B.Y))"},
        {"SELECT 1", "(select (1))"},
        {"SELECT DISTINCT TOP 5 a FROM t", "(select distinct top=5 (A) from=(T))"},
        {"SELECT ALL a FROM t", "(select all (A) from=(T))"},
        {"SELECT TOP 5 DISTINCT a FROM t", "error 1: parse error near 'DISTINCT'"},
        {"SELECT t.* FROM t", "(select ((all T)) from=(T))"},
        {"SELECT s.t.*, a FROM s.t", "(select ((all S.T) A) from=(S.T))"},
        {"SELECT * FROM t WHERE t.* = 1", "error -1: Wildcard not allowed here near '*'"},
        {"SELECT a FROM t WHERE b IN (SELECT c FROM u WHERE u.* = 1)", "error -1: Wildcard not allowed here near '*'"},
        {"SELECT COUNT(t.*), (a) FROM t", "(select ((COUNT T.*) A) from=(T))"},
        {"SELECT a AS x, b y, c \"z\" FROM t", "(select ((as A X) (as B Y) (as C \"z\")) from=(T))"},
        {"SELECT a FROM t x, (SELECT b FROM u) AS y", "(select (A) from=((T X) ((derived (select (B) from=(U))) Y)))"},
        {"SELECT a FROM t ORDER BY 1 DESC, b", "(select (A) from=(T)) order=(1:desc B:asc)"},
        {"SELECT a FROM t GROUP BY a, b HAVING COUNT(*) > 1",
         "(select (A) from=(T)) group=(A B) having=(> (COUNT *) 1)"},
        {"SELECT a FROM t UNION SELECT b FROM u UNION ALL SELECT c FROM v",
         "(union (select (A) from=(T)) (union-all (select (B) from=(U)) (select (C) from=(V))))"},
        {"(SELECT a FROM t UNION SELECT b FROM u) UNION ALL SELECT c FROM v",
         "(union-all (union (select (A) from=(T)) (select (B) from=(U))) (select (C) from=(V)))"},
        {"((SELECT a FROM t))", "(select (A) from=(T))"},
        {"(SELECT a FROM t ORDER BY a)", "error 1: parse error near 'ORDER'"},
        {"SELECT a FROM t WHERE b IN (SELECT c FROM u ORDER BY c)", "error 1: parse error near 'ORDER'"},
        {"SELECT a FROM t FOR UPDATE", "(for-update (select (A) from=(T)))"},
        {"SELECT a FROM t FOR UPDATE OF a, t.b", "(for-update (select (A) from=(T)) (A T.B))"},
        {"SELECT a FROM t FOR UPDATE OF", "(for-update (select (A) from=(T)))"},
        {"SELECT 1; SELECT 2", "(select (1)); (select (2))"},
        {"  SELECT 1 ;  ; ", "(select (1))"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

TEST(Grammar, Joins) {
    const Case cases[] = {
        {"SELECT a FROM t1 JOIN t2 ON t1.k = t2.k", "(select (A) from=((join inner left T1 T2 on=(= T1.K T2.K))))"},
        {"SELECT a FROM t1 INNER JOIN t2 ON t1.k = t2.k", "(select (A) from=((join inner left T1 T2 on=(= T1.K T2.K))))"},
        {"SELECT * FROM a LEFT OUTER JOIN b ON a.k = b.k", "(select * from=((join outer left A B on=(= A.K B.K))))"},
        {"SELECT * FROM {oj a LEFT OUTER JOIN b ON a.k = b.k}", "(select * from=((join outer left A B on=(= A.K B.K))))"},
        {"SELECT * FROM a RIGHT JOIN b USING (k, m)", "(select * from=((join outer right A B using=(K M))))"},
        {"SELECT * FROM a FULL JOIN b ON x = y", "(select * from=((join outer full A B on=(= X Y))))"},
        {"SELECT * FROM a NATURAL JOIN b", "(select * from=((join natural inner left A B)))"},
        {"SELECT * FROM a NATURAL JOIN b JOIN c ON b.k = c.k",
         "(select * from=((join natural inner left A (join inner left B C on=(= B.K C.K)))))"},
        {"SELECT * FROM a NATURAL JOIN b NATURAL LEFT JOIN c",
         "(select * from=((join natural inner left A (join natural outer left B C))))"},
        {"SELECT * FROM a JOIN b ON x NATURAL JOIN c", "error 1: parse error near 'NATURAL'"},
        {"SELECT * FROM a JOIN b ON x = 1 NATURAL JOIN c",
         "(select * from=((join natural inner left (join inner left A B on=(= X 1)) C)))"},
        {"SELECT * FROM a JOIN b ON p = 1 JOIN d ON q = 2",
         "(select * from=((join inner left (join inner left A B on=(= P 1)) D on=(= Q 2))))"},
        {"SELECT * FROM (a JOIN b ON p = 1) x", "error 1: parse error near 'x'"},
        {"SELECT * FROM (a JOIN b ON p = 1), c", "(select * from=((join inner left A B on=(= P 1)) C))"},
        {"SELECT * FROM a x JOIN (SELECT k FROM u) y ON x.k = y.k",
         "(select * from=((join inner left (A X) ((derived (select (K) from=(U))) Y) on=(= X.K Y.K))))"},
        {"SELECT * FROM a JOIN b", "error 1: parse error near ''"},
        {"SELECT * FROM a NATURAL JOIN b ON x = y", "error 1: parse error near 'ON'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
    // The escape clause builds exactly the plain join.
    EXPECT_EQ(parse_to_text("SELECT * FROM {oj a RIGHT JOIN b ON a.k = b.k}"),
              parse_to_text("SELECT * FROM a RIGHT JOIN b ON a.k = b.k"));
}

TEST(Grammar, QualifiedNamesAndLinkNames) {
    const Case tables[] = {
        {"SELECT * FROM tab", "(select * from=(TAB))"},
        {"SELECT * FROM sch.tab", "(select * from=(SCH.TAB))"},
        {"SELECT * FROM cat.sch.tab", "(select * from=(CAT.SCH.TAB))"},
        {"SELECT * FROM lnk.cat.sch.tab", "(select * from=(LNK:CAT.SCH.TAB))"},
        {"SELECT * FROM cat..tab", "(select * from=(CAT..TAB))"},
        {"SELECT * FROM lnk.cat..tab", "(select * from=(LNK:CAT..TAB))"},
        {"SELECT * FROM lnk..sch.tab", "(select * from=(LNK:.SCH.TAB))"},
        {"SELECT * FROM lnk...tab", "(select * from=(LNK:..TAB))"},
        {"SELECT * FROM \"lnk$cat\".sch.tab", "(select * from=(lnk:\"cat\".SCH.TAB))"},
        {"SELECT * FROM \"lnk$\".sch.tab", "(select * from=(lnk:.SCH.TAB))"},
        {"SELECT * FROM [lnk$cat].sch.tab", "(select * from=(lnk:cat.SCH.TAB))"},
        {"SELECT * FROM x.\"lnk$cat\".sch.tab", "(select * from=(X:\"lnk$cat\".SCH.TAB))"},
        {"SELECT * FROM a.b.c.d.e", "error 1: parse error near 'd.'"},
    };
    for (const Case &c : tables)
        EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
    const Case columns[] = {
        {"c", "C"},
        {"t.c", "T.C"},
        {"s.t.c", "S.T.C"},
        {"k.s.t.c", "K.S.T.C"},
        {"s..c", "S..C"},
        {"\"lnk$cat\".s.t.c", "lnk:\"cat\".S.T.C"},
    };
    for (const Case &c : columns)
        EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

TEST(Grammar, FunctionsCaseAndCast) {
    const Case cases[] = {
        {"{fn LEFT(s, 2)}", "(fn LEFT S 2)"},
        {"LEFT(s, 2)", "(fn LEFT S 2)"},
        {"LEFT$(s, 2)", "(fn LEFT S 2)"},
        {"{fn left(s, 2)}", "(fn LEFT S 2)"},
        {"RIGHT$(s, 2)", "(fn RIGHT S 2)"},
        {"SubStr(s, 1)", "(fn MID S 1)"},
        {"{fn CURDATE()}", "(fn CURDATE)"},
        {"{fn CONVERT(x, SQL_VARCHAR)}", "(cast X (type 12 254))"},
        {"CONVERT(x, sql_integer)", "(cast X (type 4 0 unsigned))"},
        {"{fn CONVERT(x, SQL_TYPE_TIMESTAMP)}", "(cast X (type 93 0))"},
        {"{fn EXTRACT(YEAR FROM d)}", "(fn EXTRACT 0 D)"},
        {"{fn EXTRACT(DAY FROM d)}", "(fn EXTRACT DAY D)"},
        {"{fn LOCATE('a' IN s)}", "(fn LOCATE 'a' S)"},
        {"CHAR_LENGTH(s)", "(fn CHARACTER_LENGTH S)"},
        {"CHARACTER_LENGTH(s)", "(fn CHARACTER_LENGTH S)"},
        {"OCTET_LENGTH(s)", "(fn OCTET_LENGTH S)"},
        {"BIT_LENGTH(s)", "(fn BIT_LENGTH S)"},
        {"POSITION('a' IN s)", "(fn POSITION 'a' S)"},
        {"SUBSTRING(s FROM 2 FOR 3)", "(fn SUBSTRING S 2 3)"},
        {"UPPER(s) || LOWER(s)", "(|| (fn UPPER S) (fn LOWER S))"},
        {"TRIM(LEADING 'x' FROM s)", "(fn TRIM (trim 1 'x' S))"},
        {"TRIM(s)", "(fn TRIM (trim 0 _ S))"},
        {"TRIM(BOTH FROM 'x')", "(fn TRIM (trim 3 _ 'x'))"},
        {"TRIM('x' s)", "(fn TRIM (trim 0 'x' S))"},
        {"COUNT(*)", "(COUNT *)"},
        {"COUNT(DISTINCT t.a)", "(COUNT distinct T.A)"},
        {"SUM(ALL a + 1)", "(SUM (+ A 1))"},
        {"FIRST(a)", "(FIRST A)"},
        {"LAST(a)", "(LAST A)"},
        {"IIF(a, 'x', 'y')", "(case ((when (<> A 0) 'x')) else='y')"},
        {"IIF(a > 1 AND b = 2, 'x', 'y')", "(case ((when (AND (> A 1) (= B 2)) 'x')) else='y')"},
        {"CASE a WHEN 1 THEN 'x' WHEN 2 THEN 'y' ELSE 'z' END", "(case on=A ((when 1 'x') (when 2 'y')) else='z')"},
        {"CASE WHEN a IS NULL THEN 0 END", "(case ((when (is-null A) 0)))"},
        {"NULLIF(a, 0)", "(nullif A 0)"},
        {"COALESCE(a, b, 0)", "(coalesce (A B 0))"},
        {"CAST(NULL AS INTEGER)", "(cast NULL (type 4 0))"},
        {"CAST(x AS VARCHAR(10))", "(cast X (type 12 10))"},
        {"DATE '2001-02-03'", "date(2001-2-3)"},
        {"CURRENT DATE", "CURRENT_DATE"},
        {"CURRENT TIME(2)", "CURRENT_TIME(2)"},
        {"CURRENT_USER", "USER"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

TEST(Grammar, RefusalsAndTheirMessages) {
    const Case cases[] = {
        {"SELECT FOO(1) FROM t", "error -1: unknown function name FOO near ')'"},
        {"SELECT {fn FOO()} FROM t", "error -1: unknown function name FOO near '}'"},
        {"SELECT LEFT(s) FROM t", "error -1: incorrect number of arguments to LEFT(), 2 expected, 1 found near ')'"},
        {"SELECT {fn NOW(1)} FROM t", "error -1: incorrect number of arguments to NOW(), 0 expected, 1 found near '}'"},
        {"SELECT LOCATE(a, b, c, d) FROM t",
         "error -1: incorrect number of arguments to LOCATE(), 2 expected, 4 found near ')'"},
        {"SELECT {fn CONVERT(x, 'SQL_VARCHAR')} FROM t",
         "error -1: Second arg to CONVERT must be a SQL Date type, ie 'SQL_DATE' near '}'"},
        {"SELECT {fn CONVERT(x, SQL_TEXT)} FROM t", "error -1: unexpected target type SQL_TEXT in CONVERT near '}'"},
        {"SELECT {fn CONVERT(x, \"SQL_varchar\")} FROM t",
         "error -1: unexpected target type SQL_varchar in CONVERT near '}'"},
        {"SELECT COUNT(DISTINCT a + 1) FROM t",
         "error -1: Column name expected in COUNT( DISTINCT ), expression found near ')'"},
        {"SELECT AVG(DISTINCT 1) FROM t", "error -1: Column name expected in AVG( DISTINCT ), expression found near ')'"},
        {"SELECT TRIM('x') FROM t", "error 1: parse error near ')'"},
        {"SELECT TRIM(?) FROM t", "error 1: parse error near ')'"},
        {"SELECT {d 'x'} FROM t", "error -1: Invalid DATE literal near '}'"},
        {"SELECT TIME 'x' FROM t", "error -1: Invalid TIME literal near ''x''"},
        {"SELECT #x# FROM t", "error -1: Invalid TIMESTAMP literal near '#x#'"},
        {"SELECT INTERVAL '1' MONTH TO YEAR FROM t", "error -1: Invalid INTERVAL literal near 'YEAR'"},
        {"SELECT FROM", "error 1: parse error near 'FROM'"},
        {"", "error 1: parse error near ''"},
        {"   ;  ", "error 1: parse error near ''"},
        // Integers of the grammar are refused, never wrapped.
        {"SELECT TOP 4294967297 a FROM t", "error -1: Integer value out of range near '4294967297'"},
        {"SELECT CAST(a AS CHAR(2147483648)) FROM t", "error -1: Integer value out of range near '2147483648'"},
        {"SELECT CAST(a AS CHAR(2147483647)) FROM t", "(select ((cast A (type 1 2147483647))) from=(T))"},
        {"SELECT INTERVAL '99999999999' SECOND FROM t", "error -1: Integer value out of range near '''"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

TEST(Grammar, Statements) {
    const Case cases[] = {
        {"CREATE TABLE t (a INT NOT NULL PRIMARY KEY, b VARCHAR(20) DEFAULT 'x', CONSTRAINT pk UNIQUE (b))",
         "(create-table T ((column A (type 4 0) (not-null primary-key)) (column B (type 12 20) ((default 'x'))) "
         "(unique (B))))"},
        {"CREATE TABLE t (a INT REFERENCES u (k), b INT IDENTITY(5, 2), c INT AUTONUMBER, d INT AS x, "
         "e INT AS y (p = 1, 2), f INT AS 'txt', g INT DEFAULT -5, h INT DEFAULT NULL, "
         "i INT PRIMARY KEY ON KEY (3), j INT CHECK (j > 0) NULL UNIQUE)",
         "(create-table T ((column A (type 4 0) ((references U K))) (column B (type 4 0) ((auto 5 2))) "
         "(column C (type 4 0) ((auto 0 1))) (column D (type 4 0) ((as X))) "
         "(column E (type 4 0) ((as Y ((= P 1) 2)))) (column F (type 4 0) ((as 'txt'))) "
         "(column G (type 4 0) ((default (neg 5)))) (column H (type 4 0) ((default NULL))) "
         "(column I (type 4 0) ((primary-key 3))) (column J (type 4 0) ((check (> J 0)) null unique))))"},
        {"CREATE TABLE t (a INT, PRIMARY KEY (a) ON KEY (2), FOREIGN KEY (a) REFERENCES u (k) ON DELETE SET NULL, "
         "CHECK (a > 1), FOREIGN KEY (a) REFERENCES v ON DELETE NO ACTION)",
         "(create-table T ((column A (type 4 0)) (primary-key (A) key=2) "
         "(foreign-key (A) references=U (K) on-delete=2) (check check=(> A 1)) (foreign-key (A) references=V)))"},
        {"CREATE TABLE t ON 'where' (a INT)", "(create-table T ((column A (type 4 0))) on='where')"},
        {"CREATE TABLE t AS src (a INT)", "(create-table T ((column A (type 4 0))) as=SRC)"},
        {"CREATE TABLE t (a INT REFERENCES u (k) ON DELETE CASCADE)", "error 1: parse error near 'ON'"},
        {"ALTER TABLE t ADD COLUMN c INT", "(alter-add T ((column C (type 4 0))))"},
        {"ALTER TABLE t ADD (c INT, d DATE)", "(alter-add T ((column C (type 4 0)) (column D (type 91 0))))"},
        {"ALTER TABLE t ADD UNIQUE (c)", "(alter-add T ((unique (C))))"},
        {"ALTER TABLE t DROP COLUMN c CASCADE", "(alter-drop T C 1)"},
        {"ALTER TABLE t DROP c", "(alter-drop T C 0)"},
        {"CREATE UNIQUE INDEX ix ON t (a DESC, b) ON KEY (1)", "(create-index unique IX T (A:desc B:asc) key=1)"},
        {"CREATE INDEX s.ix ON s.t (a)", "(create-index S.IX S.T (A:asc))"},
        {"DROP INDEX ix ON t", "(drop-index IX T)"},
        {"DROP TABLE t RESTRICT", "(drop-table T 2)"},
        {"CREATE VIEW v (x) AS SELECT a FROM t WITH CHECK OPTION", "(create-view V (X) (select (A) from=(T)) check)"},
        {"DROP VIEW v", "(drop-view V 0)"},
        {"CREATE USER u AUTHORIZATION p IN lnk", "(create-user U auth=P in=LNK)"},
        {"DROP USER u", "(drop-user U)"},
        {"GRANT ALL ON TABLE t TO PUBLIC", "(grant all T public)"},
        {"GRANT SELECT, UPDATE (a, b) ON t TO u1 WITH GRANT OPTION", "(grant (select (update (A B))) T (U1) with-grant)"},
        {"REVOKE SELECT, UPDATE (a) ON t FROM u1, u2 CASCADE", "(revoke (select (update (A))) T (U1 U2) 1)"},
        {"INSERT INTO t VALUES (1, NULL, DEFAULT)", "(insert T values=(1 NULL DEFAULT))"},
        {"INSERT INTO t DEFAULT VALUES", "(insert T default-values)"},
        {"INSERT INTO t (a, b) SELECT x, y FROM u", "(insert T (A B) (select (X Y) from=(U)))"},
        {"UPDATE t SET a = NULL, b = DEFAULT VALUE, c = (SELECT MAX(x) FROM u) WHERE d = 1",
         "(update T ((set A NULL) (set B DEFAULT) (set C (select ((MAX X)) from=(U)))) where=(= D 1))"},
        {"UPDATE t SET a = a + 1 WHERE CURRENT OF c1", "(update-pos T ((set A (+ A 1))) C1)"},
        {"DELETE FROM t WHERE CURRENT OF c1", "(delete-pos T C1)"},
        {"DELETE FROM t WHERE CURRENT_DATE > d", "(delete T where=(> CURRENT_DATE D))"},
        {"DELETE FROM t", "(delete T)"},
        {"{call p(1, , ?)}", "(call P (1 _ ?0))"},
        {"{call p()}", "(call P (_))"},
        {"{call select}", "(call SELECT)"},
        {"{call s.from(?)}", "(call S.FROM (?0))"},
        {"{?=call p(?, ?)}", "(call-return ?0 P (?1 ?2))"},
        {"COMMIT WORK; ROLLBACK", "(commit); (rollback)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parse_to_text(c.text), c.tree) << c.text;
}

TEST(Grammar, DataTypes) {
    const Case cases[] = {
        {"CHAR", "(type 1 1)"},
        {"CHARACTER(5)", "(type 1 5)"},
        {"CHAR VARYING(7)", "(type 12 7)"},
        {"CHARACTER VARYING(8)", "(type 12 8)"},
        {"VARCHAR(10)", "(type 12 10)"},
        {"LONG VARCHAR", "(type -1 0)"},
        {"MEMO", "(type -1 0)"},
        {"LONGCHAR", "(type -1 0)"},
        {"TEXT", "(type -1 0)"},
        {"TEXT(30)", "(type 12 30)"},
        {"DECIMAL(10, 2)", "(type 3 0 ps=10,2)"},
        {"DEC", "(type 3 0)"},
        {"NUMERIC(5)", "(type 2 0 ps=5,0)"},
        {"SMALLINT", "(type 5 0)"},
        {"MIDDLEINT UNSIGNED", "(type 5 0 unsigned)"},
        {"INTEGER SIGNED", "(type 4 0)"},
        {"INT UNSIGNED", "(type 4 0 unsigned)"},
        {"AUTOINCREMENT", "(type 4 0 auto)"},
        {"COUNTER", "(type 4 0 auto)"},
        {"TINYINT", "(type -6 0)"},
        {"BYTE UNSIGNED", "(type -6 0 unsigned)"},
        {"BIGINT", "(type -5 0)"},
        {"REAL", "(type 7 0)"},
        {"FLOAT", "(type 6 0)"},
        {"FLOAT(20)", "(type 6 20)"},
        {"DOUBLE PRECISION", "(type 8 0)"},
        {"DOUBLE", "(type 8 0)"},
        {"BIT", "(type -7 0)"},
        {"BINARY(4)", "(type -2 4)"},
        {"VARBINARY(9)", "(type -3 9)"},
        {"LONG VARBINARY", "(type -4 0)"},
        {"TINYBLOB", "(type -4 0)"},
        {"MEDIUMBLOB", "(type -4 0)"},
        {"LONGBLOB", "(type -4 0)"},
        {"IMAGE", "(type -4 0)"},
        {"DATE", "(type 91 0)"},
        {"TIME", "(type 92 0)"},
        {"TIME(3)", "(type 92 3)"},
        {"TIMESTAMP(6)", "(type 93 6)"},
        {"DATETIME", "(type 93 0)"},
        {"INTERVAL YEAR(4)", "(type 101 4)"},
        {"INTERVAL YEAR(4) TO MONTH", "(type 107 4)"},
        {"INTERVAL YEAR TO MONTH(3)", "(type 107 3)"},
        {"INTERVAL MONTH", "(type 102 0)"},
        {"INTERVAL DAY(3)", "(type 103 3)"},
        {"INTERVAL DAY TO HOUR", "(type 108 0)"},
        {"INTERVAL DAY(2) TO MINUTE", "(type 109 2)"},
        {"INTERVAL DAY TO MINUTE(5)", "(type 109 5)"},
        {"INTERVAL DAY(3) TO SECOND(2)", "(type 110 3 sec=2)"},
        {"INTERVAL DAY TO SECOND", "(type 110 0)"},
        {"INTERVAL HOUR", "(type 104 0)"},
        {"INTERVAL HOUR TO MINUTE", "(type 111 0)"},
        {"INTERVAL HOUR(2) TO SECOND(4)", "(type 112 2 sec=4)"},
        {"INTERVAL HOUR TO SECOND", "(type 112 0)"},
        {"INTERVAL MINUTE(4)", "(type 105 4)"},
        {"INTERVAL MINUTE TO SECOND(1)", "(type 113 0 sec=1)"},
        {"INTERVAL SECOND(2, 3)", "(type 106 0 ps=2,3)"},
        {"INTERVAL SECOND", "(type 106 0)"},
    };
    for (const Case &c : cases) {
        std::string cast = std::string("CAST(x AS ") + c.text + ")";
        EXPECT_EQ(item_of(cast), std::string("(cast X ") + c.tree + ")") << cast;
        std::string table = std::string("CREATE TABLE t (c ") + c.text + ")";
        EXPECT_EQ(parse_to_text(table), std::string("(create-table T ((column C ") + c.tree + ")))") << table;
    }
}

TEST(Grammar, Literals) {
    const Case cases[] = {
        {"{d '2001-02-03'}", "date(2001-2-3)"},
        {"#2001-02-03 10:00:00#", "ts(2001-2-3 10:0:0.0)"},
        {"INTERVAL -'1-2' YEAR TO MONTH", "interval(7 -1-2)"},
        {"INTERVAL '1 02:03:04.5' DAY TO SECOND", "interval(10 1 2:3:4.500000000)"},
        {"INTERVAL '10' SECOND(2,3)", "interval(6 0 0:0:10.0)"},
        {"INTERVAL '02:03' HOUR TO MINUTE", "interval(11 0 2:3:0.0)"},
        {"INTERVAL +'5' HOUR", "interval(4 0 5:0:0.0)"},
        {"{INTERVAL '3 04' DAY TO HOUR}", "interval(8 3 4:0:0.0)"},
        // Each form of the string fills its own fields, a fraction kept.
        {"INTERVAL '3:4.5' MINUTE TO SECOND", "interval(13 0 0:3:4.500000000)"},
        {"INTERVAL '1:.5' MINUTE TO SECOND", "interval(13 0 0:1:0.500000000)"},
        {"INTERVAL '1:2:3' HOUR TO SECOND", "interval(12 0 1:2:3.0)"},
        {"INTERVAL '1 2:3' DAY TO MINUTE", "interval(9 1 2:3:0.0)"},
        {"INTERVAL '.5' SECOND", "interval(6 0 0:0:0.500000000)"},
        // The precisions written in the qualifier reach the builder: the
        // leading one of the first field (2 when absent), the fractional one
        // of an ending SECOND, and both of a SECOND alone.
        {"INTERVAL '999' DAY(3)", "interval(3 999 0:0:0.0)"},
        {"INTERVAL '1000' DAY(3)", "error -1: Invalid INTERVAL literal near 'FROM'"},
        {"INTERVAL '100' DAY", "error -1: Invalid INTERVAL literal near 'FROM'"},
        {"INTERVAL '10 2' DAY(1) TO HOUR", "error -1: Invalid INTERVAL literal near 'HOUR'"},
        {"INTERVAL '1:2:3.125' HOUR TO SECOND(3)", "interval(12 0 1:2:3.125000000)"},
        {"INTERVAL '1:2:3.125' HOUR TO SECOND(2)", "error -1: Invalid INTERVAL literal near ')'"},
        {"INTERVAL '12.5' SECOND(2,1)", "interval(6 0 0:0:12.500000000)"},
        {"INTERVAL '123.5' SECOND(2,1)", "error -1: Invalid INTERVAL literal near ')'"},
        {"INTERVAL '12.55' SECOND(2,1)", "error -1: Invalid INTERVAL literal near ')'"},
        {"CURRENT_TIMESTAMP(3)", "CURRENT_TIMESTAMP(3)"},
        {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP(0)"},
        {"@@IDENTITY", "@@IDENTITY"},
        {"TRUE", "b1"},
        {"NO", "b0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(item_of(c.text), c.tree) << c.text;
}

} // namespace
