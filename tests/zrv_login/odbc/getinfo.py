# What pyodbc learns from the driver through the driver manager, logged in
# to the emulator: the information answers it and applications act on.
# Arguments: the driver library, the emulator's env file.
import sys

import pyodbc
from sfemu_client import connection_text, read_env

library, env_file = sys.argv[1], sys.argv[2]
env = read_env(env_file)
text = connection_text(library, env)
connection = pyodbc.connect(text, autocommit=True)
keywords = connection.getinfo(pyodbc.SQL_KEYWORDS)
answers = {
    "SQL_DBMS_NAME": (connection.getinfo(pyodbc.SQL_DBMS_NAME), "Tarnwick Skyfold Driver"),
    "SQL_DRIVER_ODBC_VER": (connection.getinfo(pyodbc.SQL_DRIVER_ODBC_VER), "03.51"),
    "SQL_KEYWORDS start": (keywords[:40], "ADD,ALL,ALTER,AND,ANY,AS,ASC,AUTHORIZATI"),
    "SQL_KEYWORDS length": (len(keywords), 962),
    "SQL_MAX_CURSOR_NAME_LEN": (connection.getinfo(pyodbc.SQL_MAX_CURSOR_NAME_LEN), 18),
    "SQL_USER_NAME": (connection.getinfo(pyodbc.SQL_USER_NAME), env["SFEMU_USER"]),
    "SQL_DATABASE_NAME": (connection.getinfo(pyodbc.SQL_DATABASE_NAME), "SF"),
}
connection.close()
wrong = ["%s: %r, expected %r" % (k, got, want) for k, (got, want) in answers.items() if got != want]
if wrong:
    print("\n".join(wrong))
    sys.exit(1)
print("pyodbc read the driver's answers")
