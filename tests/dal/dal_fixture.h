// A connection for the data access layer's tests without the call layer: an
// environment and a connection record made by hand, with a diagnostic area
// and an empty connection-string list, its DalConnection opened, and the
// test driver installed at the default link.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "dal/dal.h"
#include "interface/handles.h"
#include "support/connstr.h"
#include "support/diag.h"
#include "support/memory.h"
#include "testdriver/test_driver.h"

class DalFixture : public ::testing::Test {
protected:
    MemHandle *root = nullptr;
    EnvHandle env{};
    ConnHandle conn{};
    StmtHandle stmt{};

    void SetUp() override {
        testdrv::state().reset();
        dal_set_default_driver(testdrv::fill_link);
        root = qv_mem_alloc_handle(nullptr);
        env.node_type = NODE_ENV;
        env.memory = root;
        env.odbc_version = 3;
        conn.node_type = NODE_DBC;
        conn.memory = qv_mem_alloc_handle(root);
        conn.env = &env;
        conn.diag = CreateErrorHeader(conn.memory, &env);
        init_con_str(&conn.attributes);
        stmt.node_type = NODE_STMT;
        stmt.memory = qv_mem_alloc_handle(conn.memory);
        stmt.env = &env;
        stmt.dbc = &conn;
        stmt.diag = CreateErrorHeader(stmt.memory, &env);
        ASSERT_EQ(DALOpen(&conn, &conn.dal, 0, nullptr), 0);
    }

    void TearDown() override {
        DALClose(conn.dal);
        qv_mem_release_handle(root);
        dal_set_default_driver(nullptr);
    }

    // Parses the application's keys into the connection's list.
    void keys(const char *text) {
        ASSERT_EQ(parse_connection_string(&conn.attributes, conn.memory, text, SQL_NTS, 0, nullptr), 0);
    }

    int32_t connect() { return DALConnect(conn.dal, &conn.attributes, nullptr); }

    // The SQLSTATE and message of diagnostic `n` (from 1) of a header.
    static std::string diag(const DiagHeader *header, int n = 1) {
        const DiagRecord *r = GetDiagRecord(header, static_cast<SQLSMALLINT>(n));
        return r ? std::string(r->sqlstate) + " " + r->message : "";
    }

    // A table of the test driver with an integer key and a text column.
    static void add_people() {
        testdrv::Table t;
        t.catalog = "";
        t.schema = "sf";
        t.name = "People";
        t.columns = {{"Id", 4, 10}, {"Name", 12, 40}};
        t.rows = {{"1", "Ann"}, {"2", "Bob"}, {"3", testdrv::Cell::Null()}};
        t.key = {"Id"};
        testdrv::state().add_table(t);
    }

    // Looks the table up and answers its description.
    TableInfo lookup(const char *table, int32_t expected = 0) {
        TableInfo info{};
        EXPECT_EQ(DALGetTableInfo(&stmt, conn.dal, nullptr, 0, nullptr, 0, nullptr, 0, table, 0, &info),
                  expected);
        return info;
    }
};

// Names parameterised cases by their place in the table ("case0", ...).
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P> &info) const {
        return "case" + std::to_string(info.index);
    }
};
