// Calendar clock and the statement deadline check (see clock.h).
#include "support/clock.h"

#include <climits>
#include <cstdint>
#include <ctime>

#include "qvsf/handles.h"
#include "support/calendar.h"
#include "support/conditions.h"

extern "C" {

int64_t qv_clock_seconds(void) { return static_cast<int64_t>(calendar_clock_now()); }

int check_timeout(StmtHandle *stmt) {
    if (!stmt) return 0;
    if (__atomic_load_n(&stmt->cancel_requested, __ATOMIC_ACQUIRE)) {
        post_condition(stmt->diag, Condition::canceled);
        return -1;
    }
    if (stmt->deadline <= 0) return 0;
    if (qv_clock_seconds() <= stmt->deadline) return 0;
    post_condition(stmt->diag, Condition::timeout);
    return -1;
}

int64_t deadline_from(const StmtHandle *stmt, int64_t start) {
    if (!stmt || stmt->query_timeout == 0) return 0;
    return start + static_cast<int64_t>(stmt->query_timeout);
}

int32_t seconds_to_deadline(const StmtHandle *stmt) {
    if (!stmt || stmt->deadline <= 0) return 0;
    const int64_t left = stmt->deadline - qv_clock_seconds();
    return left < 1 ? 1 : left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
}

void request_cancel(StmtHandle *stmt) { __atomic_store_n(&stmt->cancel_requested, 1, __ATOMIC_RELEASE); }
void clear_cancel(StmtHandle *stmt) { __atomic_store_n(&stmt->cancel_requested, 0, __ATOMIC_RELEASE); }
}
