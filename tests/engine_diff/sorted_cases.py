"""Sorted results for the differential suite: ORDER BY (numbers, names,
expressions, mixed directions, ties and NULLs), UNION and UNION ALL mixed as
SQL reads them, and a 1,000-member UNION ALL. A case named in ORDERED is
compared in order: its rows are cut into runs of equal keys (the function
given, of one result row), the runs must follow in the same order with the
same keys, and the rows of each run are compared as multisets. ORDERED with
None compares the rows exactly in order (keys without ties)."""


def _sum(*values):
    return None if any(v is None for v in values) else sum(values)


SORTED = [
    ("order_number_desc", "SELECT id, name FROM emp ORDER BY 2 DESC, 1"),
    ("order_mixed_directions", "SELECT dept, salary, id FROM emp ORDER BY dept ASC, salary DESC"),
    ("order_nulls_first", "SELECT bonus, id FROM emp ORDER BY bonus, id DESC"),
    ("order_ties", "SELECT dept, code FROM emp ORDER BY dept DESC"),
    ("order_text", "SELECT code, name FROM emp ORDER BY code, name"),
    ("order_expression", "SELECT id, a, b FROM emp ORDER BY a + b, id DESC"),
    ("order_alias", "SELECT salary * 2 AS doubled, id FROM emp ORDER BY doubled DESC"),
    ("order_not_selected", "SELECT name, dept FROM emp ORDER BY -id"),
    ("order_not_selected_ties", "SELECT dept FROM emp ORDER BY bonus, dept"),
    ("order_where_two_tables",
     "SELECT e.id, d.title FROM emp e, dept d WHERE e.dept = d.id AND e.id < 60 ORDER BY d.title DESC, e.id"),
    # A LEFT JOIN chain's rows, NULL-extended at either level, sorted.
    ("order_left_chain",
     "SELECT d.title, e.id, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id "
     "ORDER BY e.id DESC"),
    ("order_grouped", "SELECT dept, COUNT(*), SUM(salary) FROM emp GROUP BY dept HAVING COUNT(*) > 1 ORDER BY 2 DESC"),
    ("order_grouped_key", "SELECT dept, MAX(a) FROM emp GROUP BY dept ORDER BY dept DESC"),
    ("order_distinct", "SELECT DISTINCT dept FROM emp ORDER BY dept DESC"),
    ("order_distinct_two_columns", "SELECT DISTINCT dept, bonus FROM emp ORDER BY bonus, 1"),
    ("union_distinct", "SELECT dept FROM emp UNION SELECT id FROM dept"),
    ("union_grouped_members", "SELECT dept, COUNT(*) FROM emp GROUP BY dept UNION SELECT id, 1 FROM dept"),
    ("union_distinct_members", "SELECT DISTINCT dept FROM emp UNION ALL SELECT DISTINCT id FROM dept"),
    ("union_all", "SELECT dept FROM emp UNION ALL SELECT id FROM dept"),
    ("union_two_columns", "SELECT dept, bonus FROM emp UNION SELECT a, b FROM emp"),
    ("union_all_then_union", "SELECT a FROM emp UNION ALL SELECT b FROM emp UNION SELECT dept FROM emp"),
    ("union_then_union_all", "SELECT a FROM emp UNION SELECT b FROM emp UNION ALL SELECT dept FROM emp"),
    ("union_grouped_right",
     "SELECT a FROM emp UNION (SELECT b FROM emp UNION ALL SELECT dept FROM emp)",
     "SELECT a FROM emp UNION SELECT * FROM (SELECT b FROM emp UNION ALL SELECT dept FROM emp)"),
    ("union_grouped_left_all",
     "(SELECT a FROM emp UNION SELECT b FROM emp) UNION ALL SELECT dept FROM emp",
     "SELECT * FROM (SELECT a FROM emp UNION SELECT b FROM emp) UNION ALL SELECT dept FROM emp"),
    ("union_member_without_rows",
     "SELECT id, name FROM emp WHERE id < 5 UNION SELECT id, title FROM dept WHERE id > 100 UNION SELECT 1, 'x'"),
    ("union_all_member_without_rows", "SELECT id FROM dept WHERE id > 100 UNION ALL SELECT id FROM dept"),
    ("union_all_literals", "SELECT 1 UNION ALL SELECT 2"),
    ("union_literals_repeat", "SELECT 1 UNION SELECT 1 UNION ALL SELECT 1"),
    ("union_number_kinds", "SELECT id FROM emp UNION SELECT salary FROM emp WHERE salary < 100"),
    ("union_text_lengths", "SELECT code FROM emp UNION SELECT title FROM dept"),
    ("union_order_numbers", "SELECT id, name FROM emp WHERE dept = 1 UNION SELECT id, title FROM dept ORDER BY 2 DESC, 1"),
    ("union_order_name", "SELECT name AS n, id FROM emp UNION SELECT title, id FROM dept ORDER BY n"),
    ("union_all_order", "SELECT dept FROM emp UNION ALL SELECT id FROM dept ORDER BY 1 DESC"),
    # A column name sorts every member's rows by that result column.
    ("union_order_column", "SELECT dept, id FROM emp WHERE id < 40 UNION SELECT id, id + 100 FROM dept "
                           "ORDER BY dept DESC, id"),
    # SQLite takes at most 500 members: its text makes the same rows.
    ("union_all_thousand",
     "SELECT id FROM emp WHERE id = 1" + "".join(" UNION ALL SELECT id FROM emp WHERE id = %d" % (k % 170)
                                                  for k in range(2, 1001)),
     "WITH RECURSIVE seq(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM seq WHERE k < 1000) "
     "SELECT e.id FROM seq, emp e WHERE e.id = CASE WHEN k = 1 THEN 1 ELSE k % 170 END"),
]

ORDERED = {
    "order_number_desc": lambda r: (r[1], r[0]),
    "order_mixed_directions": lambda r: (r[0], r[1]),
    "order_nulls_first": None,
    "order_ties": lambda r: r[0],
    "order_text": lambda r: (r[0], r[1]),
    "order_expression": lambda r: (_sum(r[1], r[2]), r[0]),
    "order_alias": lambda r: r[0],
    "order_not_selected": None,
    "order_where_two_tables": lambda r: (r[1], r[0]),
    "order_left_chain": lambda r: r[1],
    "order_grouped": lambda r: r[1],
    "order_grouped_key": None,
    "order_distinct": None,
    "order_distinct_two_columns": None,
    "union_order_numbers": None,
    "union_order_name": lambda r: r[0],
    "union_all_order": lambda r: r[0],
    "union_order_column": None,
}

# Over the long-keyed table of the run whose sorts all spill.
SPILL_SORTED = [
    ("spill_order_text", "SELECT id, k FROM wide ORDER BY k DESC, id"),
    ("spill_order_number", "SELECT g, id FROM wide ORDER BY g, id DESC"),
    ("spill_union", "SELECT k FROM wide UNION SELECT k FROM wide WHERE id < 5000"),
    ("spill_union_past_memory", "SELECT id, k FROM wide UNION SELECT id, k FROM wide WHERE id < 5000"),
    ("spill_union_then_all", "SELECT g, k FROM wide UNION SELECT g, k FROM wide UNION ALL SELECT g, k FROM wide "
                             "WHERE id < 100"),
]

ORDERED.update({
    "spill_order_text": None,
    "spill_order_number": None,
})
