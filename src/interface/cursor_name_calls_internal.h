// Workers of SQLSetCursorName and SQLGetCursorName, shared by the narrow
// and wide forms. Each assumes the frame has checked the statement, cleared
// its diagnostics and asked its state machine.
#pragma once
#include "qvsf/handles.h"

// Names the statement's cursor: at most 18 characters, not beginning with
// the generated names' prefixes, held by no other statement of the
// connection (in any letter case). A refused name leaves the former one.
SQLRETURN _SQLSetCursorName(StmtHandle *stmt, const SQLCHAR *name, SQLSMALLINT length);
// The statement's cursor name, generated when it has none.
SQLRETURN _SQLGetCursorName(StmtHandle *stmt, SQLCHAR *name, SQLSMALLINT buffer_length, SQLSMALLINT *length);
