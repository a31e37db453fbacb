# Join shapes whose inner side no equality of an Id finds, on an emulator
# instance of an org of their own (the sample's objects and a few made here):
# an outer join whose ON restricts, by a field that is not an Id, the table
# of its inner join that the other references, an outer join on an
# expression key, a join by ranges alone, the third table of a LEFT chain,
# and a join on a DOUBLE key beside an integer key.
# Each runs on a connection of its own; the requests it sent (queries and
# their pages, from the instance's request record) are printed per outer row
# beside the bound the shape is held to, and the rows are compared with
# Python's sqlite3 over the same records. A bound missed or other rows fail
# the run.
import json
import os
import shutil
import sqlite3
import tempfile

from bench_common import SAMPLE_ORG, connect, connection_text, control

ACCOUNTS, ITEMS, BODIES, EXPRS, SMALL, LARGE, TOPS = 3000, 2000, 3000, 2000, 700, 5000, 1000

# (label, statement, settings, the outer rows' count as SQLite gives it,
# the most requests it may send)
SHAPES = [
    ("outer join restricting the referenced table of its inner join",
     "SELECT t.Name, i.Seq__c, b.Body__c FROM T__c t LEFT JOIN (I__c i INNER JOIN B__c b ON b.Item__c = i.Id)"
     " ON i.Qty__c = t.Lo__c WHERE t.Pick__c = 3",
     "query_timeout=0;", "SELECT COUNT(*) FROM T__c WHERE Pick__c = 3", 60),
    ("outer join on an expression key",
     "SELECT x.Name, b.Name FROM X__c x RIGHT JOIN B__c b ON b.N__c = x.N__c + 2000 WHERE b.G__c IN (1, 2)",
     "filter_local=0;", "SELECT COUNT(*) FROM B__c WHERE G__c IN (1, 2)", 40),
    ("join by ranges alone, its inner side a LEFT JOIN",
     "SELECT a.Name, b.Name, p.Name FROM Account a LEFT JOIN (Account b LEFT JOIN Account p ON p.Id = b.ParentId)"
     " ON b.NumberOfEmployees < a.NumberOfEmployees AND b.NumberOfEmployees > a.NumberOfEmployees - 3"
     " WHERE a.Industry = 'Energy'",
     "filter_local=0;", "SELECT COUNT(*) FROM Account WHERE Industry = 'Energy'", 20),
    ("third table of a LEFT chain",
     "SELECT b.Name, i.Name, a.Name FROM B__c b LEFT JOIN I__c i ON i.Id = b.Item__c"
     " LEFT JOIN Account a ON a.Id = i.Account__c WHERE b.N__c < 1000",
     "filter_local=0;", "SELECT COUNT(*) FROM B__c WHERE N__c < 1000", 40),
    ("join on a DOUBLE key beside an integer key",
     "SELECT s.Name, k.Name FROM KS__c s, KB__c k WHERE s.Big__c = k.Big__c AND s.Int__c = k.Int__c",
     "filter_local=0;", "SELECT COUNT(*) FROM KB__c", 40),
]

FIELDS = {"Account": ["Id", "Name", "ParentId", "Industry", "NumberOfEmployees INTEGER"],
          "I__c": ["Id", "Name", "Seq__c INTEGER", "Qty__c INTEGER", "Account__c"],
          "B__c": ["Id", "Name", "Item__c", "Body__c", "N__c INTEGER", "G__c INTEGER"],
          "T__c": ["Id", "Name", "Lo__c INTEGER", "Pick__c INTEGER"],
          "X__c": ["Id", "Name", "N__c INTEGER"],
          "KS__c": ["Id", "Name", "Big__c REAL", "Int__c INTEGER"],
          "KB__c": ["Id", "Name", "Big__c REAL", "Int__c INTEGER"]}


def custom(name, prefix, fields, generate=None):
    made = {"name": name, "label": name, "keyPrefix": prefix,
            "fields": [{"name": "Name", "type": "string", "length": 80, "nameField": True}] + fields,
            "records": []}
    if generate:
        made["generate"] = generate
    return made


def number(name):
    return {"name": name, "type": "int", "precision": 9, "scale": 0}


def make_org(folder):
    shutil.copytree(SAMPLE_ORG, folder)
    keys = [{"name": "Big__c", "type": "double", "precision": 18, "scale": 6}, number("Int__c")]
    objects = [
        custom("I__c", "a0I", [number("Seq__c"), number("Qty__c"),
                               {"name": "Account__c", "type": "reference", "referenceTo": ["Account"]}]),
        custom("B__c", "a0B", [{"name": "Item__c", "type": "reference", "referenceTo": ["I__c"]},
                               {"name": "Body__c", "type": "string", "length": 80}, number("N__c"), number("G__c")]),
        custom("T__c", "a0T", [number("Lo__c"), number("Pick__c")],
               {"count": TOPS, "values": {"Name": "T{n}", "Lo__c": "{n%47}", "Pick__c": "{n%250}"}}),
        custom("X__c", "a0X", [number("N__c")], {"count": EXPRS, "values": {"Name": "X{n}", "N__c": "{n}"}}),
        custom("KS__c", "a0S", keys,
               {"count": SMALL, "values": {"Name": "S{n}", "Big__c": "{n%97}.125", "Int__c": "{n%7}"}}),
        custom("KB__c", "a0K", keys,
               {"count": LARGE, "values": {"Name": "K{n}", "Big__c": "{n%97}.125", "Int__c": "{n%7}"}}),
    ]
    for made in objects:
        with open(os.path.join(folder, "objects", made["name"] + ".json"), "w") as f:
            json.dump(made, f)


def grow(prefix, env):
    # Accounts (every fifth of Industry 'Energy', the second half's parent
    # one of the first), items of those accounts (Qty__c meeting T__c's
    # Lo__c), bodies of the items (every sixth with none).
    def post(name, records):
        made = []
        for at in range(0, len(records), 500):
            made += control("POST", prefix + "/records/" + name, env, records[at:at + 500])
        return made

    def account(i):
        return dict({"Name": "Acct %d" % i, "NumberOfEmployees": i % 1000}, **({} if i % 5 else {"Industry": "Energy"}))
    half = ACCOUNTS // 2
    parents = post("Account", [account(i) for i in range(half)])
    subs = post("Account", [dict(account(i), ParentId=parents[i * 7 % half]) for i in range(half, ACCOUNTS)])
    items = post("I__c", [dict({"Name": "Item %d" % i, "Seq__c": i, "Qty__c": i % 50},
                               **({"Account__c": subs[i * 11 % len(subs)]} if i % 4 else {})) for i in range(ITEMS)])
    post("B__c", [dict({"Name": "B%d" % i, "Body__c": "Body %d" % i, "N__c": i, "G__c": i % 4},
                       **({"Item__c": items[i * 7 % len(items)]} if i % 6 else {})) for i in range(BODIES)])


def peer(prefix, env):
    db = sqlite3.connect(":memory:")
    for name, fields in FIELDS.items():
        db.execute("CREATE TABLE %s (%s)" % (name, ", ".join(fields)))
        names = [f.split()[0] for f in fields]
        db.executemany("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * len(fields))),
                       [tuple(r.get(f) for f in names) for r in control("GET", prefix + "/records/" + name, env)])
    db.commit()
    return db


def requests_sent(prefix, env):
    return sum(1 for r in control("GET", prefix + "/requests", env)
               if "queryString>" in r.get("body", "") or "queryLocator>" in r.get("body", ""))


def normal(row):
    return tuple("" if v is None else str(v) for v in row)


def join_shapes(library, env):
    # [(label, requests, outer rows, bound, failure or None)].
    folder = tempfile.mkdtemp(prefix="join-shapes-")
    org = os.path.join(folder, "org")
    make_org(org)
    made = control("POST", "/instances", env, {"org": org})
    prefix = "/instances/%s" % made["id"]
    login = "https://127.0.0.1:%s/services/Soap/u/27.0" % made["ports"]["main"]
    out = []
    try:
        grow(prefix, env)
        db = peer(prefix, env)
        for label, sql, settings, outer_sql, bound in SHAPES:
            connection = connect(connection_text(library, env, settings, login_url=login))
            control("DELETE", prefix + "/requests", env)
            ours = sorted(map(normal, connection.cursor().execute(sql).fetchall()))
            sent = requests_sent(prefix, env)
            connection.close()
            theirs = sorted(map(normal, db.execute(sql).fetchall()))
            wrong = None if ours == theirs else "%s: ours %d rows, the peer's %d, or other rows" % (
                label, len(ours), len(theirs))
            out.append((label + ", " + settings.rstrip(";"), sent, db.execute(outer_sql).fetchone()[0], bound, wrong))
    finally:
        control("DELETE", "/instances/%s" % made["id"], env)
        shutil.rmtree(folder, ignore_errors=True)
    return out
