// SELECT validation at engine level: the test driver behind the default
// link with the tables T (key ID), U (no key), R (key: the row identifier),
// X (no usable key), ACCOUNT (row identifier) and a NATURAL/USING pair P, Q;
// a statement with execution memory and the connection's engine entry
// points; helpers that parse and validate a text and read back what
// validation made.
#pragma once
#include "common/small_stack.h"

#include <functional>
#include <string>

#include "common/select_validation_cases.h"
#include "dal/dal_fixture.h"
#include "interface/handle_life.h"
#include "parser/parser.h"
#include "parser/validator.h"
#include "support/cursor_names.h"
#include "support/list.h"

class SelectFixture : public DalFixture {
protected:
    ParseHandle *parse_handle = nullptr;

    void SetUp() override {
        DalFixture::SetUp();
        fill_engine_callbacks(conn.callbacks);
        add_tables();
        ASSERT_EQ(connect(), 0);
    }
    void TearDown() override {
        release();
        DalFixture::TearDown();
    }

    static void add_tables() { add_select_tables(testdrv::state()); }

    void release() {
        if (stmt.parse) sql92_free_handle(stmt.parse);
        if (stmt.exec_memory) qv_mem_release_handle(stmt.exec_memory);
        stmt.parse = nullptr;
        stmt.exec_memory = nullptr;
        stmt.stmt_list = nullptr;
    }

    // Parses and validates `sql` afresh: 0 when it validated, -1 when the
    // validator refused it, -2 when it did not parse.
    int validate(const std::string &sql) {
        release();
        SetupErrorHeader(stmt.diag, 0);
        stmt.exec_memory = qv_mem_alloc_handle(stmt.memory);
        stmt.parse = sql92_alloc_handle(stmt.exec_memory);
        std::string text = sql;
        int rc = sql92_parse(stmt.parse, text.data(), 0, nullptr);
        EXPECT_EQ(rc, 0) << sql << ": " << sql92_geterror(stmt.parse);
        if (rc != 0) return -2;
        return sql92_validate(&stmt) == StepResult::done ? 0 : -1;
    }

    // The validated node of statement n (from 0).
    template <class T = QueryInfo> T *statement(int n = 0) {
        if (!stmt.stmt_list) return nullptr;
        ListNode *c = ListFirst(stmt.stmt_list->statements);
        while (c && n-- > 0) c = ListNext(c);
        return c ? static_cast<T *>(ListData(c)) : nullptr;
    }

    // The SQLSTATE and message of the statement's only diagnostic.
    std::string error() const {
        const DiagRecord *r = GetDiagRecord(stmt.diag, 1);
        if (!r) return "";
        EXPECT_EQ(GetDiagRecord(stmt.diag, 2), nullptr) << "more than one diagnostic";
        return std::string(r->sqlstate) + " " + r->message;
    }

    // "T:ID,A U:K": per FROM entry with columns, the used ones (those of
    // them `keep` takes, by FROM and column position, when it is given).
    static std::string used_columns(const QueryInfo *q, const std::function<bool(int, int)> &keep = {}) {
        std::string out;
        for (int i = 0; i < q->table_count; ++i) {
            const TableRefInfo *e = q->tables[i];
            if (!e->columns) continue;
            std::string names;
            for (int c = 0; c < e->table.column_count; ++c)
                if (e->columns[c].used && (!keep || keep(i, c)))
                    names += (names.empty() ? "" : ",") + std::string(e->columns[c].column);
            out += (out.empty() ? "" : " ") + std::string(e->table.table) + ":" + names;
        }
        return out;
    }

    // "[0] [] [-2]": per FROM entry, its key columns.
    static std::string keys(const QueryInfo *q) {
        std::string out;
        for (int i = 0; i < q->table_count; ++i) {
            const TableRefInfo *e = q->tables[i];
            std::string k;
            for (int j = 0; e->key_columns && j < e->table.key_count; ++j)
                k += (k.empty() ? "" : ",") + std::to_string(e->key_columns[j]);
            out += (out.empty() ? "[" : " [") + k + "]";
        }
        return out;
    }

    // "4/4 12/20": per item, its SQL type and octet length.
    static std::string item_types(const QueryInfo *q) {
        std::string out;
        for (int i = 0; i < q->select_count; ++i) {
            const SelectItemInfo *item = q->items[i];
            out += (out.empty() ? "" : " ") + std::to_string(item->sql_type) + "/" +
                   std::to_string(item->type_info.octet_length);
        }
        return out;
    }
};
