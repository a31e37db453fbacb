// Handle records for tests of the data access layer without the call layer:
// an environment, a connection and a statement made by hand (diagnostic
// areas, an empty connection-string list) and the connection's DalConnection
// opened, and entered in the registry of live handles so that exported calls
// take them. Derived fixtures choose which driver stands behind the link.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "dal/dal.h"
#include "interface/handle_registry.h"
#include "qvsf/handles.h"
#include "support/connstr.h"
#include "support/diag.h"
#include "support/memory.h"

class DalHandles : public ::testing::Test {
protected:
    MemHandle *root = nullptr;
    EnvHandle env{};
    ConnHandle conn{};
    StmtHandle stmt{};

    void SetUp() override {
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
        register_handle(&env, nullptr);
        register_handle(&conn, nullptr);
        register_handle(&stmt, &conn);
        ASSERT_EQ(DALOpen(&conn, &conn.dal, 0, nullptr), 0);
    }

    void TearDown() override {
        forget_owned_by(&conn);
        forget_handle(&conn);
        forget_handle(&env);
        DALClose(conn.dal);
        qv_mem_release_handle(root);
    }

    // The SQLSTATE and message of diagnostic `n` (from 1) of a header.
    static std::string diag(const DiagHeader *header, int n = 1) {
        const DiagRecord *r = GetDiagRecord(header, static_cast<SQLSMALLINT>(n));
        return r ? std::string(r->sqlstate) + " " + r->message : "";
    }
};
