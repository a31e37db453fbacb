# IN-expansion through pyodbc and the driver manager, read from the test
# driver's call record: with in_expansion=1 an uncorrelated IN (SELECT ...)
# or "= (SELECT ...)" runs once and its values reach the scan of t as the
# equalities an IN list on an indexed column becomes; a sub-query that is
# not expanded shows as a second scan of u (the attempt, then the query's
# own run) or as no attempt at all. A prepared statement executed again
# sees the rows u has then. Arguments: the test driver library.
import ctypes
import sys

import pyodbc

driver = ctypes.CDLL(sys.argv[1])
driver.qvsf_test_driver_calls.restype = ctypes.c_char_p
wrong = []


def check(what, got, expected):
    if got != expected:
        wrong.append("%s: %r, expected %r" % (what, got, expected))


def load_u(rows):
    text = "\n".join("%s\t%s" % (b, g) for b, g in rows)
    if driver.qvsf_test_driver_load(b"u", b"b INTEGER, g INTEGER", text.encode()) != len(rows):
        sys.exit("the test driver did not load u")


def scans(table):
    lines = driver.qvsf_test_driver_calls(b"StartQuery").decode().splitlines()
    return [line for line in lines if line.split(" ")[0] == table]


def equalities():
    # The values t was asked for, one scan each ("t AND 1 op 11 <v>").
    found = []
    for line in scans("t"):
        for restriction in line.split(" AND ", 1)[-1].split(", "):
            if restriction.startswith("1 op 11 "):
                found.append(int(restriction[len("1 op 11 "):]))
    return sorted(found)


def run(cursor, sql, *params):
    driver.qvsf_test_driver_clear_calls()
    return sorted(r[0] for r in cursor.execute(sql, *params).fetchall())


driver.qvsf_test_driver_reset()
t_rows = "\n".join("%d\tn%d" % (a, a) for a in range(1, 201))
if driver.qvsf_test_driver_load(b"t", b"a INTEGER, name VARCHAR(10)", t_rows.encode()) != 200:
    sys.exit("the test driver did not load t")
driver.qvsf_test_driver_index(b"t", b"ta", 0, b"a")
# v matches t on 1 and 3; its other rows (more than t gives for one value,
# so that t goes outside it in an inner join) match nothing.
v_rows = "1\tv1\n3\tv3" + "".join("\n%d\tw%d" % (a, a) for a in range(1001, 1021))
if driver.qvsf_test_driver_load(b"v", b"a INTEGER, c VARCHAR(10)", v_rows.encode()) != 22:
    sys.exit("the test driver did not load v")

IN_U = "SELECT a FROM t WHERE a IN (SELECT b FROM u)"
counted = [(b, 0) for b in range(1, 103)]
# (what, u's rows, query, rows, values t is asked for, scans of u)
cases = [
    ("three values", [(1, 0), (2, 0), (3, 0)], IN_U, [1, 2, 3], [1, 2, 3], 1),
    ("duplicates made distinct", [(2, 0), (1, 0), (2, 0), (3, 0), (1, 0)], IN_U, [1, 2, 3], [1, 2, 3], 1),
    ("no row: not expanded", [], IN_U, [], [], 2),
    ("101 values expanded", counted[:101], IN_U, list(range(1, 102)), [], 1),
    ("102 values not expanded", counted, IN_U, list(range(1, 103)), [], 2),
    ("NULL among the values", [(1, 0), ("\\N", 0)], "SELECT a FROM t WHERE a NOT IN (SELECT b FROM u)", [], [], 1),
    ("a scalar sub-query on the right", [(1, 0), (3, 0)], "SELECT a FROM t WHERE a = (SELECT MAX(b) FROM u)",
     [3], [3], 1),
    ("a scalar sub-query of two rows", [(1, 0), (3, 0)], "SELECT a FROM t WHERE a = (SELECT b FROM u)",
     None, [], 2),
    ("a joined FROM entry", [(1, 0), (3, 0)],
     "SELECT t.a FROM t LEFT JOIN v ON v.a = t.a WHERE t.a = (SELECT MAX(b) FROM u)", [3], [3], 1),
    ("an IN over a joined FROM entry", [(1, 0), (2, 0)],
     "SELECT t.a FROM v RIGHT JOIN t ON v.a = t.a WHERE t.a IN (SELECT b FROM u)", [1, 2], [], 1),
    # An inner join, and a LEFT JOIN of a base table, run as their tables
    # listed with commas: t takes the values.
    ("an IN over a LEFT JOIN", [(1, 0), (2, 0)],
     "SELECT t.a FROM t LEFT JOIN v ON v.a = t.a WHERE t.a IN (SELECT b FROM u)", [1, 2], [1, 2], 1),
    ("an IN over an inner join", [(1, 0), (2, 0)],
     "SELECT t.a FROM t JOIN v ON v.a = t.a WHERE t.a IN (SELECT b FROM u)", [1], [1, 2], 1),
    ("correlated", [(1, 0), (3, 0)], "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE u.b = t.a)",
     [1, 3], [], None),
    ("GROUP BY", [(1, 1), (2, 1), (5, 2), (7, 3)],
     "SELECT a FROM t WHERE a IN (SELECT MAX(b) FROM u GROUP BY g)", [2, 5, 7], [2, 5, 7], 1),
    ("GROUP BY and HAVING", [(1, 1), (2, 1), (5, 2), (7, 3), (8, 3)],
     "SELECT a FROM t WHERE a IN (SELECT g FROM u GROUP BY g HAVING COUNT(*) > 1)", [1, 3], [1, 3], 1),
]

connection = pyodbc.connect("DRIVER={QVSF Test};in_expansion=1", autocommit=True)
cursor = connection.cursor()

for what, u, sql, rows, values, u_scans in cases:
    load_u(u)
    try:
        check(what + ", rows", run(cursor, sql), rows)
    except pyodbc.Error as error:
        if rows is not None:
            wrong.append("%s: %s" % (what, error))
    check(what + ", values t was asked for", equalities(), values)
    if u_scans is not None:
        check(what + ", scans of u", len(scans("u")), u_scans)

# Values made distinct are values every = tells alike: a DOUBLE -0.0 and 0
# are one in the sort order but not to = (six decimals print them apart),
# so both stay and 1 - 1 finds the 0 as the sub-query run as itself does.
if driver.qvsf_test_driver_load(b"w", b"d DOUBLE", b"-0.0\n0") != 2:
    sys.exit("the test driver did not load w")
check("-0.0 and 0 among the values", run(cursor, "SELECT a FROM t WHERE a - 1 IN (SELECT d FROM w)"), [1])

# The grammar takes no sub-query as a comparison's left operand, so none
# is ever expanded there: the text is refused before anything runs.
driver.qvsf_test_driver_clear_calls()
try:
    cursor.execute("SELECT a FROM t WHERE (SELECT MAX(b) FROM u) = a").fetchall()
    wrong.append("a sub-query on the left was read")
except pyodbc.Error as error:
    check("a sub-query on the left", (error.args[0], scans("u")), ("42000", []))

# A marker inside the sub-query keeps it as written; one outside does not.
load_u([(1, 0), (2, 0), (3, 0)])
check("a marker in the sub-query", run(cursor, "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b < ?)", 3),
      [1, 2])
check("a marker in the sub-query, values", equalities(), [])

# The values serve one execution: the prepared statement runs its
# sub-query again and sees the rows u has now.
again = "SELECT a FROM t WHERE a IN (SELECT b FROM u) AND a < ?"
check("first execution", run(cursor, again, 100), [1, 2, 3])
check("first execution, values", equalities(), [1, 2, 3])
load_u([(5, 0), (6, 0)])
check("second execution", run(cursor, again, 100), [5, 6])
check("second execution, values", equalities(), [5, 6])
check("second execution, scans of u", len(scans("u")), 1)
load_u([])
check("third execution, nothing to expand", run(cursor, again, 100), [])
load_u([(150, 0)])
check("fourth execution", run(cursor, again, 200), [150])
check("fourth execution, values", equalities(), [150])

# A sub-query that ran as itself (102 values) had its WHERE rewritten for
# its scan of u; the next execution reads that WHERE to run it ahead.
rewritten = "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE b IN (1, 2, 3) OR g = 1) AND a < ?"
for u, rows, values in (([(b, 1) for b in range(1, 103)], list(range(1, 103)), []),
                        ([(1, 0), (2, 0), (50, 0)], [1, 2], [1, 2])):
    load_u(u)
    driver.qvsf_test_driver_index(b"u", b"ub", 0, b"b")
    check("rewritten sub-query WHERE, %d rows of u" % len(u), (run(cursor, rewritten, 200), equalities()),
          (rows, values))

# An ORDER BY on a column the select list does not name is validated again
# with the rewritten query, so its column is still read.
ordered = "SELECT a FROM t WHERE a IN (SELECT b FROM u) AND a < ? ORDER BY name DESC"
for u in ([(5, 0), (12, 0), (40, 0)], [(7, 0), (30, 0)]):
    load_u(u)
    driver.qvsf_test_driver_clear_calls()
    got = [r[0] for r in cursor.execute(ordered, 100).fetchall()]
    expected = sorted((b for b, _ in u), key=lambda a: "n%d" % a, reverse=True)
    check("ORDER BY name over %r" % u, (got, equalities()), (expected, sorted(expected)))

# A UNION is left as written: none of its members' sub-queries is run
# ahead of it, each member runs its own.
load_u([(1, 0), (2, 0)])
check("UNION, rows", run(cursor, IN_U + " UNION ALL " + IN_U), [1, 1, 2, 2])
check("UNION, values t was asked for", equalities(), [])
check("UNION, scans of u", len(scans("u")), 2)
connection.close()

# Without the option nothing is run ahead of the query.
connection = pyodbc.connect("DRIVER={QVSF Test}", autocommit=True)
load_u([(1, 0), (2, 0), (3, 0)])
check("without the option, rows", run(connection.cursor(), IN_U), [1, 2, 3])
check("without the option, values", equalities(), [])
check("without the option, scans of u", len(scans("u")), 1)
# Executed again, the sub-query's WHERE rewritten at the first execution
# still holds.
driver.qvsf_test_driver_index(b"u", b"ub", 0, b"b")
plain_cursor = connection.cursor()
for n in (1, 2):
    check("without the option, execution %d" % n, run(plain_cursor, rewritten, 200), [1, 2, 3])
# A correlated sub-query first runs inside a fetch, and a join's inner
# source at every driving row, after pyodbc has let its parameter buffers
# go: their markers keep the values of the execution.
load_u([(1, 1), (2, 2), (3, 1), (4, 2)])
check("a marker in a correlated sub-query",
      run(plain_cursor, "SELECT a FROM t WHERE a < ? AND EXISTS (SELECT 1 FROM u WHERE u.b = t.a AND u.g = ?)", 4, 1),
      [1, 3])
check("a marker in a join's inner derived table",
      run(plain_cursor, "SELECT t.a FROM t LEFT JOIN (SELECT b FROM u WHERE g = ?) x ON x.b = t.a "
                        "WHERE t.a < 5 AND x.b IS NOT NULL", 2), [2, 4])
connection.close()

if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("the sub-queries were expanded where they run once, and run again at every execution")
