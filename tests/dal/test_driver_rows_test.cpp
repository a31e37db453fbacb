// The test driver as the engine's scans meet it: a table loaded from text,
// its restrictions applied by each column's type (and the loose mode that
// ignores them), every restriction written into the call record, and typed
// deliveries for each C type a scan reads.
#include "dal_fixture.h"

#include <cstring>

#include "qvsf/nodes.h"
#include "qvsf/value_record.h"

namespace {

using testdrv::state;

constexpr const char *rows = "1\t10\tAlpha\t2024-01-31\t12.50\t2024-01-31 10:11:12.5\t1 02:03:04\n"
                             "2\t-3\talpine\t2023-12-01\t-0.25\t\\N\t\\N\n"
                             "3\t10\t\\N\t\\N\t100\t2024-02-01 00:00:00\t-0 00:00:01\n"
                             "4\t7\tbeta\t2024-01-31\t\\N\t2024-01-31 10:11:12\t\\N";

class DriverRows : public DalFixture {
protected:
    void SetUp() override {
        DalFixture::SetUp();
        ASSERT_EQ(qvsf_test_driver_load("R",
                                        "id INTEGER KEY, n INTEGER, s VARCHAR(10), d DATE, "
                                        "m NUMERIC(10,2), ts TIMESTAMP, iv INTERVAL_DAY_TO_SECOND",
                                        rows),
                  -1); // no such type name
        ASSERT_EQ(qvsf_test_driver_load("R",
                                        "id INTEGER KEY, n INTEGER, s VARCHAR(10), d DATE, "
                                        "m NUMERIC(10,2), ts TIMESTAMP, iv VARCHAR(20)",
                                        rows),
                  4);
        state().find("R")->columns[6].sql_type = SQL_INTERVAL_DAY_TO_SECOND;
        ASSERT_EQ(connect(), 0);
        info = lookup("R");
    }
    // The ids of the rows a scan with these restrictions returns.
    std::string ids(std::vector<Restriction *> list, bool any = false) {
        DalIterator *it = DALOpenIterator(&stmt, conn.dal);
        int32_t count = static_cast<int32_t>(list.size());
        EXPECT_EQ(DALStartQuery(it, &info, nullptr, nullptr, any ? -count : count, list.data()), 0);
        std::string out;
        while (DALFetch(it) == 0) {
            int32_t id = 0;
            int64_t length = 0;
            DALGetData(it, 1, SQL_C_LONG, &id, 4, &length);
            out += (out.empty() ? "" : " ") + std::to_string(id);
        }
        DALCloseIterator(it);
        return out;
    }
    TableInfo info{};
};

Value integer(int32_t n) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_INTEGER;
    v.data.integer = n;
    return v;
}

Value text(const char *t) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_CHAR;
    v.data.text = const_cast<char *>(t);
    v.length = static_cast<int64_t>(std::strlen(t));
    return v;
}

// A restriction of column `column` (from 1) by operator `op`: its node (a
// value or a predicate), the value the engine evaluated from it, and the
// column on the other side of a column-to-column comparison.
Restriction restriction(int32_t column, int32_t op, void *node, Value *value = nullptr, int32_t column2 = 0) {
    Restriction r{};
    r.column_number = column;
    r.column2_number = column2;
    r.op = op;
    r.value_node = node;
    r.value = value;
    return r;
}

TEST_F(DriverRows, RestrictionsApplyByTheColumnsType) {
    Value ten = integer(10), zero = integer(0), date = text("2024-01-31"), name = text("alpine");
    Value dv{};
    dv.node_type = VALUE_NODE_TYPE;
    dv.type = VT_DATE;
    dv.data.date = {2024, 1, 1};
    Value pattern = text("AL%"), null_value = integer(0);
    value_set_null(&null_value);
    NullPredicate not_null{NODE_NULL_PREDICATE, nullptr, 1}, is_null{NODE_NULL_PREDICATE, nullptr, 0};
    LikePredicate like{NODE_LIKE_PREDICATE, nullptr, 0, reinterpret_cast<ParseNode *>(&pattern), nullptr, nullptr};
    LikePredicate not_like = like;
    not_like.negated = 1;
    Restriction n_ge_10 = restriction(2, 9, &ten, &ten);
    Restriction n_lt_0 = restriction(2, 7, &zero, &zero);
    Restriction d_eq = restriction(4, 11, &date, &date);
    Restriction d_gt = restriction(4, 8, &dv, &dv);
    Restriction s_eq = restriction(3, 11, &name, &name);
    Restriction s_null = restriction(3, 15, &is_null);
    Restriction s_not_null = restriction(3, 15, &not_null);
    Restriction s_like = restriction(3, 14, &like);
    Restriction s_not_like = restriction(3, 14, &not_like);
    Restriction id_lt_n = restriction(1, 7, nullptr, nullptr, 2); // id < n
    Restriction n_eq_null = restriction(2, 11, &null_value, &null_value);
    struct Case {
        std::vector<Restriction *> list;
        bool any;
        const char *ids;
        const char *record;
    } cases[] = {
        {{&n_ge_10}, false, "1 3", "R AND 2 op 9 10"},
        {{&n_lt_0, &n_ge_10}, true, "1 2 3", "R OR 2 op 7 0, 2 op 9 10"},
        {{&n_lt_0, &n_ge_10}, false, "", "R AND 2 op 7 0, 2 op 9 10"},
        {{&d_eq}, false, "1 4", "R AND 4 op 11 '2024-01-31'"},
        {{&d_gt}, false, "1 4", "R AND 4 op 8 2024-01-01"},
        {{&s_eq}, false, "2", "R AND 3 op 11 'alpine'"},
        {{&s_null}, false, "3", "R AND 3 op 15"},
        {{&s_not_null}, false, "1 2 4", "R AND 3 op 15 NOT"},
        {{&s_like}, false, "1 2", "R AND 3 op 14 'AL%'"},
        {{&s_not_like}, false, "4", "R AND 3 op 14 NOT 'AL%'"},
        {{&id_lt_n}, false, "1 3 4", "R AND 1 op 7 column2 2"},
        {{&n_eq_null}, false, "", "R AND 2 op 11 NULL"},
    };
    for (const Case &c : cases) {
        state().calls.clear();
        EXPECT_EQ(ids(c.list, c.any), c.ids) << c.record;
        EXPECT_EQ(state().calls_of("StartQuery")[0].detail, c.record);
    }
    state().loose = true;
    EXPECT_EQ(ids({&n_ge_10}), "1 2 3 4");
}

TEST_F(DriverRows, FieldsDeliverAsEachCType) {
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    ASSERT_EQ(DALStartQuery(it, &info, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(DALFetch(it), 0);
    int64_t length = 0;
    DATE_STRUCT d{};
    ASSERT_EQ(DALGetData(it, 4, SQL_C_TYPE_DATE, &d, 6, &length), 0);
    EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20240131);
    TIMESTAMP_STRUCT ts{};
    ASSERT_EQ(DALGetData(it, 6, SQL_C_TYPE_TIMESTAMP, &ts, 16, &length), 0);
    EXPECT_EQ(ts.hour * 10000 + ts.minute * 100 + ts.second, 101112);
    EXPECT_EQ(ts.fraction, 500000000u);
    SQL_NUMERIC_STRUCT m{};
    ASSERT_EQ(DALGetData(it, 5, SQL_C_NUMERIC, &m, 19, &length), 0);
    EXPECT_EQ(m.precision * 100 + m.scale, 1002);
    EXPECT_EQ(m.val[0] + 256 * m.val[1], 1250);
    SQL_INTERVAL_STRUCT iv{};
    ASSERT_EQ(DALGetData(it, 7, 103, &iv, 28, &length), 0);
    EXPECT_EQ(iv.interval_type, SQL_IS_DAY_TO_SECOND);
    EXPECT_EQ(iv.intval.day_second.day * 1000000 + iv.intval.day_second.hour * 10000 +
                  iv.intval.day_second.minute * 100 + iv.intval.day_second.second,
              1020304u);
    double f = 0;
    ASSERT_EQ(DALGetData(it, 5, SQL_C_DOUBLE, &f, 8, &length), 0);
    EXPECT_EQ(f, 12.5);
    ASSERT_EQ(DALFetch(it), 0);
    ASSERT_EQ(DALGetData(it, 5, SQL_C_NUMERIC, &m, 19, &length), 0);
    EXPECT_EQ(m.sign, 0);
    ASSERT_EQ(DALGetData(it, 6, SQL_C_TYPE_TIMESTAMP, &ts, 16, &length), 0);
    EXPECT_EQ(length, -1);
    DALCloseIterator(it);
}

// Quiet, as the benchmarks run it, the driver records no call at all (the
// restricted StartQuery's text, the reset and the time-out of a restarted
// scan included) and counts the fetches and reads; turned back on, the log
// records again.
TEST_F(DriverRows, QuietRecordsNoCall) {
    Value ten = integer(10);
    Restriction n_eq_10 = restriction(2, 11, &ten, &ten);
    state().quiet = true;
    state().calls.clear();
    DalIterator *it = DALOpenIterator(&stmt, conn.dal);
    for (int start = 0; start < 2; ++start) {
        if (start) DALResetIterator(it);
        DALSetTimeout(it, 5);
        Restriction *list[] = {&n_eq_10};
        ASSERT_EQ(DALStartQuery(it, &info, nullptr, nullptr, 1, list), 0);
        while (DALFetch(it) == 0) {
            int32_t id = 0;
            int64_t length = 0;
            DALGetData(it, 1, SQL_C_LONG, &id, 4, &length);
        }
    }
    DALCloseIterator(it);
    EXPECT_EQ(state().trace(), "");
    EXPECT_EQ(state().fetches, 6);
    EXPECT_EQ(state().reads, 4);
    state().quiet = false;
    EXPECT_EQ(ids({&n_eq_10}), "1 3");
    EXPECT_EQ(state().trace(), "OpenIterator StartQuery Fetch GetData Fetch GetData Fetch CloseIterator");
}

// With hash_indexes, an "=" on an index's leading column is answered from
// the column's hash: the rows, and their order, are those the scan without
// it gives, for keys held once, many times or not at all, negative and
// wider than 32 bits, beside fields no integer reads (a "3.0", a NULL) or
// with none, and a second restriction (before or after it) checked on the
// hashed rows.
TEST_F(DriverRows, AHashedStartGivesTheRowsOfAScan) {
    for (bool odd_fields : {true, false}) {
        SCOPED_TRACE(odd_fields ? "with fields no integer reads" : "every field an integer");
        std::string hrows;
        const char *odd[] = {"3.0", "\\N", "1099511627776", "-6"};
        for (int i = 1; i <= 40; ++i) {
            const std::string k = i % 10 == 0 && odd_fields ? odd[i / 10 - 1] : std::to_string((i * 7) % 13 - 6);
            hrows += (i > 1 ? "\n" : "") + std::to_string(i) + "\t" + k + "\t" + std::to_string(i % 3);
        }
        ASSERT_EQ(qvsf_test_driver_load("H", "id INTEGER KEY, k BIGINT, m INTEGER", hrows.c_str()), 40);
        ASSERT_EQ(qvsf_test_driver_index("H", "hk", 0, "k"), 0);
        info = lookup("H");
        auto equals = [](int32_t column, Value *v) { return restriction(column, 11, v, v); };
        Value one = integer(1);
        Restriction m_eq_1 = equals(3, &one);
        for (int64_t key : {int64_t(-6), int64_t(0), int64_t(3), int64_t(6), int64_t(7), int64_t(1) << 40}) {
            Value v = integer(0);
            v.type = VT_BIGINT;
            v.data.bigint = key;
            Restriction k_eq = equals(2, &v);
            for (const std::vector<Restriction *> &list :
                 {std::vector<Restriction *>{&k_eq}, {&k_eq, &m_eq_1}, {&m_eq_1, &k_eq}}) {
                state().hash_indexes = false;
                const std::string scanned = ids(list);
                state().hash_indexes = true;
                EXPECT_EQ(ids(list), scanned) << "k = " << key << " of " << list.size();
            }
        }
        state().hash_indexes = false;
    }
}

} // namespace
