# An application connecting through the real driver manager with Unicode
# text: pyodbc hands the connection string to SQLDriverConnectW, and a
# password holding separators, braces and non-Latin characters must reach
# the driver as one UTF-8 value. The driver library is the test build; what
# its driver received is read from the library the driver manager loaded.
# Arguments: the test driver library.
import ctypes
import sys

import pyodbc

library = sys.argv[1]
password = "p\u00e4;ss{w}ord\u6f22"
quoted = "{" + password.replace("}", "}}") + "}"

connection = pyodbc.connect("DRIVER={QVSF Test};UID=\u00e9ve;PWD=" + quoted + ";", autocommit=True)
# The same library the driver manager loaded, so the same driver state.
driver = ctypes.CDLL(library)
driver.qvsf_test_driver_connected.restype = ctypes.c_char_p
saw = driver.qvsf_test_driver_connected().decode("utf-8")
connection.close()

expected = "ZRVTarget1=Dummy;pwd=" + quoted + ";uid=\u00e9ve;"
if saw != expected:
    print("the driver received %r, expected %r" % (saw, expected))
    sys.exit(1)
print("the driver received the password as one value")
