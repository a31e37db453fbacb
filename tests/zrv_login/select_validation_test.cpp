// A SELECT validated against the Salesforce driver behind the layer: the
// object's description gives the items their types, its key is the record
// Id as the row identifier, and only the named fields are marked used, so
// the query the driver sends names nothing more.
#include "common/dal_handles.h"
#include "dal/dal.h"
#include "interface/handle_life.h"
#include "login_fixture.h"
#include "parser/parser.h"
#include "parser/validator.h"
#include "support/diag.h"
#include "support/list.h"

namespace {

class Validation : public DalHandles {
protected:
    sfemu::Emulator emu{sfemu::Options().on_shared_instance().without_driver()};

    void SetUp() override {
        ASSERT_TRUE(emu.ok());
        DalHandles::SetUp();
        fill_engine_callbacks(conn.callbacks);
        const std::string keys = emu.login_attributes();
        ASSERT_EQ(parse_connection_string(&conn.attributes, conn.memory, keys.c_str(), SQL_NTS, 0, nullptr), 0);
        ASSERT_EQ(DALConnect(conn.dal, &conn.attributes, nullptr), 0) << diag(conn.diag);
    }

    // 0 when `sql` validated, -1 when it was refused.
    int validate(const char *sql) {
        stmt.exec_memory = qv_mem_alloc_handle(stmt.memory);
        stmt.parse = sql92_alloc_handle(stmt.exec_memory);
        std::string text = sql;
        EXPECT_EQ(sql92_parse(stmt.parse, text.data(), 0, nullptr), 0);
        return sql92_validate(&stmt) == StepResult::done ? 0 : -1;
    }
};

TEST_F(Validation, SelectMarksOnlyItsFieldsAndKeysOnTheRowIdentifier) {
    ASSERT_EQ(validate("SELECT Id, Name FROM Account"), 0) << diag(stmt.diag);
    auto *q = static_cast<QueryInfo *>(ListData(ListFirst(stmt.stmt_list->statements)));
    ASSERT_EQ(q->table_count, 1);
    const TableRefInfo *e = q->tables[0];
    ASSERT_EQ(e->table.key_count, 1);
    EXPECT_EQ(e->key_columns[0], KEY_ROW_IDENTIFIER);
    EXPECT_EQ(q->keyset, 1);
    std::string used;
    for (int c = 0; c < e->table.column_count; ++c)
        if (e->columns[c].used) used += (used.empty() ? "" : ",") + std::string(e->columns[c].column);
    EXPECT_EQ(used, "Id,Name");
    ASSERT_EQ(q->select_count, 2);
    EXPECT_EQ(q->items[0]->typed, 1);
    EXPECT_EQ(q->items[1]->typed, 1);

    EXPECT_EQ(validate("SELECT * FROM No_Such_Object__c"), -1);
    EXPECT_EQ(diag(stmt.diag), "42S02 Base table or view NO_SUCH_OBJECT__C not found");
}

} // namespace
