// The external sort against a model: std::stable_sort of the same records
// by the SQL order of their key values, over budgets from a few records to
// all of them (so from hundreds of runs to none), with DISTINCT, descending
// keys and records of many lengths; and its boundaries, failures and
// settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "qvsf/handles.h"
#include "sort/sort_internal.h"
#include "support/connstr.h"
#include "support/diag.h"
#include "support/dm.h"
#include "support/dm_record.h"
#include "support/memory.h"
#include "support/value_ops.h"

namespace fs = std::filesystem;

namespace {

// A record: its two model keys (an INTEGER, NULL allowed, and a text) in
// the order a key set asks, then the row's id and a filler of its own length
// that rides along.
struct ModelRow {
    bool null;
    int32_t number;
    std::string text;
    int64_t id;
    std::string filler;
};

struct Keys {
    const char *name;
    std::vector<int> order; // model keys in sort order (0 number, 1 text)
    std::vector<bool> descending;
};

void add(std::vector<unsigned char> &record, const Value &v) {
    const size_t at = record.size();
    record.resize(at + size_t(dm_length(&v)));
    value_to_dm(record.data() + at, &v);
}

Value number_value(const ModelRow &m) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_INTEGER;
    v.data.integer = m.number;
    v.null_flag = m.null ? VALUE_IS_NULL : 0;
    return v;
}

Value text_value(std::string &text) {
    Value t{};
    t.node_type = VALUE_NODE_TYPE;
    t.type = VT_CHAR;
    t.data.text = text.data();
    t.length = static_cast<int64_t>(text.size());
    return t;
}

std::vector<unsigned char> encode(const ModelRow &m, const std::vector<int> &order = {0, 1}) {
    std::vector<unsigned char> record;
    std::string text = m.text, filler = m.filler;
    for (int key : order) add(record, key == 0 ? number_value(m) : text_value(text));
    for (int key : {0, 1})
        if (std::find(order.begin(), order.end(), key) == order.end())
            add(record, key == 0 ? number_value(m) : text_value(text));
    Value id{};
    id.node_type = VALUE_NODE_TYPE;
    id.type = VT_BIGINT;
    id.data.bigint = m.id;
    add(record, id);
    Value bytes{};
    bytes.node_type = VALUE_NODE_TYPE;
    bytes.type = VT_BINARY;
    bytes.data.bytes = reinterpret_cast<unsigned char *>(filler.data());
    bytes.length = static_cast<int64_t>(filler.size());
    add(record, bytes);
    return record;
}

// The id of a record: its third field.
int64_t id_of(const unsigned char *record, int64_t length) {
    const unsigned char *fields[3];
    EXPECT_EQ(dm_record_fields(record, length, fields, 3), 3);
    Value id{};
    EXPECT_EQ(dm_to_value(fields[2], &id), 0);
    return id.data.bigint;
}

// The SQL order of one key: NULL first, numbers by value, text by bytes.
int model_compare(const ModelRow &a, const ModelRow &b, int key) {
    if (key == 0) {
        if (a.null || b.null) return a.null == b.null ? 0 : (a.null ? -1 : 1);
        return a.number < b.number ? -1 : a.number > b.number;
    }
    int r = a.text.compare(b.text);
    return r < 0 ? -1 : r > 0;
}

std::vector<int32_t> flags_of(const Keys &k) {
    std::vector<int32_t> flags;
    for (bool d : k.descending) flags.push_back(d ? SORT_DESCENDING : 0);
    return flags;
}

std::vector<int64_t> model_sort(std::vector<ModelRow> rows, const Keys &k, bool distinct) {
    auto cmp = [&](const ModelRow &a, const ModelRow &b) {
        for (size_t i = 0; i < k.order.size(); ++i) {
            int r = model_compare(a, b, k.order[i]);
            if (r) return k.descending[i] ? r > 0 : r < 0;
        }
        return false;
    };
    std::stable_sort(rows.begin(), rows.end(), cmp);
    std::vector<int64_t> ids;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (distinct && i > 0 && !cmp(rows[i - 1], rows[i])) continue;
        ids.push_back(rows[i].id);
    }
    return ids;
}

// Rows whose texts and fillers go from empty to `longest` bytes.
std::vector<ModelRow> random_rows(int n, unsigned seed, int domain, int longest = 40) {
    std::mt19937 rng(seed);
    std::vector<ModelRow> rows;
    const char *words[] = {"", "a", "ab", "abc", "b", "ba", "Z", "zz ", "\xe9t\xe9", "abcdef"};
    for (int i = 0; i < n; ++i) {
        ModelRow m;
        m.null = rng() % 10 == 0;
        m.number = static_cast<int32_t>(rng() % domain) - domain / 2;
        m.text = words[rng() % std::size(words)];
        if (rng() % 4 == 0) m.text += std::string(rng() % size_t(longest + 1), 'q');
        m.id = i;
        m.filler.assign(rng() % size_t(longest + 1), char('0' + i % 10));
        rows.push_back(m);
    }
    return rows;
}

// What a record costs the memory area: its bytes, its length word and its
// index entries.
int64_t cost_of(const ModelRow &m) { return int64_t(encode(m).size()) + SORT_LENGTH_WORD + SORT_INDEX_COST; }

struct SortFixture : ::testing::Test {
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    fs::path dir;
    SortSettings settings{};
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvsf-sort-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        settings.memory_budget = 1 << 20;
        settings.work_dir = dir.c_str();
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(dir)) << "temporary files stay out of sight";
        fs::remove_all(dir);
        qv_mem_release_handle(mem);
    }

    // Puts, executes and gets everything; answers the ids returned. The
    // memory area, with a DISTINCT sort's hash of it, never holds more than
    // the budget.
    std::vector<int64_t> run(SortHandle *s, const std::vector<ModelRow> &rows, const std::vector<int> &order = {0, 1}) {
        for (const ModelRow &m : rows) {
            std::vector<unsigned char> record = encode(m, order);
            EXPECT_EQ(SORTput(s, record.data(), int64_t(record.size())), 0);
            EXPECT_LE(s->used + SORT_INDEX_COST * s->count + sort_seen_bytes(s), s->budget);
        }
        EXPECT_EQ(SORTexecute(s), 0);
        std::vector<int64_t> ids;
        const unsigned char *record = nullptr;
        int64_t length = 0;
        int r;
        while ((r = SORTget(s, &record, &length)) == 0) ids.push_back(id_of(record, length));
        EXPECT_EQ(r, SORT_END_OF_DATA);
        return ids;
    }
};

} // namespace

TEST_F(SortFixture, AgreesWithAStableSortOverBudgetsKeysAndDistinct) {
    const Keys key_sets[] = {
        {"number", {0}, {false}},
        {"number descending", {0}, {true}},
        {"number then text", {0, 1}, {false, false}},
        {"number descending then text", {0, 1}, {true, false}},
        {"text descending then number", {1, 0}, {true, false}},
    };
    const int n = 1500;
    for (const Keys &k : key_sets) {
        const std::vector<int32_t> flags = flags_of(k);
        // Budgets (the area holds at least 64 KiB): hundreds of runs, a few, none.
        for (int64_t budget : {int64_t{0}, int64_t{90} << 10, int64_t{8} << 20}) {
            for (bool distinct : {false, true}) {
                for (int domain : {5, 1000}) {
                    for (int longest : {40, 400}) {
                        SCOPED_TRACE(std::string(k.name) + " budget " + std::to_string(budget) +
                                     (distinct ? " distinct" : "") + " domain " + std::to_string(domain) + " longest " +
                                     std::to_string(longest));
                        settings.memory_budget = budget;
                        std::vector<ModelRow> rows =
                            random_rows(n, unsigned(budget + domain + longest), domain, longest);
                        SortHandle *s = nullptr;
                        ASSERT_EQ(sort_begin(distinct, int32_t(flags.size()), flags.data(), &s, mem, &settings), 0);
                        std::vector<int64_t> got = run(s, rows, k.order);
                        std::vector<int64_t> want = model_sort(rows, k, distinct);
                        EXPECT_EQ(got, want);
                        int64_t all = 0;
                        for (const ModelRow &m : rows) all += cost_of(m);
                        if (!distinct) {
                            EXPECT_EQ(s->run_count > 0, all > s->budget) << "runs only past the budget";
                        } else {
                            // A DISTINCT sort holds each set of alike keys
                            // once, and its hash takes at most 48 bytes a
                            // record, 8 KiB at least.
                            int64_t kept = 0;
                            for (int64_t id : want) kept += cost_of(rows[size_t(id)]);
                            const int64_t hash = std::max<int64_t>(8 << 10, 48 * int64_t(want.size()));
                            if (kept + hash <= s->budget) {
                                EXPECT_EQ(s->run_count, 0) << "no runs while they fit";
                            }
                            if (kept > s->budget) {
                                EXPECT_GT(s->run_count, 0) << "runs past the budget";
                            }
                        }
                        EXPECT_EQ(s->returned, static_cast<int64_t>(want.size()));
                        EXPECT_EQ(SORTend(s), 0);
                    }
                }
            }
        }
    }
}

// A key marked SORT_ALIKE finds DOUBLE values that print alike with six
// decimals one key, in memory and across runs: DISTINCT keeps the first met
// of each (the one put first), a plain sort keeps them all together in the
// order they came, and an exact key tells them apart.
TEST_F(SortFixture, AlikeKeysMergeDoublesThatPrintAlikeWithSixDecimals) {
    // Record i: a DOUBLE of class i % 1000 (the class's integer, or four
    // ten-millionths either side of it), a filler and its id i: more
    // classes than the smallest area holds, so that runs meet in the merge.
    const int n = 3000, classes = 1000;
    auto record_of = [](int i) {
        Value d{};
        d.node_type = VALUE_NODE_TYPE;
        d.type = VT_DOUBLE;
        d.data.dbl = (i % classes) + ((i / classes) % 3 - 1) * 4e-7;
        Value id{};
        id.node_type = VALUE_NODE_TYPE;
        id.type = VT_BIGINT;
        id.data.bigint = i;
        std::string filler(200, char('a' + i % 26));
        Value bytes = text_value(filler);
        std::vector<unsigned char> record;
        for (const Value *v : {&d, &bytes, &id}) add(record, *v); // the id third, as id_of reads it
        return record;
    };
    for (int64_t budget : {int64_t{0}, int64_t{8} << 20}) {
        for (bool alike : {true, false}) {
            for (bool distinct : {false, true}) {
                SCOPED_TRACE("budget " + std::to_string(budget) + (alike ? " alike" : " exact") +
                             (distinct ? " distinct" : ""));
                settings.memory_budget = budget;
                const int32_t flags = alike ? SORT_ALIKE : 0;
                SortHandle *s = nullptr;
                ASSERT_EQ(sort_begin(distinct, 1, &flags, &s, mem, &settings), 0);
                for (int i = 0; i < n; ++i) {
                    const std::vector<unsigned char> r = record_of(i);
                    ASSERT_EQ(SORTput(s, r.data(), int64_t(r.size())), 0);
                }
                ASSERT_EQ(SORTexecute(s), 0);
                std::vector<int64_t> got;
                const unsigned char *record = nullptr;
                int64_t length = 0;
                while (SORTget(s, &record, &length) == SORT_OK) got.push_back(id_of(record, length));
                if (budget == 0) {
                    EXPECT_GT(s->run_count, 0) << "the merge met them too";
                }
                EXPECT_EQ(SORTend(s), 0);
                std::vector<int64_t> want;
                if (alike) {
                    // Class by class; within one, in the order put (its first alone under DISTINCT).
                    for (int c = 0; c < classes; ++c)
                        for (int i = c; i < n; i += classes)
                            if (!distinct || i == c) want.push_back(i);
                    EXPECT_EQ(got, want);
                } else {
                    EXPECT_EQ(got.size(), size_t(n));
                }
            }
        }
    }
}

// Tens of thousands of records in memory whose texts share their first
// bytes, so that their first keys' prefixes tie and the merges of the
// largest ranges compare the records themselves (as they are read ahead
// of their comparisons), each record taken from the right side at every
// step up to the ranges' ends.
TEST_F(SortFixture, LargeMergesOfTiedPrefixesAgreeWithAStableSort) {
    const Keys key_sets[] = {
        {"text then number", {1, 0}, {false, false}},
        {"text descending then number", {1, 0}, {true, false}},
    };
    std::mt19937 rng(20261220);
    std::vector<ModelRow> rows;
    for (int i = 0; i < 20011; ++i) {
        ModelRow m;
        m.null = rng() % 10 == 0;
        m.number = static_cast<int32_t>(rng() % 50);
        m.text = "shared-stem-" + std::to_string(rng() % 3000);
        m.id = i;
        m.filler.assign(rng() % 30, 'f');
        rows.push_back(m);
    }
    settings.memory_budget = int64_t{8} << 20;
    for (const Keys &k : key_sets) {
        SCOPED_TRACE(k.name);
        const std::vector<int32_t> flags = flags_of(k);
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(0, 2, flags.data(), &s, mem, &settings), 0);
        EXPECT_EQ(run(s, rows, k.order), model_sort(rows, k, false));
        EXPECT_EQ(s->run_count, 0) << "sorted in memory";
        SORTend(s);
    }
}

TEST_F(SortFixture, CapacityBoundariesAndEmptyInput) {
    const int32_t flags[] = {0};
    // Records of one length: the area holds exactly 2000 of them.
    std::vector<ModelRow> rows = random_rows(4100, 3, 1000, 0);
    for (ModelRow &m : rows) {
        m.text = "same";
        m.null = false;
    }
    const int64_t cost = cost_of(rows[0]);
    settings.memory_budget = 2000 * cost + cost - 1;
    struct Case {
        int rows;
        int32_t run_count;
    } cases[] = {{0, 0}, {1, 0}, {2000, 0}, {2001, 2}, {4001, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(0, 1, flags, &s, mem, &settings), 0);
        std::vector<ModelRow> some(rows.begin(), rows.begin() + c.rows);
        std::vector<int64_t> got = run(s, some);
        EXPECT_EQ(got, model_sort(some, {"n", {0}, {false}}, false));
        EXPECT_EQ(s->run_count, c.run_count);
        const unsigned char *record = nullptr;
        int64_t length = 0;
        EXPECT_EQ(SORTget(s, &record, &length), SORT_END_OF_DATA) << "the end stays the end";
        SORTend(s);
    }
}

TEST_F(SortFixture, RecordsLongerThanTheAreaOrAWindowAreRunsOfTheirOwn) {
    // Some records far longer than the budget, among short ones, in memory
    // and spilled: each long one is written alone, and the merge reads it
    // through a window grown for it.
    const int32_t flags[] = {0, 0};
    std::vector<ModelRow> rows = random_rows(300, 41, 50, 20);
    for (int i = 0; i < 300; i += 37) rows[size_t(i)].filler.assign(size_t(200 << 10) + size_t(i), 'L');
    for (bool distinct : {false, true}) {
        SCOPED_TRACE(distinct ? "distinct" : "all");
        settings.memory_budget = 0; // the least area, 64 KiB
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(distinct, 2, flags, &s, mem, &settings), 0);
        std::vector<int64_t> got = run(s, rows);
        EXPECT_EQ(got, model_sort(rows, {"n", {0, 1}, {false, false}}, distinct));
        EXPECT_GT(s->run_count, 9);
        SORTend(s);
    }
}

TEST_F(SortFixture, APushedBackRecordComesBackEvenAfterTheEnd) {
    const int32_t flags[] = {0};
    for (int64_t budget : {int64_t{0}, int64_t{1} << 20}) {
        SCOPED_TRACE(budget);
        settings.memory_budget = budget;
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(0, 1, flags, &s, mem, &settings), 0);
        std::vector<ModelRow> rows = random_rows(3000, 11, 1000);
        for (const ModelRow &m : rows) {
            std::vector<unsigned char> record = encode(m);
            ASSERT_EQ(SORTput(s, record.data(), int64_t(record.size())), 0);
        }
        ASSERT_EQ(SORTexecute(s), 0);
        EXPECT_EQ(SORTpush(s) == SORT_BAD_ARGUMENTS, true) << "nothing given yet";
        const unsigned char *record = nullptr;
        int64_t length = 0;
        ASSERT_EQ(SORTget(s, &record, &length), 0);
        const std::vector<unsigned char> first(record, record + length);
        ASSERT_EQ(SORTpush(s), 0);
        ASSERT_EQ(SORTget(s, &record, &length), 0);
        EXPECT_EQ(std::vector<unsigned char>(record, record + length), first) << "the pushed record first";
        std::vector<unsigned char> last;
        while (SORTget(s, &record, &length) == 0) last.assign(record, record + length);
        EXPECT_EQ(s->returned, 3000) << "a pushed record is not counted";
        ASSERT_EQ(SORTpush(s), 0);
        ASSERT_EQ(SORTget(s, &record, &length), 0);
        EXPECT_EQ(std::vector<unsigned char>(record, record + length), last) << "the last record again";
        EXPECT_EQ(SORTget(s, &record, &length), SORT_END_OF_DATA);
        SORTend(s);
    }
}

namespace {

// A sort file's message with its unique name (the pid and a number in
// hexadecimal) written as <n>: what stays the same from run to run.
std::string with_name_hidden(const std::string &text) {
    static const std::regex name("sort[0-9a-f]{10,}\\.tmp");
    return std::regex_replace(text, name, "sort<n>.tmp");
}

} // namespace

TEST_F(SortFixture, FileFailuresSayTheStepTheFileAndTheSystemsWords) {
    const int32_t flags[] = {0};
    fs::path plain_file = dir / "not-a-directory";
    std::string too_long(5000, 'x');
    struct Case {
        const char *why;
        std::string work_dir;
        std::string text;
    } cases[] = {
        {"missing run directory", (dir / "missing").string(),
         "OSFile error (open) " + (dir / "missing").string() + "/sort<n>.tmp: No such file or directory"},
        {"run directory is a file", plain_file.string(),
         "OSFile error (open) " + plain_file.string() + "/sort<n>.tmp: Not a directory"},
        // The path is cut to what a path holds, and shown by its ends.
        {"run directory name too long", too_long,
         "OSFile error (open) " + std::string(120, 'x') + "..." + std::string(120, 'x') + ": File name too long"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Permissions do not hold back the superuser, so this one only runs
    // without those rights.
    fs::path read_only = dir / "read-only";
    if (geteuid() != 0)
        all.push_back({"run directory not writable", read_only.string(),
                       "OSFile error (open) " + read_only.string() + "/sort<n>.tmp: Permission denied"});
    fs::create_directories(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    for (const Case &c : all) {
        SCOPED_TRACE(c.why);
        { std::ofstream touch(plain_file); }
        settings.memory_budget = 0;
        settings.work_dir = c.work_dir.c_str();
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(0, 1, flags, &s, mem, &settings), 0);
        int r = 0;
        for (const ModelRow &m : random_rows(5000, 5, 100)) {
            std::vector<unsigned char> record = encode(m);
            if ((r = SORTput(s, record.data(), int64_t(record.size()))) != 0) break;
        }
        EXPECT_EQ(r, SORT_FILE_ERROR);
        char text[1024];
        SORTerror(s, text);
        EXPECT_EQ(with_name_hidden(text), c.text);
        SORTend(s);
        fs::remove(plain_file);
    }
    fs::remove(read_only);
}

TEST_F(SortFixture, APassedDeadlineCancels) {
    const int32_t flags[] = {0};
    // The deadline passes after `allowed` tests: 0 means at the first one,
    // which an in-memory sort makes at execute time and a sort with runs at
    // its first run; the merge asks again while records are got.
    struct Case {
        const char *why;
        int64_t budget;
        int allowed;
        const char *when;
    } cases[] = {{"in memory", int64_t{8} << 20, 0, "execute"},
                 {"first run", 0, 0, "put"},
                 {"during the merge", 0, 1 << 30, "get"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        static int calls;
        static int allowed;
        calls = 0;
        allowed = c.allowed;
        settings.memory_budget = c.budget;
        settings.deadline_passed = [](void *) { return calls++ >= allowed ? 1 : 0; };
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(0, 1, flags, &s, mem, &settings), 0);
        int put = 0;
        for (const ModelRow &m : random_rows(20000, 1, 1000)) {
            std::vector<unsigned char> record = encode(m);
            if ((put = SORTput(s, record.data(), int64_t(record.size()))) != 0) break;
        }
        if (std::string(c.when) == "put") {
            EXPECT_EQ(put, SORT_CANCELLED);
        } else if (std::string(c.when) == "execute") {
            ASSERT_EQ(put, 0);
            EXPECT_EQ(SORTexecute(s), SORT_CANCELLED);
        } else {
            ASSERT_EQ(put, 0);
            ASSERT_EQ(SORTexecute(s), 0);
            allowed = calls + 2; // the third test of the merge finds it past
            const unsigned char *record = nullptr;
            int64_t length = 0;
            int got = 0;
            while ((got = SORTget(s, &record, &length)) == SORT_OK) {}
            EXPECT_EQ(got, SORT_CANCELLED);
            EXPECT_LT(s->returned, 20000);
        }
        char text[1024];
        SORTerror(s, text);
        EXPECT_STREQ(text, "") << "a cancelled sort sets no text";
        SORTend(s);
    }
}

TEST_F(SortFixture, BadArguments) {
    const int32_t flags[] = {0};
    SortHandle *s = nullptr;
    EXPECT_EQ(sort_begin(0, 0, flags, &s, mem, &settings), SORT_BAD_ARGUMENTS);
    EXPECT_EQ(sort_begin(0, 1, nullptr, &s, mem, &settings), SORT_BAD_ARGUMENTS);
    EXPECT_EQ(sort_begin(0, 1, flags, nullptr, mem, &settings), SORT_BAD_ARGUMENTS);
    ASSERT_EQ(sort_begin(0, 1, flags, &s, mem, &settings), 0);
    // A record must hold its key fields whole.
    ModelRow present = random_rows(1, 1, 10)[0];
    present.null = false;
    std::vector<unsigned char> record = encode(present);
    EXPECT_EQ(SORTput(s, record.data(), DM_MIN_FIELD_LENGTH - 1), SORT_BAD_ARGUMENTS);
    EXPECT_EQ(SORTput(s, record.data(), DM_MIN_FIELD_LENGTH + 3), SORT_BAD_ARGUMENTS) << "an INTEGER cut short";
    EXPECT_EQ(SORTput(s, record.data(), int64_t(record.size())), 0);
    const unsigned char *got = nullptr;
    int64_t length = 0;
    EXPECT_EQ(SORTget(s, &got, &length), SORT_BAD_ARGUMENTS) << "before the execute";
    SORTend(s);
    EXPECT_EQ(SORTput(nullptr, "x", 1), SORT_BAD_ARGUMENTS);
    EXPECT_EQ(SORTexecute(nullptr), SORT_BAD_ARGUMENTS);
    EXPECT_EQ(SORTend(nullptr), SORT_BAD_ARGUMENTS);
}

namespace {

// Runs in a child: the budget setting is process-wide.
int memory_budget_sequence() {
    constexpr int64_t mib = 1 << 20;
    struct Step {
        const char *setting;
        int64_t bytes;
    } steps[] = {{nullptr, 30 * mib},  {"0", 30 * mib},   {"-3", 30 * mib},     {"lots", 30 * mib},
                 {"4096", 4096 * mib}, {"2", 4096 * mib}, {nullptr, 4096 * mib}};
    for (const Step &s : steps)
        if (sort_memory_budget(s.setting) != s.bytes) return 1;
    return 0;
}

int huge_budget() {
    // Far beyond 32 bits of bytes: no overflow, just the value.
    return sort_memory_budget("99999999999") == int64_t{INT32_MAX} * (1 << 20) ? 0 : 1;
}

} // namespace

TEST(SortSettings, TheFirstPositiveBudgetHoldsForTheProcess) {
    EXPECT_EXIT(exit(memory_budget_sequence()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(exit(huge_budget()), ::testing::ExitedWithCode(0), "");
}

TEST_F(SortFixture, BeginsFromTheStatementsConnectionAndDeadline) {
    // A statement on a connection whose settings put the files in a missing
    // directory, with a deadline already past.
    EnvHandle env{};
    ConnHandle dbc{};
    dbc.env = &env;
    init_con_str(&dbc.attributes);
    std::string missing = (dir / "missing").string();
    ASSERT_EQ(append_pair(&dbc.attributes, "work_dir_path", missing.c_str(), mem), 0);
    StmtHandle stmt{};
    stmt.dbc = &dbc;
    stmt.diag = CreateErrorHeader(mem, &env);
    const int32_t flags[] = {0};
    SortHandle *s = nullptr;
    ASSERT_EQ(SORTbegin(0, 1, flags, &s, mem, &stmt), 0);
    EXPECT_EQ(s->stmt_handle, &stmt);
    EXPECT_STREQ(s->work_dir, missing.c_str());
    // Past the default budget's first run cheaply: a budget of one record.
    std::vector<unsigned char> record = encode(random_rows(1, 1, 10)[0]);
    s->budget = int64_t(record.size()) + SORT_LENGTH_WORD + SORT_INDEX_COST;
    EXPECT_EQ(SORTput(s, record.data(), int64_t(record.size())), 0);
    EXPECT_EQ(SORTput(s, record.data(), int64_t(record.size())), SORT_FILE_ERROR);
    SORTend(s);

    stmt.deadline = 1; // long past
    ASSERT_EQ(append_pair(&dbc.attributes, "work_dir_path", dir.c_str(), mem), 0);
    ASSERT_EQ(SORTbegin(0, 1, flags, &s, mem, &stmt), 0);
    ASSERT_EQ(SORTput(s, record.data(), int64_t(record.size())), 0);
    EXPECT_EQ(SORTexecute(s), SORT_CANCELLED);
    ASSERT_GE(GetDiagCount(stmt.diag), 1);
    EXPECT_STREQ(GetDiagRecord(stmt.diag, 1)->sqlstate, "HYT00");
    SORTend(s);
}

TEST_F(SortFixture, RunsBeyondTwoGibibytesMergeCorrectly) {
    // The run file is made to start 3 GiB in (a hole, so nothing is
    // written there): every run offset is past what 32 bits can hold.
    const int32_t flags[] = {0, 0};
    settings.memory_budget = 0;
    SortHandle *s = nullptr;
    ASSERT_EQ(sort_begin(1, 2, flags, &s, mem, &settings), 0);
    s->run_file = sort_file_open(s, ".tmp");
    ASSERT_NE(s->run_file, nullptr);
    const int64_t far = int64_t{3} << 30;
    ASSERT_EQ(sort_file_seek(s->run_file, far), 0);
    std::vector<ModelRow> rows = random_rows(5000, 17, 50);
    std::vector<int64_t> got = run(s, rows);
    EXPECT_EQ(got, model_sort(rows, {"n", {0, 1}, {false, false}}, true));
    EXPECT_GT(s->run_count, 1);
    EXPECT_GE(s->runs[0].offset, far);
    SORTend(s);
}

namespace {

// In a child: a file-size limit makes the run write come up short.
int short_run_write(const char *dir) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    SortSettings settings{};
    settings.memory_budget = 1 << 16; // a run of far more than 4096 bytes
    settings.work_dir = dir;
    const int32_t flags[] = {0};
    SortHandle *s = nullptr;
    if (sort_begin(0, 1, flags, &s, mem, &settings) != 0) return 3;
    int r = 0;
    for (const ModelRow &m : random_rows(5000, 2, 1000)) {
        std::vector<unsigned char> record = encode(m);
        if ((r = SORTput(s, record.data(), int64_t(record.size()))) != 0) break;
    }
    char text[1024];
    SORTerror(s, text);
    SORTend(s);
    qv_mem_release_handle(mem);
    const std::string want = "OSFile error (write) " + std::string(dir) + "/sort<n>.tmp: File too large";
    return r == SORT_FILE_ERROR && with_name_hidden(text) == want ? 0 : 1;
}

} // namespace

TEST_F(SortFixture, AShortWriteIsAnErrorNotASuccess) {
    EXPECT_EXIT(exit(short_run_write(dir.c_str())), ::testing::ExitedWithCode(0), "");
}

TEST_F(SortFixture, KeysOfMixedKindsAndIntegersBeyondAPrefixsReachSortAsTheirValues) {
    // The in-memory sort orders most records by a 64-bit prefix of their
    // first key: integers of every kind, near and past the prefix's reach,
    // texts alike in their first bytes, NULLs, and a column mixing numbers
    // of other kinds (where no prefix can order) come out in the order
    // compare_values gives them, in memory and through runs.
    std::vector<Value> keys;
    auto integer = [&](int64_t n, int32_t type) {
        Value v{};
        v.node_type = VALUE_NODE_TYPE;
        v.type = type;
        if (type == VT_BIGINT)
            v.data.bigint = n;
        else
            v.data.integer = int32_t(n);
        keys.push_back(v);
    };
    constexpr int64_t reach = int64_t{1} << 62;
    for (int64_t n : {INT64_MIN, -reach - 1, -reach, -reach + 1, int64_t{-7}, int64_t{0}, int64_t{5}, reach - 1, reach,
                      reach + 1, INT64_MAX})
        integer(n, VT_BIGINT);
    for (int64_t n : {int64_t{INT32_MIN}, int64_t{-7}, int64_t{0}, int64_t{5}, int64_t{INT32_MAX}}) {
        integer(n, VT_INTEGER);
        integer(n, VT_BIT);
    }
    Value null{};
    null.node_type = VALUE_NODE_TYPE;
    null.type = VT_INTEGER;
    null.null_flag = VALUE_IS_NULL;
    keys.push_back(null);
    std::vector<std::string> texts = {"abcdefg", "abcdefgh", "abcdefg\x01", "abcdef", "", "b", std::string(300, 'a')};
    std::vector<Value> text_keys;
    for (std::string &t : texts) text_keys.push_back(text_value(t));
    Value half{};
    half.node_type = VALUE_NODE_TYPE;
    half.type = VT_DOUBLE;
    half.data.dbl = 4.5;
    std::vector<Value> mixed = keys;
    mixed.push_back(half);
    for (const std::vector<Value> *column : {&keys, &text_keys, &mixed}) {
        for (bool descending : {false, true}) {
            for (int64_t budget : {int64_t{0}, int64_t{8} << 20}) {
                // Each key many times over, shuffled, so equal prefixes meet.
                std::vector<size_t> order;
                for (int copy = 0; copy < 300; ++copy)
                    for (size_t i = 0; i < column->size(); ++i) order.push_back(i);
                std::shuffle(order.begin(), order.end(), std::mt19937(unsigned(order.size())));
                settings.memory_budget = budget;
                const int32_t flags[] = {descending ? SORT_DESCENDING : 0};
                SortHandle *s = nullptr;
                ASSERT_EQ(sort_begin(0, 1, flags, &s, mem, &settings), 0);
                for (size_t at = 0; at < order.size(); ++at) {
                    std::vector<unsigned char> record;
                    add(record, (*column)[order[at]]);
                    Value id{};
                    id.node_type = VALUE_NODE_TYPE;
                    id.type = VT_BIGINT;
                    id.data.bigint = int64_t(at);
                    add(record, id);
                    ASSERT_EQ(SORTput(s, record.data(), int64_t(record.size())), 0);
                }
                ASSERT_EQ(SORTexecute(s), 0);
                std::vector<size_t> want(order.size());
                for (size_t i = 0; i < want.size(); ++i) want[i] = i;
                auto key_order = [&](size_t a, size_t b) {
                    const Value &x = (*column)[order[a]], &y = (*column)[order[b]];
                    const bool nx = value_is_null(&x), ny = value_is_null(&y);
                    const int c = nx || ny ? (nx == ny ? 0 : nx ? -1 : 1) : compare_values(&x, &y);
                    return descending ? c > 0 : c < 0;
                };
                std::stable_sort(want.begin(), want.end(), key_order);
                std::vector<size_t> got;
                const unsigned char *record = nullptr;
                int64_t length = 0;
                while (SORTget(s, &record, &length) == 0) {
                    const unsigned char *fields[2];
                    ASSERT_EQ(dm_record_fields(record, length, fields, 2), 2);
                    Value id{};
                    ASSERT_EQ(dm_to_value(fields[1], &id), 0);
                    got.push_back(size_t(id.data.bigint));
                }
                EXPECT_EQ(got, want) << (column == &keys        ? "integers"
                                         : column == &text_keys ? "texts"
                                                                : "mixed")
                                     << (descending ? " descending" : "") << " budget " << budget;
                SORTend(s);
            }
        }
    }
}
