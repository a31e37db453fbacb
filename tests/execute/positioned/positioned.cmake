# SQLSetPos changing rows through a cursor, and keyset-driven cursors: linked
# with the test library, and through libodbc (included from
# tests/execute/CMakeLists.txt, which defines qvsf_execute_calls and the
# private odbc.ini).
qvsf_execute_calls(test_setpos_calls LINKED SOURCES positioned/setpos_calls_test.cpp)
qvsf_execute_calls(test_setpos_odbc ODBC STATIC_TLS_SCAN SOURCES positioned/setpos_calls_test.cpp)

# Keyset-driven cursors reading rows again by key, the same two ways.
qvsf_execute_calls(test_keyset_calls LINKED SOURCES positioned/keyset_calls_test.cpp)
qvsf_execute_calls(test_keyset_odbc ODBC STATIC_TLS_SCAN SOURCES positioned/keyset_calls_test.cpp)

# SQLSetPos against the Salesforce emulator (an instance of each test's own).
qvsf_emulator_program(test_setpos_emulator PRELOAD SOURCES positioned/setpos_emulator_test.cpp)
