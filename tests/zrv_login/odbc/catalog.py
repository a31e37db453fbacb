# What pyodbc's catalog calls read through the driver manager, logged in to
# the emulator: objects, fields in ordinal order with their types, the
# indexes of a table, its key and row identifier, the type catalogue, and
# the link$ catalog of a connection with LKNAME.
# Arguments: the driver library, the emulator's env file.
import sys

import pyodbc
from sfemu_client import connection_text, read_env

library, env_file = sys.argv[1], sys.argv[2]
env = read_env(env_file)
text = connection_text(library, env)
wrong = []


def check(what, got, want):
    if got != want:
        wrong.append("%s: %r, expected %r" % (what, got, want))


connection = pyodbc.connect(text, autocommit=True)
cursor = connection.cursor()
tables = [(r.table_cat, r.table_schem, r.table_name, r.table_type) for r in cursor.tables()]
check("Account listed", ("SF", "DBO", "Account", "TABLE") in tables, True)
check("AggregateResult left out", [t for t in tables if t[2] == "AggregateResult"], [])
columns = [(r.column_name, r.data_type, r.ordinal_position) for r in cursor.columns(table="Account")]
check("Account's first field", columns[0], ("Id", -8, 1))
check("ordinal order", [c[2] for c in columns], list(range(1, len(columns) + 1)))
check("Name as WVARCHAR", [c[1] for c in columns if c[0] == "Name"], [-9])
statistics = [(r.type, r.non_unique, r.column_name) for r in cursor.statistics("Account")]
check("the table's row, then Id as unique", statistics[:2], [(0, None, None), (3, 0, "Id")])
check("primary key", [(r.column_name, r.key_seq) for r in cursor.primaryKeys("Account")], [("Id", 1)])
check("row identifier", [r.column_name for r in cursor.rowIdColumns("Account")], ["Id"])
types = [(r.type_name, r.data_type) for r in cursor.getTypeInfo()]
check("35 types", len(types), 35)
check("in DATA_TYPE order", [t[1] for t in types], sorted(t[1] for t in types))
check("INTEGER, then AUTONUMBER", [t[0] for t in types if t[1] == 4], ["INTEGER", "AUTONUMBER"])
check("database name", connection.getinfo(pyodbc.SQL_DATABASE_NAME), "SF")
connection.close()

named = pyodbc.connect(text + "LKNAME=sf;", autocommit=True)
cursor = named.cursor()
check("TABLE_CAT of a named link", {r.table_cat for r in cursor.tables()}, {"sf$SF"})
check("routed to the named link", {r.table_cat for r in cursor.tables(catalog="sf$")}, {"sf$SF"})
named.close()

if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc read the catalog")
