// Workers of the environment, connection and statement attribute calls,
// shared by the narrow and wide exported forms and by the ODBC 2 option
// calls. Each assumes the frame has checked the handle, cleared its
// diagnostics and asked its state machine.
#pragma once
#include "qvsf/handles.h"

SQLRETURN _SQLSetEnvAttr(EnvHandle *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN _SQLGetEnvAttr(EnvHandle *env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                         SQLINTEGER *string_length);

// `was_in_transaction`: the connection was in DBC_IN_TRANSACTION before its
// machine ended the transaction on a change of auto-commit (that end was the
// commit).
SQLRETURN _SQLSetConnectAttr(ConnHandle *dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                             bool was_in_transaction = false);
// `text_answer` (may be null) is set when the answer was a text.
SQLRETURN _SQLGetConnectAttr(ConnHandle *dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                             SQLINTEGER *string_length, bool *text_answer = nullptr);
// 1 for the connection attributes whose value is a text.
bool is_text_connect_attribute(SQLINTEGER attribute);

SQLRETURN _SQLSetStmtAttr(StmtHandle *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN _SQLGetStmtAttr(StmtHandle *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                          SQLINTEGER *string_length);

// Statement attributes a connection keeps for statements allocated later:
// written into its template statement. is_template_attribute: whether the
// attribute is one of them (the caller refuses any other);
// set_template_attribute writes it and answers the ODBC return code.
bool is_template_attribute(SQLINTEGER attribute);
SQLRETURN set_template_attribute(ConnHandle *dbc, SQLINTEGER attribute, SQLPOINTER value);
