// Calendar clock and the statement deadline check (see clock.h).
#include "support/clock.h"

#include <ctime>

#include "qvsf/handles.h"
#include "support/calendar.h"

extern "C" {

int64_t qv_clock_seconds(void) { return static_cast<int64_t>(calendar_clock_now()); }

int check_timeout(StmtHandle *stmt) {
    if (!stmt || stmt->deadline <= 0) return 0;
    if (qv_clock_seconds() <= stmt->deadline) return 0;
    SetReturnCode(stmt->diag, SQL_ERROR);
    PostError(stmt->diag, 2, 0, 0, 0, 0, "ISO 9075", "HYT00", "Timeout expired");
    return -1;
}
}
