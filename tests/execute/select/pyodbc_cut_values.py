# pyodbc reads fields whose values are longer than their declared lengths
# (Cut__c: Short__c declared 3 characters long holding 'abcdefghijkl',
# Zero__c declared 0 long holding 'xyz') and every read ends: each value as
# its column is described (Short__c cut to 3 characters, Zero__c whole at
# 255), plain, sorted, inside an expression, by fetchone and fetchall.
# Arguments: the driver library, the emulator's env file, the Cut__c object
# file.
import sys

import pyodbc
from sfemu_client import Instance, read_env

library, env_file, object_file = sys.argv[1], sys.argv[2], sys.argv[3]
instance = Instance(read_env(env_file), [object_file])
wrong = []


def check(what, got, expected):
    if got != expected:
        wrong.append("%s: %r, expected %r" % (what, got, expected))


try:
    connection = pyodbc.connect(instance.connection_text(library), autocommit=True)
    cursor = connection.cursor()
    cases = [  # the statement, its row, the first column's described size
        ("SELECT Short__c, Zero__c FROM Cut__c WHERE Name = 'C1'", ("abc", "xyz"), 3),
        ("SELECT Short__c, Zero__c FROM Cut__c WHERE Name = 'C1' ORDER BY Name", ("abc", "xyz"), 3),
        ("SELECT UPPER(Short__c), UPPER(Zero__c) FROM Cut__c WHERE Name = 'C1'", ("ABC", "XYZ"), 3),
        ("SELECT Zero__c, Short__c FROM Cut__c WHERE Name = 'C1'", ("xyz", "abc"), 255),
    ]
    for text, expected, size in cases:
        cursor.execute(text)
        check(text + " described", cursor.description[0][3], size)
        check(text, tuple(cursor.fetchone()), expected)
        check(text + " after its row", cursor.fetchone(), None)
    rows = cursor.execute("SELECT Name, Short__c, Zero__c FROM Cut__c ORDER BY Name DESC").fetchall()
    check("every row", [tuple(r) for r in rows], [("C2", "abc", "xyz"), ("C1", "abc", "xyz")])
    connection.close()
finally:
    instance.end()
if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc read each cut value as its column is described, and every read ended")
