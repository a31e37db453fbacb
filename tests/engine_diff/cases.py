"""The differential cases: one table of SQL texts, run by the engine and by
SQLite over the same rows. A case is (name, text) or (name, text, SQLite's
text) where the dialects differ; a name starting "top_" compares a limited
result: ours must be that many of the rows SQLite's unlimited text gives; a
name starting "strict_" runs only where the driver applies its restrictions
(a driver applying none makes a join of many copies read their product).
Intended differences and cases not yet built are in differences.txt; the
changes compared record by record and the texts only the engine refuses are
in edge_cases.py."""
import random

from edge_cases import EDGES
from join_cases import JOINS
from near_cases import NEARS
from sorted_cases import ORDERED, SORTED, SPILL_SORTED

JOIN_NAMES = {case[0] for case in JOINS}

OPS = [("lt", "<", ">"), ("gt", ">", "<"), ("le", "<=", ">="), ("ge", ">=", "<="), ("eq", "=", "="),
       ("ne", "<>", "<>")]

# column, value in our SQL, value in SQLite's (None: the same)
COMPARED = [("dept", "3", None), ("id", "80", None), ("bonus", "2", None), ("salary", "1000.5", None),
            ("name", "'Bob'", None), ("hired", "{d '2019-06-01'}", "'2019-06-01'"), ("a", "-1", None)]


def comparisons():
    """Each comparison both ways round, on indexed and plain columns."""
    out = []
    for column, ours, theirs in COMPARED:
        theirs = theirs or ours
        for name, op, mirrored in OPS:
            base = "SELECT id, %s FROM emp WHERE " % column
            out.append(("cmp_%s_%s" % (column, name), base + "%s %s %s" % (column, op, ours),
                        base + "%s %s %s" % (column, op, theirs)))
            out.append(("cmp_%s_%s_mirrored" % (column, name), base + "%s %s %s" % (ours, mirrored, column),
                        base + "%s %s %s" % (theirs, mirrored, column)))
    return out


E = "SELECT id, name, dept, bonus FROM emp WHERE "
# Two doubles that print alike with six decimals, one for each half of emp.
ALIKE = "CASE WHEN id < 80 THEN CAST(2.5 AS DOUBLE) ELSE CAST(2.5000001 AS DOUBLE) END"

FIXED = [
    # AND/OR mixes: one plan, an OR the driver may take whole, a split.
    ("and", E + "dept = 2 AND bonus > 0"),
    ("or", E + "dept = 2 OR bonus > 100"),
    ("or_of_and", E + "(dept = 1 AND bonus = 0) OR (dept = 4 AND salary > 1000)"),
    ("and_of_or", E + "dept = 1 AND (bonus = 2 OR code = 'X1')"),
    ("or_same_column_and", E + "(dept = 1 OR dept = 3) AND salary > 100"),
    ("not_or", E + "NOT (dept = 2 OR name = 'Ann')"),
    ("or_with_like_and_null", E + "dept = 1 OR name LIKE 'a%' OR bonus IS NULL"),
    ("range_and_not", E + "dept >= 2 AND dept <= 4 AND NOT bonus = 0"),
    ("between", E + "salary BETWEEN 100 AND 2000"),
    ("dates_between", E + "hired BETWEEN {d '2018-01-01'} AND {d '2018-12-31'}",
     E + "hired BETWEEN '2018-01-01' AND '2018-12-31'"),
    ("dead_end", E + "1 = 2"),
    ("always", E + "1 = 1 AND dept IS NOT NULL"),
    ("text_case_matters", E + "name = 'ann' OR code = 'x1'"),
    # IN and NOT IN on the indexed dept and the plain bonus.
    ("in_indexed", E + "dept IN (1, 3, 5)"),
    ("not_in_indexed", E + "dept NOT IN (1, 3)"),
    ("in_plain", E + "bonus IN (0, 100, 7)"),
    ("not_in_plain", E + "bonus NOT IN (0, 2)"),
    ("not_in_with_null", E + "bonus NOT IN (0, CAST(NULL AS INTEGER))"),
    ("in_text", E + "name IN ('Ann', 'bob', 'nobody')"),
    ("in_key", E + "id IN (1, 2, 3, 200)"),
    ("in_or_in", E + "dept IN (1, 2) OR bonus IN (100, 250)"),
    # LIKE: prefix, leading %, _, ESCAPE, mixed case, NOT, a pattern with a quote.
    ("like_prefix", E + "name LIKE 'A%'"),
    ("like_prefix_mixed_case", E + "name LIKE 'aN%'"),
    ("like_leading", E + "name LIKE '%n'"),
    ("like_underscore", E + "name LIKE '_ob'"),
    ("like_escape", E + "name LIKE 'Al!_%' ESCAPE '!'"),
    ("like_escape_percent", E + "name LIKE 'al!%%' ESCAPE '!'"),
    ("not_like", E + "name NOT LIKE 'a%'"),
    ("like_quote", E + "name LIKE 'O''N%'"),
    ("like_other_column", E + "code LIKE 'x%' AND name LIKE '%a%'"),
    ("like_star", E + "name LIKE 'ca*'", E + "name LIKE 'ca%'"),
    ("like_question", E + "name LIKE 'b?b'", E + "name LIKE 'b_b'"),
    ("like_non_ascii", E + "name LIKE 'ZO%'"),
    # IS [NOT] NULL.
    ("is_null", E + "bonus IS NULL"),
    ("is_not_null", E + "bonus IS NOT NULL"),
    ("nulls_mixed", E + "name IS NOT NULL AND code IS NULL"),
    # Comparisons inside IIF, CASE, COALESCE and NULLIF give no restriction.
    ("iif", E + "IIF(a < 2, 1, 0) = 0"),
    ("case_searched", E + "CASE WHEN bonus > 2 THEN 1 ELSE 0 END = 1"),
    ("case_simple", E + "CASE dept WHEN 1 THEN 'one' WHEN 2 THEN 'two' ELSE 'many' END = 'many'"),
    ("coalesce", E + "COALESCE(bonus, -1) < 0"),
    ("coalesce_two_columns", E + "COALESCE(a, b) = 2"),
    ("nullif", E + "NULLIF(a, 0) IS NULL"),
    # Values that read the table's own columns, and 2.5 against INTEGER.
    ("column_plus_one", "SELECT id, a, b FROM emp WHERE a = b + 1"),
    ("column_to_column", "SELECT id, a, b FROM emp WHERE a < b"),
    ("column_equal", "SELECT id, a, b FROM emp t WHERE t.a = t.b"),
    ("half_lt", "SELECT id, a FROM emp WHERE a < 2.5"),
    ("half_le", "SELECT id, a FROM emp WHERE a <= 2.5"),
    ("half_gt", "SELECT id, a FROM emp WHERE a > 2.5"),
    ("half_eq", "SELECT id, a FROM emp WHERE a = 2.5"),
    ("half_ne", "SELECT id, a FROM emp WHERE a <> 2.5"),
    ("half_mirrored", "SELECT id, a FROM emp WHERE 2.5 >= a"),
    ("arithmetic_value", "SELECT id, a FROM emp WHERE a > 1 + 1"),
    # Two and three tables.
    ("two_tables", "SELECT e.id, d.title FROM emp e, dept d WHERE e.dept = d.id"),
    ("two_tables_restricted", "SELECT e.id, d.id FROM emp e, dept d WHERE e.dept = d.id AND d.region LIKE 'n%'"),
    ("three_tables", "SELECT e.id, d.title, p.hours FROM emp e, dept d, proj p "
                     "WHERE e.dept = d.id AND p.emp_id = e.id AND p.hours > 10"),
    ("four_tables", "SELECT e.id, d.title, p.pid, r.s FROM emp e, dept d, proj p, r "
                    "WHERE e.dept = d.id AND p.emp_id = e.id AND r.i = d.id AND p.hours > 5"),
    ("cross_product", "SELECT d.id, p.pid FROM dept d, proj p WHERE p.hours < 0"),
    # Eight and twelve comma-listed tables, nested in the order the cost
    # model picks: duplicate and NULL keys (dept has id 1 twice, n has k 2
    # twice and a NULL), an indexed and a plain side, literal restrictions.
    ("eight_tables",
     "SELECT d1.title, n1.s, d2.region, n2.s, e1.id, d3.id, n3.k, d4.title "
     "FROM dept d1, n n1, dept d2, n n2, emp e1, dept d3, n n3, dept d4 "
     "WHERE n1.k = d1.id AND d2.id = n1.k AND n2.k = d2.id AND e1.id = d3.id AND d3.id = n2.k "
     "AND n3.s = n1.s AND d4.region = d2.region AND e1.bonus IS NOT NULL"),
    ("strict_twelve_tables",
     "SELECT n1.s, d1.title, n2.k, d2.id, n3.s, d3.region, n4.k, d4.id, n5.s, d5.title, n6.k, d6.id "
     "FROM n n1, dept d1, n n2, dept d2, n n3, dept d3, n n4, dept d4, n n5, dept d5, n n6, dept d6 "
     "WHERE d1.id = n1.k AND n2.k = d1.id AND d2.id = n2.k AND n3.k = d2.id AND d3.id = n3.k "
     "AND n4.k = d3.id AND d4.id = n4.k AND n5.s = n1.s AND d5.region = d4.region AND n6.k = n4.k "
     "AND d6.id = n6.k AND d1.region LIKE 'n%' AND n2.s IS NOT NULL AND n3.k < 3 AND n4.s > 'a' "
     "AND d5.id < 3 AND d6.title IS NOT NULL"),
    # Set functions over rows and over none.
    ("count_all", "SELECT COUNT(*) FROM emp"),
    ("count_none", "SELECT COUNT(*) FROM emp WHERE 1 = 2"),
    ("aggregates", "SELECT COUNT(bonus), SUM(bonus), MIN(salary), MAX(name), AVG(a) FROM emp"),
    ("aggregates_filtered", "SELECT COUNT(*), SUM(salary), MAX(hired) FROM emp WHERE dept = 2"),
    ("aggregates_over_none", "SELECT COUNT(bonus), SUM(bonus), MAX(name) FROM emp WHERE id < 0"),
    ("count_distinct", "SELECT COUNT(DISTINCT dept) FROM emp"),
    ("distinct_set_functions",
     "SELECT COUNT(DISTINCT bonus), SUM(DISTINCT bonus), AVG(DISTINCT bonus), MIN(name), MAX(salary) FROM emp"),
    ("set_functions_of_expressions",
     "SELECT SUM(CASE WHEN bonus > 5 THEN bonus END), COUNT(DISTINCT name), AVG(salary * 2), MAX(a - bonus) FROM emp"),
    ("set_functions_all_null", "SELECT COUNT(bonus), SUM(bonus), AVG(bonus), MIN(bonus) FROM emp WHERE bonus IS NULL"),
    ("set_functions_under_not_in",
     "SELECT COUNT(DISTINCT name), SUM(CASE WHEN bonus > 5 THEN bonus END) FROM emp "
     "WHERE id NOT IN (SELECT emp_id FROM proj WHERE hours > 30 AND emp_id IS NOT NULL)"),
    ("set_functions_under_exists",
     "SELECT COUNT(*), SUM(bonus) FROM emp e WHERE EXISTS (SELECT 1 FROM proj p WHERE p.emp_id = e.id)"),
    ("not_in_null_rows", "SELECT id FROM emp WHERE bonus NOT IN (SELECT hours FROM proj)"),
    ("in_sub_query_nulls", "SELECT id FROM emp WHERE bonus IN (SELECT hours FROM proj)"),
    ("scalar_sub_query_correlated_where",
     "SELECT id FROM emp e WHERE bonus < (SELECT MAX(hours) FROM proj p WHERE p.emp_id = e.id)"),
    # Sub-queries: EXISTS, IN and scalar, correlated or not.
    ("exists_correlated", "SELECT id FROM emp e WHERE EXISTS (SELECT 1 FROM proj p WHERE p.emp_id = e.id)"),
    ("not_exists_correlated",
     "SELECT id FROM emp e WHERE NOT EXISTS (SELECT 1 FROM proj p WHERE p.emp_id = e.id)"),
    ("exists_plain", "SELECT id FROM emp WHERE EXISTS (SELECT 1 FROM dept WHERE region = 'West')"),
    ("in_sub_query", "SELECT id FROM emp WHERE dept IN (SELECT id FROM dept WHERE region = 'North')"),
    ("not_in_sub_query", "SELECT id FROM emp WHERE dept NOT IN (SELECT id FROM dept WHERE region IS NOT NULL)"),
    ("in_sub_query_correlated",
     "SELECT id FROM emp e WHERE e.a IN (SELECT p.hours FROM proj p WHERE p.emp_id = e.id)"),
    # Correlated by ranges: each outer row reads up to its first match; a
    # correlation value met again (n.k = 2 twice, each dept row beside the
    # emp rows) reads its rows a second time and keeps them for the next.
    ("in_sub_query_correlated_range",
     "SELECT id FROM emp e WHERE e.a IN (SELECT p.hours FROM proj p WHERE p.emp_id > e.id)"),
    ("not_in_sub_query_correlated_range",
     "SELECT id FROM emp e WHERE e.b NOT IN (SELECT p.hours FROM proj p WHERE p.emp_id < e.id + 40)"),
    ("any_sub_query_correlated_range",
     "SELECT id FROM emp e WHERE e.a = ANY (SELECT p.hours FROM proj p WHERE p.hours > e.b AND p.pid < e.id)",
     "SELECT id FROM emp e WHERE e.a IN (SELECT p.hours FROM proj p WHERE p.hours > e.b AND p.pid < e.id)"),
    ("in_sub_query_correlated_repeated",
     "SELECT n.k, n.s FROM n WHERE (CASE WHEN n.s IS NULL THEN 7 ELSE n.k END) "
     "IN (SELECT p.hours FROM proj p WHERE p.hours > n.k)"),
    ("in_sub_query_correlated_repeated_outer",
     "SELECT d.id, e.id FROM dept d, emp e WHERE e.id < 60 AND e.a IN (SELECT p.hours FROM proj p WHERE p.hours >= d.id)"),
    ("scalar_sub_query", "SELECT id FROM emp WHERE salary > (SELECT AVG(salary) FROM emp)"),
    ("scalar_sub_query_correlated",
     "SELECT id, (SELECT COUNT(*) FROM proj p WHERE p.emp_id = e.id) FROM emp e"),
    ("scalar_sub_query_item", "SELECT id, (SELECT MAX(hours) FROM proj) FROM emp"),
    ("scalar_sub_query_item_empty", "SELECT id, (SELECT pid FROM proj WHERE hours > 1000) AS none FROM emp"),
    ("scalar_without_from_correlated", "SELECT id, (SELECT e.a + 1) FROM emp e"),
    # A derived table, and no FROM.
    ("derived_table", "SELECT x.id FROM (SELECT id, dept FROM emp WHERE bonus > 0) x WHERE x.dept = 2"),
    # A derived table's columns are named by its correlation name and its
    # items' aliases, else their column names; two derived tables with the
    # same column names are told apart by their correlation names.
    ("derived_alias_qualified", "SELECT d.x, d.y FROM (SELECT id AS x, a + 1 AS y FROM emp) d WHERE d.x < 40"),
    ("derived_inner_qualifier_dropped", "SELECT d.dept, COUNT(*) FROM (SELECT e.dept FROM emp e) d GROUP BY d.dept"),
    ("derived_same_names",
     "SELECT x.id, y.id, y.title FROM (SELECT id FROM emp) x, (SELECT id, title FROM dept) y WHERE x.id = y.id"),
    ("derived_same_names_order",
     "SELECT x.id, y.id FROM (SELECT id FROM emp WHERE id < 5) x, (SELECT id FROM dept) y ORDER BY y.id, x.id"),
    ("no_from", "SELECT 1"),
    ("no_from_expressions", "SELECT 1 + 2, 'a' || 'b', 7 - 10"),
    # GROUP BY on one and several keys, expressions and NULL keys.
    ("group_one_key", "SELECT dept, COUNT(*), SUM(bonus), MIN(name), MAX(salary) FROM emp GROUP BY dept"),
    ("group_two_keys", "SELECT dept, bonus, COUNT(*), AVG(salary) FROM emp GROUP BY dept, bonus"),
    ("group_text_key", "SELECT name, COUNT(*), SUM(a) FROM emp GROUP BY name"),
    ("group_date_key", "SELECT hired, COUNT(*) FROM emp WHERE dept = 2 GROUP BY hired"),
    ("group_expression", "SELECT a + b, COUNT(*), SUM(bonus) FROM emp GROUP BY a + b"),
    ("group_case_expression",
     "SELECT CASE WHEN salary > 1000 THEN 'high' ELSE 'low' END, COUNT(salary), MAX(id) FROM emp "
     "GROUP BY CASE WHEN salary > 1000 THEN 'high' ELSE 'low' END"),
    ("group_without_set_functions", "SELECT dept, code FROM emp GROUP BY dept, code"),
    ("group_key_not_selected", "SELECT COUNT(*), SUM(salary) FROM emp GROUP BY code"),
    ("group_filtered", "SELECT dept, COUNT(*) FROM emp WHERE bonus > 0 OR name LIKE 'a%' GROUP BY dept"),
    ("group_count_distinct", "SELECT dept, COUNT(DISTINCT bonus), SUM(DISTINCT a), COUNT(DISTINCT name) FROM emp "
                             "GROUP BY dept"),
    ("group_set_function_expressions", "SELECT dept, SUM(bonus) * 2 + COUNT(*), MAX(a) - MIN(b) FROM emp GROUP BY dept"),
    ("group_two_tables", "SELECT d.title, COUNT(*), SUM(e.salary) FROM emp e, dept d WHERE e.dept = d.id "
                         "GROUP BY d.title"),
    ("group_derived_table", "SELECT x.dept, COUNT(*), MAX(x.bonus) FROM (SELECT dept, bonus FROM emp WHERE a > 0) x "
                            "GROUP BY x.dept"),
    ("group_empty_table", "SELECT dept, COUNT(*) FROM emp WHERE id < 0 GROUP BY dept"),
    ("group_empty_count_only", "SELECT COUNT(*) FROM emp WHERE 1 = 2 GROUP BY dept"),
    ("group_no_from", "SELECT 1, COUNT(*) GROUP BY 1"),
    # HAVING with and without set functions, and rejecting every group.
    ("having_count", "SELECT dept, COUNT(*), SUM(salary) FROM emp GROUP BY dept HAVING COUNT(*) > 20"),
    ("having_set_function_not_selected", "SELECT dept FROM emp GROUP BY dept HAVING SUM(bonus) > 100"),
    ("having_key_only", "SELECT dept, COUNT(*) FROM emp GROUP BY dept HAVING dept > 2 OR dept IS NULL"),
    ("having_key_and_set_function", "SELECT dept, bonus, COUNT(*) FROM emp GROUP BY dept, bonus "
                                    "HAVING bonus > 0 AND COUNT(*) >= 2"),
    ("having_rejects_every_group", "SELECT dept, COUNT(*) FROM emp GROUP BY dept HAVING COUNT(*) > 1000"),
    ("having_distinct", "SELECT code FROM emp GROUP BY code HAVING COUNT(DISTINCT dept) > 3"),
    ("having_sub_query", "SELECT dept, COUNT(*) FROM emp GROUP BY dept "
                         "HAVING COUNT(*) > (SELECT COUNT(*) FROM proj WHERE hours > 30)"),
    # DISTINCT with NULLs, expressions and grouping.
    ("distinct_one_column", "SELECT DISTINCT dept FROM emp"),
    ("distinct_with_nulls", "SELECT DISTINCT bonus, code FROM emp"),
    ("distinct_text", "SELECT DISTINCT name FROM emp WHERE dept > 1"),
    ("distinct_expression", "SELECT DISTINCT a * b, CASE WHEN dept IS NULL THEN 1 ELSE 0 END FROM emp"),
    ("distinct_every_column", "SELECT DISTINCT * FROM dept"),
    ("distinct_empty", "SELECT DISTINCT name FROM emp WHERE id < 0"),
    ("distinct_grouped", "SELECT DISTINCT COUNT(*) FROM emp GROUP BY dept"),
    ("distinct_grouped_keys", "SELECT DISTINCT bonus FROM emp GROUP BY dept, bonus"),
    ("distinct_two_tables", "SELECT DISTINCT d.region, e.dept FROM emp e, dept d WHERE e.dept = d.id"),
    ("distinct_in_sub_query", "SELECT id FROM emp WHERE dept IN (SELECT DISTINCT id FROM dept WHERE region IS NOT NULL)"),
    # DOUBLE values that print alike with six decimals are equal to =, and so
    # one value to DISTINCT, GROUP BY, UNION and COUNT(DISTINCT).
    ("distinct_doubles_alike", "SELECT DISTINCT " + ALIKE + " FROM emp", "SELECT DISTINCT 2.5 FROM emp"),
    ("group_doubles_alike", "SELECT t.d, COUNT(*) FROM (SELECT " + ALIKE + " AS d FROM emp) t GROUP BY t.d",
     "SELECT 2.5, COUNT(*) FROM emp"),
    ("union_doubles_alike", "SELECT CAST(2.5 AS DOUBLE) FROM n UNION SELECT CAST(2.5000001 AS DOUBLE) FROM n",
     "SELECT DISTINCT 2.5 FROM n"),
    ("count_distinct_doubles_alike", "SELECT COUNT(DISTINCT t.d) FROM (SELECT " + ALIKE + " AS d FROM emp) t",
     "SELECT COUNT(DISTINCT 2.5) FROM emp"),
    # A LONG value made by a CAST is compared by its text wherever it is
    # compared, as the text it holds.
    ("distinct_cast_long", "SELECT DISTINCT CAST(name AS LONG VARCHAR) FROM emp", "SELECT DISTINCT name FROM emp"),
    ("distinct_cast_long_and_short", "SELECT DISTINCT CAST(code AS LONG VARCHAR), dept FROM emp",
     "SELECT DISTINCT code, dept FROM emp"),
    ("union_cast_long_member", "SELECT CAST(name AS LONG VARCHAR) FROM emp UNION SELECT code FROM emp",
     "SELECT name FROM emp UNION SELECT code FROM emp"),
    ("count_distinct_cast_long", "SELECT COUNT(DISTINCT t.c) FROM (SELECT CAST(code AS LONG VARCHAR) AS c FROM emp) t",
     "SELECT COUNT(DISTINCT code) FROM emp"),
    ("in_cast_long", "SELECT id FROM emp WHERE CAST(name AS LONG VARCHAR) IN "
                     "(SELECT CAST(name AS LONG VARCHAR) FROM emp WHERE dept = 2)",
     "SELECT id FROM emp WHERE name IN (SELECT name FROM emp WHERE dept = 2)"),
    ("eq_cast_long", "SELECT id FROM emp WHERE CAST(name AS LONG VARCHAR) = CAST('bob' AS LONG VARCHAR)",
     "SELECT id FROM emp WHERE name = 'bob'"),
    # MIN and MAX of LONG values are the least and greatest texts, whole,
    # whether a column holds them or a CAST makes them; over no rows NULL.
    ("min_max_long", "SELECT MIN(body), MAX(body), COUNT(body) FROM note"),
    ("min_max_long_where", "SELECT MAX(body), MIN(body) FROM note WHERE grp = 1"),
    # Grouped, COUNT(DISTINCT) of a LONG column counts each group's texts.
    ("count_distinct_long_grouped", "SELECT grp, COUNT(DISTINCT body), COUNT(body), COUNT(*) FROM note GROUP BY grp"),
    ("count_distinct_long_having", "SELECT grp FROM note GROUP BY grp HAVING COUNT(DISTINCT body) > 3"),
    ("min_max_long_no_rows", "SELECT MIN(body), MAX(body) FROM note WHERE id < 0"),
    ("min_max_long_derived", "SELECT MIN(t.b), MAX(t.b) FROM (SELECT body AS b FROM note WHERE grp > 0) t",
     "SELECT MIN(body), MAX(body) FROM note WHERE grp > 0"),
    ("max_long_sub_query", "SELECT id FROM note WHERE body = (SELECT MAX(body) FROM note WHERE grp = 2)"),
    ("min_max_cast_long", "SELECT MIN(CAST(name AS LONG VARCHAR)), MAX(CAST(code AS LONG VARCHAR)) FROM emp",
     "SELECT MIN(name), MAX(code) FROM emp"),
    # A LONG member or result, in any place, makes its column LONG, every
    # value delivered whole.
    ("union_long_member_right", "SELECT code FROM emp UNION SELECT CAST(name AS LONG VARCHAR) FROM emp",
     "SELECT code FROM emp UNION SELECT name FROM emp"),
    ("case_long_result", "SELECT id, CASE WHEN dept > 2 THEN CAST(name AS LONG VARCHAR) ELSE code END FROM emp",
     "SELECT id, CASE WHEN dept > 2 THEN name ELSE code END FROM emp"),
    ("case_long_else", "SELECT id, CASE WHEN dept > 2 THEN code ELSE CAST(name AS LONG VARCHAR) END FROM emp",
     "SELECT id, CASE WHEN dept > 2 THEN code ELSE name END FROM emp"),
    ("coalesce_long_argument", "SELECT id, COALESCE(code, CAST(name AS LONG VARCHAR)) FROM emp",
     "SELECT id, COALESCE(code, name) FROM emp"),
    ("distinct_case_long", "SELECT DISTINCT CASE WHEN dept > 2 THEN code ELSE CAST(name AS LONG VARCHAR) END FROM emp",
     "SELECT DISTINCT CASE WHEN dept > 2 THEN code ELSE name END FROM emp"),
    # Correlated sub-queries that group, run again for each outer row.
    ("group_correlated_exists", "SELECT id FROM emp e WHERE EXISTS (SELECT p.tag FROM proj p WHERE p.emp_id = e.id "
                                "GROUP BY p.tag HAVING COUNT(*) >= 1)"),
    ("group_correlated_in", "SELECT id, a FROM emp e WHERE e.a IN (SELECT COUNT(*) FROM proj p "
                            "WHERE p.emp_id <= e.id + 5 AND p.emp_id >= e.id GROUP BY p.tag HAVING MIN(p.emp_id) > e.id)"),
    ("group_correlated_scalar", "SELECT id FROM emp e WHERE e.bonus < (SELECT MAX(p.hours) FROM proj p "
                                "WHERE p.emp_id = e.id GROUP BY p.emp_id)"),
    # The outer row's value read after grouping, in HAVING: each outer
    # row's, never the last run's.
    ("group_correlated_outer_having", "SELECT id FROM emp e WHERE EXISTS (SELECT p.tag FROM proj p "
                                      "WHERE p.hours < e.a + 20 GROUP BY p.tag HAVING COUNT(*) > e.bonus)"),
    ("distinct_correlated", "SELECT id FROM emp e WHERE e.dept IN (SELECT DISTINCT p.hours FROM proj p "
                            "WHERE p.emp_id > e.id AND p.hours < e.a + 3)"),
    # Text functions count characters, as SQLite's do: "zoë" is three long.
    ("text_functions_characters",
     "SELECT id, CHAR_LENGTH(name), SUBSTRING(name FROM 2 FOR 2), {fn LEFT(name, 3)}, {fn RIGHT(name, 2)}, "
     "{fn LOCATE('ë', name)} FROM emp",
     "SELECT id, length(name), substr(name, 2, 2), substr(name, 1, 3), substr(name, -2), instr(name, 'ë') FROM emp"),
    # TOP against SQLite's unlimited rows.
    ("top_filtered", "SELECT TOP 5 id FROM emp WHERE dept = 2", "SELECT id FROM emp WHERE dept = 2"),
    ("top_more_than_there_are", "SELECT TOP 500 id FROM emp WHERE bonus = 100",
     "SELECT id FROM emp WHERE bonus = 100"),
]


class _ConditionMaker:
    """Random AND/OR/NOT trees of comparisons, arithmetic, LIKE and IS NULL
    over r (i INTEGER, d DOUBLE, s VARCHAR), in SQL both engines read alike:
    the evaluator's own differential conditions, now as whole queries."""

    OPS = ["<", ">", "<=", ">=", "=", "<>"]
    TEXTS = ["'ab'", "'b'", "'abc'", "''", "'B'"]
    PATTERNS = ["'a%'", "'%b%'", "'_b'", "'A_C'", "'%'", "''", "'b%c'"]

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def pick(self, n):
        return self.rng.randrange(n)

    def leaf(self):
        op = self.OPS[self.pick(6)]
        kind = self.pick(8)
        if kind == 0:
            return "i %s %d" % (op, self.pick(7) - 1)
        if kind == 1:
            return "d %s %d.5" % (op, self.pick(5))
        if kind == 2:
            return "i %s d" % op
        if kind == 3:
            return "s %s %s" % (op, self.TEXTS[self.pick(5)])
        if kind == 4:
            return "s %sLIKE %s" % ("NOT " if self.pick(2) else "", self.PATTERNS[self.pick(7)])
        if kind == 5:
            return "%s IS %sNULL" % ("i" if self.pick(2) else "s", "NOT " if self.pick(2) else "")
        if kind == 6:
            return "i * 2 + 1 %s d - 1" % op
        return "-i %s i - %d" % (op, self.pick(4))

    def tree(self, depth):
        if depth == 0 or self.pick(3) == 0:
            return self.leaf()
        left, right = self.tree(depth - 1), self.tree(depth - 1)
        kind = self.pick(3)
        if kind == 0:
            return "(%s AND %s)" % (left, right)
        if kind == 1:
            return "(%s OR %s)" % (left, right)
        return "NOT (%s AND %s)" % (left, right)


def conditions(count=300, seed=161):
    maker = _ConditionMaker(seed)
    tail = " AND 1 = 1" * 24
    out = []
    for k in range(count):
        where = maker.tree(3)
        if k % 2:
            where = "(%s)%s" % (where, tail)
        out.append(("condition_%03d" % k, "SELECT i, d, s FROM r WHERE " + where))
    return out


# One condition of each kind, over r, as written and again buried under a
# chain of ANDs deeper than the evaluator's direct calls go, where its work
# stack answers it: both must give SQLite's rows.
EACH_KIND = [
    ("conjunctions", "(i > 0 AND d < 2.5) OR NOT (s = 'ab' OR i IS NULL)"),
    ("and_stops_at_like", "s LIKE 'a%' AND i > 1"),
    ("and_stops_at_null_test", "s IS NULL AND d > 1"),
    ("comparisons", "i < d AND s >= 'b' AND i <> 2"),
    ("like", "s LIKE '%b%'"),
    ("not_like", "s NOT LIKE 'a_'"),
    ("like_escape", "s LIKE 'a!%' ESCAPE '!' OR s LIKE 'b!_c' ESCAPE '!'"),
    ("null_tests", "i IS NULL OR d IS NOT NULL"),
    ("arithmetic", "i * 2 - 1 > d / 2"),
    ("case", "CASE WHEN i > 1 THEN d ELSE i END > 1"),
    ("nullif_coalesce", "COALESCE(NULLIF(i, 2), -1) < 1"),
    ("in_lists", "i IN (1, 3) OR s NOT IN ('ab', 'b')"),
]


def each_kind_both_ways():
    tail = " AND 1 = 1" * 24
    out = []
    for name, where in EACH_KIND:
        out.append(("kind_%s" % name, "SELECT i, d, s FROM r WHERE " + where))
        out.append(("kind_%s_work_stack" % name, "SELECT i, d, s FROM r WHERE (%s)%s" % (where, tail)))
    return out


def all_cases():
    return comparisons() + FIXED + JOINS + SORTED + EDGES + NEARS + conditions() + each_kind_both_ways()


# The cases run again in a process whose sorts all write runs: every case
# whose name starts so, and the cases over the long-keyed table.
SORTED_PREFIXES = ("group_", "having_", "distinct_", "order_", "union_")

WIDE = [
    ("spill_group_long_key", "SELECT k, COUNT(*), SUM(g), MAX(v) FROM wide GROUP BY k"),
    ("spill_group_two_keys_having", "SELECT k, g, COUNT(*) FROM wide GROUP BY k, g HAVING COUNT(*) > 1"),
    ("spill_group_count_distinct", "SELECT g, COUNT(DISTINCT k), MIN(k) FROM wide GROUP BY g"),
    ("spill_distinct_long_key", "SELECT DISTINCT k FROM wide"),
    # Distinct rows of more bytes than the work memory: their hash fills,
    # the sort writes runs and the merge drops what repeats across them.
    ("spill_distinct_past_memory", "SELECT DISTINCT id / 2, k FROM wide"),
    ("spill_count_distinct_past_memory",
     "SELECT COUNT(DISTINCT x), COUNT(DISTINCT k), COUNT(DISTINCT y), SUM(DISTINCT y), AVG(DISTINCT y) FROM "
     "(SELECT k || CAST(id / 2 AS VARCHAR(6)) AS x, k, (id / 2) * 1.0 AS y FROM wide) AS q"),
    ("spill_union_number_kinds_past_memory",
     "SELECT id FROM wide UNION SELECT id * 1.0 FROM wide UNION SELECT id + 0.5 FROM wide"),
    ("spill_distinct_two_columns", "SELECT DISTINCT g, k FROM wide WHERE v > 0.5 OR v IS NULL"),
    ("spill_distinct_grouped", "SELECT DISTINCT COUNT(*) FROM wide GROUP BY k"),
]

# Equi-joins without an index whose sides pass the work memory: the rows are
# hashed, and past the memory both sides go to partitions joined one at a
# time. Long text keys with NULLs and duplicates on both sides, an
# expression as the key, two keys, a condition beside the keys, a table
# started inside the join, and a smaller side on either hand.
SPILL_JOINS = [
    ("spill_join_long_keys", "SELECT a.id, b.id, a.g FROM wide a, wide b WHERE a.k = b.k AND a.id < b.id"),
    ("spill_join_long_keys_counted",
     "SELECT COUNT(*), MIN(a.v), MAX(b.id), COUNT(b.v) FROM wide a INNER JOIN wide b ON b.k = a.k"),
    ("spill_join_expression_key", "SELECT a.id, b.k FROM wide a, wide b WHERE b.id = a.id + 1"),
    ("spill_join_two_keys", "SELECT a.id, b.id FROM wide a, wide b WHERE a.k = b.k AND b.g = a.g"),
    ("spill_join_then_inner_table",
     "SELECT COUNT(*), MIN(d.title), MAX(a.id * 100000 + b.id) FROM wide a, wide b, dept d "
     "WHERE a.k = b.k AND d.id = b.g"),
    ("spill_join_small_outer", "SELECT e.id, w.id FROM emp e, wide w WHERE w.g = e.id"),
    ("spill_join_small_inner", "SELECT w.id, e.name FROM wide w, emp e WHERE e.dept = w.g AND w.id < 3000"),
    # LONG VARCHAR keys, placed by their contents.
    ("spill_join_long_text_keys", "SELECT a.id, b.id, a.g FROM longs a, longs b WHERE a.k = b.k AND a.id < b.id"),
    # One key holds half the rows of both sides: its partition passes the
    # memory on either side and is joined in pieces.
    ("spill_join_pieces", "SELECT COUNT(*), MIN(a.pad), MAX(b.pad), SUM(a.id - b.id), SUM(b.id) FROM fat a, fat b "
     "WHERE a.k = b.k"),
    ("spill_join_double_key", "SELECT COUNT(*), SUM(a.id) FROM wide a, wide b WHERE a.v = b.v AND a.g = b.g"),
    # A LEFT JOIN whose inner side passes the memory: every driving row once,
    # matched or NULL-extended, a NULL key matching nothing; past the first
    # driving rows the inner table is partitioned and the driving rows taken
    # a partition at a time.
    ("spill_join_left", "SELECT a.id, b.id FROM wide a LEFT JOIN wide b ON b.k = a.k AND b.id < a.id WHERE a.id < 150"),
    ("spill_join_left_whole", "SELECT a.id, b.id, b.g FROM wide a LEFT JOIN wide b ON b.k = a.k AND b.id < a.id"),
    ("spill_join_left_two_keys_counted",
     "SELECT COUNT(*), COUNT(b.id), SUM(a.id), MAX(b.v) FROM wide a LEFT JOIN wide b ON b.k = a.k AND b.g = a.g"),
    ("spill_join_right", "SELECT a.id, b.id FROM wide a RIGHT JOIN wide b ON a.k = b.k AND a.v > b.v",
     "SELECT a.id, b.id FROM wide b LEFT JOIN wide a ON a.k = b.k AND a.v > b.v"),
    ("spill_join_left_expression_key",
     "SELECT a.id, b.id FROM wide a LEFT JOIN wide b ON b.id = a.id + 1 AND b.g > a.g"),
    # A join on the inner side (its table keyed by the driving row is
    # partitioned, not hashed with the rest of the join at every driving
    # row), a derived table of a join there, and a joined entry driving.
    ("spill_join_left_over_inner",
     "SELECT COUNT(*), COUNT(b.id), MIN(d.title), SUM(b.id) FROM wide a "
     "LEFT JOIN (wide b INNER JOIN dept d ON d.id = b.g) ON b.k = a.k AND b.id > a.id"),
    ("spill_join_left_over_derived_join",
     "SELECT a.id, x.id, x.title FROM wide a "
     "LEFT JOIN (SELECT b.id, b.k, d.title FROM wide b, dept d WHERE d.id = b.g) x ON x.k = a.k AND x.id < a.id"),
    # A LEFT JOIN of base tables read as tables of the nested loop, its
    # inner table hashed with the tables outside it: each outer row no row
    # met comes back NULL-extended once the join is through. Two levels, a
    # partition joined in pieces, an ON never true past the NULL keys, and a
    # comma table outside the join.
    ("spill_join_left_chain",
     "SELECT a.id, b.id, c.id FROM wide a LEFT JOIN wide b ON b.k = a.k AND b.id < a.id + 5 "
     "LEFT JOIN wide c ON c.id = b.id + 1 AND c.g = a.g WHERE a.id < 4000"),
    ("spill_join_left_pieces",
     "SELECT COUNT(*), COUNT(b.id), SUM(a.id), MAX(b.pad) FROM fat a LEFT JOIN fat b ON b.k = a.k AND b.id > a.id"),
    ("spill_join_left_never_met",
     "SELECT COUNT(*), COUNT(b.id), SUM(a.id) FROM wide a LEFT JOIN wide b ON b.k = a.k AND b.g = 200"),
    ("spill_join_left_beside_comma",
     "SELECT COUNT(*), COUNT(b.id), MIN(d.title) FROM dept d, wide a LEFT JOIN wide b ON b.k = a.k AND b.id < a.id "
     "WHERE d.id = a.g",
     "SELECT COUNT(*), COUNT(b.id), MIN(d.title) FROM dept d, (wide a LEFT JOIN wide b ON b.k = a.k AND b.id < a.id) "
     "WHERE d.id = a.g"),
    ("spill_join_left_after_left",
     "SELECT a.id, e.name, c.id FROM wide a LEFT JOIN emp e ON e.id = a.g LEFT JOIN wide c ON c.k = a.k AND c.id < a.id"),
    # A LEFT JOIN over a LEFT JOIN: the inner join's driving table, keyed by
    # the outer driving row, is partitioned and the outer rows taken in its
    # partitions' order; the inner join's own inner table, keyed by its
    # driving rows, is partitioned and each start reads its key's partition.
    ("spill_join_left_over_left",
     "SELECT a.id, b.id, c.id FROM wide a LEFT JOIN (wide b LEFT JOIN wide c ON c.k = b.k AND c.id > b.id + 5000) "
     "ON b.k = a.k AND b.g = a.g WHERE a.id < 3000"),
    ("spill_join_left_over_left_counted",
     "SELECT COUNT(*), COUNT(b.id), COUNT(c.id), SUM(a.id), SUM(c.g) FROM wide a LEFT JOIN "
     "(wide b LEFT JOIN wide c ON c.k = b.k AND c.g = b.g) ON b.k = a.k AND b.id < a.id WHERE a.id < 2000"),
    ("spill_join_right_over_left",
     "SELECT a.id, b.id, c.v FROM (wide b LEFT JOIN wide c ON c.k = b.k AND c.id < b.id) "
     "RIGHT JOIN wide a ON b.k = a.k AND b.id > a.id + 15000 WHERE a.id < 2500",
     "SELECT a.id, b.id, c.v FROM wide a LEFT JOIN (wide b LEFT JOIN wide c ON c.k = b.k AND c.id < b.id) "
     "ON b.k = a.k AND b.id > a.id + 15000 WHERE a.id < 2500"),
    # LEFT over an inner join whose second table is keyed by the first's
    # rows, not by the driving row: the inner join runs for every driving
    # row, and the second table is partitioned once rather than read whole
    # at every run.
    ("spill_join_left_over_inner_keyed_inside",
     "SELECT a.id, b.id, c.id FROM wide a LEFT JOIN "
     "(wide b INNER JOIN wide c ON c.k = b.k AND c.g = b.g AND c.id <> b.id) ON b.k = a.k AND b.id > a.id "
     "WHERE a.id < 800"),
    ("spill_join_left_over_inner_keyed_inside_counted",
     "SELECT COUNT(*), COUNT(c.id), SUM(b.g), MAX(c.v) FROM wide a LEFT JOIN "
     "(wide b INNER JOIN wide c ON c.id = b.g * 150 + 7) ON b.k = a.k AND b.id < a.id WHERE a.id < 1500"),
    # The same with a couple of hundred rows of the first table at each
    # run: the second is still partitioned once, not read whole at each.
    ("spill_join_left_over_inner_many_per_run",
     "SELECT e.id, COUNT(w.id), SUM(v.g) FROM emp e LEFT JOIN (wide w INNER JOIN wide v ON v.id = w.g) "
     "ON w.g = e.id GROUP BY e.id"),
    # A LEFT JOIN on LONG VARCHAR keys: the inner table is kept by the
    # contents of its keys, partitioned past the memory.
    ("spill_join_left_long_text_keys", "SELECT a.id, b.id FROM longs a LEFT JOIN longs b ON b.k = a.k AND b.id < a.id"),
    # A LEFT JOIN over an inner join found only by LONG VARCHAR keys: the
    # inner join runs once and its rows are found by their keys' contents.
    ("spill_join_left_over_inner_long_text_keys",
     "SELECT COUNT(*), COUNT(b.id), SUM(c.id), MAX(a.g) FROM longs a LEFT JOIN "
     "(longs b INNER JOIN longs c ON c.k = b.k AND c.g = b.g) ON b.k = a.k AND b.id < a.id"),
    # A LEFT JOIN over an inner join whose table the ON restricts finds the
    # other only through an expression of its columns: the inner join runs
    # once and is stored, not once for every driving row.
    ("spill_join_left_over_inner_found_by_expression",
     "SELECT COUNT(*), COUNT(b.id), SUM(c.id), MAX(a.g) FROM wide a LEFT JOIN "
     "(wide b INNER JOIN wide c ON c.id = b.id * 2) ON c.id = a.g"),
    # Joins by a range at the small memory: inner sides whose ordered rows
    # pass it (let go: every start reads them) and ones within it, over a
    # LEFT JOIN, a base table with DOUBLE keys, and NULL keys.
    ("spill_join_range_over_left",
     "SELECT a.id, b.id, d.title FROM wide a LEFT JOIN (wide b LEFT JOIN dept d ON d.id = b.g) "
     "ON b.id > a.id AND b.id <= a.id + 2 WHERE a.id < 400"),
    ("spill_join_range_double_keys",
     "SELECT a.id, b.id FROM wide a LEFT JOIN wide b ON b.v > a.v AND b.v < a.v + 0.002 WHERE a.id < 60",
     "SELECT a.id, b.id FROM wide a LEFT JOIN wide b "
     "ON round(b.v, 6) > round(a.v, 6) AND round(b.v, 6) < round(a.v + 0.002, 6) WHERE a.id < 60"),
    ("spill_join_range_within_memory",
     "SELECT e.id, p.pid, w.id FROM emp e LEFT JOIN (proj p LEFT JOIN wide w ON w.id = p.hours) "
     "ON p.emp_id BETWEEN e.id - 3 AND e.id"),
    ("spill_join_range_grouped_keys",
     "SELECT a.id, COUNT(b.id) FROM wide a LEFT JOIN (wide b INNER JOIN dept d ON d.id = b.g) "
     "ON b.g >= a.g AND b.g < a.g + 1 WHERE a.id < 50 GROUP BY a.id"),
]


def spilled_cases():
    return [c for c in all_cases() if c[0].startswith(SORTED_PREFIXES)] + WIDE + SPILL_SORTED + SPILL_JOINS
