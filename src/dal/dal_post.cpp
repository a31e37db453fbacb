// The layer's refusal of an operation no link offers and the deadline test, gathered so that every
// file of the layer fails the same way. Called throughout src/dal/.
#include "dal/dal_internal.h"
#include "support/clock.h"
#include "support/conditions.h"
#include "support/hot_path.h"

void dal_post_unsupported(StmtHandle *statement) {
    post_condition_on(statement, Condition::not_supported, nullptr, {.origin = kDalOrigin});
}

QVSF_HOT int dal_deadline_passed(StmtHandle *statement) {
    return statement != nullptr && check_timeout(statement) != 0;
}
