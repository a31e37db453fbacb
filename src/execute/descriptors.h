// The record arrays of descriptors: record pools, growing, shrinking and
// trimming the array, the bookmark record 0, and the table of C types a
// parameter of an SQL type may be bound with. The call layer calls these
// when descriptors are made, bound and freed; the executor when it fills
// result and parameter descriptors.
#pragma once

#include <sql.h>

#include <cstdint>

#include "qvsf/engine_answers.h"

struct DescHandle;

extern "C" {

// Replaces the record pool by a fresh one under the descriptor's memory;
// count 0, no records. Done, or failed after posting HY001 (on the
// statement of an implicit descriptor, else on the descriptor).
StepResult create_pd(DescHandle *desc);
// Lets go of the records' values (records 0 to count). Answers 0.
int free_pd(DescHandle *desc);
// free_pd, then releases the record pool. Always done.
StepResult release_pd(DescHandle *desc);
// Makes record `number` (plus one with `bookmark`) exist, zero-filling new
// records and raising count to it. 0, or -1 after posting HY001 (count 0,
// pool released).
int expand_desc(DescHandle *desc, int number, int bookmark);
// On an ARD or APD, zero-fills the records above `number` (plus one with
// `bookmark`) and lowers count to it; other kinds are left alone. Answers 0.
int contract_desc(DescHandle *desc, int number, int bookmark);
// Lowers count past trailing records without a data, indicator or length
// pointer; stops at 0 (record 0, the bookmark, never counts).
void trim_desc(DescHandle *desc);
// Makes record 0 when the descriptor has no records yet. 0, or -1 (HY001).
int create_bookmark_field(DescHandle *desc);
// 1 when a parameter of `sql_type` may be bound with `c_type`, else 0.
int check_ipd_type(int sql_type, int c_type);
}
