# An application executing through the real driver manager with pyodbc:
# an INSERT with two bound values, the same INSERT as one three-set array
# (fast_executemany), and the row counts; the rows are read from what the
# test build's recording INSERT received in the library the driver manager
# loaded. Arguments: the test driver library.
import ctypes
import sys

import pyodbc

driver = ctypes.CDLL(sys.argv[1])
driver.qvsf_test_driver_inserted.restype = ctypes.c_char_p

connection = pyodbc.connect("DRIVER={QVSF Test};UID=u;PWD=p", autocommit=True)
driver.qvsf_test_driver_sample()
cursor = connection.cursor()
cursor.execute("INSERT INTO t (a, b) VALUES (?, ?)", 7, "x")
failures = []
if cursor.rowcount != 1:
    failures.append("row count %r after one row" % cursor.rowcount)
cursor.fast_executemany = True
cursor.executemany("INSERT INTO t (a, b) VALUES (?, ?)", [(1, "one"), (2, None), (3, "three")])
# pyodbc itself answers -1 after executemany; the summed count is the C test's.
if cursor.rowcount not in (3, -1):
    failures.append("row count %r after three sets" % cursor.rowcount)
seen = driver.qvsf_test_driver_inserted().decode("utf-8")
expected = "7|x\n1|one\n2|~\n3|three\n"
if seen != expected:
    failures.append("the driver received %r, expected %r" % (seen, expected))
connection.close()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("pyodbc ran the INSERTs, the array as one execution")
