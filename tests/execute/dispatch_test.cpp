// The dispatch's own refusals at engine level: every -1 comes with its
// record, so an application never meets a failure it cannot read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/handle_fixture.h"
#include "execute/exec.h"
#include "qvsf/handles.h"
#include "support/diag.h"

namespace {

struct Dispatch : HandleFixture {
    StmtHandle &s() { return *static_cast<StmtHandle *>(stmt); }
    std::string first_record() {
        const DiagRecord *r = GetDiagRecord(s().diag, 1);
        return r ? std::string(r->sqlstate) + " " + r->message : "";
    }
};

TEST_F(Dispatch, FetchingWithoutACursorIsInvalidCursorState) {
    ASSERT_TRUE(s().exec_record.empty());
    EXPECT_EQ(fetch_positioned(&s(), SQL_FETCH_NEXT, 0), SQL_ERROR);
    EXPECT_EQ(first_record().rfind("24000 ", 0), 0u) << first_record();
}

TEST_F(Dispatch, AStatementOfNoKnownKindIsAGeneralError) {
    int32_t unknown = 9999; // a node type no executor answers for
    s().current = &unknown;
    EXPECT_EQ(initialise_exec(&s()), SQL_ERROR);
    s().current = nullptr;
    EXPECT_EQ(first_record().rfind("HY000 ", 0), 0u) << first_record();
    EXPECT_NE(first_record().find("unknown statement"), std::string::npos) << first_record();
}

} // namespace
