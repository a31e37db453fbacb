# Scale: five queries over an object of many records (Bulk__c of an org
# made by tools/sfemu/gen-org.js, a million rows) read to the end through
# pyodbc over unixODBC with the real driver against the emulator, beside
# Python's sqlite3 holding the same rows in memory for the same queries.
# For each query it prints the time per row read from the object, and the
# driver's resident size (VmRSS of this process, which hosts the driver)
# after the first batch and after the end: paging must keep the growth
# from before the execution to the end (which holds the growth from the
# first batch on) within BOUND_MIB. The peer runs in a child process of its
# own (so neither side's freed memory hides the other's); its memory figure
# is its growth from before it loaded the rows to the end of the query.
# The GROUP BY's time is also held to GROUPING_BOUND times the plain fetch
# of the two columns it reads, its peer in the same run.
# Then two workloads of a large organisation: a join of the object to
# itself by an Id for JOIN_ROWS outer rows, timed beside the peer's and with
# the inner queries it sent counted from the emulator's request record
# (target: at most one per 100 outer rows); a LEFT JOIN, a join on a text
# field and a join on values no record can equal, each timed beside that
# join (target: within 2x) with its inner queries counted (the same
# target); and the first run of a selective
# query with filter_local=1 on a fresh connection beside the same first run
# with filter_local=0, the best of three of each (target: within 2x, the
# object never read whole).
# Last, three queries whose inner sides run for every outer row, over sample
# objects grown to a few thousand records (INNER_SIDES), each beside the
# peer's time (target: within INNER_SIDES_BOUND), and over the same objects
# an outer join whose inner side is an inner join, its queries counted
# against its outer rows and its time beside the flat LEFT JOIN's.
# Then changes of CHANGE_ROWS records of Contact: an INSERT of a parameter
# array and a searched UPDATE and DELETE, each with the change calls it sent
# beside its rows (target: one per 200) and its time beside the same changes
# sent one record a statement; the INSERT's and the UPDATE's wall time also
# beside the CPU time the driver's process and the emulator spent on them
# (target: within CHANGE_WALL_BOUND: no request waits on the network); and
# the INSERT and a searched UPDATE naming Description (values of 200
# characters), each with its change calls beside its rows (the same target)
# and its time beside the same change without Description (target: within
# 1.3x).
# Last, joins whose outer rows repeat their keys in no order (REPEATED): the
# lookups each sent per distinct key (target: one per 200 and a few), and a
# second run on the same connection beside the first.
# Then join shapes whose inner side no equality of an Id finds
# (bench/join_shapes.py), on an instance of an org of their own: the
# requests each sent per outer row, beside the bound it is held to.
# Then memory given back: MEMORY_CONNECTIONS connections on threads of their
# own, at the default query cache (as much as one sort's 30 MiB), each
# reading MEMORY_REPLIES distinct queries of Bulk__c whose replies, gathered
# whole and kept by the cache, hold 1.5 to 6 MB each; in a child process of
# its own, whose anonymous resident size (RssAnon) is taken before the
# connections, at its highest while they are open (sampled), and after
# every one is closed (targets: the growth while connected within the
# caches' budgets plus MEMORY_SLACK_MIB, after the close within
# MEMORY_AFTER_MIB of the size before); the child's wall, user and system
# seconds are shown beside them.
# Fails when the results differ from the peer's or a bound is missed.
# Arguments: the driver library, the emulator's env file, the org folder;
# or --described, the driver library and the emulator's env file: the rows
# of the changes naming Description alone (over any org with Contact).
# or --memory and the same three: the memory rows alone.
import json
import os
import sqlite3
import subprocess
import sys
import time
from statistics import median

from bench_common import connect, connection_text, control, finish, read_env, result
from join_shapes import join_shapes


BOUND_MIB = 64
BLOCK = 2000  # rows per fetchmany, as an application reading in blocks
JOIN_ROWS = 10000
INNER_QUERIES_PER_OUTER_ROW = 0.01
FIRST_RUN_BOUND = 2.0
OTHER_JOIN_BOUND = 2.0  # the other joins' time beside the join by Id's
FIRST_RUNS = 3
# The GROUP BY beside the plain fetch of the columns it reads: what grouping
# adds to reading the rows.
GROUPING_BOUND = 1.3
GROUPING = "GROUP BY Region__c, COUNT and SUM"
PLAIN_FETCH = "plain fetch of the GROUP BY's columns"

COLUMNS = "Name, Seq__c, Amount__c, Day__c, Region__c"


JOIN_ROUNDS = 3


def join_sql(rows):
    return ("SELECT a.Seq__c, b.Seq__c FROM Bulk__c a JOIN Bulk__c b ON b.Id = a.Twin__c"
            " WHERE a.Seq__c <= %d ORDER BY a.Seq__c" % min(JOIN_ROWS, rows))


# Joins beside the join by Id, each timed beside it and with the queries
# it sent counted: the same join as a LEFT JOIN, a join on a text field,
# and a LEFT JOIN on an integer field whose outer values are amounts,
# nearly all with a fraction (no record can equal those).
# (label, SQL of `rows` records)
def other_joins(rows):
    outer = min(JOIN_ROWS, rows)
    return [
        ("LEFT JOIN by Id",
         "SELECT a.Seq__c, b.Seq__c FROM Bulk__c a LEFT JOIN Bulk__c b ON b.Id = a.Twin__c"
         " WHERE a.Seq__c <= %d ORDER BY a.Seq__c" % outer),
        ("join on a text field",
         "SELECT a.Seq__c, b.Seq__c FROM Bulk__c a JOIN Bulk__c b ON b.Name = a.Name"
         " WHERE a.Seq__c <= %d ORDER BY a.Seq__c" % outer),
        ("LEFT JOIN on an unsendable value",
         "SELECT a.Seq__c, b.Seq__c FROM Bulk__c a LEFT JOIN Bulk__c b ON b.Seq__c = a.Amount__c"
         " WHERE a.Seq__c <= %d ORDER BY a.Seq__c" % outer),
    ]


def first_run_sql(rows):
    return "SELECT Name, Seq__c FROM Bulk__c WHERE Seq__c = %d" % (rows // 2 + 1)


def queries(rows):
    # (label, SQL, rows the query reads from the object); the filter is on a
    # field the service filters, so with filter_local=0 it goes into SOQL.
    cut = rows * 3 // 4
    return [
        ("COUNT(*)", "SELECT COUNT(*) FROM Bulk__c", rows),
        ("full fetch, 5 columns", "SELECT %s FROM Bulk__c" % COLUMNS, rows),
        ("filtered fetch pushed down, 5 columns, a quarter of the rows",
         "SELECT %s FROM Bulk__c WHERE Seq__c > %d" % (COLUMNS, cut), rows - cut),
        (PLAIN_FETCH, "SELECT Region__c, Amount__c FROM Bulk__c", rows),
        (GROUPING,
         "SELECT Region__c, COUNT(*), SUM(Amount__c) FROM Bulk__c GROUP BY Region__c", rows),
    ]


# Inner sides that run again for every outer row, restricted by what reaches
# them, over sample objects grown to INNER_ROWS records each (several batches
# of the outer object): an outer join whose inner side is a parenthesised
# join, an EXISTS nested two levels whose innermost condition names the
# outermost table, and a correlated EXISTS whose sub-query joins two objects.
# Each runs twice with filter_local=1 and its second run is timed (the
# objects the driver keeps from one read), beside Python's sqlite3 in memory
# at its defaults over the same records, with the queries it sent; target:
# within INNER_SIDES_BOUND; a row beyond it fails the run, as differing rows
# do. The flat LEFT JOIN of the outer join's first two objects is timed
# beside it, for where the outer join's time goes.
INNER_ROWS = 2500
INNER_SIDES_BOUND = 5.0
INNER_SIDES = [
    ("outer join over a parenthesised join, Contact to Account to its parent",
     "SELECT c.LastName, a.Name, p.Name FROM Contact c LEFT OUTER JOIN"
     " (Account a LEFT OUTER JOIN Account p ON p.Id = a.ParentId) ON a.Id = c.AccountId"),
    ("EXISTS nested two levels, the innermost naming the outermost Account",
     "SELECT a.Name FROM Account a WHERE EXISTS (SELECT c.Id FROM Contact c WHERE c.AccountId = a.Id"
     " AND EXISTS (SELECT p.Id FROM Account p WHERE p.Id = a.ParentId))"),
    ("correlated EXISTS joining Contact and Opportunity, per Account",
     "SELECT a.Name FROM Account a WHERE EXISTS"
     " (SELECT c.Id FROM Contact c, Opportunity o WHERE c.AccountId = a.Id AND o.AccountId = c.AccountId)"),
]
INNER_FIELDS = {"Account": ["Id", "Name", "ParentId"], "Contact": ["Id", "LastName", "AccountId", "Title", "FirstName"],
                "Opportunity": ["Id", "Name", "AccountId"]}


# An outer join whose inner side is an inner join (Contact to Account and
# its parent), the contacts selected partly by a comparison only the engine
# makes, over the same grown objects, with filter_local=1 as INNER_SIDES:
# the queries its second run sent, against its outer rows (target: at most
# INNER_QUERIES_PER_OUTER_ROW), and its time, the best of OUTER_OVER_INNER_RUNS
# runs after the first, beside the flat LEFT JOIN of Contact to Account under
# the same WHERE timed alike, the two alternated so that the emulator's and
# the machine's drift weighs on both (target: within OUTER_OVER_INNER_BOUND). The
# queries of its first run, and of a first run with filter_local=0, are
# printed beside them. Its rows are SQLite's.
OUTER_OVER_INNER_BOUND = 2.0
OUTER_OVER_INNER_RUNS = 7
SELECTED_CONTACTS = " WHERE c.Title = 'Manager' AND c.FirstName < 'First2'"
OUTER_OVER_INNER = ("SELECT c.LastName, a.Name, p.Name FROM Contact c LEFT OUTER JOIN"
                    " (Account a INNER JOIN Account p ON p.Id = a.ParentId) ON a.Id = c.AccountId" + SELECTED_CONTACTS)
SELECTED_FLAT = ("SELECT c.LastName, a.Name FROM Contact c LEFT OUTER JOIN Account a ON a.Id = c.AccountId" +
                 SELECTED_CONTACTS)


def queries_sent(env):
    return sum(1 for r in control("GET", "/requests", env)
               if "queryString>" in r.get("body", "") or "queryLocator>" in r.get("body", ""))


def outer_over_inner(text, env, db):
    # {"rows", "peer rows", "seconds", "flat seconds", "queries" (the second
    # run's), "first run queries", "filter_local=0 queries"}.
    out = {}
    first = connect(text)
    control("DELETE", "/requests", env)
    first.cursor().execute(OUTER_OVER_INNER).fetchall()
    out["filter_local=0 queries"] = queries_sent(env)
    first.close()
    connection = connect(text.replace("filter_local=0", "filter_local=1"))
    timed = ((OUTER_OVER_INNER, "seconds"), (SELECTED_FLAT, "flat seconds"))
    for sql, key in timed:
        control("DELETE", "/requests", env)
        connection.cursor().execute(sql).fetchall()
        if sql == OUTER_OVER_INNER:
            out["first run queries"] = queries_sent(env)
    for attempt in range(OUTER_OVER_INNER_RUNS):
        for sql, key in timed:
            control("DELETE", "/requests", env)
            start = time.perf_counter()
            rows = connection.cursor().execute(sql).fetchall()
            seconds = time.perf_counter() - start
            out[key] = min(out.get(key, seconds), seconds)
            if sql == OUTER_OVER_INNER and attempt == 0:
                out["queries"] = queries_sent(env)
                out["rows"] = sorted(map(tuple, rows), key=repr)
    connection.close()
    out["peer rows"] = sorted(db.execute(OUTER_OVER_INNER).fetchall(), key=repr)
    return out


def grow_sample_objects(env):
    # Accounts in two halves (the second's ParentId naming one of the first),
    # contacts round the accounts (every sixth with none), opportunities.
    def post(name, records):
        made = []
        for at in range(0, len(records), 500):
            made += control("POST", "/records/" + name, env, records[at:at + 500])
        return made
    half = INNER_ROWS // 2
    parents = post("Account", [{"Name": "Top %d" % i} for i in range(half)])
    post("Account", [{"Name": "Sub %d" % i, "ParentId": parents[i * 7 % half]} for i in range(half)])
    ids = [r["Id"] for r in control("GET", "/records/Account", env)]
    post("Contact", [dict({"LastName": "Zed %d" % i, "Title": "Manager" if i % 5 else "Clerk",
                           "FirstName": "First%d" % (2 if i % 8 == 7 else i % 2)},
                          **({"AccountId": ids[i * 13 % len(ids)]} if i % 6 else {}))
                     for i in range(INNER_ROWS)])
    post("Opportunity", [{"Name": "Opp %d" % i, "StageName": "Prospecting", "CloseDate": "2020-01-01",
                          "AccountId": ids[i * 17 % len(ids)]} for i in range(INNER_ROWS // 2)])


def inner_sides(text, env):
    # Ours (the second of two runs, and the queries it sent) and SQLite's
    # for each of INNER_SIDES: (label, ours, its rows, queries, peer's, its rows).
    grow_sample_objects(env)
    db = sqlite3.connect(":memory:")
    for name, fields in INNER_FIELDS.items():
        db.execute("CREATE TABLE %s (%s)" % (name, ", ".join(fields)))
        db.executemany("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * len(fields))),
                       [tuple(r.get(f) for f in fields) for r in control("GET", "/records/" + name, env)])
    db.commit()
    connection = connect(text.replace("filter_local=0", "filter_local=1"))
    out = []
    for label, sql in INNER_SIDES:
        cursor = connection.cursor()
        cursor.execute(sql).fetchall()
        control("DELETE", "/requests", env)
        start = time.perf_counter()
        ours = cursor.execute(sql).fetchall()
        seconds = time.perf_counter() - start
        sent = queries_sent(env)
        start = time.perf_counter()
        theirs = db.execute(sql).fetchall()
        peer_seconds = time.perf_counter() - start
        out.append((label, seconds, sorted(map(tuple, ours), key=repr), sent, peer_seconds,
                    sorted(theirs, key=repr)))
    flat = "SELECT c.LastName, a.Name FROM Contact c LEFT OUTER JOIN Account a ON a.Id = c.AccountId"
    connection.cursor().execute(flat).fetchall()
    start = time.perf_counter()
    connection.cursor().execute(flat).fetchall()
    seconds = time.perf_counter() - start
    start = time.perf_counter()
    db.execute(flat).fetchall()
    print("ours  the flat LEFT JOIN of Contact to Account beside it: %.1f ms, SQLite %.1f ms" %
          (seconds * 1e3, (time.perf_counter() - start) * 1e3), flush=True)
    connection.close()
    return out, outer_over_inner(text, env, db)


# Changes of CHANGE_ROWS records of Contact: an INSERT of a parameter array
# (pyodbc's fast_executemany), then a searched UPDATE and DELETE of those
# records, each timed with the change calls it sent counted from the
# emulator's request record (target: at most CHANGE_CALLS_PER_ROW, one call
# per 200 rows), beside the same changes sent one record a statement over
# records of their own: a loop of one-row INSERTs, then of UPDATEs and
# DELETEs by Id.
CHANGE_ROWS = 10000
CHANGE_CALLS_PER_ROW = 0.005
CHANGE_WALL_BOUND = 1.25


def cpu_seconds(pid):
    # The user and system CPU time process `pid` has used, every thread.
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def emulator_pid(env_file):
    # The emulator's process, as start.sh noted it beside the env file.
    with open(os.path.join(os.path.dirname(os.path.abspath(env_file)), "pids")) as pids:
        found = [int(line.split()[1]) for line in pids if line.split()[:1] == ["emu"]]
    if not found:
        raise SystemExit("scale_bench: no emulator process noted beside %s" % env_file)
    return found[-1]


def change_calls(env, verb):
    return sum(1 for r in control("GET", "/requests", env) if ("<ns1:%s>" % verb) in r.get("body", ""))


def contacts_named(env, prefix, title=None):
    return [r for r in control("GET", "/records/Contact", env)
            if (r.get("LastName") or "").startswith(prefix) and (title is None or r.get("Title") == title)]


def changes(text, env, emulator):
    # (label, our seconds, our change calls, the peer's seconds, failures,
    # the CPU seconds of this process and of the `emulator` process, or None)
    connection = connect(text)
    batched = connection.cursor()
    batched.fast_executemany = True
    single = connection.cursor()
    insert = "INSERT INTO Contact (LastName, FirstName) VALUES (?, ?)"
    out = []

    def timed(work):
        start = time.perf_counter()
        work()
        return time.perf_counter() - start

    def timed_beside_cpu(work):
        ours, theirs = time.process_time(), cpu_seconds(emulator)
        seconds = timed(work)
        return seconds, time.process_time() - ours + cpu_seconds(emulator) - theirs

    control("DELETE", "/requests", env)
    rows = [("Batched %d" % i, "b") for i in range(CHANGE_ROWS)]
    ours, cpu = timed_beside_cpu(lambda: batched.executemany(insert, rows))
    calls = change_calls(env, "create")
    theirs = timed(lambda: [single.execute(insert, ("Single %d" % i, "s")) for i in range(CHANGE_ROWS)])
    made = (len(contacts_named(env, "Batched ")), len(contacts_named(env, "Single ")))
    out.append(("INSERT of a %d-row parameter array" % CHANGE_ROWS, ours, calls, theirs,
                [] if made == (CHANGE_ROWS, CHANGE_ROWS) else ["INSERT: %d and %d records made" % made], cpu))

    ids = [r["Id"] for r in contacts_named(env, "Single ")]
    control("DELETE", "/requests", env)
    ours, cpu = timed_beside_cpu(
        lambda: batched.execute("UPDATE Contact SET Title = 'Batched' WHERE LastName LIKE 'Batched %'"))
    counted = batched.rowcount
    calls = change_calls(env, "update")
    theirs = timed(lambda: [single.execute("UPDATE Contact SET Title = 'Single' WHERE Id = ?", i) for i in ids])
    done = (counted, len(contacts_named(env, "Batched ", "Batched")), len(contacts_named(env, "Single ", "Single")))
    out.append(("searched UPDATE of %d records" % CHANGE_ROWS, ours, calls, theirs,
                [] if done == (CHANGE_ROWS,) * 3 else ["UPDATE: row count %d, %d and %d records changed" % done],
                cpu))

    control("DELETE", "/requests", env)
    ours = timed(lambda: batched.execute("DELETE FROM Contact WHERE Title = 'Batched'"))
    counted = batched.rowcount
    calls = change_calls(env, "delete")
    theirs = timed(lambda: [single.execute("DELETE FROM Contact WHERE Id = ?", i) for i in ids])
    left = (counted, len(contacts_named(env, "Batched ")), len(contacts_named(env, "Single ")))
    out.append(("searched DELETE of %d records" % CHANGE_ROWS, ours, calls, theirs,
                [] if left == (CHANGE_ROWS, 0, 0) else ["DELETE: row count %d, %d and %d records left" % left],
                None))
    connection.close()
    for label, seconds, sent, peer_seconds, _, cpu in out:
        print("ours  %s: %.2f s%s, %d change calls; one record a statement %.2f s" %
              (label, seconds, "" if cpu is None else " (CPU %.2f s)" % cpu, sent, peer_seconds), flush=True)
    return out


# Joins whose outer rows repeat their keys in no order, as the contacts of a
# real organisation share their accounts: REPEATED_ACCOUNTS accounts and
# REPEATED_CONTACTS contacts, each naming an account drawn at random (about
# seven contacts an account), one in three a manager. Each join runs twice on
# one connection: the Account lookups (`Id IN (...)`) each run sent beside
# the distinct accounts its outer rows name (target: one query per
# REPEATED_BATCH keys and REPEATED_FEW more), and the second run's queries
# and time beside the first's (the queries: no more). Its rows are those the
# records give.
REPEATED_ACCOUNTS = 3000
REPEATED_CONTACTS = 20000
REPEATED_BATCH = 200
REPEATED_FEW = 4
REPEATED_TITLE = "Repeated manager"
# (label, SQL, keyword, managers only, NULL-extended)
REPEATED = [
    ("LEFT JOIN of the managers, filter_local=1",
     "SELECT c.LastName, a.Name FROM Contact c LEFT OUTER JOIN Account a ON c.AccountId = a.Id"
     " WHERE c.Title = '%s'" % REPEATED_TITLE, "filter_local=1", True, True),
    ("INNER JOIN of the managers, filter_local=1",
     "SELECT c.LastName, a.Name FROM Contact c INNER JOIN Account a ON c.AccountId = a.Id"
     " WHERE c.Title = '%s'" % REPEATED_TITLE, "filter_local=1", True, False),
    ("LEFT JOIN of every contact, filter_local=0",
     "SELECT c.LastName, a.Name FROM Contact c LEFT OUTER JOIN Account a ON c.AccountId = a.Id",
     "filter_local=0", False, True),
]


def grow_repeated_keys(env):
    import random
    draws = random.Random(69)
    made = []
    for at in range(0, REPEATED_ACCOUNTS, 500):
        made += control("POST", "/records/Account", env,
                        [{"Name": "Shared %d" % i} for i in range(at, min(REPEATED_ACCOUNTS, at + 500))])
    for at in range(0, REPEATED_CONTACTS, 500):
        control("POST", "/records/Contact", env,
                [{"LastName": "Repeated %d" % i, "Title": REPEATED_TITLE if i % 3 == 0 else "Repeated clerk",
                  "AccountId": made[draws.randrange(len(made))]}
                 for i in range(at, min(REPEATED_CONTACTS, at + 500))])


def repeated_keys(text, env):
    # (label, distinct keys, [(seconds, lookups, queries, rows right)] of
    # the two runs)
    grow_repeated_keys(env)
    names = {r["Id"]: r.get("Name") for r in control("GET", "/records/Account", env)}
    contacts = control("GET", "/records/Contact", env)
    out = []
    for label, sql, keyword, managers, left in REPEATED:
        taken = [c for c in contacts if not managers or c.get("Title") == REPEATED_TITLE]
        expected = sorted(((c.get("LastName"), names.get(c.get("AccountId"))) for c in taken
                           if left or c.get("AccountId") in names), key=repr)
        keys = len({c["AccountId"] for c in taken if c.get("AccountId")})
        connection = connect(text.replace("filter_local=0", keyword))
        runs = []
        for _ in range(2):
            control("DELETE", "/requests", env)
            start = time.perf_counter()
            rows = connection.cursor().execute(sql).fetchall()
            seconds = time.perf_counter() - start
            sent = [r.get("body", "") for r in control("GET", "/requests", env)]
            asked = sum(1 for b in sent if "queryString>" in b or "queryLocator>" in b)
            lookups = sum(1 for b in sent if "queryString>" in b and " FROM Account WHERE " in b and "Id IN (" in b)
            runs.append((seconds, lookups, asked, sorted(map(tuple, rows), key=repr) == expected))
        connection.close()
        for number, (seconds, lookups, asked, _) in enumerate(runs, 1):
            print("ours  %s, run %d: %d distinct accounts, %d lookups, %d queries in all, %.3f s" %
                  (label, number, keys, lookups, asked, seconds), flush=True)
        out.append((label, keys, runs))
    return out


# The same changes naming a long text field: an INSERT of a CHANGE_ROWS-row
# parameter array writing Description (a textarea of 32,000 characters,
# LONG VARCHAR), values of DESCRIPTION_LENGTH characters, and a searched
# UPDATE of those records setting Description to a parameter of that
# length, each with its change calls counted (target: CHANGE_CALLS_PER_ROW)
# and its time beside the same change of records of their own that leaves
# Description out (target: within DESCRIBED_BOUND). Each change and its
# peer are taken in turns DESCRIBED_ROUNDS times, on records of their own
# each round, and the median of each is shown: a run of half a second is at
# the mercy of the emulator's collections, which fall in either side's runs,
# and the best of a few picks one lucky run of either (on the same code the
# best of three read from 1.1 to 1.6 beside its peer).
DESCRIPTION_LENGTH = 200
DESCRIBED_BOUND = 1.3
DESCRIBED_ROUNDS = 7


def described_changes(text, env):
    # (label, our seconds, our change calls, the peer's seconds, failures)
    connection = connect(text)
    cursor = connection.cursor()
    cursor.fast_executemany = True
    out = []

    def timed(work):
        start = time.perf_counter()
        work()
        return time.perf_counter() - start

    def description(i):
        return ("Described %d " % i).ljust(DESCRIPTION_LENGTH, "d")

    described = "INSERT INTO Contact (LastName, FirstName, Description) VALUES (?, ?, ?)"
    plain = "INSERT INTO Contact (LastName, FirstName) VALUES (?, ?)"
    # Each INSERT runs once untimed first, one call's worth of records, so
    # that neither timed run pays the connection's first look at Contact or
    # the emulator's first records of its kind; the rows are made before
    # the clock starts.
    cursor.executemany(described, [("Warmed %d" % i, "w", description(i)) for i in range(200)])
    cursor.executemany(plain, [("Warmed %d" % i, "w") for i in range(200)])
    ours, theirs, calls = [], [], 0
    for round in range(DESCRIBED_ROUNDS):
        rows = [("Described %d %d" % (round, i), "d", description(i)) for i in range(CHANGE_ROWS)]
        control("DELETE", "/requests", env)
        ours.append(timed(lambda: cursor.executemany(described, rows)))
        calls = max(calls, change_calls(env, "create"))
        rows = [("Plain %d %d" % (round, i), "p") for i in range(CHANGE_ROWS)]
        theirs.append(timed(lambda: cursor.executemany(plain, rows)))
    made = {r["LastName"]: r.get("Description") for r in contacts_named(env, "Described ")}
    expected = {"Described %d %d" % (round, i): description(i)
                for round in range(DESCRIBED_ROUNDS) for i in range(CHANGE_ROWS)}
    wrong = [] if made == expected else [
        "INSERT naming Description: %d records, or other Descriptions" % len(made)]
    print("ours  INSERT naming Description, each round: %s s; without Description %s s" %
          (" ".join("%.3f" % t for t in ours), " ".join("%.3f" % t for t in theirs)), flush=True)
    out.append(("INSERT of a %d-row parameter array naming Description" % CHANGE_ROWS, median(ours), calls,
                median(theirs), wrong))

    changed = "u" * DESCRIPTION_LENGTH
    ours, theirs, calls = [], [], 0
    for round in range(DESCRIBED_ROUNDS):
        control("DELETE", "/requests", env)
        ours.append(timed(lambda: cursor.executemany(
            "UPDATE Contact SET Description = ? WHERE LastName LIKE 'Described %d %%'" % round, [(changed,)])))
        calls = max(calls, change_calls(env, "update"))
        theirs.append(timed(lambda: cursor.executemany(
            "UPDATE Contact SET Title = ? WHERE LastName LIKE 'Plain %d %%'" % round, [("p" * 100,)])))
    print("ours  UPDATE naming Description, each round: %s s; without Description %s s" %
          (" ".join("%.3f" % t for t in ours), " ".join("%.3f" % t for t in theirs)), flush=True)
    done = sum(1 for r in contacts_named(env, "Described ") if r.get("Description") == changed)
    out.append(("searched UPDATE of %d records naming Description" % CHANGE_ROWS, median(ours), calls, median(theirs),
                [] if done == DESCRIBED_ROUNDS * CHANGE_ROWS else ["UPDATE naming Description: %d records changed" % done]))
    connection.close()
    for label, seconds, sent, peer_seconds, _ in out:
        print("ours  %s: %.2f s (the median of %d), %d change calls; without Description %.2f s" %
              (label, seconds, DESCRIBED_ROUNDS, sent, peer_seconds), flush=True)
    return out


MEMORY_CONNECTIONS = 8
MEMORY_REPLIES = 40
MEMORY_CACHE_MIB = 30  # the default work_mem_size, which the query cache takes as its budget
MEMORY_SLACK_MIB = 64
MEMORY_AFTER_MIB = 60
# The records a reply holds: from 6,000 (some 1.5 MB decoded) to 24,000
# (some 6 MB), every field of Bulk__c.
MEMORY_FEWEST, MEMORY_MOST = 6000, 24000


def memory_sql(n, rows):
    # Reply n of MEMORY_REPLIES: its own range of Seq__c.
    count = MEMORY_FEWEST + (MEMORY_MOST - MEMORY_FEWEST) * n // (MEMORY_REPLIES - 1)
    first = (n * 9973) % max(rows - count, 1)
    return "SELECT * FROM Bulk__c WHERE Seq__c > %d AND Seq__c <= %d" % (first, first + count), count


def memory_given_back(library, env_file, rows):
    # The child: RssAnon before, at its highest while the connections read,
    # and after they are closed, in MiB, with the rows each connection read.
    import threading
    text = connection_text(library, read_env(env_file), "query_timeout=600;")
    warm = connect(text)  # the libraries loaded and set up once, as any application's first connection does
    warm.cursor().execute("SELECT Name FROM Bulk__c WHERE Seq__c = 1").fetchall()
    warm.close()
    before = rss_mib("RssAnon")
    highest = [before]
    done = threading.Event()

    def sample():
        while not done.wait(0.02):
            highest[0] = max(highest[0], rss_mib("RssAnon"))

    def read(k, connection, counts):
        cursor = connection.cursor()
        for i in range(MEMORY_REPLIES):
            sql, want = memory_sql((i + k * 5) % MEMORY_REPLIES, rows)
            cursor.execute(sql)
            got = 0
            while True:
                block = cursor.fetchmany(BLOCK)
                if not block:
                    break
                got += len(block)
            counts.append((sql, got, want))

    sampler = threading.Thread(target=sample)
    sampler.start()
    connections = [connect(text) for _ in range(MEMORY_CONNECTIONS)]
    counts = [[] for _ in connections]
    threads = [threading.Thread(target=read, args=(k, c, counts[k])) for k, c in enumerate(connections)]
    start = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    seconds = time.perf_counter() - start
    highest[0] = max(highest[0], rss_mib("RssAnon"))
    connected = highest[0]
    for c in connections:
        c.close()
    done.set()
    sampler.join()
    after = rss_mib("RssAnon")
    wrong = ["%s: %d rows, %d wanted" % (sql, got, want) for k in counts for sql, got, want in k if got != want]
    if sum(len(k) for k in counts) != MEMORY_CONNECTIONS * MEMORY_REPLIES:
        wrong.append("%d statements read, %d wanted" % (sum(len(k) for k in counts),
                                                         MEMORY_CONNECTIONS * MEMORY_REPLIES))
    times = os.times()
    print(json.dumps({"before": before, "connected": connected, "after": after, "seconds": seconds,
                      "user": times.user, "system": times.system, "wrong": wrong}))


def memory_run(library, env_file, rows):
    # The memory rows in a child process of their own: the figures, and the
    # failures among them.
    child = subprocess.run([sys.executable, os.path.abspath(__file__), "--memory-child", library, env_file, str(rows)],
                           capture_output=True, text=True)
    if child.returncode != 0:
        raise SystemExit("scale_bench: the memory run failed: %s" % child.stderr[-2000:])
    memory = json.loads(child.stdout)
    print("ours  %d connections reading %d replies of 1.5-6 MB each: %.1f s (user %.1f, system %.1f);"
          " RssAnon %.1f MiB before, at most %.1f while connected, %.1f after they closed" %
          (MEMORY_CONNECTIONS, MEMORY_REPLIES, memory["seconds"], memory["user"], memory["system"],
           memory["before"], memory["connected"], memory["after"]), flush=True)
    failed = list(memory["wrong"])
    grown, bound = memory["connected"] - memory["before"], MEMORY_CONNECTIONS * MEMORY_CACHE_MIB + MEMORY_SLACK_MIB
    result("%d connections, %d replies of 1.5-6 MB each: RssAnon growth while connected (%.0f before)" %
           (MEMORY_CONNECTIONS, MEMORY_REPLIES, memory["before"]), "MiB", grown,
           "their caches' budgets + %d MiB" % MEMORY_SLACK_MIB, bound, grown / bound, "<= 1.0")
    if grown > bound:
        failed.append("memory: grew %.1f MiB while connected, more than %d" % (grown, bound))
    kept = memory["after"] - memory["before"]
    result("%d connections, %d replies of 1.5-6 MB each: RssAnon growth after every connection closed" %
           (MEMORY_CONNECTIONS, MEMORY_REPLIES), "MiB", kept, "bound", MEMORY_AFTER_MIB, kept / MEMORY_AFTER_MIB,
           "<= 1.0")
    if kept > MEMORY_AFTER_MIB:
        failed.append("memory: %.1f MiB more than before the connections after they closed, more than %d" %
                      (kept, MEMORY_AFTER_MIB))
    return failed


def rss_mib(field="VmRSS"):
    # VmRSS counts the pages of files the process maps as well (the sort's
    # record file); RssAnon is the heap and stacks alone.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def run(cursor, sql):
    # Reads the whole result in blocks; answers the seconds taken, the row
    # count, a digest of the rows (for the comparison with the peer), and the
    # resident size before the execution, after the first block and after the end.
    before, anon_before = rss_mib(), rss_mib("RssAnon")
    start = time.perf_counter()
    cursor.execute(sql)
    first = None
    count = 0
    digest = []
    while True:
        block = cursor.fetchmany(BLOCK)
        if first is None:
            first = rss_mib()
        if not block:
            break
        count += len(block)
        if len(digest) < 3:
            digest.extend(tuple(normal(v) for v in r) for r in block[:3 - len(digest)])
        if len(block) < 10:
            digest.extend(tuple(normal(v) for v in r) for r in block)
    seconds = time.perf_counter() - start
    return seconds, count, digest, before, first, rss_mib(), anon_before, rss_mib("RssAnon")


def normal(value):
    # The two sides give numbers and dates in types of their own.
    if value is None:
        return None
    if isinstance(value, (int, float)) or type(value).__name__ == "Decimal":
        # sums of a million amounts differ in their last cent between exact
        # decimals and doubles
        number = float(value)
        return round(number) if abs(number) >= 1e7 else round(number, 2)
    return str(value)


def load_peer(org, rows):
    db = sqlite3.connect(":memory:")
    db.execute("CREATE TABLE Bulk__c (Id TEXT, Name TEXT, Seq__c INTEGER, Amount__c REAL, Day__c TEXT,"
               " Active__c INTEGER, Region__c TEXT, Note__c TEXT, Logged__c TEXT, Parent__c TEXT, Twin__c TEXT)")
    names = ["Id", "Name", "Seq__c", "Amount__c", "Day__c", "Active__c", "Region__c", "Note__c", "Logged__c",
             "Parent__c", "Twin__c"]
    with open(os.path.join(org, "objects", "Bulk__c.records.jsonl")) as lines:
        db.executemany("INSERT INTO Bulk__c VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                       (tuple(json.loads(line).get(n) for n in names) for line in lines if line.strip()))
    db.commit()
    loaded = db.execute("SELECT COUNT(*) FROM Bulk__c").fetchone()[0]
    if loaded != rows:
        raise SystemExit("scale_bench: the peer loaded %d rows, the org has %d" % (loaded, rows))
    return db


def peer(org, rows):
    # The child: loads the rows, runs the queries, prints its figures as JSON.
    before = rss_mib()
    start = time.perf_counter()
    db = load_peer(org, rows)
    loaded = time.perf_counter() - start
    figures = [list(run(db.cursor(), sql)) for _, sql, _ in queries(rows)]
    # The join looks records up by Id, as the service does: by an index,
    # made after the other queries so that their figures do not hold it.
    db.execute("CREATE INDEX bulk_id ON Bulk__c (Id)")
    joined = list(run(db.cursor(), join_sql(rows)))
    db.execute("CREATE INDEX bulk_name ON Bulk__c (Name)")
    db.execute("CREATE INDEX bulk_seq ON Bulk__c (Seq__c)")
    others = [list(run(db.cursor(), sql)) for _, sql in other_joins(rows)]
    print(json.dumps({"before": before, "loaded": loaded, "runs": figures, "join": joined, "others": others}))


def change_results(changed, described):
    # Prints the changes' rows; answers what missed its target or went wrong.
    failed = []
    for label, seconds, sent, peer_seconds, wrong, cpu in changed:
        failed += wrong
        result("%s: change calls sent, beside its rows" % label, "calls", "%d" % sent, "rows", "%d" % CHANGE_ROWS,
               "%.4f" % (sent / CHANGE_ROWS), "<= %g" % CHANGE_CALLS_PER_ROW)
        if sent > CHANGE_ROWS * CHANGE_CALLS_PER_ROW:
            failed.append("%s: %d change calls for %d rows" % (label, sent, CHANGE_ROWS))
        result("%s, beside the same rows one record a statement" % label, "ms", seconds * 1e3,
               "one record a statement", peer_seconds * 1e3, seconds / peer_seconds, "-")
        if cpu is None:
            continue
        result("%s: wall time, beside the CPU time of the driver's process and the emulator" % label, "ms",
               seconds * 1e3, "CPU time", cpu * 1e3, seconds / cpu, "<= %g" % CHANGE_WALL_BOUND)
        if seconds > cpu * CHANGE_WALL_BOUND:
            failed.append("%s: %.2f s of wall time for %.2f s of CPU time" % (label, seconds, cpu))
    for label, seconds, sent, peer_seconds, wrong in described:
        failed += wrong
        result("%s: change calls sent, beside its rows" % label, "calls", "%d" % sent, "rows", "%d" % CHANGE_ROWS,
               "%.4f" % (sent / CHANGE_ROWS), "<= %g" % CHANGE_CALLS_PER_ROW)
        if sent > CHANGE_ROWS * CHANGE_CALLS_PER_ROW:
            failed.append("%s: %d change calls for %d rows" % (label, sent, CHANGE_ROWS))
        ratio = seconds / peer_seconds
        result("%s, beside the same change without Description" % label, "ms", seconds * 1e3,
               "without Description", peer_seconds * 1e3, ratio, "<= %g" % DESCRIBED_BOUND)
        if ratio > DESCRIBED_BOUND:
            failed.append("%s: %.2f times the same change without Description" % (label, ratio))
    return failed


def main():
    if sys.argv[1] == "--memory-child":
        memory_given_back(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return
    if sys.argv[1] == "--peer":
        org = sys.argv[2]
        with open(os.path.join(org, "objects", "Bulk__c.records.jsonl")) as lines:
            peer(org, sum(1 for line in lines if line.strip()))
        return
    if sys.argv[1] == "--described":
        library, env_file = sys.argv[2:4]
        env = read_env(env_file)
        text = connection_text(library, env, "filter_local=0;query_timeout=600;")
        finish(change_results([], described_changes(text, env)))
        return
    alone = sys.argv[1] == "--memory"
    library, env_file, org = sys.argv[1 + alone:4 + alone]
    env = read_env(env_file)
    with open(os.path.join(org, "objects", "Bulk__c.records.jsonl")) as lines:
        rows = sum(1 for line in lines if line.strip())
    if alone:
        finish(memory_run(library, env_file, rows))
        return
    text = connection_text(library, env, "filter_local=0;query_timeout=600;")
    work = queries(rows)

    connection = connect(text)
    cursor = connection.cursor()
    ours = []
    for label, sql, _ in work:
        ours.append(run(cursor, sql))
        seconds, count, _, before, first, end, anon_before, anon_end = ours[-1]
        print("ours  %-62s %8d rows %8.2f s  VmRSS %.1f MiB before, %.1f after the first block, %.1f at the end;"
              " RssAnon %.1f before, %.1f at the end" %
              (label, count, seconds, before, first, end, anon_before, anon_end), flush=True)
    # The join, and the inner queries it sent as the emulator recorded them;
    # then the other joins, every query but the outer table's one counted.
    # The join by Id and the others are taken in turns JOIN_ROUNDS times,
    # the best time of each kept (the queries are those of the first round):
    # one run of a second is as noisy as the emulator's scheduling.
    joined, others = None, [None] * len(other_joins(rows))
    def faster(best, this):
        return this if best is None or this[0] < best[0] else best
    for turn in range(JOIN_ROUNDS):
        control("DELETE", "/requests", env)
        this = run(cursor, join_sql(rows))
        if turn == 0:
            inner_queries = sum(1 for r in control("GET", "/requests", env)
                                if "queryString>" in r.get("body", "") and " WHERE Id " in r["body"])
        joined = faster(joined, this)
        for i, (label, sql) in enumerate(other_joins(rows)):
            control("DELETE", "/requests", env)
            this = run(cursor, sql)
            sent = sum(1 for r in control("GET", "/requests", env) if "queryString>" in r.get("body", "")) - 1
            others[i] = (this, sent) if others[i] is None else (faster(others[i][0], this), others[i][1])
    print("ours  join of %d rows to Bulk__c by Id: %d rows %.2f s, %d inner queries" %
          (min(JOIN_ROWS, rows), joined[1], joined[0], inner_queries), flush=True)
    for (label, _), (this, sent) in zip(other_joins(rows), others):
        print("ours  %s, %d outer rows: %d rows %.2f s, %d inner queries" %
              (label, min(JOIN_ROWS, rows), this[1], this[0], sent), flush=True)
    connection.close()
    # A selective query's first run on a fresh connection (the oversize list
    # is the connection's), each way, taken in turns FIRST_RUNS times: the
    # best of each, since one run of a fraction of a second is as noisy as
    # the emulator's scheduling.
    firsts = {}
    for attempt in range(FIRST_RUNS):
        for filter_local in (1, 0):
            fresh = connect(text.replace("filter_local=0", "filter_local=%d" % filter_local))
            this = run(fresh.cursor(), first_run_sql(rows))
            fresh.close()
            print("ours  first run with filter_local=%d: %d rows %.3f s" % (filter_local, this[1], this[0]), flush=True)
            best = firsts.get(filter_local)
            if best is not None and (best[1], best[2]) != (this[1], this[2]):
                raise SystemExit("scale_bench: first runs with filter_local=%d disagree: %d rows %r, then %d rows %r" %
                                 (filter_local, best[1], best[2], this[1], this[2]))
            if best is None or this[0] < best[0]:
                firsts[filter_local] = this

    inner, over_inner = inner_sides(text, env)
    for label, seconds, rows_ours, sent, _, _ in inner:
        print("ours  %s: %d rows %.3f s, %d queries" % (label, len(rows_ours), seconds, sent), flush=True)
    print("ours  outer join over an inner join, selected contacts: %d rows, second run %d queries (first run %d,"
          " with filter_local=0 %d), %.3f s; the flat LEFT JOIN %.3f s" %
          (len(over_inner["rows"]), over_inner["queries"], over_inner["first run queries"],
           over_inner["filter_local=0 queries"], over_inner["seconds"], over_inner["flat seconds"]), flush=True)
    changed = changes(text, env, emulator_pid(env_file))
    repeated = repeated_keys(text, env)
    described = described_changes(text, env)
    shapes = join_shapes(library, env)
    for label, sent, outer, bound, _ in shapes:
        print("ours  %s: %d requests for %d outer rows (at most %d)" % (label, sent, outer, bound), flush=True)
    memory_failed = memory_run(library, env_file, rows)

    child = subprocess.run([sys.executable, os.path.abspath(__file__), "--peer", org], capture_output=True, text=True)
    if child.returncode != 0:
        raise SystemExit("scale_bench: the peer failed: %s" % child.stderr[-2000:])
    answer = json.loads(child.stdout)
    theirs = [(r[0], r[1], [tuple(v) for v in r[2]], r[3], r[4], r[5]) for r in answer["runs"]]
    their_join = answer["join"]
    print("peer  loaded %d rows in %.1f s" % (rows, answer["loaded"]), flush=True)
    for (label, _, _), (seconds, count, _, _, _, end) in zip(work, theirs):
        print("peer  %-62s %8d rows %8.2f s  RSS %.1f MiB at the end" % (label, count, seconds, end), flush=True)

    failed = memory_failed
    for (label, sql, read), mine, other in zip(work, ours, theirs):
        if mine[1] != other[1] or sorted(mine[2], key=repr) != sorted(other[2], key=repr):
            failed.append("%s: ours %d rows %r, the peer's %d rows %r" % (label, mine[1], mine[2], other[1], other[2]))
        ns_ours = mine[0] * 1e9 / read
        ns_peer = other[0] * 1e9 / read
        result("%s, %d rows" % (label, read), "ns/row", ns_ours, "SQLite in-memory", ns_peer, ns_ours / ns_peer, "-")
    for (label, sql, read), mine, other in zip(work, ours, theirs):
        growth = mine[5] - mine[3]
        held = other[5] - answer["before"]
        result("VmRSS growth from execute to end (%.0f before, %.0f after the first block, %.0f at the end;"
               " RssAnon %.0f -> %.0f), %s" % (mine[3], mine[4], mine[5], mine[6], mine[7], label),
               "MiB", growth, "SQLite in-memory", held, growth / held, "ours <= %d" % BOUND_MIB)
        if growth > BOUND_MIB:
            failed.append("%s: resident size grew %.1f MiB from the execution to the end, more than %d" %
                          (label, growth, BOUND_MIB))
    timed = {label: mine[0] for (label, _, _), mine in zip(work, ours)}
    grouping = timed[GROUPING] / timed[PLAIN_FETCH]
    result("%s over %d records, beside the plain fetch of its columns" % (GROUPING, rows), "ms",
           timed[GROUPING] * 1e3, PLAIN_FETCH, timed[PLAIN_FETCH] * 1e3, grouping, "<= %g" % GROUPING_BOUND)
    if grouping > GROUPING_BOUND:
        failed.append("%s: %.2f times the plain fetch of its columns" % (GROUPING, grouping))
    outer = min(JOIN_ROWS, rows)
    if joined[1] != their_join[1] or sorted(joined[2], key=repr) != sorted([tuple(v) for v in their_join[2]], key=repr):
        failed.append("join: ours %d rows %r, the peer's %d rows %r" % (joined[1], joined[2], their_join[1], their_join[2]))
    result("join of %d Bulk__c rows to Bulk__c by Id, filter_local=0" % outer, "ms", joined[0] * 1e3,
           "SQLite in-memory", their_join[0] * 1e3, joined[0] / their_join[0], "-")
    result("that join's inner queries sent, beside one per outer row", "queries", "%d" % inner_queries,
           "per outer row", "%d" % outer, "%.4f" % (inner_queries / outer), "<= %g" % INNER_QUERIES_PER_OUTER_ROW)
    if inner_queries > outer * INNER_QUERIES_PER_OUTER_ROW:
        failed.append("join: %d inner queries for %d outer rows" % (inner_queries, outer))
    for (label, _), (mine, sent), other in zip(other_joins(rows), others, answer["others"]):
        if mine[1] != other[1] or sorted(mine[2], key=repr) != sorted([tuple(v) for v in other[2]], key=repr):
            failed.append("%s: ours %d rows %r, the peer's %d rows %r" % (label, mine[1], mine[2], other[1], other[2]))
        result("%s of %d Bulk__c rows, beside the join by Id" % (label, outer), "ms", mine[0] * 1e3, "join by Id",
               joined[0] * 1e3, mine[0] / joined[0], "<= %g" % OTHER_JOIN_BOUND)
        result("%s, beside SQLite in-memory" % label, "ms", mine[0] * 1e3, "SQLite in-memory", other[0] * 1e3,
               mine[0] / other[0], "-")
        result("%s: inner queries sent, beside its outer rows" % label, "queries", "%d" % sent, "outer rows",
               "%d" % outer, "%.4f" % (sent / outer), "<= %g" % INNER_QUERIES_PER_OUTER_ROW)
        if sent > outer * INNER_QUERIES_PER_OUTER_ROW:
            failed.append("%s: %d inner queries for %d outer rows" % (label, sent, outer))
        if mine[0] > joined[0] * OTHER_JOIN_BOUND:
            failed.append("%s: %.3f s, %.2f times the join by Id" % (label, mine[0], mine[0] / joined[0]))
    local, sent = firsts[1], firsts[0]
    if local[1] != sent[1] or local[2] != sent[2]:
        failed.append("first run: filter_local=1 gave %d rows %r, filter_local=0 %d rows %r" %
                      (local[1], local[2], sent[1], sent[2]))
    result("first run of a selective query on %d records, filter_local=1" % rows, "ms", local[0] * 1e3,
           "filter_local=0", sent[0] * 1e3, local[0] / sent[0], "<= %g" % FIRST_RUN_BOUND)
    if local[0] > sent[0] * FIRST_RUN_BOUND:
        failed.append("first run: filter_local=1 took %.3f s, filter_local=0 %.3f s" % (local[0], sent[0]))
    for label, seconds, rows_ours, sent, peer_seconds, rows_peer in inner:
        if rows_ours != rows_peer:
            failed.append("%s: ours %d rows, the peer's %d, or other rows" % (label, len(rows_ours), len(rows_peer)))
        ratio = seconds / peer_seconds
        result("%s, %d records each, filter_local=1 second run, %d queries" % (label, INNER_ROWS, sent), "ms",
               seconds * 1e3, "SQLite in-memory", peer_seconds * 1e3, ratio, "<= %g" % INNER_SIDES_BOUND)
        if ratio > INNER_SIDES_BOUND:
            failed.append("%s: %.2f times SQLite's time" % (label, ratio))
    sent, outer_rows = over_inner["queries"], len(over_inner["rows"])
    if over_inner["rows"] != over_inner["peer rows"]:
        failed.append("outer join over an inner join: ours %d rows, the peer's %d, or other rows" %
                      (outer_rows, len(over_inner["peer rows"])))
    result("outer join over an inner join, Contact to Account and its parent, selected contacts, filter_local=1"
           " second run: queries sent, beside its outer rows", "queries", "%d" % sent, "outer rows", "%d" % outer_rows,
           "%.4f" % (sent / max(outer_rows, 1)), "<= %g" % INNER_QUERIES_PER_OUTER_ROW)
    if sent > outer_rows * INNER_QUERIES_PER_OUTER_ROW:
        failed.append("outer join over an inner join: %d queries for %d outer rows" % (sent, outer_rows))
    ratio = over_inner["seconds"] / over_inner["flat seconds"]
    result("outer join over an inner join, selected contacts, filter_local=1, best of %d runs after the first, beside"
           " the flat LEFT JOIN" % OUTER_OVER_INNER_RUNS, "ms", over_inner["seconds"] * 1e3, "flat LEFT JOIN",
           over_inner["flat seconds"] * 1e3, ratio, "<= %g" % OUTER_OVER_INNER_BOUND)
    if ratio > OUTER_OVER_INNER_BOUND:
        failed.append("outer join over an inner join: %.2f times the flat LEFT JOIN's time" % ratio)
    failed += change_results(changed, described)
    for label, keys, runs in repeated:
        most = keys // REPEATED_BATCH + REPEATED_FEW
        for number, (_, lookups, _, right) in enumerate(runs, 1):
            if not right:
                failed.append("%s, run %d: other rows than the records give" % (label, number))
            result("join over repeated keys, %s, run %d: Account lookups, beside the distinct accounts" % (label, number),
                   "queries", "%d" % lookups, "distinct keys", "%d" % keys, "%.4f" % (lookups / keys),
                   "<= %.4f" % (most / keys))
            if lookups > most:
                failed.append("%s, run %d: %d lookups for %d distinct accounts" % (label, number, lookups, keys))
        (first, _, first_queries, _), (second, _, second_queries, _) = runs
        result("join over repeated keys, %s: the second run's queries, beside the first's" % label, "queries",
               "%d" % second_queries, "first run", "%d" % first_queries, "%.2f" % (second_queries / first_queries),
               "<= 1")
        if second_queries > first_queries:
            failed.append("%s: the second run sent %d queries, the first %d" % (label, second_queries, first_queries))
        result("join over repeated keys, %s: the second run's time, beside the first's" % label, "ms",
               second * 1e3, "first run", first * 1e3, second / first, "-")
    for label, sent, outer, bound, wrong in shapes:
        if wrong:
            failed.append(wrong)
        result("%s: requests sent per outer row, beside its bound" % label, "requests", "%.4f" % (sent / outer),
               "bound", "%.4f" % (bound / outer), sent / bound, "<= 1")
        if sent > bound:
            failed.append("%s: %d requests for %d outer rows, more than %d" % (label, sent, outer, bound))
    finish(failed)


if __name__ == "__main__":
    main()
