# The driver as an application meets it: pyodbc over unixODBC against an
# emulator instance of its own, holding an organisation made by gen-org.js
# (the sample objects, with relationships, NULLs and non-ASCII text, and a
# generated object of a few hundred rows, more than one batch). The answers
# to SELECTs are computed independently: the same records, read back through
# the control API, are loaded into SQLite and each query's SQLite form must
# give the same rows.
# Arguments: the driver library, the emulator's env file, node, gen-org.js.
import ctypes
import datetime
import decimal
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import urllib.request

LIBRARY, ENV_FILE, NODE, GEN_ORG = sys.argv[1:5]

# A private odbcinst.ini and odbc.ini, named before the driver manager is
# loaded: it takes their folder from the environment once, at its first call.
# The driver is registered here; the data source is written once the
# emulator instance it names is made.
ODBC_FOLDER = tempfile.mkdtemp(prefix="qvsf-accept-odbc-")
os.environ["ODBCSYSINI"] = ODBC_FOLDER
os.environ["ODBCINI"] = os.path.join(ODBC_FOLDER, "odbc.ini")
DRIVER_NAME = "QVSF Accept"
DSN = "qvsf_accept"
with open(os.path.join(ODBC_FOLDER, "odbcinst.ini"), "w") as f:
    f.write("[%s]\nDescription = the driver under test\nDriver = %s\n" % (DRIVER_NAME, LIBRARY))

import pyodbc  # noqa: E402 (after the driver manager's environment is set)

ENV = dict(line.rstrip("\n").split("=", 1) for line in open(ENV_FILE) if "=" in line)
CONTROL = "http://127.0.0.1:%s" % ENV["SFEMU_CONTROL_PORT"]
GENERATED_ROWS = 700
OBJECTS = ["Account", "Contact", "Opportunity", "Bulk__c", "Everything__c"]

# Where our SQL and SQLite's are meant to differ: the cases below write the
# SQLite form apart only for these reasons.
#  - Our LIKE also takes * and ? as % and _ (SQLite's text uses % and _);
#    both ignore the case of ASCII letters.
#  - A date literal is {d '...'} for us; SQLite keeps dates as ISO text.
#  - Booleans are 0/1 in SQLite; the driver delivers them as bits.
#  - SOQL's != matches NULL values; SQL's <> must not, so the engine keeps
#    the SQL meaning and both sides agree.


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def control(method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(CONTROL + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request) as reply:
        return json.load(reply)


class Org:
    """An emulator instance of the generated org, and its records in SQLite."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="qvsf-accept-")
        subprocess.run([NODE, GEN_ORG, self.folder, str(GENERATED_ROWS)], check=True,
                       stdout=subprocess.DEVNULL)
        made = control("POST", "/instances", {"org": self.folder})
        self.instance = made["id"]
        self.prefix = "/instances/%s" % self.instance
        uri = "https://127.0.0.1:%s/services/Soap/u/27.0" % made["ports"]["main"]
        self.connect_text = ("DRIVER={%s};uri=%s;cert=%s;UID=%s;PWD=%s;token=%s;" %
                             (LIBRARY, uri, ENV["SFEMU_CA_FILE"], ENV["SFEMU_USER"],
                              ENV["SFEMU_PASSWORD"], ENV["SFEMU_TOKEN"]))
        # The data source holds where the service is and which CA vouches
        # for it; the login's secrets stay with the connecting application.
        with open(os.environ["ODBCINI"], "w") as f:
            f.write("[%s]\nDriver = %s\nuri = %s\ncert = %s\n" % (DSN, DRIVER_NAME, uri, ENV["SFEMU_CA_FILE"]))
        self.types = {}
        for name in OBJECTS:
            described = read_json(os.path.join(self.folder, "objects", name + ".json"))
            self.types[name] = {f["name"]: f["type"] for f in described["fields"]}
            if described.get("auditFields", True):
                for field, kind in AUDIT_FIELDS.items():
                    self.types[name].setdefault(field, kind)

    def records(self, name):
        return control("GET", "%s/records/%s" % (self.prefix, name))

    def sqlite(self):
        """A fresh SQLite database holding the instance's records now."""
        db = sqlite3.connect(":memory:")
        for name in OBJECTS:
            types = self.types[name]
            columns = list(types)
            db.execute("CREATE TABLE %s (%s)" % (name, ", ".join(
                "%s %s" % (c, SQLITE_TYPES.get(types[c], "TEXT")) for c in columns)))
            rows = [tuple(sqlite_value(types[c], r.get(c)) for c in columns) for r in self.records(name)]
            db.executemany("INSERT INTO %s VALUES (%s)" % (name, ", ".join("?" * len(columns))), rows)
        return db

    def end(self):
        control("DELETE", "/instances/%s" % self.instance)
        shutil.rmtree(self.folder)


# The fields the service adds to an object that does not list them.
AUDIT_FIELDS = {"IsDeleted": "boolean", "CreatedDate": "datetime", "CreatedById": "reference",
                "LastModifiedDate": "datetime", "LastModifiedById": "reference", "SystemModstamp": "datetime"}
SQLITE_TYPES = {"int": "INTEGER", "double": "REAL", "currency": "REAL", "percent": "REAL", "boolean": "INTEGER"}


def sqlite_value(kind, text):
    if text is None:
        return None
    if isinstance(text, dict):
        return json.dumps(text)
    if kind == "int":
        return int(text)
    if kind in ("double", "currency", "percent"):
        return float(text)
    if kind == "boolean":
        return 1 if text == "true" else 0
    if kind == "datetime":
        return text.replace("T", " ").replace("Z", "")
    return text


def plain(value):
    """One value in a form both sides can be compared in."""
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, decimal.Decimal):
        value = float(value)
    if isinstance(value, float):
        return round(value, 6)
    if isinstance(value, datetime.datetime):
        return value.isoformat(sep=" ", timespec="milliseconds")
    if isinstance(value, datetime.date):
        return value.isoformat()
    return value


def plain_rows(rows):
    return [tuple(plain(v) for v in row) for row in rows]


def multiset(rows):
    return sorted(rows, key=lambda row: tuple((v is None, str(type(v)), v if v is not None else 0) for v in row))


ORG = None


def setUpModule():
    global ORG
    ORG = Org()
    # A few rows of non-ASCII text beyond the generated ones, loaded as an
    # org file would hold them.
    control("POST", ORG.prefix + "/records/Bulk__c", [
        {"Name": "Zoë Ærøskøbing", "Seq__c": 9001, "Amount__c": 12.5, "Region__c": "North", "Note__c": "naïve café"},
        {"Name": "Łódź – ünïcödé", "Seq__c": 9002, "Amount__c": 0, "Region__c": "East", "Note__c": "日本語のメモ"},
        {"Name": "Ørsted", "Seq__c": 9003, "Region__c": "West", "Note__c": None},
    ])


def tearDownModule():
    ORG.end()
    shutil.rmtree(ODBC_FOLDER)


class Case(unittest.TestCase):
    def setUp(self):
        self.connection = pyodbc.connect(ORG.connect_text, autocommit=True)
        self.cursor = self.connection.cursor()

    def tearDown(self):
        self.connection.close()

    def ours(self, sql, *params):
        return plain_rows(self.cursor.execute(sql, *params).fetchall())

    def compare(self, cases):
        db = ORG.sqlite()
        for name, ordered, sql, lite in cases:
            with self.subTest(name):
                got = self.ours(sql)
                expected = plain_rows(db.execute(lite or sql).fetchall())
                if not ordered:
                    got, expected = multiset(got), multiset(expected)
                self.assertEqual(got, expected, sql)


# name, ordered, our SQL, SQLite's SQL when it differs
FILTERS = [
    ("pushed comparison and equality", False,
     "SELECT Name, Seq__c FROM Bulk__c WHERE Seq__c > 500 AND Region__c = 'North'", None),
    ("pushed IN and BETWEEN", False,
     "SELECT Seq__c, Amount__c FROM Bulk__c WHERE Region__c IN ('East', 'West') AND Seq__c BETWEEN 100 AND 180", None),
    ("pushed OR of ranges", False,
     "SELECT Seq__c FROM Bulk__c WHERE Seq__c < 20 OR Seq__c >= 690", None),
    ("arithmetic on columns, kept in the engine", False,
     "SELECT Seq__c, Amount__c FROM Bulk__c WHERE Amount__c / 100 > Seq__c", None),
    ("a function of a column", False,
     "SELECT Name FROM Bulk__c WHERE UPPER(Region__c) = 'SOUTH' AND Seq__c < 300", None),
    ("IS NULL", False, "SELECT Seq__c FROM Bulk__c WHERE Note__c IS NULL", None),
    ("IS NOT NULL with a pushed range", False,
     "SELECT Seq__c, Note__c FROM Bulk__c WHERE Note__c IS NOT NULL AND Seq__c <= 50", None),
    ("<> leaves out NULLs", False, "SELECT Seq__c FROM Bulk__c WHERE Note__c <> 'note 5'", None),
    ("NOT IN leaves out NULLs", False,
     "SELECT LastName FROM Contact WHERE MailingCity NOT IN ('Genève', 'Paris')", None),
    ("LIKE with a prefix", False, "SELECT Name FROM Bulk__c WHERE Name LIKE 'Bulk 1_'", None),
    ("LIKE ignores ASCII case", False, "SELECT Name FROM Account WHERE Name LIKE '%CORP%'", None),
    ("LIKE with * and ?", False, "SELECT Name FROM Bulk__c WHERE Name LIKE 'Bulk 6?*'",
     "SELECT Name FROM Bulk__c WHERE Name LIKE 'Bulk 6_%'"),
    ("non-ASCII text equal and LIKE", False,
     "SELECT Name, Note__c FROM Bulk__c WHERE Name = 'Zoë Ærøskøbing' OR Note__c LIKE '%本語%'", None),
    ("non-ASCII in the sample org", False,
     "SELECT FirstName, LastName, MailingCity FROM Contact WHERE MailingCity = 'Genève'", None),
    ("a date range", False,
     "SELECT Seq__c, Day__c FROM Bulk__c WHERE Day__c >= {d '2015-01-01'} AND Day__c < {d '2015-06-01'}",
     "SELECT Seq__c, Day__c FROM Bulk__c WHERE Day__c >= '2015-01-01' AND Day__c < '2015-06-01'"),
    ("a boolean", False, "SELECT Seq__c FROM Bulk__c WHERE Active__c = 1 AND Seq__c < 100", None),
    ("NOT over OR", False,
     "SELECT Seq__c FROM Bulk__c WHERE NOT (Region__c = 'North' OR Seq__c > 20)", None),
]

JOINS = [
    ("inner join on the relationship", False,
     "SELECT c.LastName, a.Name FROM Contact c JOIN Account a ON c.AccountId = a.Id", None),
    ("left join keeps the unmatched", False,
     "SELECT a.Name, c.LastName FROM Account a LEFT JOIN Contact c ON c.AccountId = a.Id", None),
    ("join with filters on both sides", False,
     "SELECT o.Name, a.Name, o.Amount FROM Opportunity o JOIN Account a ON o.AccountId = a.Id "
     "WHERE o.Amount > 10000 AND a.Industry IS NOT NULL", None),
    ("join of the generated object to its parent", False,
     "SELECT b.Seq__c, a.Name FROM Bulk__c b JOIN Account a ON b.Parent__c = a.Id WHERE b.Seq__c < 40", None),
]

GROUPING = [
    ("GROUP BY with aggregates", False,
     "SELECT Region__c, COUNT(*), SUM(Seq__c), MIN(Amount__c), MAX(Amount__c) FROM Bulk__c GROUP BY Region__c", None),
    ("HAVING", False,
     "SELECT Region__c, Active__c, COUNT(*) FROM Bulk__c GROUP BY Region__c, Active__c HAVING COUNT(*) > 60", None),
    ("COUNT of a column leaves out NULLs", False,
     "SELECT COUNT(*), COUNT(Note__c), COUNT(DISTINCT Region__c) FROM Bulk__c", None),
    ("AVG", False, "SELECT Region__c, AVG(Seq__c) FROM Bulk__c GROUP BY Region__c", None),
    ("grouping over a join", False,
     "SELECT a.Name, COUNT(c.Id) FROM Account a LEFT JOIN Contact c ON c.AccountId = a.Id GROUP BY a.Name", None),
    ("DISTINCT", False, "SELECT DISTINCT Region__c, Active__c FROM Bulk__c", None),
    ("DISTINCT with NULLs", False, "SELECT DISTINCT MailingCity FROM Contact", None),
]

ORDERING = [
    ("ORDER BY two keys", True,
     "SELECT Region__c, Seq__c FROM Bulk__c WHERE Seq__c < 100 ORDER BY Region__c DESC, Seq__c", None),
    ("ORDER BY an expression", True,
     "SELECT Seq__c, Amount__c FROM Bulk__c WHERE Seq__c < 60 ORDER BY Amount__c - Seq__c, Seq__c", None),
    ("ORDER BY an aggregate", True,
     "SELECT Region__c, COUNT(*) AS n FROM Bulk__c GROUP BY Region__c ORDER BY n DESC, Region__c", None),
    ("ORDER BY a column number", True,
     "SELECT Name, Seq__c FROM Bulk__c WHERE Seq__c > 650 ORDER BY 2 DESC", None),
    ("ORDER BY a text over a join", True,
     "SELECT a.Name, c.LastName FROM Contact c JOIN Account a ON c.AccountId = a.Id ORDER BY a.Name, c.LastName",
     None),
]

SETS = [
    ("UNION removes duplicates", False,
     "SELECT MailingCity FROM Contact UNION SELECT BillingCity FROM Account", None),
    ("UNION ALL keeps them", False,
     "SELECT Region__c FROM Bulk__c WHERE Seq__c < 10 UNION ALL SELECT Region__c FROM Bulk__c WHERE Seq__c > 695",
     None),
    ("UNION ordered", True,
     "SELECT Name FROM Account UNION SELECT LastName FROM Contact ORDER BY 1", None),
    ("IN a sub-query", False,
     "SELECT Name FROM Account WHERE Id IN (SELECT AccountId FROM Contact)", None),
    ("NOT IN a sub-query", False,
     "SELECT Name FROM Account WHERE Id NOT IN (SELECT AccountId FROM Contact WHERE AccountId IS NOT NULL)", None),
    ("correlated EXISTS", False,
     "SELECT a.Name FROM Account a WHERE EXISTS (SELECT 1 FROM Opportunity o WHERE o.AccountId = a.Id)", None),
    ("compared with a scalar sub-query", False,
     "SELECT Seq__c FROM Bulk__c WHERE Amount__c > (SELECT AVG(Amount__c) FROM Bulk__c) AND Seq__c < 200", None),
    ("a derived table", False,
     "SELECT r, n FROM (SELECT Region__c AS r, COUNT(*) AS n FROM Bulk__c GROUP BY Region__c) t WHERE n > 100",
     None),
    ("a derived table's columns by its name", False,
     "SELECT t.r, t.n FROM (SELECT Region__c AS r, COUNT(*) AS n FROM Bulk__c GROUP BY Region__c) t "
     "WHERE t.n > 100", None),
    ("a derived table's columns by its name beside a table", False,
     "SELECT a.Name, t.ln FROM Account a, (SELECT c.AccountId AS acc, c.LastName AS ln FROM Contact c) t "
     "WHERE t.acc = a.Id", None),
]


class Selects(Case):
    def test_filters(self):
        self.compare(FILTERS)

    def test_joins(self):
        self.compare(JOINS)

    def test_grouping_and_distinct(self):
        self.compare(GROUPING)

    def test_ordering(self):
        self.compare(ORDERING)

    def test_unions_and_sub_queries(self):
        self.compare(SETS)

    def test_all_rows_over_several_batches(self):
        db = ORG.sqlite()
        got = self.ours("SELECT Id, Name, Seq__c, Amount__c, Day__c, Active__c, Region__c, Note__c, Logged__c, "
                        "Parent__c FROM Bulk__c")
        expected = plain_rows(db.execute("SELECT Id, Name, Seq__c, Amount__c, Day__c, Active__c, Region__c, "
                                         "Note__c, Logged__c, Parent__c FROM Bulk__c").fetchall())
        self.assertGreater(len(expected), GENERATED_ROWS)
        self.assertEqual(multiset(got), multiset(expected))


class Refusals(Case):
    def test_statements_refused_with_their_state(self):
        cases = [
            ("unknown column", "SELECT Nope__c FROM Bulk__c", "HY000", "not found"),
            ("unknown table", "SELECT Name FROM Nowhere__c", "42S02", ""),
            ("a derived table hides the inner table's name",
             "SELECT Contact.LastName FROM (SELECT LastName FROM Contact) x", "HY000", "not found"),
            ("a qualifier naming no entry", "SELECT y.n FROM (SELECT COUNT(*) AS n FROM Contact) x", "HY000",
             "not found"),
            ("syntax", "SELECT Name FROM Account WHERE", "42000", "parse error"),
        ]
        for name, sql, state, text in cases:
            with self.subTest(name):
                with self.assertRaises(pyodbc.Error) as caught:
                    self.cursor.execute(sql)
                self.assertEqual(caught.exception.args[0], state, caught.exception.args)
                self.assertIn(text, caught.exception.args[1])


SAME = object()
# Every field of Everything__c that takes a value: the Python value bound, the
# text the service then holds, and what a SELECT reads back (SAME: the value).
# Timestamps are whole seconds: the type catalogue gives TIMESTAMP a column
# size of 19, so pyodbc sends no fraction.
EVERY_FIELD = [
    ("Text__c", "Grüße, «Welt»", "Grüße, «Welt»", SAME),
    ("Checkbox__c", True, "true", SAME),
    ("Count__c", -123456, "-123456", SAME),
    ("Ratio__c", 2.7182, "2.7182", SAME),
    ("Day__c", datetime.date(2020, 2, 29), "2020-02-29", SAME),
    ("Clock__c", datetime.time(13, 14, 15), "13:14:15.000Z", SAME),
    ("Stamp__c", datetime.datetime(2021, 7, 8, 9, 10, 11), "2021-07-08T09:10:11.000Z", SAME),
    ("Blob__c", b"\x00\x01binary\xff", "AAFiaW5hcnn/", SAME),
    ("Account__c", "001E000000ACC01IAH", "001E000000ACC01IAH", SAME),
    ("Price__c", decimal.Decimal("9876.25"), "9876.25", 9876.25),
    ("Notes__c", "Zeile eins\nZeile zwei & drei < vier", "Zeile eins\nZeile zwei & drei < vier", SAME),
    ("Short_Note__c", "kurz", "kurz", SAME),
    ("Wide_Note__c", "breit", "breit", SAME),
    ("Share__c", decimal.Decimal("33.25"), "33.25", 33.25),
    ("Phone__c", "+49 30 1234", "+49 30 1234", SAME),
    ("Site__c", "https://example.org/?q=1&r=2", "https://example.org/?q=1&r=2", SAME),
    ("Mail__c", "param@example.com", "param@example.com", SAME),
    ("Combo__c", "Delta", "Delta", SAME),
    ("Pick__c", "Red", "Red", SAME),
    ("Multi__c", "East;West", "East;West", SAME),
    ("Unique_Code__c", "EV-P001", "EV-P001", SAME),
    ("Case_Sensitive_Code__c", "PaRaM", "PaRaM", SAME),
]


class Parameters(Case):
    def test_in_where(self):
        db = ORG.sqlite()
        cases = [
            ("int", "SELECT Name FROM Bulk__c WHERE Seq__c = ?", 17),
            ("float", "SELECT Seq__c FROM Bulk__c WHERE Amount__c > ? AND Seq__c < 100", 50000.5),
            ("non-ASCII text", "SELECT Seq__c FROM Bulk__c WHERE Name = ?", "Łódź – ünïcödé"),
            ("text in LIKE", "SELECT Seq__c FROM Bulk__c WHERE Note__c LIKE ?", "note 9%"),
            ("date", "SELECT Seq__c FROM Bulk__c WHERE Day__c <= ?", datetime.date(2010, 6, 30)),
            ("datetime", "SELECT Seq__c FROM Bulk__c WHERE Logged__c < ?", datetime.datetime(2012, 2, 1, 12, 30)),
            ("None matches nothing", "SELECT Seq__c FROM Bulk__c WHERE Note__c = ?", None),
            ("two of one type", "SELECT Seq__c FROM Bulk__c WHERE Seq__c > ? AND Seq__c <= ?", 600, 640),
            ("dates around a range", "SELECT Seq__c FROM Bulk__c WHERE Seq__c < 30 AND (Day__c < ? OR Day__c > ?)",
             datetime.date(2012, 12, 21), datetime.date(2017, 6, 9)),
        ]
        for name, sql, *values in cases:
            with self.subTest(name):
                lite = []
                for value in values:
                    if isinstance(value, datetime.datetime):
                        value = value.isoformat(sep=" ", timespec="milliseconds")
                    elif isinstance(value, datetime.date):
                        value = value.isoformat()
                    lite.append(value)
                expected = multiset(plain_rows(db.execute(sql, lite).fetchall()))
                self.assertTrue(expected or values == [None], name)
                self.assertEqual(multiset(self.ours(sql, *values)), expected, sql)

    def test_in_insert(self):
        self.cursor.execute("INSERT INTO Bulk__c (Name, Seq__c, Amount__c, Day__c, Logged__c, Active__c, Note__c) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)", "Ünïcode Ωmega", 77001, 1234.5,
                            datetime.date(2021, 2, 28), datetime.datetime(2021, 3, 1, 4, 5, 6), True, None)
        [record] = [r for r in ORG.records("Bulk__c") if r["Seq__c"] == "77001"]
        self.assertEqual((record["Name"], record["Amount__c"], record["Day__c"], record["Active__c"],
                          record["Note__c"]), ("Ünïcode Ωmega", "1234.5", "2021-02-28", "true", None))
        self.assertTrue(record["Logged__c"].startswith("2021-03-01T04:05:06"), record["Logged__c"])

    def test_every_field_type(self):
        # One record written through a parameter per field, read back through
        # the control API and through a SELECT, found again by each field.
        columns = ", ".join(["Name"] + [field for field, *_ in EVERY_FIELD])
        self.cursor.execute("INSERT INTO Everything__c (%s) VALUES (%s)" % (columns, ", ".join("?" * (1 + len(
            EVERY_FIELD)))), "Every parameter", *[value for _, value, *_ in EVERY_FIELD])
        self.assertEqual(self.cursor.rowcount, 1)
        [record] = [r for r in ORG.records("Everything__c") if r["Name"] == "Every parameter"]
        selected = self.cursor.execute("SELECT %s FROM Everything__c WHERE Id = ?" % columns, record["Id"]).fetchone()
        for (field, value, stored, read), got in zip(EVERY_FIELD, list(selected)[1:]):
            with self.subTest(field):
                self.assertEqual(record[field], stored)
                self.assertEqual(got, value if read is SAME else read)
                # The records whose field the service holds as the same text.
                expected = sorted(r["Name"] for r in ORG.records("Everything__c") if r.get(field) == stored)
                if ORG.types["Everything__c"][field] == "textarea":
                    found = self.cursor.execute("SELECT Name FROM Everything__c WHERE %s LIKE ?" % field, value)
                else:
                    found = self.cursor.execute("SELECT Name FROM Everything__c WHERE %s = ?" % field, value)
                self.assertEqual(sorted(r.Name for r in found.fetchall()), expected)

        # None through a parameter empties every field (a checkbox is false).
        for field, *_ in EVERY_FIELD:
            with self.subTest("None into " + field):
                self.cursor.execute("UPDATE Everything__c SET %s = ? WHERE Id = ?" % field, None, record["Id"])
                self.assertEqual(self.cursor.rowcount, 1)
        emptied = control("GET", "%s/records/Everything__c/%s" % (ORG.prefix, record["Id"]))
        self.assertEqual({field: emptied.get(field) for field, *_ in EVERY_FIELD},
                         {field: "false" if field == "Checkbox__c" else None for field, *_ in EVERY_FIELD})


class Changes(Case):
    def changes_since(self, count):
        return control("GET", ORG.prefix + "/changes")[count:]

    def test_insert_update_delete(self):
        before = len(control("GET", ORG.prefix + "/changes"))
        self.cursor.execute("INSERT INTO Bulk__c (Name, Seq__c, Region__c) VALUES ('Änderung', 88001, 'South')")
        self.assertEqual(self.cursor.rowcount, 1)
        [made] = [r for r in ORG.records("Bulk__c") if r["Seq__c"] == "88001"]
        self.assertEqual((made["Name"], made["Region__c"]), ("Änderung", "South"))

        self.cursor.execute("UPDATE Bulk__c SET Note__c = 'geändert', Amount__c = 3.25 WHERE Seq__c = 88001")
        self.assertEqual(self.cursor.rowcount, 1)
        record = control("GET", "%s/records/Bulk__c/%s" % (ORG.prefix, made["Id"]))
        self.assertEqual((record["Note__c"], record["Amount__c"]), ("geändert", "3.25"))

        self.cursor.execute("DELETE FROM Bulk__c WHERE Seq__c = 88001")
        self.assertEqual(self.cursor.rowcount, 1)
        self.assertEqual([r for r in ORG.records("Bulk__c") if r["Seq__c"] == "88001"], [])
        kinds = [(c["kind"], c["object"], c["id"]) for c in self.changes_since(before)]
        self.assertEqual([k[0] for k in kinds], ["create", "update", "delete"])
        self.assertEqual({k[2][:15] for k in kinds}, {made["Id"][:15]})

    def test_update_of_many_rows_reads_back(self):
        self.cursor.execute("UPDATE Bulk__c SET Note__c = 'bulk touched' WHERE Seq__c BETWEEN 301 AND 320")
        self.assertEqual(self.cursor.rowcount, 20)
        touched = sorted(int(r["Seq__c"]) for r in ORG.records("Bulk__c") if r["Note__c"] == "bulk touched")
        self.assertEqual(touched, list(range(301, 321)))

    def test_commit_with_autocommit_off(self):
        self.connection.autocommit = False
        self.cursor.execute("INSERT INTO Bulk__c (Name, Seq__c) VALUES ('committed', 88101)")
        self.connection.commit()
        self.assertEqual(len([r for r in ORG.records("Bulk__c") if r["Seq__c"] == "88101"]), 1)

    def test_rollback_cannot_undo_what_the_service_holds(self):
        self.connection.autocommit = False
        self.cursor.execute("INSERT INTO Bulk__c (Name, Seq__c) VALUES ('stays', 88201)")
        self.connection.rollback()
        self.assertEqual(len([r for r in ORG.records("Bulk__c") if r["Seq__c"] == "88201"]), 1)


class Catalog(Case):
    def test_tables(self):
        names = {row.table_name for row in self.cursor.tables(tableType="TABLE")}
        self.assertTrue(set(OBJECTS) <= names, names)
        self.assertNotIn("AggregateResult", names)

    def test_columns_carry_types_in_order(self):
        rows = self.cursor.columns(table="Bulk__c").fetchall()
        self.assertEqual([r.column_name for r in rows], list(ORG.types["Bulk__c"]))
        kinds = {r.column_name: r.data_type for r in rows}
        self.assertEqual(kinds["Seq__c"], pyodbc.SQL_INTEGER)
        self.assertEqual(kinds["Day__c"], pyodbc.SQL_TYPE_DATE)
        self.assertEqual(kinds["Logged__c"], pyodbc.SQL_TYPE_TIMESTAMP)
        self.assertEqual(kinds["Active__c"], pyodbc.SQL_TINYINT)
        self.assertIn(kinds["Name"], (pyodbc.SQL_VARCHAR, pyodbc.SQL_WVARCHAR))

    def test_columns_of_every_field_type(self):
        rows = self.cursor.columns(table="Everything__c").fetchall()
        self.assertEqual([r.column_name for r in rows], list(ORG.types["Everything__c"]))
        # Every field type comes back through a SELECT of all columns.
        names = ", ".join(r.column_name for r in rows)
        got = self.cursor.execute("SELECT %s FROM Everything__c" % names).fetchall()
        self.assertEqual(len(got), len(ORG.records("Everything__c")))

    def test_primary_key_and_statistics(self):
        keys = self.cursor.primaryKeys("Contact").fetchall()
        self.assertEqual([(k.table_name, k.column_name) for k in keys], [("Contact", "Id")])
        stats = self.cursor.statistics("Contact").fetchall()
        indexed = [s.column_name for s in stats if s.column_name is not None]
        self.assertIn("Id", indexed)

    def test_getinfo(self):
        cases = [
            (pyodbc.SQL_DRIVER_ODBC_VER, lambda v: v == "03.51"),
            (pyodbc.SQL_IDENTIFIER_QUOTE_CHAR, lambda v: v == '"'),
            (pyodbc.SQL_DATA_SOURCE_READ_ONLY, lambda v: v is False),
            (pyodbc.SQL_MAX_IDENTIFIER_LEN, lambda v: isinstance(v, int) and v > 0),
            (pyodbc.SQL_DBMS_NAME, lambda v: isinstance(v, str) and v),
            (pyodbc.SQL_TXN_CAPABLE, lambda v: isinstance(v, int)),
        ]
        for kind, holds in cases:
            with self.subTest(kind):
                value = self.connection.getinfo(kind)
                self.assertTrue(holds(value), (kind, value))


class EntryPoints(unittest.TestCase):
    def test_narrow_calls_through_libodbc(self):
        odbc = ctypes.CDLL("libodbc.so.2")
        env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
        SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
        ok = (0, 1)
        self.assertIn(odbc.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(env)), ok)
        self.assertIn(odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0), ok)
        self.assertIn(odbc.SQLAllocHandle(SQL_HANDLE_DBC, env, ctypes.byref(dbc)), ok)
        text = ORG.connect_text.encode()
        out = ctypes.create_string_buffer(1024)
        out_len = ctypes.c_short()
        self.assertIn(odbc.SQLDriverConnect(dbc, None, text, len(text), out, 1024, ctypes.byref(out_len), 0), ok)
        self.assertIn(odbc.SQLAllocHandle(SQL_HANDLE_STMT, dbc, ctypes.byref(stmt)), ok)
        sql = "SELECT Name FROM Account WHERE BillingCity = 'Genève'".encode()
        self.assertIn(odbc.SQLExecDirect(stmt, sql, len(sql)), ok)
        names = []
        value = ctypes.create_string_buffer(512)
        length = ctypes.c_long()
        while odbc.SQLFetch(stmt) in ok:
            self.assertIn(odbc.SQLGetData(stmt, 1, 1, value, 512, ctypes.byref(length)), ok)
            names.append(value.value.decode())
        odbc.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
        odbc.SQLDisconnect(dbc)
        odbc.SQLFreeHandle(SQL_HANDLE_DBC, dbc)
        odbc.SQLFreeHandle(SQL_HANDLE_ENV, env)
        expected = [r["Name"] for r in ORG.records("Account") if r.get("BillingCity") == "Genève"]
        self.assertTrue(expected)
        self.assertEqual(sorted(names), sorted(expected))

class Scrolling(unittest.TestCase):
    """Cursor types through the narrow calls (pyodbc only reads forward)."""

    def fetch_scroll(self, cursor_type, moves):
        odbc = ctypes.CDLL("libodbc.so.2")
        env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
        odbc.SQLAllocHandle(1, None, ctypes.byref(env))
        odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)
        odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))
        text = ORG.connect_text.encode()
        self.assertIn(odbc.SQLDriverConnect(dbc, None, text, len(text), None, 0, None, 0), (0, 1))
        odbc.SQLAllocHandle(3, dbc, ctypes.byref(stmt))
        self.assertEqual(odbc.SQLSetStmtAttr(stmt, 6, ctypes.c_void_p(cursor_type), 0), 0)
        sql = b"SELECT Seq__c FROM Bulk__c WHERE Seq__c <= 600 ORDER BY Seq__c"
        self.assertIn(odbc.SQLExecDirect(stmt, sql, len(sql)), (0, 1))
        value, indicator = ctypes.c_long(), ctypes.c_long()
        odbc.SQLBindCol(stmt, 1, -25, ctypes.byref(value), 8, ctypes.byref(indicator))
        got = []
        for orientation, offset in moves:
            rc = odbc.SQLFetchScroll(stmt, orientation, offset)
            got.append(value.value if rc in (0, 1) and indicator.value != -1 else ("rc", rc))
        odbc.SQLFreeHandle(3, stmt)
        odbc.SQLDisconnect(dbc)
        odbc.SQLFreeHandle(2, dbc)
        odbc.SQLFreeHandle(1, env)
        return got

    def test_static_cursor_scrolls_every_way(self):
        # LAST, FIRST, ABSOLUTE 550, PRIOR, RELATIVE -10, NEXT, ABSOLUTE past the end
        moves = [(3, 0), (2, 0), (5, 550), (4, 0), (6, -10), (1, 0), (5, 601)]
        self.assertEqual(self.fetch_scroll(3, moves), [600, 1, 550, 549, 539, 540, ("rc", 100)])

    def test_keyset_cursor_reads_rows_whose_key_is_not_selected(self):
        # The select list names no Id, which the cursor reads rows again by.
        moves = [(3, 0), (2, 0), (5, 550), (4, 0)]
        self.assertEqual(self.fetch_scroll(1, moves), [600, 1, 550, 549])

    def test_forward_only_cursor_refuses_to_scroll(self):
        self.assertEqual(self.fetch_scroll(0, [(3, 0), (1, 0)]), [("rc", -1), 1])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
