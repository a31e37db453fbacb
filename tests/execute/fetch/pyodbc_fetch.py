# pyodbc reads 10,000 rows through the driver manager: fetchall, and
# fetchmany in blocks of 1,000, each equal to the rows the test driver
# holds; a cursor closed early lets the next statement run.
# Arguments: the test driver library.
import ctypes
import sys

import pyodbc

driver = ctypes.CDLL(sys.argv[1])
driver.qvsf_test_driver_reset()
rows = [(k, "r%d" % k) for k in range(1, 10001)]
text = "\n".join("%d\t%s" % row for row in rows).encode("utf-8")
if driver.qvsf_test_driver_load(b"big", b"k INTEGER, name VARCHAR(16)", text) != len(rows):
    print("the test driver did not take the rows")
    sys.exit(1)

connection = pyodbc.connect("DRIVER={QVSF Test};UID=u;PWD=p", autocommit=True)
cursor = connection.cursor()
wrong = []
got = [tuple(r) for r in cursor.execute("SELECT k, name FROM big").fetchall()]
if got != rows:
    wrong.append("fetchall: %d rows, first %r" % (len(got), got[:2]))
cursor.execute("SELECT k, name FROM big")
blocks = []
while True:
    block = cursor.fetchmany(1000)
    if not block:
        break
    blocks.append([tuple(r) for r in block])
if [len(b) for b in blocks] != [1000] * 10 or sum(blocks, []) != rows:
    wrong.append("fetchmany: blocks of %r" % [len(b) for b in blocks])
cursor.execute("SELECT k FROM big")
first = cursor.fetchone()
cursor.close()
cursor = connection.cursor()
if cursor.execute("SELECT name FROM big WHERE k = 10000").fetchone()[0] != "r10000" or first[0] != 1:
    wrong.append("a cursor closed early")
connection.close()
if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc read the 10,000 rows")
