// A connection for the data access layer's tests without the call layer: an
// environment and a connection record made by hand, with a diagnostic area
// and an empty connection-string list, its DalConnection opened, and the
// test driver installed at the default link.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "common/dal_handles.h"
#include "dal/dal.h"
#include "qvsf/handles.h"
#include "support/connstr.h"
#include "support/diag.h"
#include "support/memory.h"
#include "testdriver/test_driver.h"

// Three links of hand-made slots over a connection, link i's driver handle
// being i, and their connection record `dal`: the tests of what the layer
// does across links fill the slots and call wire().
struct ThreeLinks {
    DriverLink links[3] = {};
    DriverLink *pointers[3] = {&links[0], &links[1], &links[2]};
    DalConnection dal{};

    void wire(ConnHandle *connection) {
        for (int i = 0; i < 3; i++) links[i].driver_handle = reinterpret_cast<void *>(static_cast<intptr_t>(i));
        dal = DalConnection{};
        dal.connection = connection;
        dal.link_count = 3;
        dal.links = pointers;
    }
};

class DalFixture : public DalHandles {
protected:
    void SetUp() override {
        testdrv::state().reset();
        dal_set_default_driver(testdrv::fill_link);
        DalHandles::SetUp();
    }

    void TearDown() override {
        DalHandles::TearDown();
        dal_set_default_driver(nullptr);
    }

    // Parses the application's keys into the connection's list.
    void keys(const char *text) {
        ASSERT_EQ(parse_connection_string(&conn.attributes, conn.memory, text, SQL_NTS, 0, nullptr), 0);
    }

    int32_t connect() { return DALConnect(conn.dal, &conn.attributes, nullptr); }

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
        EXPECT_EQ(DALGetTableInfo(&stmt, conn.dal, nullptr, 0, nullptr, 0, nullptr, 0, table, 0, &info), expected);
        return info;
    }
};

// Names parameterised cases by their place in the table ("case0", ...).
struct CaseName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P> &info) const {
        return "case" + std::to_string(info.index);
    }
};
