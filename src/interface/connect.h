// The workers behind SQLConnect, SQLDriverConnect, SQLBrowseConnect and
// SQLDisconnect. The connection string is kept in the connection's
// attributes, completed from the data source's settings and handed to the
// data access layer, which links and connects the drivers. Called by the
// exported entry points (connect_entry.cpp) inside the entry-point frame.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

#include "qvsf/handles.h"

SQLRETURN _SQLConnect(ConnHandle &dbc, const SQLCHAR *dsn, SQLSMALLINT dsn_length, const SQLCHAR *user,
                      SQLSMALLINT user_length, const SQLCHAR *password, SQLSMALLINT password_length);
SQLRETURN _SQLDriverConnect(ConnHandle &dbc, SQLHWND window, const SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                            SQLSMALLINT out_size, SQLSMALLINT *out_length, SQLUSMALLINT completion);
SQLRETURN _SQLBrowseConnect(ConnHandle &dbc, const SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                            SQLSMALLINT out_size, SQLSMALLINT *out_length);
SQLRETURN _SQLDisconnect(ConnHandle &dbc);

// The prompting dialog, which this driver does not have: always 100 (the
// user cancelled).
int complete_info(AttrList *attributes, SQLUSMALLINT completion, SQLHWND window, int has_dsn, ConnHandle *dbc);
// A work file's name under the connection's "work_dir_path" ("dir/name"),
// or the name alone when that key is absent or empty.
std::string expand_name(ConnHandle *dbc, const char *file_name);
