# pyodbc runs SELECTs against the emulator through the driver manager: the
# rows equal the ones picked from the org's records (the control API), a
# query without FROM gives its one row, and fetchmany reads in blocks.
# Arguments: the driver library, the emulator's env file.
import sys

import pyodbc
from sfemu_client import connection_text, control, read_env

library, env_file = sys.argv[1], sys.argv[2]
env = read_env(env_file)
text = connection_text(library, env)
records = control("GET", "/records/Account", env)
connection = pyodbc.connect(text, autocommit=True)
cursor = connection.cursor()
wrong = []

def check(what, got, expected):
    if got != expected:
        wrong.append("%s: %r, expected %r" % (what, got, expected))

rows = cursor.execute("SELECT Name, NumberOfEmployees FROM Account WHERE NumberOfEmployees > ?", 1000).fetchall()
check("employees above 1000", sorted(tuple(r) for r in rows),
      sorted((r["Name"], int(r["NumberOfEmployees"])) for r in records
             if r.get("NumberOfEmployees") is not None and int(r["NumberOfEmployees"]) > 1000))
cursor.execute("SELECT Name FROM Account WHERE Name LIKE 'g%' OR Name = 'sForce'")
blocks = []
while True:
    block = cursor.fetchmany(2)
    if not block:
        break
    blocks.extend(r[0] for r in block)
check("names by fetchmany", sorted(blocks),
      sorted(r["Name"] for r in records if r["Name"].lower().startswith("g") or r["Name"] == "sForce"))
check("no FROM", [tuple(r) for r in cursor.execute("SELECT 1 + 1, 'x'").fetchall()], [(2, "x")])
connection.close()
if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc read the picked rows")
