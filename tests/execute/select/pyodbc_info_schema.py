# pyodbc reads the INFO_SCHEMA views against the emulator through the driver
# manager: TABLES lists the org's objects as base tables, COLUMNS gives type
# names where SQLColumns gives numbers, INDEXES lists Id as unique (also
# under a link name), SERVER_INFO has its eleven rows, and INSERT and DROP
# TABLE on a view are refused.
# Arguments: the driver library, the emulator's env file.
import sys

import pyodbc
from sfemu_client import connection_text, read_env

library, env_file = sys.argv[1], sys.argv[2]
env = read_env(env_file)
text = connection_text(library, env)
connection = pyodbc.connect(text, autocommit=True)
cursor = connection.cursor()
wrong = []

def check(what, got, expected):
    if got != expected:
        wrong.append("%s: %r, expected %r" % (what, got, expected))

tables = {r.TABLE_NAME: r.TABLE_TYPE for r in cursor.execute("SELECT * FROM INFO_SCHEMA.TABLES").fetchall()}
check("Account's type", tables.get("Account"), "BASE TABLE")
check("types listed", sorted(set(tables.values())), ["BASE TABLE"])

numbers = {r.column_name: r.data_type for r in cursor.columns(table="Account")}
named = dict(tuple(r) for r in cursor.execute(
    "SELECT COLUMN_NAME, DATA_TYPE FROM INFO_SCHEMA.COLUMNS WHERE TABLE_NAME = 'Account'").fetchall())
check("columns listed", sorted(named), sorted(numbers))
check("Name's type", (numbers.get("Name"), named.get("Name")), (-9, "NATIONAL CHARACTER VARYING"))

indexes = cursor.execute("SELECT COLUMN_NAME, NON_UNIQUE FROM INFO_SCHEMA.INDEXES "
                         "WHERE TABLE_NAME = 'Account'").fetchall()
check("Id's index", [tuple(r) for r in indexes if r[0] == "Id"], [("Id", "NO")])
check("NON_UNIQUE values", sorted(set(r[1] for r in indexes)) <= ["NO", "YES"], True)

server = [tuple(r) for r in cursor.execute("SELECT * FROM INFO_SCHEMA.SERVER_INFO").fetchall()]
check("server attributes", [r[0] for r in server],
      ["CATALOG_NAME", "COLLATION_SEQ", "IDENTIFIER_LENGTH", "INTERVAL_FRACTION_PRECISION",
       "INTERVAL_LEADING_PRECISION", "ROW_LENGTH", "SERVER_VERSION", "TIME_PRECISION",
       "TIMESTAMP_PRECISION", "TXN_ISOLATION", "USER_LENGTH"])
check("isolation", dict(server).get("TXN_ISOLATION"), "REPEATABLE READ")

# The views are read only: a change through SQL comes back as the views'
# driver's refusal.
for statement, operation in (("INSERT INTO INFO_SCHEMA.TABLES (TABLE_NAME) VALUES ('x')", "INSERT"),
                             ("DROP TABLE INFO_SCHEMA.TABLES", "DROP TABLE")):
    try:
        cursor.execute(statement)
        wrong.append("%s was accepted" % statement)
    except pyodbc.Error as error:
        check(statement, (error.args[0], "General error: INFO_SCHEMA driver is read only (%s)" % operation
                          in error.args[1]), ("HY000", True))
connection.close()

# Under a link name the listed catalog carries its prefix, and that prefixed
# catalog routes each table's statistics call to the link.
connection = pyodbc.connect(text + "LKNAME=sf;", autocommit=True)
cursor = connection.cursor()
rows = cursor.execute("SELECT TABLE_CAT, COLUMN_NAME, NON_UNIQUE FROM INFO_SCHEMA.INDEXES "
                      "WHERE TABLE_NAME = 'Account' AND COLUMN_NAME = 'Id'").fetchall()
check("Id's index under a link name", [tuple(r) for r in rows], [("sf$SF", "Id", "NO")])
connection.close()
if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc read the INFO_SCHEMA views")
