// SELECT validation as data: the tables the statements read (as the test
// driver describes them), what each statement validates into, and the exact
// diagnostic of each refusal. The validator's own tests run them at engine
// level; the driver-manager tests run the same texts through SQLPrepare,
// SQLDescribeCol and SQLGetDiagRec.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "testdriver/test_driver.h"

// T (key ID), U (no key), R (key: the row identifier), X (no usable key),
// ACCOUNT (row identifier) and the NATURAL/USING pair P, Q.
inline void add_select_tables(testdrv::Driver &driver) {
    auto add = [&driver](const char *name, std::vector<testdrv::Column> columns, std::vector<std::string> key,
                         std::optional<int32_t> pseudo = std::nullopt) {
        testdrv::Table t;
        t.schema = "S";
        t.name = name;
        t.columns = std::move(columns);
        t.key = std::move(key);
        t.key_pseudo = pseudo;
        driver.add_table(t);
    };
    add("T", {{"ID", 4, 10}, {"A", 12, 20}, {"B", 4, 10}, {"C", 8, 15}}, {"ID"});
    add("U", {{"A", 12, 30}, {"K", 4, 10}, {"D", 12, 10}}, {});
    add("R", {{"ID", 12, 18}, {"NAME", 12, 40}}, {}, -2);
    add("X", {{"K", 4, 10}, {"V", 12, 5}}, {}, -3);
    add("ACCOUNT", {{"Id", 12, 18}, {"Name", 12, 255}, {"Phone", 12, 40}}, {}, -2);
    add("P", {{"K", 4, 10}, {"PV", 12, 10}}, {"K"});
    add("Q", {{"K", 4, 10}, {"QV", 12, 20}}, {"K"});
}

struct ShapeCase {
    const char *sql;
    int select_count;
    const char *types; // per item: SQL type / octet length
    const char *used;  // per base table: used columns
    const char *keys;  // per FROM entry: key columns
    int keyset;
};

inline const ShapeCase shape_cases[] = {
    {"SELECT * FROM T, U", 7, "4/4 12/20 4/4 8/8 12/30 4/4 12/10", "T:ID,A,B,C U:A,K,D", "[0] []", 0},
    {"SELECT x.*, d FROM T x, U", 5, "4/4 12/20 4/4 8/8 12/10", "T:ID,A,B,C U:D", "[0] []", 0},
    {"SELECT y.* FROM T x, U y", 3, "12/30 4/4 12/10", "T: U:A,K,D", "[0] []", 0},
    {"SELECT d.* FROM (SELECT a, b FROM T) d", 2, "12/20 4/4", "", "[]", 0},
    {"SELECT t.* FROM (SELECT a FROM U) d, T", 4, "4/4 12/20 4/4 8/8", "T:ID,A,B,C", "[] [0]", 0},
    {"SELECT 1", 1, "4/4", "", "", 0},
    {"SELECT Id, Name FROM Account", 2, "12/18 12/255", "ACCOUNT:Id,Name", "[-2]", 1},
    {"SELECT a FROM T WHERE b = 1 ORDER BY c", 1, "12/20", "T:A,B,C", "[0]", 1},
    {"SELECT COUNT(*) FROM T", 1, "4/4", "T:", "[0]", 1},
    {"SELECT a FROM T ORDER BY 1", 1, "12/20", "T:A", "[0]", 1},
    {"SELECT x FROM (SELECT a AS x, b FROM T) d", 1, "12/20", "", "[]", 0},
    {"SELECT d.x FROM (SELECT a AS x FROM T) d", 1, "12/20", "", "[]", 0},
    {"SELECT d.a FROM (SELECT T.a FROM T) d", 1, "12/20", "", "[]", 0},
    {"SELECT x.a, y.a FROM (SELECT a FROM T) x, (SELECT a FROM U) y", 2, "12/20 12/30", "", "[] []", 0},
    {"SELECT a FROM T WHERE EXISTS (SELECT 1 FROM U WHERE U.K = T.B)", 1, "12/20", "T:A,B", "[0]", 1},
    // An outer reference in a sub-query's own select list.
    {"SELECT a FROM T WHERE EXISTS (SELECT T.B FROM U)", 1, "12/20", "T:A,B", "[0]", 1},
    {"SELECT a, (SELECT MAX(U.a) FROM U WHERE U.k = T.b) FROM T", 2, "12/20 12/30", "T:A,B", "[0]", 1},
    {"SELECT k FROM X", 1, "4/4", "X:K", "[]", 0},
    {"SELECT name FROM R", 1, "12/40", "R:NAME", "[-2]", 1},
    {"SELECT a AS z FROM T WHERE z = 'x'", 1, "12/20", "T:A", "[0]", 1},
    {"SELECT MAX(a), SUM(b) FROM T GROUP BY c HAVING MAX(a) > 'M'", 2, "12/20 4/4", "T:A,B,C", "[0]", 1},
};

struct DiagnosticCase {
    const char *sql;
    const char *diagnostic;
};

inline const DiagnosticCase select_error_cases[] = {
    {"SELECT * FROM NOSUCH", "42S02 Base table or view NOSUCH not found"},
    {"SELECT * FROM S.NOSUCH", "42S02 Base table or view S.NOSUCH not found"},
    {"SELECT a FROM T, U", "S1000 General error column 'A' not unique in specified tables"},
    {"SELECT zz FROM T", "S1000 General error column 'ZZ' not found in specified tables"},
    {"SELECT t.a FROM T x", "S1000 General error column 'A' not found in specified tables"},
    {"SELECT y.* FROM T x", "42S02 Base table or view Y not found"},
    {"SELECT t.*", "42S02 Base table or view T not found"},
    {"SELECT a FROM T HAVING a > 'x'", "S1000 General error HAVING clause only valid after GROUP BY"},
    {"SELECT a FROM T GROUP BY COUNT(*)",
     "S1000 General error set functions only allowed in select list or having clause"},
    {"SELECT a FROM T WHERE COUNT(*) > 1",
     "S1000 General error set functions only allowed in select list or having clause"},
    {"SELECT ? FROM T", "S1000 General error parameter not allowed in select list"},
    {"SELECT MAX(COUNT(*)) FROM T", "S1000 General error nested set functions not allowed"},
    {"SELECT a FROM T UNION SELECT a, b FROM T", "S1000 General error select list count differs across UNION"},
    {"SELECT a FROM T UNION SELECT b FROM T", "S1000 General error incompatible types via UNION"},
    {"SELECT a FROM T ORDER BY 2", "S1000 General error ORDER BY column number out of range"},
    {"SELECT a FROM T ORDER BY 0", "S1000 General error ORDER BY column number out of range"},
    {"SELECT a FROM T ORDER BY 4294967297", "S1000 General error ORDER BY column number out of range"},
    {"SELECT a, (SELECT a, k FROM U) FROM T", "S1000 General error sub_query in select list degree not one"},
    // Outside a derived table only its correlation name qualifies its
    // columns: not the names written inside it, nor any other name.
    {"SELECT T.a FROM (SELECT T.a FROM T) d", "S1000 General error column 'A' not found in specified tables"},
    {"SELECT zz.a FROM (SELECT a FROM T) d", "S1000 General error column 'A' not found in specified tables"},
    {"SELECT d.a FROM (SELECT a AS x FROM T) d", "S1000 General error column 'A' not found in specified tables"},
    // Inside a derived table its own items are no candidates: a name its
    // tables lack is not found, though the outer query names it through them.
    {"SELECT zz FROM (SELECT zz FROM U) d", "S1000 General error column 'ZZ' not found in specified tables"},
    {"SELECT d.zz FROM (SELECT zz FROM U) d, T", "S1000 General error column 'ZZ' not found in specified tables"},
    {"SELECT a AS q, q FROM T", "S1000 General error column 'Q' not found in specified tables"},
    // The aliases of a select list are no candidates inside it, not even
    // from a sub-query there.
    {"SELECT a AS q, CASE WHEN EXISTS (SELECT 1 FROM U WHERE U.d = q) THEN 1 ELSE 0 END FROM T",
     "S1000 General error column 'Q' not found in specified tables"},
    {"DELETE FROM U", "HY000 Base table has no distinct key information, so is not updatable"},
    // A column reference without a column part stands only as a select item.
    {"SELECT COUNT(T.*) FROM T", "S1000 General error Wildcard not allowed here"},
    {"SELECT T.* + 1 FROM T", "S1000 General error Wildcard not allowed here"},
    {"SELECT a FROM T WHERE EXISTS (SELECT U.* + 1 FROM U)", "S1000 General error Wildcard not allowed here"},
};

inline const DiagnosticCase join_error_cases[] = {
    {"SELECT * FROM T NATURAL JOIN X", "HY000 No joinable columns"},
    {"SELECT * FROM T NATURAL JOIN U", "HY000 No joinable columns"}, // A is VARCHAR(20) and VARCHAR(30)
    {"SELECT * FROM T JOIN X USING (A)", "S1000 General error column 'X.A' not found in either join sources"},
    {"SELECT * FROM (SELECT a FROM U) JOIN T USING (a)", "HY000 Unnamed SubQuery not allowed with USING join"},
    {"SELECT * FROM (P JOIN Q ON P.k = Q.k) JOIN U USING (k)", "HY000 Unnamed SubJoin not allowed with USING join"},
    {"SELECT * FROM P JOIN Q ON P.k IN (1, 2)", "HY000 IN predicate not allowed in joining expr"},
    {"SELECT * FROM P JOIN Q ON COUNT(*) > 0", "HY000 SET predicate not allowed in joining expr"},
    {"SELECT * FROM P JOIN Q ON EXISTS (SELECT 1 FROM U)", "HY000 EXISTS predicate not allowed in joining expr"},
    {"SELECT * FROM P JOIN Q ON P.k = ANY (SELECT k FROM U)", "HY000 QUANTIFIED predicate not allowed in joining expr"},
    {"SELECT * FROM P JOIN Q ON P.k = (SELECT k FROM U)", "HY000 SubQuery not allowed in joining expr"},
    {"SELECT * FROM P JOIN Q ON k = k", "S1000 General error column 'K' not unique in either join sources"},
    {"SELECT * FROM U, P JOIN Q ON P.k = U.k", "S1000 General error column 'U.K' not found in either join sources"},
    {"SELECT * FROM P JOIN Q ON P.k = Q.nope", "S1000 General error column 'Q.NOPE' not found in either join sources"},
    // Joins of joins: the tables and conditions are read in text order, each
    // condition against the tables of its own two sides, so the first fault
    // written is the one reported.
    {"SELECT P.k FROM P JOIN Q ON P.k = Q.k JOIN U ON U.k = Q.k JOIN X ON X.k = U.nope JOIN T ON T.id = X.k "
     "JOIN NOSUCH n ON n.k = T.id",
     "S1000 General error column 'U.NOPE' not found in either join sources"},
    {"SELECT * FROM P JOIN Q ON P.k = Q.k JOIN NOSUCH n ON n.k = P.k JOIN U ON U.nope = P.k",
     "42S02 Base table or view NOSUCH not found"},
    {"SELECT * FROM P JOIN Q ON P.k = U.k JOIN U ON U.k = Q.k",
     "S1000 General error column 'U.K' not found in either join sources"},
    {"SELECT * FROM P JOIN Q ON P.k = Q.k JOIN T ON k = T.id",
     "S1000 General error column 'K' not unique in either join sources"},
    {"SELECT * FROM P JOIN (Q JOIN U ON Q.k = U.nope) ON P.k = Q.k",
     "S1000 General error column 'U.NOPE' not found in either join sources"},
    {"SELECT * FROM P JOIN Q ON P.k = Q.k JOIN U ON U.k = P.k AND U.k = DATE '2020-01-01' JOIN T ON T.nope = 1",
     "S1000 General error expression type conflict"},
    // LEFT JOINs that would run as their tables say what the joined form says.
    {"SELECT * FROM P LEFT JOIN Q ON P.k = Q.nope",
     "S1000 General error column 'Q.NOPE' not found in either join sources"},
    {"SELECT * FROM U, P LEFT JOIN Q ON P.k = U.k",
     "S1000 General error column 'U.K' not found in either join sources"},
    {"SELECT * FROM P LEFT JOIN Q ON P.k = Q.k LEFT JOIN U ON U.nope = Q.k",
     "S1000 General error column 'U.NOPE' not found in either join sources"},
    {"SELECT * FROM P LEFT JOIN Q ON k = k", "S1000 General error column 'K' not unique in either join sources"},
    {"SELECT * FROM P LEFT JOIN Q ON P.k = Q.k AND Q.k = DATE '2020-01-01'",
     "S1000 General error expression type conflict"},
};
