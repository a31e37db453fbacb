// The C type that SQL_C_DEFAULT stands for, from a column's or parameter's
// concise SQL type. One answer for result delivery, the descriptor copies
// (IRD to ARD, APD to IPD) and the bound-column copy, so that an application
// that sizes its buffer from what it was told gets that type.
#pragma once
#include <sql.h>
#include <sqlext.h>

// Character types give SQL_C_WCHAR (they are described to applications as
// wide), NUMERIC, DECIMAL and BIGINT give SQL_C_CHAR, FLOAT and DOUBLE give
// SQL_C_DOUBLE, REAL SQL_C_FLOAT, binary types SQL_C_BINARY; the integer,
// bit, date, time, timestamp and interval codes are their own C codes. A
// type with no default (GUID and codes unknown here) answers itself, which
// no conversion takes.
SQLSMALLINT default_c_type(SQLSMALLINT concise_sql_type);
