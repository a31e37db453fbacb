// The wide forms' last step for a text answer: the worker wrote UTF-8 into
// a private buffer; the application gets UTF-16 with its length in
// characters or in bytes, as the call counts them, and a cut reported as
// 01004. Used by the W entry points of descriptors, attributes and
// describing.
#pragma once
#include "interface/wide.h"
#include "support/conditions.h"

template <typename Length>
SQLRETURN finish_wide_text(DiagHeader *diag, WideOut &out, SQLRETURN rc, SQLLEN full_bytes, Length *length,
                           bool counts_bytes) {
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    SQLLEN units = 0;
    const int cut = out.finish(full_bytes, &units);
    if (length) {
        const SQLLEN n = counts_bytes ? units * static_cast<SQLLEN>(sizeof(SQLWCHAR)) : units;
        *length = static_cast<Length>(n);
    }
    if (cut && rc == SQL_SUCCESS) rc = post_condition(diag, Condition::truncated);
    return rc;
}

// An application buffer length in bytes as the number of whole characters.
inline SQLLEN units_in_bytes(SQLLEN bytes) { return bytes > 0 ? bytes / static_cast<SQLLEN>(sizeof(SQLWCHAR)) : bytes; }
