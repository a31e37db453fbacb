// The type fields of a descriptor record set from one type code: what
// SQLBindCol, SQLBindParameter, SQLSetDescField and SQLSetDescRec do when
// the application sets a concise type.
#pragma once

struct DescRecord;

extern "C" {
// Sets CONCISE_TYPE, TYPE, DATETIME_INTERVAL_CODE and the default LENGTH,
// PRECISION and SCALE of `record` from an SQL or C type code. A code equal
// to the record's concise type changes nothing. The ODBC version does not
// change the outcome.
void setup_types(int type, DescRecord *record, int odbc_version);
}
