# Memory of statements over a field declared far longer than its values:
# Everything__c.Blob__c is a base64 field declared 32,000,000 bytes long.
# An org (the sample's, RECORDS more Everything__c records with a blob of
# BLOB_BYTES each, and Plain__c: Everything__c without Blob__c holding the
# same records) is served by the emulator; the driver runs through pyodbc.
# Each statement runs in a fresh process of its own: a sort of the records
# with the blob, and an UPDATE of every record (its keyset holds each
# record's every column), beside the same statement on Plain__c, its peer.
# The figure is the process's peak anonymous memory while the statement
# runs and its rows are read (VmHWM, reset just before the statement, less
# the file and shared pages resident at the end): the interpreter, pyodbc,
# the driver and its connection, and what the statement takes, which is
# what a field's declared length used to multiply (a gigabyte for these 33
# rows). Its growth over the memory before the statement is printed beside
# it. The median of RUNS processes; the target is within TARGET times the
# peer's.
# Usage: declared_length_bench.py --org DIR (makes the org), or
# declared_length_bench.py LIBRARY ENV_FILE (the run against an emulator
# serving that org). Fails when a figure is missing, the rows differ from
# what the org holds, or a target is missed.
import json
import os
import shutil
import subprocess
import sys

from bench_common import SAMPLE_ORG, connect, connection_text, finish, read_env, result

RECORDS = 60
BLOB_BYTES = 1024
RUNS = 3
TARGET = 2.0

SORTED = 33  # the records the sort reads: Load 01 .. Load 33

# (workload, statement on Everything__c, the same on Plain__c, the rows it gives)
WORKLOADS = [
    ("ORDER BY Name of %d rows with a blob declared 32,000,000 bytes" % SORTED,
     "SELECT Name, Blob__c FROM Everything__c WHERE Name LIKE 'Load%%' AND Name <= 'Load %02d' ORDER BY Name" % SORTED,
     "SELECT Name FROM Plain__c WHERE Name LIKE 'Load%%' AND Name <= 'Load %02d' ORDER BY Name" % SORTED,
     SORTED),
    ("UPDATE of every record of an object with a blob declared 32,000,000 bytes",
     "UPDATE Everything__c SET Text__c = 'seen'",
     "UPDATE Plain__c SET Text__c = 'seen'",
     None),  # every record: the sample's and the loaded ones
]


def blob_of(n):
    # Loaded record n's bytes: a zero, then n over and over.
    return bytes([0]) + bytes([n % 256]) * (BLOB_BYTES - 1)


def make_org(folder):
    import base64
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(SAMPLE_ORG, folder)
    path = os.path.join(folder, "objects", "Everything__c.json")
    with open(path) as f:
        everything = json.load(f)
    for n in range(1, RECORDS + 1):
        everything["records"].append({"Name": "Load %02d" % n, "Blob__c": base64.b64encode(blob_of(n)).decode()})
    plain = dict(everything, name="Plain__c", label="Plain", labelPlural="Plains", keyPrefix="a0P")
    plain["fields"] = [f for f in everything["fields"] if f["name"] != "Blob__c"]
    plain["records"] = [{k: v for k, v in r.items() if k not in ("Id", "Blob__c")} for r in everything["records"]]
    with open(path, "w") as f:
        json.dump(everything, f)
    with open(os.path.join(folder, "objects", "Plain__c.json"), "w") as f:
        json.dump(plain, f)


def kib(fields):
    figures = {}
    with open("/proc/self/status") as status:
        for line in status:
            name, _, rest = line.partition(":")
            if name in fields:
                figures[name] = int(rest.split()[0])
    return figures


def measure(library, env_file, sql):
    # The child: connects, has the object described, then runs the statement
    # and prints its rows (or row count) and its peak growth in MiB as JSON.
    connection = connect(connection_text(library, read_env(env_file)))
    cursor = connection.cursor()
    table = sql.split("FROM ")[1].split()[0] if "FROM " in sql else sql.split()[1]
    cursor.execute("SELECT Name FROM %s WHERE Name = 'none'" % table).fetchall()
    before = kib({"RssAnon"})["RssAnon"]
    with open("/proc/self/clear_refs", "w") as reset:
        reset.write("5")
    cursor.execute(sql)
    rows = [r[0] for r in cursor.fetchall()] if cursor.description else cursor.rowcount
    after = kib({"VmHWM", "RssFile", "RssShmem"})
    peak = (after["VmHWM"] - after["RssFile"] - after["RssShmem"]) / 1024.0
    connection.close()
    print(json.dumps({"rows": rows, "peak": peak, "growth": peak - before / 1024.0}))


def run(library, env_file, sql):
    # The median peak of RUNS fresh processes (with that process's growth),
    # and the rows of the last.
    answers = []
    for _ in range(RUNS):
        child = subprocess.run([sys.executable, os.path.abspath(__file__), "--measure", library, env_file, sql],
                               capture_output=True, text=True)
        if child.returncode != 0:
            raise SystemExit("declared_length_bench: %s failed: %s" % (sql, child.stderr[-2000:]))
        answers.append(json.loads(child.stdout))
    middle = sorted(answers, key=lambda a: a["peak"])[len(answers) // 2]
    return middle["peak"], middle["growth"], answers[-1]["rows"]


def main():
    if sys.argv[1] == "--org":
        make_org(sys.argv[2])
        return
    if sys.argv[1] == "--measure":
        measure(*sys.argv[2:5])
        return
    library, env_file = sys.argv[1:3]
    with open(os.path.join(SAMPLE_ORG, "objects", "Everything__c.json")) as f:
        every_record = len(json.load(f)["records"]) + RECORDS
    failed = []
    for label, ours_sql, peer_sql, expected in WORKLOADS:
        ours, our_growth, our_rows = run(library, env_file, ours_sql)
        theirs, their_growth, their_rows = run(library, env_file, peer_sql)
        want = ["Load %02d" % n for n in range(1, expected + 1)] if expected else every_record
        print("%s\n  ours   %s: peak %.2f MiB (%.2f over the memory before it)\n"
              "  peer   %s: peak %.2f MiB (%.2f over the memory before it)" %
              (label, ours_sql, ours, our_growth, peer_sql, theirs, their_growth), flush=True)
        if our_rows != want or their_rows != want:
            failed.append("%s: rows %r and %r, the org holds %r" % (label, our_rows, their_rows, want))
        if ours <= 0 or theirs <= 0:
            failed.append("%s: no memory figure (ours %.2f, the peer's %.2f)" % (label, ours, theirs))
            continue
        ratio = ours / theirs
        result("%s, peak anonymous memory (%.2f and %.2f MiB over the memory before it)" %
               (label, our_growth, their_growth), "MiB", ours, "the same without the field", theirs, ratio,
               "<= %g" % TARGET)
        if ratio > TARGET:
            failed.append("%s: %.2f MiB, %.2f times the %.2f MiB without the field" % (label, ours, ratio, theirs))
    finish(failed)


if __name__ == "__main__":
    main()
