// The layer's own postings and the deadline test, gathered so that every
// file of the layer fails the same way. Called throughout src/dal/.
#include "dal/dal_internal.h"
#include "support/clock.h"

void dal_post(void *handle, const char *origin, const char *sqlstate, const char *text) {
    if (handle != nullptr)
        PostDalError(handle, origin, 0, sqlstate, text);
}

void dal_post_unsupported(StmtHandle *statement) {
    dal_post(statement, "Lanthorn", "IM001", "Driver does not support this function");
}

int dal_deadline_passed(StmtHandle *statement) {
    return statement != nullptr && check_timeout(statement) != 0;
}
