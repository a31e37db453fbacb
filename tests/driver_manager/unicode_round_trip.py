# A text outside ASCII and outside the Basic Multilingual Plane through
# pyodbc and the driver manager: read from a row, sent as a parameter (the
# test driver must receive it as the restriction's value, whole, in UTF-8),
# and the same through a wide SQL text. Arguments: the test driver library.
import ctypes
import sys

import pyodbc

TEXT = "é漢😀"

driver = ctypes.CDLL(sys.argv[1])
driver.qvsf_test_driver_calls.restype = ctypes.c_char_p
driver.qvsf_test_driver_reset()
rows = "1\t%s\n2\tplain\n3\t\\N" % TEXT
loaded = driver.qvsf_test_driver_load(b"u", b"id INTEGER KEY, s VARCHAR(20)", rows.encode("utf-8"))
failures = []
if loaded != 3:
    failures.append("the test driver loaded %r rows" % loaded)
driver.qvsf_test_driver_set_info(1, 7)

connection = pyodbc.connect("DRIVER={QVSF Test};UID=u;PWD=p", autocommit=True)
cursor = connection.cursor()
read = cursor.execute("SELECT s FROM u WHERE id = 1").fetchall()
if [tuple(r) for r in read] != [(TEXT,)]:
    failures.append("read %r, expected %r" % (read, TEXT))
described = cursor.description[0]
if described[3] is not None and described[3] < len(TEXT):
    failures.append("described size %r is shorter than the text" % (described[3],))

driver.qvsf_test_driver_clear_calls()
found = cursor.execute("SELECT id FROM u WHERE s = ?", TEXT).fetchall()
if [tuple(r) for r in found] != [(1,)]:
    failures.append("the parameter found %r, expected row 1" % (found,))
sent = driver.qvsf_test_driver_calls(b"StartQuery").decode("utf-8")
if "'%s'" % TEXT not in sent:
    failures.append("the driver received %r, expected the parameter's text whole" % sent)

found = cursor.execute("SELECT id FROM u WHERE s = '%s'" % TEXT).fetchall()
if [tuple(r) for r in found] != [(1,)]:
    failures.append("the literal found %r, expected row 1" % (found,))
connection.close()
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("the text came back whole, as a value, a parameter and a literal")
