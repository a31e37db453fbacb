# pyodbc runs scalar functions through the driver manager against the test
# build's tables: functions in the select list and WHERE (a month added to a
# DATE comes back as a date), MOD by zero fails with its one 22012 record,
# and USER() answers the connection's UID (NULL without one), never the
# password. Arguments: the test driver library.
import ctypes
import datetime
import sys

import pyodbc

driver = ctypes.CDLL(sys.argv[1])
driver.qvsf_test_driver_sample()
wrong = []


def check(what, got, expected):
    if got != expected:
        wrong.append("%s: %r, expected %r" % (what, got, expected))


connection = pyodbc.connect("DRIVER={QVSF Test};UID=reader1;PWD=s3cret", autocommit=True)
cursor = connection.cursor()
rows = cursor.execute(
    "SELECT {fn UCASE(Name)}, {fn LENGTH(Name)}, {fn DAYNAME(CloseDate)}, "
    "{fn TIMESTAMPADD(SQL_TSI_MONTH, 1, CloseDate)} FROM Opportunity WHERE {fn LEFT(Name, 4)} = ?", "Edge").fetchall()
check("the Edge opportunities", [tuple(r) for r in rows],
      [("EDGE COMMUNICATIONS", 19, "Monday", datetime.date(2001, 2, 15)),
       ("EDGE SLA", 8, "Wednesday", datetime.date(2001, 2, 28))])
rows = cursor.execute("SELECT Name FROM Opportunity WHERE {fn TIMESTAMPDIFF(SQL_TSI_DAY, CloseDate, "
                      "{d '2001-03-01'})} BETWEEN 1 AND 30").fetchall()
check("closing within 30 days of March 1", [r[0] for r in rows], ["Edge SLA"])
try:
    cursor.execute("SELECT {fn MOD(1, 0)} FROM Opportunity").fetchall()
    wrong.append("MOD(1, 0) gave rows")
except pyodbc.Error as error:
    check("MOD(1, 0)", (error.args[0], "Division by zero" in error.args[1]), ("22012", True))
user = cursor.execute("SELECT {fn USER()}").fetchone()[0]
check("USER()", user, "reader1")
if "s3cret" in str(user):
    wrong.append("USER() shows the password")
connection.close()

connection = pyodbc.connect("DRIVER={QVSF Test}", autocommit=True)
check("USER() without UID", connection.cursor().execute("SELECT {fn USER()}").fetchone()[0], None)
connection.close()
if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc evaluated the scalar functions")
