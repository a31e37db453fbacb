// Posting one call-layer diagnostic with its return code: the pair
// SetReturnCode then PostError that every worker of the call layer uses.
#pragma once
#include "support/diag.h"

constexpr const char *kOriginIso = "ISO 9075";
constexpr const char *kOriginOdbc = "ODBC 3.0";

// Posts an error (return code -1) and answers SQL_ERROR.
inline SQLRETURN answer_error(DiagHeader *diag, const char *sqlstate, const char *message,
                            const char *origin = kOriginIso) {
    SetReturnCode(diag, SQL_ERROR);
    PostError(diag, 2, 0, 0, 0, 0, origin, sqlstate, "%s", message);
    return SQL_ERROR;
}

// Posts a warning (return code 1) and answers SQL_SUCCESS_WITH_INFO.
inline SQLRETURN answer_warning(DiagHeader *diag, const char *sqlstate, const char *message,
                              const char *origin = kOriginIso) {
    SetReturnCode(diag, SQL_SUCCESS_WITH_INFO);
    PostError(diag, 2, 0, 0, 0, 0, origin, sqlstate, "%s", message);
    return SQL_SUCCESS_WITH_INFO;
}

inline SQLRETURN answer_truncated(DiagHeader *diag) {
    return answer_warning(diag, "01004", "String data, right truncated");
}
