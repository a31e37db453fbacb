# pyodbc runs SELECTs against the emulator through the driver manager: the
# rows equal the ones picked from the org's records (the control API), a
# query without FROM gives its one row, fetchmany reads in blocks, and the
# optional filter `? IS NULL OR Industry = ?` runs with NULLs and values.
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

# The optional filter: its first marker has nothing to take a type from, so
# pyodbc binds a NULL for it as the marker is described. Run with NULLs it
# takes every account; then with values, only the industry's.
optional = "SELECT Name FROM Account WHERE (? IS NULL OR Industry = ?)"
every_name = sorted(r["Name"] for r in records)
industry = next(r["Industry"] for r in records if r.get("Industry"))
check("optional filter with NULLs", sorted(r[0] for r in cursor.execute(optional, None, None).fetchall()),
      every_name)
check("optional filter with values", sorted(r[0] for r in cursor.execute(optional, "any", industry).fetchall()),
      sorted(r["Name"] for r in records if r.get("Industry") == industry))
check("optional filter with NULLs again", sorted(r[0] for r in cursor.execute(optional, None, None).fetchall()),
      every_name)
check("a NULL marker alone", len(cursor.execute("SELECT Name FROM Account WHERE ? IS NULL", None).fetchall()),
      len(records))
connection.close()
if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc read the picked rows")
