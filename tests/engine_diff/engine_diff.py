"""The engine against SQLite, in one process over the same generated rows:
pyodbc over unixODBC with libqvsf_test.so (its tables loaded into the test
driver) beside Python's sqlite3 in memory. Every case of cases.py runs under
three driver configurations (it takes comparisons, LIKE and IS NULL; it takes
comparisons only; it takes everything but applies nothing, returning every
row), and the results are compared as multisets. differences.txt lists the
intended differences and the cases whose feature is not built yet. Cases
named in cases.ORDERED (sorted results) are compared in order on their keys.
The changes of edge_cases.CHANGES then run over freshly loaded rows, their
tables compared record by record.
With --spill the process runs with work_mem_size=1 over a table of long
keys as well, and only the sorted cases (cases.spilled_cases), so that
every sort writes runs and merges them; it also checks that a sort which
cannot write its work directory says why.
Arguments: the test driver library, optionally --spill."""
import collections
import ctypes
import datetime
import decimal
import os
import sqlite3
import sys
import tempfile

import pyodbc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402
import edge_cases  # noqa: E402
import rows  # noqa: E402

# (name, capability answer: 1 column pairs, 2 LIKE, 4 IS NULL; loose)
CONFIGURATIONS = [("takes all", 7, False), ("comparisons only", 0, False), ("loose", 7, True)]


def read_differences(path):
    """name -> (kind, reason) from lines "name: kind: reason"."""
    listed = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, kind, reason = (part.strip() for part in line.split(":", 2))
            if kind not in ("intended", "not yet built"):
                raise SystemExit("differences.txt: unknown kind %r for %s" % (kind, name))
            listed[name] = (kind, reason)
    return listed


def canonical(value):
    if value is None:
        return None
    if isinstance(value, bool):
        return float(value)
    if isinstance(value, (int, float, decimal.Decimal)):
        return round(float(value), 6) + 0.0
    if isinstance(value, (datetime.date, datetime.datetime, datetime.time)):
        return str(value)
    return value


def multiset(result):
    return collections.Counter(tuple(canonical(v) for v in row) for row in result)


def runs(result, key):
    """The rows cut into runs of equal keys: [(key, multiset of the run)]."""
    out = []
    for row in result:
        values = tuple(canonical(v) for v in row)
        k = key(values)
        if out and out[-1][0] == k:
            out[-1][1][values] += 1
        else:
            out.append((k, collections.Counter([values])))
    return out


def compare_in_order(ours, theirs, key):
    """None when the ordered results agree, else where they part; without a
    key the rows must follow exactly."""
    if key is None:
        ours = [tuple(canonical(v) for v in row) for row in ours]
        theirs = [tuple(canonical(v) for v in row) for row in theirs]
        for at, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                return "row %d: ours %r, SQLite's %r" % (at + 1, a, b)
        return None if len(ours) == len(theirs) else "ours %d rows, SQLite's %d" % (len(ours), len(theirs))
    a, b = runs(ours, key), runs(theirs, key)
    for at, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "run %d: ours %r %s; SQLite's %r %s" % (at + 1, x[0], describe(x[1]), y[0], describe(y[1]))
    return None if len(a) == len(b) else "ours %d runs of keys, SQLite's %d" % (len(a), len(b))


def describe(counter, limit=6):
    items = list(counter.elements())
    text = ", ".join(repr(r) for r in items[:limit])
    return text + (" ... (%d in all)" % len(items) if len(items) > limit else "")


def load(driver, sqlite, tables, columns=rows.TABLES):
    driver.qvsf_test_driver_reset()
    for name, (ours, theirs) in columns.items():
        loaded = driver.qvsf_test_driver_load(name.encode(), ours.encode(),
                                              rows.driver_text(tables[name]).encode("utf-8"))
        if loaded != len(tables[name]):
            raise SystemExit("the test driver loaded %d rows of %s" % (loaded, name))
        for index, unique, columns in rows.INDEXES.get(name, []):
            driver.qvsf_test_driver_index(name.encode(), index.encode(), unique, columns.encode())
        sqlite.execute("CREATE TABLE %s (%s)" % (name, theirs))
        marks = ", ".join("?" * len(tables[name][0]))
        sqlite.executemany("INSERT INTO %s VALUES (%s)" % (name, marks), tables[name])


def compare(name, ours_sql, theirs_sql, cursor, sqlite):
    """None when the results agree, else what differs."""
    try:
        ours_rows = cursor.execute(ours_sql).fetchall()
    except pyodbc.Error as error:
        return "ours failed: %s" % (error,)
    theirs_rows = sqlite.execute(theirs_sql).fetchall()
    if name in cases.ORDERED:
        return compare_in_order(ours_rows, theirs_rows, cases.ORDERED[name])
    ours, theirs = multiset(ours_rows), multiset(theirs_rows)
    if name.startswith("top_"):
        wanted = min(int(ours_sql.split()[2]), sum(theirs.values()))
        if sum(ours.values()) != wanted or ours - theirs:
            return "ours gave %s; wanted %d of %s" % (describe(ours), wanted, describe(theirs))
        return None
    if ours == theirs:
        return None
    return "only ours: %s; only SQLite's: %s" % (describe(ours - theirs), describe(theirs - ours))


def refusals(cursor):
    """The texts the engine refuses where SQLite answers fail, each with its
    own error (edge_cases.REFUSED)."""
    failures = []
    for text, says in edge_cases.REFUSED:
        try:
            cursor.execute(text).fetchall()
            failures.append(("refusals", "%s ran" % text))
        except pyodbc.Error as error:
            if says not in str(error):
                failures.append(("refusals", "%s: %s" % (text, error)))
    return failures


def changes(driver, tables):
    """Each change of edge_cases.CHANGES over freshly loaded rows: its row
    count and its table's rows afterwards as SQLite's."""
    failures = []
    for name, ours_sql, theirs_sql, table in edge_cases.CHANGES:
        sqlite = sqlite3.connect(":memory:")
        load(driver, sqlite, tables)
        connection = pyodbc.connect("DRIVER={QVSF Test};UID=u;PWD=p", autocommit=True)
        try:
            try:
                count = connection.cursor().execute(ours_sql).rowcount
            except pyodbc.Error as error:
                failures.append((name, "%s\n    ours failed: %s" % (ours_sql, error)))
                continue
            their_count = sqlite.execute(theirs_sql or ours_sql).rowcount
            if count != their_count:
                failures.append((name, "%s\n    ours changed %d rows, SQLite %d" % (ours_sql, count, their_count)))
            read = "SELECT * FROM %s" % table
            difference = compare(name, read, read, connection.cursor(), sqlite)
            if difference is not None:
                failures.append((name, "%s\n    then %s: %s" % (ours_sql, read, difference)))
        finally:
            connection.close()
            sqlite.close()
    return failures


SPILL_CONNECTION = "DRIVER={QVSF Test};UID=u;PWD=p;work_mem_size=1"


def unwritable_work_directory():
    """A sort that must write where it cannot fails with the sort's text (the
    DISTINCT and UNION ones hold more distinct rows than their memory)."""
    failures = []
    connection = pyodbc.connect(SPILL_CONNECTION + ";work_dir_path=/nonexistent/qvsf-work", autocommit=True)
    for text in ("SELECT k, COUNT(*) FROM wide GROUP BY k", "SELECT DISTINCT id, k FROM wide",
                 "SELECT id, k FROM wide ORDER BY k", "SELECT id, k FROM wide UNION SELECT id, k FROM wide WHERE id < 10"):
        try:
            connection.cursor().execute(text).fetchall()
            failures.append(("work directory", "%s ran without a work directory" % text))
        except pyodbc.Error as error:
            message = str(error)
            if "HY000" not in message or not any(
                    "General error: %s error" % kind in message for kind in ("OSFile", "RSFile")):
                failures.append(("work directory", "%s: %s" % (text, message)))
    connection.close()
    return failures


# LEFT JOIN chains of base tables, each with the SQLite queries that count
# the rows of NULLs each of its levels gives: one per row of the levels
# outside it that no row of its table meets.
NULL_EXTENDED = [
    ("SELECT e.id, d.id, p.pid FROM emp e LEFT JOIN dept d ON e.dept = d.id LEFT JOIN proj p ON p.hours = d.id",
     ["SELECT COUNT(*) FROM emp e WHERE NOT EXISTS (SELECT 1 FROM dept d WHERE e.dept = d.id)",
      "SELECT COUNT(*) FROM emp e LEFT JOIN dept d ON e.dept = d.id "
      "WHERE NOT EXISTS (SELECT 1 FROM proj p WHERE p.hours = d.id)"]),
    ("SELECT x.id, y.id, z.id FROM emp x LEFT JOIN emp y ON y.id = x.a + 40 LEFT JOIN emp z ON z.id = y.b "
     "AND z.bonus = x.bonus",
     ["SELECT COUNT(*) FROM emp x WHERE NOT EXISTS (SELECT 1 FROM emp y WHERE y.id = x.a + 40)",
      "SELECT COUNT(*) FROM emp x LEFT JOIN emp y ON y.id = x.a + 40 "
      "WHERE NOT EXISTS (SELECT 1 FROM emp z WHERE z.id = y.b AND z.bonus = x.bonus)"]),
]


def null_extended_rows(driver, cursor, sqlite):
    """A LEFT JOIN chain of base tables runs as one nested loop, which gives
    each level's row of NULLs exactly once for each outer row it has no
    match for."""
    failures = []
    given = driver.qvsf_null_extended_rows
    given.restype = ctypes.c_int64
    for text, counts in NULL_EXTENDED:
        before = given()
        cursor.execute(text).fetchall()
        wanted = sum(sqlite.execute(count).fetchone()[0] for count in counts)
        if given() - before != wanted:
            failures.append(("rows of NULLs", "%s gave %d rows of NULLs, not %d" % (text, given() - before, wanted)))
    return failures


def join_partitions(driver):
    """Joins whose sides pass the work memory write their partitions to the
    work directory, and leave nothing there; a partition larger than the
    memory on both sides is joined in pieces; one that cannot write the
    directory fails saying why."""
    failures = []
    spilled = driver.qvsf_join_spill_bytes
    spilled.restype = ctypes.c_int64
    text = "SELECT COUNT(*), MAX(a.id) FROM wide a, wide b WHERE a.k = b.k"
    with tempfile.TemporaryDirectory() as work:
        connection = pyodbc.connect(SPILL_CONNECTION + ";work_dir_path=" + work, autocommit=True)
        before = spilled()
        cursor = connection.cursor()
        cursor.execute(text)
        if os.listdir(work):
            failures.append(("join partitions", "%s left %s in the work directory while it ran"
                             % (text, os.listdir(work))))
        cursor.fetchall()
        if spilled() - before < 1000000:
            failures.append(("join partitions", "%s wrote %d bytes to its partitions, not its rows"
                             % (text, spilled() - before)))
        connection.close()
        if os.listdir(work):
            failures.append(("join partitions", "%s left %s in the work directory" % (text, os.listdir(work))))
    pieces = driver.qvsf_join_pieces
    pieces.restype = ctypes.c_int64
    before = pieces()
    pieced = "SELECT COUNT(*), MIN(a.pad), MAX(b.pad) FROM fat a, fat b WHERE a.k = b.k"
    connection = pyodbc.connect(SPILL_CONNECTION, autocommit=True)
    connection.cursor().execute(pieced).fetchall()
    connection.close()
    if pieces() == before:
        failures.append(("join partitions", "%s joined no partition in pieces" % pieced))
    failures += outer_join_partitions(driver, spilled)
    connection = pyodbc.connect(SPILL_CONNECTION + ";work_dir_path=/nonexistent/qvsf-work", autocommit=True)
    try:
        connection.cursor().execute(text).fetchall()
        failures.append(("join partitions", "%s ran without a work directory" % text))
    except pyodbc.Error as error:
        if "HY000" not in str(error) or "General error: OSFile error" not in str(error):
            failures.append(("join partitions", "%s: %s" % (text, error)))
    connection.close()
    return failures


# Outer joins whose inner tables pass the work memory, with their driving
# rows (thousands): each inner table is partitioned (True) or its join is
# stored once (False), and read a few times, never started again for every
# driving row.
OUTER_SPILLS = [("spill_join_left_over_left", True), ("spill_join_left_over_inner_keyed_inside", True),
                ("spill_join_left_long_text_keys", True), ("spill_join_left_over_inner_long_text_keys", False),
                ("spill_join_left_over_inner_found_by_expression", False)]


def outer_join_partitions(driver, spilled):
    failures = []
    calls = driver.qvsf_test_driver_calls
    calls.restype = ctypes.c_char_p
    texts = dict((c[0], c[1]) for c in cases.SPILL_JOINS)
    connection = pyodbc.connect(SPILL_CONNECTION, autocommit=True)
    for name, partitioned in OUTER_SPILLS:
        driver.qvsf_test_driver_clear_calls()
        before = spilled()
        connection.cursor().execute(texts[name]).fetchall()
        starts = calls(b"StartQuery").decode().count("\n")
        if starts > 100:
            failures.append(("join partitions", "%s started its tables %d times" % (name, starts)))
        if partitioned and spilled() == before:
            failures.append(("join partitions", "%s wrote no partition" % name))
    driver.qvsf_test_driver_clear_calls()
    connection.close()
    return failures


def main():
    driver = ctypes.CDLL(sys.argv[1])
    spill = "--spill" in sys.argv[2:]
    here = os.path.dirname(os.path.abspath(__file__))
    listed = read_differences(os.path.join(here, "differences.txt"))
    table = cases.spilled_cases() if spill else cases.all_cases()
    names = [c[0] for c in table]
    everything = [c[0] for c in cases.all_cases() + cases.WIDE + cases.SPILL_SORTED + cases.SPILL_JOINS]
    failures = [("differences.txt", "names no case: %s" % n) for n in listed if n not in everything]
    if len(set(names)) != len(names):
        failures.append(("cases.py", "a name is used twice"))

    sqlite = sqlite3.connect(":memory:")
    sqlite.execute("PRAGMA case_sensitive_like = OFF")
    tables, columns = rows.generate(), rows.TABLES
    if spill:
        tables.update(rows.generate_wide())
        columns = dict(columns, **rows.SPILL_TABLES)
    load(driver, sqlite, tables, columns)
    connection = pyodbc.connect(SPILL_CONNECTION if spill else "DRIVER={QVSF Test};UID=u;PWD=p", autocommit=True)
    cursor = connection.cursor()

    waiting, now_agree = [], set()
    configurations = CONFIGURATIONS[:1] if spill else CONFIGURATIONS
    for label, capability, loose in configurations:
        driver.qvsf_test_driver_set_info(1, capability)
        driver.qvsf_test_driver_set_loose(1 if loose else 0)
        for case in table:
            name, ours_sql = case[0], case[1]
            if loose and name.startswith("strict_"):
                continue
            theirs_sql = case[2] if len(case) > 2 else ours_sql
            difference = compare(name, ours_sql, theirs_sql, cursor, sqlite)
            kind = listed.get(name, (None, None))[0]
            if difference is None:
                if kind == "not yet built":
                    now_agree.add(name)
                continue
            if kind == "not yet built":
                waiting.append(name)
                continue
            failures.append(("%s [%s]" % (name, label), "%s\n    %s" % (ours_sql, difference)))
    # A remote source may give its rows in another order at every start:
    # the joins once more over a driver that does so.
    driver.qvsf_test_driver_set_info(1, 7)
    driver.qvsf_test_driver_set_loose(0)
    driver.qvsf_test_driver_set_reorder(1)
    for case in table:
        name, ours_sql = case[0], case[1]
        if name not in cases.JOIN_NAMES:
            continue
        difference = compare(name, ours_sql, case[2] if len(case) > 2 else ours_sql, cursor, sqlite)
        if difference is not None and listed.get(name, (None, None))[0] != "not yet built":
            failures.append(("%s [new order at every start]" % name, "%s\n    %s" % (ours_sql, difference)))
    driver.qvsf_test_driver_set_reorder(0)
    failures += refusals(cursor)
    if not spill:
        failures += null_extended_rows(driver, cursor, sqlite)
    connection.close()
    if spill:
        failures += unwritable_work_directory()
        failures += join_partitions(driver)
    else:
        failures += changes(driver, tables)

    for name in sorted(now_agree - set(waiting)):
        print("now agrees, remove it from differences.txt: %s" % name)
    print("%d cases, %d configurations, %d changes; %d runs of cases not yet built differ"
          % (len(table), len(configurations), 0 if spill else len(edge_cases.CHANGES), len(waiting)))
    if failures:
        for where, what in failures:
            print("FAIL %s: %s" % (where, what))
        sys.exit(1)
    print("the engine agrees with SQLite")


if __name__ == "__main__":
    main()
