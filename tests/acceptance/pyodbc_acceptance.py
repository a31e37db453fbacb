# The driver as an application meets it: pyodbc over unixODBC against an
# emulator instance of its own, holding an organisation made by gen-org.js
# (the sample objects, with relationships, NULLs and non-ASCII text, and a
# generated object of a few hundred rows, more than one batch). The answers
# to SELECTs are computed independently: the same records, read back through
# the control API, are loaded into SQLite and each query's SQLite form must
# give the same rows.
# Arguments: the driver library, the emulator's env file, node, gen-org.js.
import base64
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

import sfemu_client
from sfemu_client import connection_text, read_env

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

ENV = read_env(ENV_FILE)
GENERATED_ROWS = 700
OBJECTS = ["Account", "Contact", "Opportunity", "Bulk__c", "Everything__c"]

# Where our SQL and SQLite's are meant to differ: the cases below write the
# SQLite form apart only for these reasons.
#  - Our LIKE also takes * and ? as % and _ (SQLite's text uses % and _);
#    both ignore the case of ASCII letters.
#  - A date literal is {d '...'} for us; SQLite keeps dates as ISO text.
#  - SQLite has neither the ODBC escapes ({fn ...}, {ts ...}) nor quantified
#    comparisons (ANY, ALL): its forms use its own functions, MAX and IN.
#  - Booleans are 0/1 in SQLite; the driver delivers them as bits.
#  - SOQL's != matches NULL values; SQL's <> must not, so the engine keeps
#    the SQL meaning and both sides agree.


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def control(method, path, body=None):
    return sfemu_client.control(method, path, ENV, body)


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
        self.connect_text = connection_text(LIBRARY, ENV, login_url=uri)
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
    ("CASE and COALESCE", False,
     "SELECT Seq__c, CASE WHEN Amount__c > 50000 THEN 'high' WHEN Amount__c > 10000 THEN 'mid' ELSE 'low' END, "
     "COALESCE(Note__c, 'none') FROM Bulk__c WHERE Seq__c < 50", None),
    ("a timestamp range", False,
     "SELECT Seq__c FROM Bulk__c WHERE Logged__c > {ts '2012-06-01 00:00:00'} AND Seq__c < 100",
     "SELECT Seq__c FROM Bulk__c WHERE Logged__c > '2012-06-01 00:00:00' AND Seq__c < 100"),
    ("scalar functions by their escapes", False,
     "SELECT {fn SUBSTRING(Name, 2, 3)}, {fn UCASE(Region__c)}, {fn LOCATE('1', Name)}, {fn YEAR(Day__c)}, "
     "CHAR_LENGTH(Name) FROM Bulk__c WHERE Seq__c < 30 OR Seq__c > 9000",
     "SELECT SUBSTR(Name, 2, 3), UPPER(Region__c), INSTR(Name, '1'), CAST(strftime('%Y', Day__c) AS INTEGER), "
     "LENGTH(Name) FROM Bulk__c WHERE Seq__c < 30 OR Seq__c > 9000"),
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
    ("left join keeps only the unmatched", False,
     "SELECT a.Name FROM Account a LEFT JOIN Contact c ON c.AccountId = a.Id WHERE c.Id IS NULL", None),
    ("left join with a condition on the inner side", False,
     "SELECT a.Name, c.LastName FROM Account a LEFT JOIN Contact c ON c.AccountId = a.Id AND c.LastName LIKE 'S%'",
     None),
    ("three tables", False,
     "SELECT o.Name, a.Name, c.LastName FROM Opportunity o JOIN Account a ON o.AccountId = a.Id "
     "JOIN Contact c ON c.AccountId = a.Id", None),
    ("a table joined to itself", False,
     "SELECT a.Name, b.Name FROM Account a JOIN Account b ON a.BillingCity = b.BillingCity AND a.Id < b.Id", None),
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
    ("GROUP BY an expression, HAVING an aggregate not selected", False,
     "SELECT Seq__c / 100, COUNT(*) FROM Bulk__c GROUP BY Seq__c / 100 HAVING SUM(Amount__c) > 100000", None),
    ("aggregates over no rows", False, "SELECT COUNT(*), SUM(Seq__c), MAX(Name) FROM Bulk__c WHERE Seq__c < 0", None),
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
    ("NULLs sort first", True,
     "SELECT Note__c, Seq__c FROM Bulk__c WHERE Seq__c < 40 ORDER BY Note__c, Seq__c DESC", None),
    ("DISTINCT ordered", True, "SELECT DISTINCT Region__c FROM Bulk__c ORDER BY Region__c DESC", None),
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
    ("NOT EXISTS", False,
     "SELECT a.Name FROM Account a WHERE NOT EXISTS (SELECT 1 FROM Contact c WHERE c.AccountId = a.Id)", None),
    ("= ANY and >= ALL", False,
     "SELECT Seq__c FROM Bulk__c WHERE Seq__c < 30 AND (Amount__c >= ALL (SELECT Amount__c FROM Bulk__c "
     "WHERE Seq__c < 30) OR Parent__c = ANY (SELECT Id FROM Account WHERE Name LIKE 'B%'))",
     "SELECT Seq__c FROM Bulk__c WHERE Seq__c < 30 AND (Amount__c >= (SELECT MAX(Amount__c) FROM Bulk__c "
     "WHERE Seq__c < 30) OR Parent__c IN (SELECT Id FROM Account WHERE Name LIKE 'B%'))"),
    ("a correlated sub-query in the select list", False,
     "SELECT a.Name, (SELECT COUNT(*) FROM Contact c WHERE c.AccountId = a.Id) FROM Account a", None),
    ("derived tables nested", False,
     "SELECT m FROM (SELECT MAX(n) AS m FROM (SELECT Region__c AS r, COUNT(*) AS n FROM Bulk__c "
     "GROUP BY Region__c) x) y", None),
]

# A choice among values of several types is delivered, and described, as the
# type that holds each: pyodbc reads a column by its description, so an
# INTEGER column would give 2 for 2.5.
CHOICES = [
    ("CASE of an integer and a double", False,
     "SELECT Name, CASE WHEN NumberOfEmployees > 1000 THEN 1 ELSE 2.5 END FROM Account", None),
    ("COALESCE and IFNULL of an integer field and a double", False,
     "SELECT Name, COALESCE(NumberOfEmployees, 2.5), {fn IFNULL(NumberOfEmployees, 0.5)} FROM Account",
     "SELECT Name, COALESCE(NumberOfEmployees, 2.5), IFNULL(NumberOfEmployees, 0.5) FROM Account"),
    ("IIF of an integer field and a double", False,
     "SELECT Seq__c, IIF(Seq__c > 100, Seq__c, 0.25) FROM Bulk__c WHERE Seq__c < 150", None),
]


class Selects(Case):
    def test_filters(self):
        self.compare(FILTERS)

    def test_choices_among_types(self):
        self.compare(CHOICES)
        for name, _, sql, _ in CHOICES:
            with self.subTest(name):
                self.cursor.execute(sql)
                self.assertEqual([column[1] for column in self.cursor.description[1:]],
                                 [float] * (len(self.cursor.description) - 1))
                self.cursor.fetchall()

    def test_set_functions_are_described_nullable(self):
        # Over no rows they answer NULL, so a NOT NULL field's MAX may be NULL.
        self.cursor.execute("SELECT MIN(Name), MAX(Name), SUM(Seq__c), AVG(Seq__c), COUNT(*) FROM Bulk__c")
        self.assertEqual([column[6] for column in self.cursor.description], [True, True, True, True, True])
        self.cursor.fetchall()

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


# Joins whose inner lookups go in batches, each with the SQL that counts its
# outer rows: name, our SQL, SQLite's SQL when it differs, the outer count.
# The outer rows are Bulk__c's; the twins below give a text join values that
# differ in case or in trailing blanks only, which the engine tells apart.
BATCHED = [
    ("left join by Id, half unmatched",
     "SELECT a.Seq__c, b.Seq__c FROM Bulk__c a LEFT JOIN Bulk__c b ON b.Id = a.Twin__c AND b.Seq__c < 350", None,
     "SELECT COUNT(*) FROM Bulk__c"),
    ("join on a text field with case and trailing-blank twins",
     "SELECT a.Seq__c, b.Seq__c FROM Bulk__c a JOIN Bulk__c b ON b.Name = a.Note__c", None,
     "SELECT COUNT(*) FROM Bulk__c"),
    ("left join on a text field",
     "SELECT a.Seq__c, b.Seq__c FROM Bulk__c a LEFT JOIN Bulk__c b ON b.Name = a.Note__c WHERE a.Seq__c > 9000",
     None, "SELECT COUNT(*) FROM Bulk__c WHERE Seq__c > 9000"),
    ("join on a number field",
     "SELECT a.Name, b.Name FROM Bulk__c a JOIN Bulk__c b ON b.Seq__c = a.Seq__c WHERE a.Seq__c <= 300", None,
     "SELECT COUNT(*) FROM Bulk__c WHERE Seq__c <= 300"),
    ("join on a date-time field",
     "SELECT c.LastName, a.Name FROM Contact c JOIN Account a ON a.CreatedDate = c.CreatedDate", None,
     "SELECT COUNT(*) FROM Contact"),
    ("left join of an Id to texts that are no Ids",
     "SELECT a.Seq__c, b.Name FROM Bulk__c a LEFT JOIN Account b ON b.Id = a.Note__c WHERE a.Seq__c <= 300", None,
     "SELECT COUNT(*) FROM Bulk__c WHERE Seq__c <= 300"),
    ("left join of an integer to amounts with fractions",
     "SELECT a.Seq__c, b.Seq__c FROM Bulk__c a LEFT JOIN Bulk__c b ON b.Seq__c = a.Amount__c WHERE a.Seq__c <= 300",
     None, "SELECT COUNT(*) FROM Bulk__c WHERE Seq__c <= 300"),
]
TWINS = [("Twin alpha", None), ("TWIN ALPHA", None), ("Twin alpha ", None), ("twin Alpha", "Twin alpha"),
         ("Twin beta", "TWIN ALPHA"), ("Twin gamma", "Twin alpha "), ("Twin delta", "Twin alpha  "),
         ("Twin epsilon", "twin alpha")]


class BatchedLookups(Case):
    """A join's inner lookups go in batches of the outer rows' values: the
    rows are SQLite's, and every query and queryMore of the statement counted
    stays within one per 100 outer rows and two more."""

    @classmethod
    def setUpClass(cls):
        existing = {r["Name"] for r in ORG.records("Bulk__c")}
        twins = [{"Name": name, "Seq__c": 9100 + n, "Note__c": note}
                 for n, (name, note) in enumerate(TWINS) if name not in existing]
        if twins:
            control("POST", ORG.prefix + "/records/Bulk__c", twins)

    def queries_sent_since(self, seq):
        return [r["body"] for r in control("GET", "%s/requests?since=%d" % (ORG.prefix, seq))
                if "queryString>" in r["body"] or "queryLocator>" in r["body"]]

    def test_lookups_are_batched(self):
        db = ORG.sqlite()
        for filter_local in (0, 1):
            connection = pyodbc.connect(ORG.connect_text + "filter_local=%d;" % filter_local, autocommit=True)
            cursor = connection.cursor()
            for name, sql, lite, outer_sql in BATCHED:
                with self.subTest(name, filter_local=filter_local):
                    sent = control("GET", ORG.prefix + "/requests")
                    seq = sent[-1]["seq"] if sent else 0
                    got = multiset(plain_rows(cursor.execute(sql).fetchall()))
                    queries = self.queries_sent_since(seq)
                    self.assertEqual(got, multiset(plain_rows(db.execute(lite or sql).fetchall())), sql)
                    outer = db.execute(outer_sql).fetchone()[0]
                    self.assertLessEqual(len(queries), outer // 100 + 2, "\n".join(queries))
            connection.close()

    def test_a_batch_of_long_values_stays_within_the_statement_length(self):
        # Each value's literal takes over 500 characters (its quotes go
        # escaped): the 200 values of one page of driving rows would pass the
        # service's 100,000, which the emulator refuses as the service does.
        control("POST", ORG.prefix + "/records/Everything__c",
                [{"Name": "Long key %03d" % n, "Site__c": "'" * 250 + "%05d" % n} for n in range(250)])
        sql = ("SELECT a.Name, b.Name FROM Everything__c a LEFT JOIN Everything__c b ON b.Site__c = a.Site__c"
               " WHERE a.Name LIKE 'Long key%'")
        connection = pyodbc.connect(ORG.connect_text + "filter_local=0;", autocommit=True)
        sent = control("GET", ORG.prefix + "/requests")
        seq = sent[-1]["seq"] if sent else 0
        got = multiset(plain_rows(connection.cursor().execute(sql).fetchall()))
        connection.close()
        self.assertEqual(got, multiset(plain_rows(ORG.sqlite().execute(sql).fetchall())))
        self.assertEqual(len(got), 250)
        lookups = [q for q in self.queries_sent_since(seq) if " IN (" in q]
        self.assertTrue(lookups)
        self.assertLess(lookups[0].count("&apos;,&apos;") + 1, 200)


class Fetching(Case):
    def test_long_values_arrive_whole(self):
        # pyodbc reads long columns piece by piece; the pieces cut through
        # characters of two, three and four UTF-8 bytes (a pair in UTF-16).
        text = "Grüße 日本語 😀 " * 900
        data = bytes(range(256)) * 40
        control("POST", ORG.prefix + "/records/Everything__c", [
            {"Name": "Long values", "Notes__c": text, "Wide_Note__c": "é" * 256,
             "Blob__c": base64.b64encode(data).decode()}])
        row = self.cursor.execute("SELECT Notes__c, Wide_Note__c, Blob__c FROM Everything__c "
                                  "WHERE Name = 'Long values'").fetchone()
        self.assertEqual((row.Notes__c, row.Wide_Note__c, bytes(row.Blob__c)), (text, "é" * 256, data))

    def test_cursors_of_one_connection_interleave(self):
        first, second = self.connection.cursor(), self.connection.cursor()
        first.execute("SELECT Seq__c FROM Bulk__c WHERE Seq__c <= 600 ORDER BY Seq__c")
        head = [first.fetchone().Seq__c for _ in range(3)]
        second.execute("SELECT Name FROM Account ORDER BY Name")
        names = [r.Name for r in second.fetchall()]
        rest = [r.Seq__c for r in first.fetchmany(250)] + [r.Seq__c for r in first.fetchall()]
        self.assertEqual(head + rest, list(range(1, 601)))
        self.assertEqual(names, sorted(r["Name"] for r in ORG.records("Account")))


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


class Literals(Case):
    def test_impossible_datetime_literals_are_refused_at_prepare(self):
        # A value no client could hold (pyodbc would fail on it with "day is
        # out of range for month"): refused with 22007, as CAST refuses such a
        # text, before anything is sent.
        texts = ["SELECT {d '2023-02-29'}", "SELECT DATE '2023-13-01'", "SELECT {d '2023-04-00'}",
                 "SELECT {ts '2023-04-31 10:00:00'}", "SELECT TIMESTAMP '2023-01-01 24:00:00'",
                 "SELECT {t '12:60:00'}", "SELECT TIME '12:00:62'",
                 "SELECT Name FROM Account WHERE CreatedDate > {ts '2023-02-29 00:00:00'}",
                 "UPDATE Everything__c SET Day__c = {d '2023-02-30'} WHERE Name = 'Every value'"]
        for text in texts:
            with self.subTest(text):
                with self.assertRaises(pyodbc.Error) as caught:
                    self.cursor.execute(text)
                self.assertEqual(caught.exception.args[0], "22007", caught.exception.args)
                self.assertIn("Invalid datetime format", caught.exception.args[1])
        row = self.cursor.execute("SELECT {d '2024-02-29'}, {t '23:59:59'}, TIMESTAMP '2000-02-29 00:00:00'").fetchone()
        self.assertEqual(tuple(row), (datetime.date(2024, 2, 29), datetime.time(23, 59, 59),
                                      datetime.datetime(2000, 2, 29, 0, 0, 0)))

    def test_an_interval_takes_its_sign_inside_the_quotes_too(self):
        # SQL writes the sign inside the quotes; before them is the same value.
        # A date moved by an interval stays a date.
        row = self.cursor.execute("SELECT {d '2024-03-31'} + INTERVAL '-1-2' YEAR TO MONTH, "
                                  "{d '2024-03-31'} + INTERVAL -'1-2' YEAR TO MONTH, "
                                  "{d '2024-03-31'} + INTERVAL -'-1-2' YEAR TO MONTH, "
                                  "{d '2024-03-31'} + {INTERVAL '-3' DAY}").fetchone()
        self.assertEqual(tuple(row), (datetime.date(2023, 1, 31), datetime.date(2023, 1, 31),
                                      datetime.date(2025, 5, 31), datetime.date(2024, 3, 28)))


SAME = object()
# Every field of Everything__c that takes a value: the Python value bound, the
# text the service then holds, and what a SELECT reads back (SAME: the value).
# A timestamp keeps its milliseconds: the type catalogue gives TIMESTAMP a
# column size of 23, so pyodbc sends three digits of fraction.
EVERY_FIELD = [
    ("Text__c", "Grüße, «Welt»", "Grüße, «Welt»", SAME),
    ("Checkbox__c", True, "true", SAME),
    ("Count__c", -123456, "-123456", SAME),
    ("Ratio__c", 2.7182, "2.7182", SAME),
    ("Day__c", datetime.date(2020, 2, 29), "2020-02-29", SAME),
    ("Clock__c", datetime.time(13, 14, 15), "13:14:15.000Z", SAME),
    ("Stamp__c", datetime.datetime(2021, 7, 8, 9, 10, 11, 125000), "2021-07-08T09:10:11.125Z", SAME),
    ("Blob__c", b"\x00\x01binary\xff", "AAFiaW5hcnn/", SAME),
    ("Account__c", "001E000000ACC01", "001E000000ACC01IAH", "001E000000ACC01IAH"),  # the 15-character form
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

    def test_a_double_field_meets_an_exact_number(self):
        # A double field holding 3.1416 is found by a Decimal parameter and
        # by a NUMERIC written in the statement as by a float; which records
        # match is read from what the control API holds.
        control("POST", ORG.prefix + "/records/Everything__c", [
            {"Name": "Ratio %s" % text, "Ratio__c": float(text)} for text in ("3.1416", "0.1", "3.1415", "2.5")])
        held = [(r["Name"], decimal.Decimal(r["Ratio__c"])) for r in ORG.records("Everything__c")
                if r["Name"].startswith("Ratio ")]
        pi, tenth = decimal.Decimal("3.1416"), decimal.Decimal("0.1")
        cases = [
            ("=", pi, lambda v: v == pi),
            ("<", pi, lambda v: v < pi),
            (">=", pi, lambda v: v >= pi),
            ("<>", pi, lambda v: v != pi),
            ("=", tenth, lambda v: v == tenth),
            ("=", 3.1416, lambda v: v == pi),
            ("= CAST(3.1416 AS NUMERIC(12,4)) AND 1 =", 1, lambda v: v == pi),
            ("> CAST(0.1 AS NUMERIC(12,4)) AND 1 =", 1, lambda v: v > tenth),
            # An IN list finds what its = comparisons find; NOT IN the rest.
            ("IN (0.5, CAST(3.1416 AS NUMERIC(12,4))) AND 1 =", 1, lambda v: v == pi),
            ("NOT IN (0.5, CAST(3.1416 AS NUMERIC(12,4))) AND 1 =", 1, lambda v: v != pi),
            ("IN (3.14160001E0) AND 1 =", 1, lambda v: v == pi),
        ]
        for op, value, holds in cases:
            with self.subTest(op=op, value=value):
                sql = "SELECT Name FROM Everything__c WHERE Name LIKE 'Ratio %%' AND Ratio__c %s ?" % op
                expected = sorted(name for name, v in held if holds(v))
                self.assertTrue(expected, sql)
                self.assertEqual(sorted(r.Name for r in self.cursor.execute(sql, value).fetchall()), expected, sql)

    def test_a_long_string_parameter_finds_a_text_field(self):
        # pyodbc sends a str of more than 127 characters as long text; it
        # meets a text field holding the same text as that text, on either
        # side and in an ordering. Which records match is read from what the
        # control API holds.
        texts = {"Long combo %s" % k: "c" * 199 + k for k in "AB"}
        control("POST", ORG.prefix + "/records/Everything__c",
                [{"Name": name, "Combo__c": text} for name, text in texts.items()])
        held = [(r["Name"], r["Combo__c"]) for r in ORG.records("Everything__c") if r["Name"].startswith("Long combo ")]
        a = texts["Long combo A"]
        cases = [
            ("Combo__c = ?", lambda v: v == a),
            ("? = Combo__c", lambda v: v == a),
            ("Combo__c <> ?", lambda v: v != a),
            ("Combo__c > ?", lambda v: v > a),
        ]
        for condition, holds in cases:
            with self.subTest(condition=condition):
                sql = "SELECT Name FROM Everything__c WHERE Name LIKE 'Long combo %%' AND %s" % condition
                expected = sorted(name for name, v in held if holds(v))
                self.assertTrue(expected, sql)
                self.assertEqual(sorted(r.Name for r in self.cursor.execute(sql, a).fetchall()), expected, sql)

    def test_a_long_text_field_meets_a_short_parameter(self):
        # A long text field (Notes__c holds up to 32768 characters) meets a
        # short str parameter as it meets a literal of the same text: on
        # either side of = and with <>. Which records match is read from
        # what the control API holds.
        control("POST", ORG.prefix + "/records/Everything__c",
                [{"Name": "Notes %s" % k, "Notes__c": "note %s\nline two" % k} for k in "AB"])
        held = [(r["Name"], r["Notes__c"]) for r in ORG.records("Everything__c") if r["Name"].startswith("Notes ")]
        a = "note A\nline two"
        cases = [
            ("Notes__c = ?", lambda v: v == a),
            ("? = Notes__c", lambda v: v == a),
            ("Notes__c <> ?", lambda v: v is not None and v != a),
        ]
        for condition, holds in cases:
            with self.subTest(condition=condition):
                sql = "SELECT Name FROM Everything__c WHERE Name LIKE 'Notes %%' AND %s" % condition
                expected = sorted(name for name, v in held if holds(v))
                self.assertTrue(expected, sql)
                self.assertEqual(sorted(r.Name for r in self.cursor.execute(sql, a).fetchall()), expected, sql)
                literal = sql.replace("?", "'%s'" % a)
                self.assertEqual(sorted(r.Name for r in self.cursor.execute(literal).fetchall()), expected, literal)

    def test_in_insert(self):
        self.cursor.execute("INSERT INTO Bulk__c (Name, Seq__c, Amount__c, Day__c, Logged__c, Active__c, Note__c) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?)", "Ünïcode Ωmega", 77001, 1234.5,
                            datetime.date(2021, 2, 28), datetime.datetime(2021, 3, 1, 4, 5, 6), True, None)
        [record] = [r for r in ORG.records("Bulk__c") if r["Seq__c"] == "77001"]
        self.assertEqual((record["Name"], record["Amount__c"], record["Day__c"], record["Active__c"],
                          record["Note__c"]), ("Ünïcode Ωmega", "1234.5", "2021-02-28", "true", None))
        self.assertTrue(record["Logged__c"].startswith("2021-03-01T04:05:06"), record["Logged__c"])

    def test_text_sent_in_pieces_arrives_whole(self):
        # pyodbc sends a text of more than 255 bytes in UTF-16 as data at
        # execution, in pieces of 255 bytes that cut through units and
        # surrogate pairs; a text field and a long text field hold it whole,
        # inserted and updated.
        short, long = "Grüße 日本語 😀 " * 20, "Grüße 日本語 😀 " * 200
        self.cursor.execute("INSERT INTO Everything__c (Name, Combo__c, Notes__c) VALUES (?, ?, ?)",
                            "Pieces", short, long)
        [record] = [r for r in ORG.records("Everything__c") if r["Name"] == "Pieces"]
        self.assertEqual((record["Combo__c"], record["Notes__c"]), (short, long))
        self.cursor.execute("UPDATE Everything__c SET Notes__c = ? WHERE Id = ?", "😀" + long, record["Id"])
        changed = control("GET", "%s/records/Everything__c/%s" % (ORG.prefix, record["Id"]))
        self.assertEqual(changed["Notes__c"], "😀" + long)

    def test_bytes_longer_than_a_short_binary_arrive_whole(self):
        # pyodbc binds bytes up to the type catalogue's BINARY size as one
        # binary parameter, past it as data at execution: both arrive whole.
        for name, data in [("Bound bytes", bytes(range(256)) * 12), ("Short bytes", b"\x00\xff" * 100)]:
            with self.subTest(name):
                self.cursor.execute("INSERT INTO Everything__c (Name, Blob__c) VALUES (?, ?)", name, data)
                [record] = [r for r in ORG.records("Everything__c") if r["Name"] == name]
                self.assertEqual(base64.b64decode(record["Blob__c"]), data)
                row = self.cursor.execute("SELECT Blob__c FROM Everything__c WHERE Name = ?", name).fetchone()
                self.assertEqual(bytes(row.Blob__c), data)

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


    def test_sets_of_parameters(self):
        # executemany runs the statement once per set, one create each;
        # fast_executemany binds every set at once as parameter arrays, whose
        # rows go in one create.
        for fast, first, creates in ((False, 50000, 30), (True, 51000, 1)):
            with self.subTest(fast_executemany=fast):
                self.cursor.fast_executemany = fast
                sets = [("Set %d" % n, n, datetime.date(2020, 1, 1 + n % 28), n % 3 == 0)
                        for n in range(first, first + 30)]
                sent = control("GET", ORG.prefix + "/requests")
                seq = sent[-1]["seq"] if sent else 0
                self.cursor.executemany("INSERT INTO Bulk__c (Name, Seq__c, Day__c, Active__c) VALUES (?, ?, ?, ?)",
                                        sets)
                calls = [r["body"] for r in control("GET", "%s/requests?since=%d" % (ORG.prefix, seq))
                         if "<ns1:create>" in r["body"]]
                self.assertEqual(len(calls), creates)
                self.assertEqual(sum(body.count("<ns1:sObjects>") for body in calls), 30)
                self.cursor.executemany("UPDATE Bulk__c SET Note__c = ? WHERE Seq__c = ?",
                                        [("set %d" % n, n) for n in range(first, first + 5)])
                made = sorted((r["Name"], int(r["Seq__c"]), r["Day__c"], r["Active__c"], r["Note__c"])
                              for r in ORG.records("Bulk__c") if first <= int(r["Seq__c"]) < first + 30)
                self.assertEqual(made, [(name, n, day.isoformat(), "true" if active else "false",
                                         "set %d" % n if n < first + 5 else None)
                                        for name, n, day, active in sets])


class Milliseconds(Case):
    """A datetime's milliseconds, bound as pyodbc binds a datetime, reach the
    service in a record change and in a query, and come back."""

    def sent_since(self, seq, text):
        return [r["body"] for r in control("GET", "%s/requests?since=%d" % (ORG.prefix, seq)) if text in r["body"]]

    def last_request(self):
        sent = control("GET", ORG.prefix + "/requests")
        return sent[-1]["seq"] if sent else 0

    def test_insert_update_and_compare_keep_milliseconds(self):
        leap = datetime.datetime(2020, 2, 29, 12, 0, 1, 250000)
        seq = self.last_request()
        self.cursor.execute("INSERT INTO Everything__c (Name, Stamp__c) VALUES (?, ?)", "Leap stamp", leap)
        [record] = [r for r in ORG.records("Everything__c") if r["Name"] == "Leap stamp"]
        self.assertEqual(record["Stamp__c"], "2020-02-29T12:00:01.250Z")
        self.assertTrue(self.sent_since(seq, "2020-02-29T12:00:01.250Z"), "the create call")

        # The comparison found by the engine, and sent to the service as
        # SOQL (filter_local=0 sends the WHERE clause on the first run too).
        found = self.cursor.execute("SELECT Name, Stamp__c FROM Everything__c WHERE Stamp__c = ?", leap).fetchall()
        self.assertEqual([tuple(r) for r in found], [("Leap stamp", leap)])
        sending = pyodbc.connect(ORG.connect_text + "filter_local=0;", autocommit=True)
        seq = self.last_request()
        found = sending.cursor().execute("SELECT Name FROM Everything__c WHERE Stamp__c = ?", leap).fetchall()
        sending.close()
        self.assertEqual([r.Name for r in found], ["Leap stamp"])
        [query] = self.sent_since(seq, "queryString")
        self.assertIn("Stamp__c = 2020-02-29T12:00:01.250Z", query)
        # A millisecond either side is another instant.
        for other in (leap - datetime.timedelta(milliseconds=1), leap + datetime.timedelta(milliseconds=1)):
            self.assertEqual(self.cursor.execute("SELECT Name FROM Everything__c WHERE Stamp__c = ?", other).fetchall(), [])

        later = datetime.datetime(2020, 3, 1, 0, 0, 0, 999000)
        self.cursor.execute("UPDATE Everything__c SET Stamp__c = ? WHERE Stamp__c = ?", later, leap)
        self.assertEqual(self.cursor.rowcount, 1)
        changed = control("GET", "%s/records/Everything__c/%s" % (ORG.prefix, record["Id"]))
        self.assertEqual(changed["Stamp__c"], "2020-03-01T00:00:00.999Z")

    def test_a_timestamp_column_is_described_with_its_milliseconds(self):
        self.cursor.execute("SELECT Stamp__c, {ts '2020-02-29 12:00:01.250'} FROM Everything__c")
        for column in self.cursor.description:
            with self.subTest(column[0]):
                # name, type, display size, column size, precision, decimal digits, nullable
                self.assertEqual((column[1], column[3], column[5]), (datetime.datetime, 23, 3))
        self.cursor.fetchall()
        [stamp] = [r for r in self.cursor.columns(table="Everything__c").fetchall() if r.column_name == "Stamp__c"]
        self.assertEqual((stamp.column_size, stamp.decimal_digits), (23, 3))
        [row] = self.cursor.getTypeInfo(pyodbc.SQL_TYPE_TIMESTAMP).fetchall()
        self.assertEqual((row.column_size, row.minimum_scale, row.maximum_scale), (23, 0, 3))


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

    def test_literal_text_keeps_its_lines(self):
        # Text written in the statement arrives as written: line feeds, a
        # carriage return and a tab inside a literal are kept, in a long text
        # field and a short one, and a SELECT finds the record by the same
        # literal.
        text = "Street 1\r\nFloor\t2\nDoor 'B'"
        literal = "'%s'" % text.replace("'", "''")
        self.cursor.execute("INSERT INTO Everything__c (Name, Notes__c, Text__c) VALUES ('Lines', %s, %s)" %
                            (literal, literal))
        [record] = [r for r in ORG.records("Everything__c") if r["Name"] == "Lines"]
        self.assertEqual((record["Notes__c"], record["Text__c"]), (text, text))
        found = self.cursor.execute("SELECT Notes__c, Text__c FROM Everything__c WHERE Text__c = %s" % literal)
        self.assertEqual([tuple(r) for r in found.fetchall()], [(text, text)])

    def test_update_of_many_rows_reads_back(self):
        self.cursor.execute("UPDATE Bulk__c SET Note__c = 'bulk touched' WHERE Seq__c BETWEEN 301 AND 320")
        self.assertEqual(self.cursor.rowcount, 20)
        touched = sorted(int(r["Seq__c"]) for r in ORG.records("Bulk__c") if r["Note__c"] == "bulk touched")
        self.assertEqual(touched, list(range(301, 321)))

    def test_a_set_whose_reply_is_lost_ends_fast_executemany(self):
        # 450 sets go as creates of 200, 200 and 50; the second's reply never
        # comes: the service made its records, the driver cannot know, so
        # the call fails there and the last 50 are never sent. An
        # application that goes on after executemany returns would take a
        # partial write for a whole one.
        before = len(control("GET", ORG.prefix + "/changes"))
        control("POST", ORG.prefix + "/faults", {"kind": "close-before-reply", "call": "create", "skip": 1})
        try:
            self.cursor.fast_executemany = True
            with self.assertRaises(pyodbc.Error) as raised:
                self.cursor.executemany("INSERT INTO Bulk__c (Name, Seq__c) VALUES (?, ?)",
                                        [("Lost %d" % n, 88300 + n) for n in range(450)])
        finally:
            control("DELETE", ORG.prefix + "/faults")
        self.assertEqual(raised.exception.args[0], "08S01", raised.exception.args)
        self.assertEqual([c["kind"] for c in self.changes_since(before)], ["create"] * 400)
        made = sorted(int(r["Seq__c"]) for r in ORG.records("Bulk__c") if 88300 <= int(r["Seq__c"]) < 88800)
        self.assertEqual(made, list(range(88300, 88700)))

    def test_fast_executemany_binds_a_long_text_field(self):
        # pyodbc sizes the buffers of fast_executemany from SQLDescribeParam:
        # Description is described by its own length, so 450 rows, some of
        # them NULL, go in creates of 200, 200 and 50 and read back whole.
        self.cursor.fast_executemany = True
        insert = "INSERT INTO Contact (LastName, Description) VALUES (?, ?)"
        rows = [("Fast %d" % n, None if n % 5 == 0 else "Ünïcode text %d " % n + "d" * (n % 300))
                for n in range(450)]
        sent = control("GET", ORG.prefix + "/requests")
        seq = sent[-1]["seq"] if sent else 0
        self.cursor.executemany(insert, rows)
        creates = [r for r in control("GET", "%s/requests?since=%d" % (ORG.prefix, seq))
                   if "<ns1:create>" in r["body"]]
        self.assertLessEqual(len(creates), 3)
        stored = sorted((r["LastName"], r.get("Description")) for r in ORG.records("Contact")
                        if r["LastName"].startswith("Fast "))
        self.assertEqual(stored, sorted(rows))
        read = self.cursor.execute("SELECT LastName, Description FROM Contact WHERE LastName LIKE 'Fast %'")
        self.assertEqual(sorted(tuple(r) for r in read.fetchall()), sorted(rows))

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

    def test_columns_of_every_table_at_once(self):
        rows = self.cursor.columns().fetchall()
        for name in OBJECTS:
            with self.subTest(name):
                self.assertEqual([r.column_name for r in rows if r.table_name == name], list(ORG.types[name]))
        self.assertEqual({r.table_name for r in rows}, {r.table_name for r in self.cursor.tables().fetchall()})

    def test_every_type_ordered_by_its_sql_type(self):
        types = [r.data_type for r in self.cursor.getTypeInfo().fetchall()]
        self.assertEqual(types, sorted(types))
        self.assertTrue({pyodbc.SQL_WVARCHAR, pyodbc.SQL_INTEGER, pyodbc.SQL_DOUBLE, pyodbc.SQL_TYPE_DATE,
                         pyodbc.SQL_TYPE_TIME, pyodbc.SQL_TYPE_TIMESTAMP, pyodbc.SQL_BINARY} <= set(types), types)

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
            # What pyodbc reads at connect: whether to describe parameters
            # before binding them, and whether long data needs its length.
            (pyodbc.SQL_DESCRIBE_PARAMETER, lambda v: v is True),
            (pyodbc.SQL_NEED_LONG_DATA_LEN, lambda v: v is False),
            (pyodbc.SQL_SEARCH_PATTERN_ESCAPE, lambda v: v == "\\"),
            (pyodbc.SQL_DATA_SOURCE_NAME, lambda v: v == ""),
        ]
        for kind, holds in cases:
            with self.subTest(kind):
                value = self.connection.getinfo(kind)
                self.assertTrue(holds(value), (kind, value))

    def test_type_sizes_pyodbc_binds_by(self):
        # pyodbc sends a timestamp's fraction, and text or bytes as long data,
        # by the column sizes of these types.
        cases = [(pyodbc.SQL_TYPE_TIMESTAMP, 23), (pyodbc.SQL_VARCHAR, 255), (pyodbc.SQL_WVARCHAR, 255),
                 (pyodbc.SQL_BINARY, 39321600)]
        for sql_type, size in cases:
            with self.subTest(sql_type):
                rows = self.cursor.getTypeInfo(sql_type).fetchall()
                self.assertEqual([(r.data_type, r.column_size) for r in rows][:1], [(sql_type, size)])

    def test_binary_type_size_covers_every_binary_column(self):
        # An application choosing a type by the catalogue's size is never
        # told less than a base64 field is described with.
        [binary] = self.cursor.getTypeInfo(pyodbc.SQL_BINARY).fetchall()
        sizes = [c.column_size for c in self.cursor.columns(table="Everything__c")
                 if c.data_type == pyodbc.SQL_BINARY]
        self.assertTrue(sizes)
        self.assertGreaterEqual(binary.column_size, max(sizes))


odbc = ctypes.CDLL("libodbc.so.2")
SQLLEN = ctypes.c_long
odbc.SQLSetStmtAttr.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
odbc.SQLSetPos.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ushort, ctypes.c_ushort]
odbc.SQLBindCol.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_short, ctypes.c_void_p, SQLLEN,
                            ctypes.c_void_p]
odbc.SQLFetchScroll.argtypes = [ctypes.c_void_p, ctypes.c_short, SQLLEN]
SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_ATTR_ODBC_VERSION = 200
SQL_C_CHAR, SQL_C_SBIGINT = 1, -25
SQL_NTS, SQL_COLUMN_IGNORE = -3, -6
SQL_POSITION, SQL_REFRESH, SQL_UPDATE, SQL_DELETE, SQL_ADD = 0, 1, 2, 3, 4
SQL_ROW_SUCCESS, SQL_ROW_DELETED, SQL_ROW_UPDATED, SQL_ROW_NOROW, SQL_ROW_ADDED = 0, 1, 2, 3, 4
STATEMENT_ATTRIBUTES = {"row_bind_type": 5, "cursor_type": 6, "concurrency": 7, "row_status_ptr": 25,
                        "rows_fetched_ptr": 26, "row_array_size": 27}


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

    def test_text_as_narrow_utf8_both_ways(self):
        # pyodbc sends str parameters and reads the wide columns as SQL_C_CHAR
        # in UTF-8; the long one goes in pieces that cut through characters.
        connection = pyodbc.connect(ORG.connect_text, autocommit=True)
        self.addCleanup(connection.close)
        connection.setencoding(encoding="utf-8")
        connection.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8", ctype=pyodbc.SQL_CHAR)
        cursor = connection.cursor()
        name, notes = "Schmal ünï 😀", "ü" * 300 + "😀" * 100
        cursor.execute("INSERT INTO Everything__c (Name, Notes__c) VALUES (?, ?)", name, notes)
        [record] = [r for r in ORG.records("Everything__c") if r["Name"] == name]
        self.assertEqual(record["Notes__c"], notes)
        row = cursor.execute("SELECT Name, Notes__c FROM Everything__c WHERE Name = ?", name).fetchone()
        self.assertEqual((row.Name, row.Notes__c), (name, notes))


class Narrow:
    """A connection through the narrow calls of libodbc, for what pyodbc does
    not reach: scrolling, cursor names and positioned changes."""

    def __init__(self, test, connect=None):
        self.test = test
        self.env, self.dbc = ctypes.c_void_p(), ctypes.c_void_p()
        self.statements = []
        odbc.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(self.env))
        odbc.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(3), 0)
        odbc.SQLAllocHandle(SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc))
        if connect is None:
            text = ORG.connect_text.encode()
            rc = odbc.SQLDriverConnect(self.dbc, None, text, len(text), None, 0, None, 0)
        else:
            rc = connect(self.dbc)
        test.assertIn(rc, (0, 1), self.states(SQL_HANDLE_DBC, self.dbc))
        test.addCleanup(self.close)

    def statement(self, **attributes):
        stmt = ctypes.c_void_p()
        odbc.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(stmt))
        self.statements.append(stmt)
        for attribute, value in attributes.items():
            self.test.assertEqual(odbc.SQLSetStmtAttr(stmt, STATEMENT_ATTRIBUTES[attribute], value, 0), 0,
                                  attribute)
        return stmt

    def run(self, stmt, sql):
        text = sql.encode()
        return odbc.SQLExecDirect(stmt, text, len(text))

    def diagnostics(self, kind, handle):
        """(SQLSTATE, message) of each record the handle holds."""
        found = []
        state, message = ctypes.create_string_buffer(6), ctypes.create_string_buffer(1024)
        native, length = ctypes.c_int(), ctypes.c_short()
        while odbc.SQLGetDiagRec(kind, handle, len(found) + 1, state, ctypes.byref(native), message, 1024,
                                 ctypes.byref(length)) in (0, 1):
            found.append((state.value.decode(), message.value.decode()))
        return found

    def states(self, kind, handle):
        return [state for state, _ in self.diagnostics(kind, handle)]

    def text(self, stmt, column):
        value, length = ctypes.create_string_buffer(256), SQLLEN()
        self.test.assertIn(odbc.SQLGetData(stmt, column, SQL_C_CHAR, value, 256, ctypes.byref(length)), (0, 1))
        return value.value.decode()

    def close(self):
        for stmt in self.statements:
            odbc.SQLFreeHandle(SQL_HANDLE_STMT, stmt)
        odbc.SQLDisconnect(self.dbc)
        odbc.SQLFreeHandle(SQL_HANDLE_DBC, self.dbc)
        odbc.SQLFreeHandle(SQL_HANDLE_ENV, self.env)


class Scrolling(unittest.TestCase):
    """Cursor types through the narrow calls (pyodbc only reads forward)."""

    def open_cursor(self, cursor_type, select_list="Seq__c"):
        """A cursor over Seq__c 1 to 600 in order, Seq__c bound as the last
        column: the statement, what the execution answered with its states,
        and the cursor type it then runs as."""
        narrow = Narrow(self)
        stmt = narrow.statement(cursor_type=cursor_type)
        rc = narrow.run(stmt, "SELECT %s FROM Bulk__c WHERE Seq__c <= 600 ORDER BY Seq__c" % select_list)
        answer = (rc, narrow.states(SQL_HANDLE_STMT, stmt))
        running = SQLLEN()
        odbc.SQLGetStmtAttr(stmt, STATEMENT_ATTRIBUTES["cursor_type"], ctypes.byref(running), 0, None)
        self.value, self.indicator = ctypes.c_long(), SQLLEN()
        odbc.SQLBindCol(stmt, select_list.count(",") + 1, SQL_C_SBIGINT, ctypes.byref(self.value), 8,
                        ctypes.byref(self.indicator))
        return stmt, answer, running.value

    def scroll(self, stmt, moves):
        got = []
        for orientation, offset in moves:
            rc = odbc.SQLFetchScroll(stmt, orientation, offset)
            got.append(self.value.value if rc in (0, 1) and self.indicator.value != -1 else ("rc", rc))
        return got

    def fetch_scroll(self, cursor_type, moves):
        stmt, answer, _ = self.open_cursor(cursor_type)
        self.assertIn(answer[0], (0, 1), answer)
        return self.scroll(stmt, moves)

    def test_each_requested_type_runs_as_the_query_allows(self):
        # A keyset reads every row's key, the record's Id, selected or not;
        # rows no key names (DISTINCT) run static, and a dynamic cursor is
        # not offered. What runs otherwise is told with 01S02 and read back
        # from the statement.
        last_first_absolute = [(3, 0), (2, 0), (5, 550), (4, 0)]
        cases = [
            ("forward-only", 0, "Seq__c", (0, []), 0, [(1, 0), (1, 0), (3, 0)], [1, 2, ("rc", -1)]),
            ("static", 3, "Seq__c", (0, []), 3, last_first_absolute, [600, 1, 550, 549]),
            ("keyset with the Id", 1, "Id, Seq__c", (0, []), 1, last_first_absolute, [600, 1, 550, 549]),
            ("keyset without the Id", 1, "Seq__c", (0, []), 1, last_first_absolute, [600, 1, 550, 549]),
            ("keyset without keys runs static", 1, "DISTINCT Seq__c", (1, ["01S02"]), 3, last_first_absolute,
             [600, 1, 550, 549]),
            ("dynamic with the Id runs keyset", 2, "Id, Seq__c", (1, ["01S02"]), 1, last_first_absolute,
             [600, 1, 550, 549]),
            ("dynamic without the Id runs keyset", 2, "Seq__c", (1, ["01S02"]), 1, last_first_absolute,
             [600, 1, 550, 549]),
            ("dynamic without keys runs static", 2, "DISTINCT Seq__c", (1, ["01S02"]), 3, last_first_absolute,
             [600, 1, 550, 549]),
        ]
        for name, requested, select_list, answer, runs, moves, values in cases:
            with self.subTest(name):
                stmt, got_answer, running = self.open_cursor(requested, select_list)
                self.assertEqual((got_answer, running), (answer, runs))
                self.assertEqual(self.scroll(stmt, moves), values)

    def test_rowsets_of_seven_rows_bound_row_wise(self):
        # Each move: the answer, the rows fetched, and each row's Seq__c or
        # "-" where the status says no row; the result holds rows 1 to 20.
        moves = [
            ((1, 0), (0, 7, [1, 2, 3, 4, 5, 6, 7])),
            ((1, 0), (0, 7, [8, 9, 10, 11, 12, 13, 14])),
            ((1, 0), (0, 6, [15, 16, 17, 18, 19, 20, "-"])),
            ((1, 0), (100, None, ["-"] * 7)),
            ((4, 0), (0, 7, [14, 15, 16, 17, 18, 19, 20])),   # PRIOR from past the end
            ((5, -3), (0, 3, [18, 19, 20, "-", "-", "-", "-"])),  # ABSOLUTE from the end
            ((2, 0), (0, 7, [1, 2, 3, 4, 5, 6, 7])),
            ((6, 5), (0, 7, [6, 7, 8, 9, 10, 11, 12])),
            ((5, 19), (0, 2, [19, 20, "-", "-", "-", "-", "-"])),
        ]

        class Row(ctypes.Structure):
            _fields_ = [("seq", ctypes.c_long), ("seq_length", SQLLEN)]

        for name, cursor_type, select_list in (("static", 3, "Seq__c"), ("keyset", 1, "Id, Seq__c")):
            with self.subTest(name):
                rows, status, fetched = (Row * 7)(), (ctypes.c_ushort * 7)(), ctypes.c_ulong()
                narrow = Narrow(self)
                stmt = narrow.statement(**{"cursor_type": cursor_type, "row_bind_type": ctypes.sizeof(Row),
                                           "row_array_size": 7,
                                           "row_status_ptr": ctypes.cast(status, ctypes.c_void_p).value,
                                           "rows_fetched_ptr": ctypes.addressof(fetched)})
                self.assertEqual(narrow.run(stmt, "SELECT %s FROM Bulk__c WHERE Seq__c <= 20 ORDER BY Seq__c" %
                                            select_list), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
                odbc.SQLBindCol(stmt, select_list.count(",") + 1, SQL_C_SBIGINT, ctypes.byref(rows, Row.seq.offset),
                                8, ctypes.byref(rows, Row.seq_length.offset))
                for (orientation, offset), (answer, count, seqs) in moves:
                    fetched.value = 0xFFFFFFFF00000063  # the count fills the whole SQLULEN
                    rc = odbc.SQLFetchScroll(stmt, orientation, offset)
                    got = (rc, fetched.value if count is not None else None,
                           [r.seq if st != SQL_ROW_NOROW else "-" for r, st in zip(rows, status)])
                    self.assertEqual(got, (answer, count, seqs), (orientation, offset))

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


class DataSource(unittest.TestCase):
    """A connection by data source name: where the service is and the CA
    that vouches for it come from odbc.ini, the login from the application."""

    def accounts_in_geneva(self):
        expected = sorted(r["Name"] for r in ORG.records("Account") if r.get("BillingCity") == "Genève")
        self.assertTrue(expected)
        return expected

    def test_wide_connect_by_name(self):
        connection = pyodbc.connect("DSN=%s;UID=%s;PWD=%s;token=%s" % (
            DSN, ENV["SFEMU_USER"], ENV["SFEMU_PASSWORD"], ENV["SFEMU_TOKEN"]), autocommit=True)
        self.addCleanup(connection.close)
        self.assertEqual(connection.getinfo(pyodbc.SQL_DATA_SOURCE_NAME), DSN)
        rows = connection.cursor().execute("SELECT Name FROM Account WHERE BillingCity = 'Genève'").fetchall()
        self.assertEqual(sorted(r.Name for r in rows), self.accounts_in_geneva())

    def test_narrow_connect_by_name(self):
        # SQLConnect carries no token: the service takes it after the password.
        def connect(dbc):
            return odbc.SQLConnect(dbc, DSN.encode(), SQL_NTS, ENV["SFEMU_USER"].encode(), SQL_NTS,
                                   (ENV["SFEMU_PASSWORD"] + ENV["SFEMU_TOKEN"]).encode(), SQL_NTS)
        narrow = Narrow(self, connect)
        stmt = narrow.statement()
        self.assertEqual(narrow.run(stmt, "SELECT Name FROM Account WHERE BillingCity = 'Genève'"), 0)
        names = []
        while odbc.SQLFetch(stmt) == 0:
            names.append(narrow.text(stmt, 1))
        self.assertEqual(sorted(names), self.accounts_in_geneva())


class Positioned(unittest.TestCase):
    """Changes at a cursor's rows through the narrow calls, each one checked
    against the emulator's record of changes; every test changes records of
    its own, made through the control API."""

    def given(self, first):
        """Three records, Seq__c first to first + 2, noted "before"."""
        return control("POST", ORG.prefix + "/records/Bulk__c", [
            {"Name": "Positioned %d" % n, "Seq__c": n, "Note__c": "before"} for n in range(first, first + 3)])

    def changes_since(self, count):
        return [(c["kind"], c["id"]) for c in control("GET", ORG.prefix + "/changes")[count:]]

    def change_count(self):
        return len(control("GET", ORG.prefix + "/changes"))

    def notes(self, ids):
        """Each record's note, or None once it is gone."""
        held = {r["Id"]: r["Note__c"] for r in ORG.records("Bulk__c")}
        return [held.get(i, None) for i in ids]

    def keyset_rows(self, narrow, first, **attributes):
        """A cursor of three rows (Id, Note__c), keyset-driven unless the
        attributes say otherwise, on its first rowset."""
        self.status = (ctypes.c_ushort * 3)()
        # The cursor type first: setting it resets the concurrency.
        stmt = narrow.statement(**{"cursor_type": 1, "row_array_size": 3,
                                   "row_status_ptr": ctypes.cast(self.status, ctypes.c_void_p).value,
                                   **attributes})
        self.assertEqual(narrow.run(stmt, "SELECT Id, Note__c FROM Bulk__c WHERE Seq__c BETWEEN %d AND %d "
                                          "ORDER BY Seq__c" % (first, first + 2)), 0,
                         narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.ids, self.id_lengths = (ctypes.c_char * 19 * 3)(), (SQLLEN * 3)()
        self.note, self.note_lengths = (ctypes.c_char * 101 * 3)(), (SQLLEN * 3)()
        odbc.SQLBindCol(stmt, 1, SQL_C_CHAR, self.ids, 19, self.id_lengths)
        odbc.SQLBindCol(stmt, 2, SQL_C_CHAR, self.note, 101, self.note_lengths)
        self.assertEqual(odbc.SQLFetchScroll(stmt, 1, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        for row in range(3):
            self.id_lengths[row] = SQL_COLUMN_IGNORE
        return stmt

    def test_set_pos_updates_and_deletes_the_records_of_rows(self):
        ids = self.given(99001)
        before = self.change_count()
        narrow = Narrow(self)
        stmt = self.keyset_rows(narrow, 99001, concurrency=2)
        self.assertEqual([self.ids[row].value.decode() for row in range(3)], ids)
        self.note[1].value = "nachher".encode()
        self.note_lengths[1] = SQL_NTS
        self.assertEqual(odbc.SQLSetPos(stmt, 2, SQL_UPDATE, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.assertEqual(odbc.SQLSetPos(stmt, 3, SQL_DELETE, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.assertEqual(self.changes_since(before), [("update", ids[1]), ("delete", ids[2])])
        self.assertEqual(self.notes(ids), ["before", "nachher", None])

    def test_set_pos_refreshes_and_changes_every_row(self):
        ids = self.given(99041)
        narrow = Narrow(self)
        stmt = self.keyset_rows(narrow, 99041, concurrency=2)
        # A change made meanwhile by another connection shows on refresh.
        other = pyodbc.connect(ORG.connect_text, autocommit=True)
        self.addCleanup(other.close)
        other.cursor().execute("UPDATE Bulk__c SET Note__c = 'anders' WHERE Seq__c = 99042")
        self.assertEqual(odbc.SQLSetPos(stmt, 0, SQL_REFRESH, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.assertEqual([self.note[row].value for row in range(3)], [b"before", b"anders", b"before"])

        # The refresh wrote the Id lengths too: the Id stays out again.
        before = self.change_count()
        for row in range(3):
            self.id_lengths[row] = SQL_COLUMN_IGNORE
            self.note[row].value = ("alle %d" % row).encode()
            self.note_lengths[row] = SQL_NTS
        self.assertEqual(odbc.SQLSetPos(stmt, 0, SQL_UPDATE, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.assertEqual(list(self.status), [SQL_ROW_UPDATED] * 3)
        self.assertEqual(self.changes_since(before), [("update", i) for i in ids])
        self.assertEqual(self.notes(ids), ["alle 0", "alle 1", "alle 2"])

        # A row deleted through the cursor reads back as deleted.
        self.assertEqual(odbc.SQLSetPos(stmt, 1, SQL_DELETE, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.assertEqual(odbc.SQLFetchScroll(stmt, 2, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.assertEqual(list(self.status), [SQL_ROW_DELETED, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS])
        self.assertEqual(self.notes(ids), [None, "alle 1", "alle 2"])

    def test_set_pos_adds_the_rows_of_its_buffers(self):
        self.given(99051)
        before = self.change_count()
        narrow = Narrow(self)
        status = (ctypes.c_ushort * 2)()
        stmt = narrow.statement(**{"cursor_type": 3, "concurrency": 2, "row_array_size": 2,
                                   "row_status_ptr": ctypes.cast(status, ctypes.c_void_p).value})
        self.assertEqual(narrow.run(stmt, "SELECT Name, Seq__c FROM Bulk__c WHERE Seq__c BETWEEN 99051 AND 99053 "
                                          "ORDER BY Seq__c"), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        names, name_lengths = (ctypes.c_char * 81 * 2)(), (SQLLEN * 2)()
        seqs, seq_lengths = (ctypes.c_long * 2)(), (SQLLEN * 2)()
        odbc.SQLBindCol(stmt, 1, SQL_C_CHAR, names, 81, name_lengths)
        odbc.SQLBindCol(stmt, 2, SQL_C_SBIGINT, seqs, 8, seq_lengths)
        self.assertEqual(odbc.SQLFetchScroll(stmt, 1, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        added = [("Hinzugefügt %d" % n, n) for n in (99056, 99057)]
        for row, (name, seq) in enumerate(added):
            names[row].value, name_lengths[row] = name.encode(), SQL_NTS
            seqs[row], seq_lengths[row] = seq, 8
        self.assertEqual(odbc.SQLSetPos(stmt, 0, SQL_ADD, 0), 0, narrow.diagnostics(SQL_HANDLE_STMT, stmt))
        self.assertEqual(list(status), [SQL_ROW_ADDED] * 2)
        made = [r for r in ORG.records("Bulk__c") if int(r["Seq__c"]) in (99056, 99057)]
        self.assertEqual(sorted((r["Name"], int(r["Seq__c"])) for r in made), added)
        self.assertEqual(sorted(self.changes_since(before)), sorted(("create", r["Id"]) for r in made))

    def test_set_pos_refusals_change_nothing(self):
        ids = self.given(99021)
        cases = [
            ("forward-only cursor", {"cursor_type": 0}, SQL_UPDATE, "HY109"),
            ("read-only keyset, update", {"concurrency": 1}, SQL_UPDATE, "HY092"),
            ("read-only keyset, delete", {"concurrency": 1}, SQL_DELETE, "HY092"),
        ]
        for name, attributes, operation, state in cases:
            with self.subTest(name):
                before = self.change_count()
                narrow = Narrow(self)
                stmt = self.keyset_rows(narrow, 99021, **attributes)
                self.assertEqual(odbc.SQLSetPos(stmt, 1, operation, 0), -1)
                self.assertEqual(narrow.states(SQL_HANDLE_STMT, stmt), [state])
                self.assertEqual(self.changes_since(before), [])
        self.assertEqual(self.notes(ids), ["before"] * 3)

    def test_update_where_current_of_refusals_change_nothing(self):
        ids = self.given(99031)
        rows = "FROM Bulk__c WHERE Seq__c BETWEEN 99031 AND 99033"
        change = "UPDATE Bulk__c SET Note__c = 'nie' WHERE CURRENT OF accept_rows"
        cases = [
            ("a name no statement carries", "SELECT Id %s FOR UPDATE" % rows, 1,
             "UPDATE Bulk__c SET Note__c = 'nie' WHERE CURRENT OF nobody", ("34000", "Invalid cursor name")),
            ("a cursor not fetched yet", "SELECT Id %s FOR UPDATE" % rows, 0, change,
             ("34000", "Invalid cursor name")),
            ("a cursor past its last row", "SELECT Id %s FOR UPDATE" % rows, 4, change,
             ("24000", "Invalid cursor state")),
            ("a cursor of a plain SELECT", "SELECT Id %s" % rows, 1, change, ("HY000", "Cursor not updatable")),
            ("a table the cursor does not read", "SELECT Id %s FOR UPDATE" % rows, 1,
             "UPDATE Account SET Name = 'nie' WHERE CURRENT OF accept_rows", ("HY000", "Table name not in cursor")),
        ]
        for name, query, fetches, sql, refusal in cases:
            with self.subTest(name):
                before = self.change_count()
                narrow = Narrow(self)
                cursor, other = narrow.statement(), narrow.statement()
                self.assertEqual(odbc.SQLSetCursorName(cursor, b"accept_rows", SQL_NTS), 0)
                self.assertEqual(narrow.run(cursor, query), 0, narrow.diagnostics(SQL_HANDLE_STMT, cursor))
                for _ in range(fetches):
                    odbc.SQLFetch(cursor)
                self.assertEqual(narrow.run(other, sql), -1)
                self.assertEqual(narrow.diagnostics(SQL_HANDLE_STMT, other), [refusal])
                self.assertEqual(self.changes_since(before), [])
        self.assertEqual(self.notes(ids), ["before"] * 3)

    def test_update_where_current_of_a_named_cursor(self):
        ids = self.given(99011)
        before = self.change_count()
        narrow = Narrow(self)
        cursor = narrow.statement()
        self.assertEqual(odbc.SQLSetCursorName(cursor, b"accept_rows", SQL_NTS), 0)
        self.assertEqual(narrow.run(cursor, "SELECT Id, Note__c FROM Bulk__c WHERE Seq__c BETWEEN 99011 AND 99013 "
                                            "FOR UPDATE"), 0, narrow.diagnostics(SQL_HANDLE_STMT, cursor))
        self.assertEqual(odbc.SQLFetch(cursor), 0)
        self.assertEqual(odbc.SQLFetch(cursor), 0)
        current = narrow.text(cursor, 1)
        self.assertIn(current, ids)

        change = narrow.statement()
        self.assertEqual(narrow.run(change, "UPDATE Bulk__c SET Note__c = 'hier' WHERE CURRENT OF accept_rows"), 0,
                         narrow.diagnostics(SQL_HANDLE_STMT, change))
        count = SQLLEN()
        odbc.SQLRowCount(change, ctypes.byref(count))
        self.assertEqual(count.value, 1)
        self.assertEqual(self.changes_since(before), [("update", current)])
        self.assertEqual(self.notes(ids), ["hier" if i == current else "before" for i in ids])

        # A positioned DELETE is refused and leaves the record.
        self.assertEqual(narrow.run(change, "DELETE FROM Bulk__c WHERE CURRENT OF accept_rows"), -1)
        self.assertEqual(narrow.diagnostics(SQL_HANDLE_STMT, change),
                         [("HY000", "Current driver is read only, DELETE WHERE CURRENT not supported")])
        self.assertEqual(self.changes_since(before), [("update", current)])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
