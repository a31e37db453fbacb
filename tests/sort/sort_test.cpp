// The external sort against a model: std::stable_sort of the same rows by
// the SQL order of their key values, over budgets from two records to all
// of them (so from hundreds of runs to none), with DISTINCT and descending
// keys; and its boundaries, failures and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <csignal>
#include <sys/resource.h>
#include <string>
#include <vector>

#include "qvsf/handles.h"
#include "sort/sort_internal.h"
#include "support/connstr.h"
#include "support/diag.h"
#include "support/dm.h"
#include "support/memory.h"

namespace fs = std::filesystem;

namespace {

// A row: an INTEGER field (NULL allowed), a CHAR(6) field, then the row's
// id and some filler that rides along.
constexpr int32_t int_field = DM_HEADER_LENGTH + 4;
constexpr int32_t char_field = DM_HEADER_LENGTH + 7;
constexpr int32_t id_offset = int_field + char_field;
constexpr int32_t row_length = id_offset + 8 + 13;

struct ModelRow {
    bool null;
    int32_t number;
    std::string text;
    int64_t id;
};

std::vector<unsigned char> encode(const ModelRow &m) {
    std::vector<unsigned char> row(row_length, 0xAB);
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_INTEGER;
    v.data.integer = m.number;
    v.null_flag = m.null ? VALUE_IS_NULL : 0;
    value_to_dm(row.data(), int_field, &v);
    Value t{};
    t.node_type = VALUE_NODE_TYPE;
    t.type = VT_CHAR;
    std::string text = m.text;
    t.data.text = text.data();
    t.length = static_cast<int64_t>(text.size());
    value_to_dm(row.data() + int_field, char_field, &t);
    std::memcpy(row.data() + id_offset, &m.id, 8);
    return row;
}

int64_t id_of(const unsigned char *row) {
    int64_t id;
    std::memcpy(&id, row + id_offset, 8);
    return id;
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

struct Keys {
    const char *name;
    std::vector<int> order;        // model keys in sort order
    std::vector<bool> descending;
};

std::vector<SortKeySpec> specs_of(const Keys &k) {
    std::vector<SortKeySpec> specs;
    for (size_t i = 0; i < k.order.size(); ++i) {
        int key = k.order[i];
        specs.push_back(SortKeySpec{key == 0 ? VT_INTEGER : VT_CHAR, key == 0 ? 0 : int_field,
                                    key == 0 ? int_field : char_field, k.descending[i] ? SORT_DESCENDING : 0});
    }
    return specs;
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

std::vector<ModelRow> random_rows(int n, unsigned seed, int domain) {
    std::mt19937 rng(seed);
    std::vector<ModelRow> rows;
    const char *words[] = {"", "a", "ab", "abc", "b", "ba", "Z", "zz ", "\xe9t\xe9", "abcdef"};
    for (int i = 0; i < n; ++i) {
        ModelRow m;
        m.null = rng() % 10 == 0;
        m.number = static_cast<int32_t>(rng() % domain) - domain / 2;
        m.text = words[rng() % std::size(words)];
        m.id = i;
        rows.push_back(m);
    }
    return rows;
}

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
        settings.row_store_slots = 30;
        settings.work_dir = dir.c_str();
        settings.row_store_dir = dir.c_str();
    }
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(dir)) << "temporary files stay out of sight";
        fs::remove_all(dir);
        qv_mem_release_handle(mem);
    }
    int64_t record_length(const std::vector<SortKeySpec> &specs) const {
        int64_t n = 8;
        for (const SortKeySpec &s : specs) n += s.length;
        return n;
    }

    // Puts, executes and gets everything; answers the ids returned.
    std::vector<int64_t> run(SortHandle *s, const std::vector<ModelRow> &rows) {
        for (const ModelRow &m : rows) EXPECT_EQ(SORTput(s, encode(m).data()), 0);
        EXPECT_EQ(SORTexecute(s), 0);
        std::vector<int64_t> ids;
        std::vector<unsigned char> row(row_length);
        int r;
        while ((r = SORTget(s, row.data())) == 0) ids.push_back(id_of(row.data()));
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
        std::vector<SortKeySpec> specs = specs_of(k);
        // Rows through a row store, or carried in their key records.
        for (bool carried : {false, true}) {
            settings.inline_limit = carried ? row_length : 0;
            const int64_t rl = record_length(specs) - 8 + (carried ? row_length : 8);
            // Budgets in records: below two (two are still held), a handful
            // (hundreds of runs, the run tables grow), some, all.
            for (int64_t budget_records : {int64_t{0}, int64_t{7}, int64_t{100}, int64_t{n}}) {
                for (bool distinct : {false, true}) {
                    for (int domain : {5, 1000}) {
                        SCOPED_TRACE(std::string(k.name) + (carried ? " carried" : "") + " budget " +
                                     std::to_string(budget_records) + (distinct ? " distinct" : "") + " domain " +
                                     std::to_string(domain));
                        settings.memory_budget = budget_records * rl;
                        std::vector<ModelRow> rows =
                            random_rows(n, static_cast<unsigned>(budget_records + domain), domain);
                        SortHandle *s = nullptr;
                        ASSERT_EQ(sort_begin(row_length, distinct, static_cast<int32_t>(specs.size()), specs.data(), &s,
                                             mem, &settings),
                                  0);
                        std::vector<int64_t> got = run(s, rows);
                        std::vector<int64_t> want = model_sort(rows, k, distinct);
                        EXPECT_EQ(got, want);
                        if (budget_records < n) {
                            EXPECT_NE(s->merge_file, nullptr);
                            EXPECT_EQ(s->total, static_cast<int64_t>(want.size())) << "the merge counts what it wrote";
                        }
                        EXPECT_EQ(s->rows == nullptr, carried) << "a row store only for rows not carried";
                        EXPECT_EQ(SORTend(s), 0);
                    }
                }
            }
        }
    }
}

TEST_F(SortFixture, CapacityBoundariesAndEmptyInput) {
    std::vector<SortKeySpec> specs = specs_of({"number", {0}, {false}});
    const int64_t rl = record_length(specs);
    settings.memory_budget = 50 * rl + rl - 1; // room for 50 records, not 51
    struct Case {
        int rows;
        bool runs;
        int32_t run_count;
    } cases[] = {{0, false, 0}, {1, false, 0}, {50, false, 0}, {51, true, 2}, {101, true, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rows);
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(row_length, 0, 1, specs.data(), &s, mem, &settings), 0);
        EXPECT_EQ(s->buffer_capacity, 50);
        std::vector<ModelRow> rows = random_rows(c.rows, 3, 1000);
        std::vector<int64_t> got = run(s, rows);
        EXPECT_EQ(got, model_sort(rows, {"n", {0}, {false}}, false));
        EXPECT_EQ(s->merge_file != nullptr, c.runs);
        EXPECT_EQ(s->run_count, c.run_count);
        std::vector<unsigned char> row(row_length);
        EXPECT_EQ(SORTget(s, row.data()), SORT_END_OF_DATA) << "the end stays the end";
        SORTend(s);
    }
}

TEST_F(SortFixture, APushedBackRowComesBackEvenAfterTheEnd) {
    std::vector<SortKeySpec> specs = specs_of({"number", {0}, {false}});
    for (int64_t budget : {int64_t{1}, int64_t{1} << 20}) {
        SCOPED_TRACE(budget);
        settings.memory_budget = budget;
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(row_length, 0, 1, specs.data(), &s, mem, &settings), 0);
        std::vector<ModelRow> rows = random_rows(9, 11, 1000);
        for (const ModelRow &m : rows) ASSERT_EQ(SORTput(s, encode(m).data()), 0);
        ASSERT_EQ(SORTexecute(s), 0);
        std::vector<unsigned char> row(row_length), first(row_length);
        ASSERT_EQ(SORTget(s, first.data()), 0);
        ASSERT_EQ(SORTpush(s, first.data()), 0);
        ASSERT_EQ(SORTget(s, row.data()), 0);
        EXPECT_EQ(row, first) << "the pushed row first";
        while (SORTget(s, row.data()) == 0) {
        }
        EXPECT_EQ(s->returned, 9) << "a pushed row is not counted";
        std::vector<unsigned char> again = encode(rows[4]);
        ASSERT_EQ(SORTpush(s, first.data()), 0);
        ASSERT_EQ(SORTpush(s, again.data()), 0) << "a second push replaces the first";
        ASSERT_EQ(SORTget(s, row.data()), 0);
        EXPECT_EQ(row, again);
        EXPECT_EQ(SORTget(s, row.data()), SORT_END_OF_DATA);
        SORTend(s);
    }
}

TEST_F(SortFixture, FileFailuresAreReportedWithTheirStep) {
    std::vector<SortKeySpec> specs = specs_of({"number", {0}, {false}});
    fs::path plain_file = dir / "not-a-directory";
    std::string too_long(5000, 'x');
    struct Case {
        const char *why;
        std::string work_dir;
        std::string row_store_dir;
        int32_t slots;
        const char *text;
    } cases[] = {
        {"missing run directory", (dir / "missing").string(), dir.string(), 100, "OSFile error (FILEOPEN) 2"},
        {"run directory is a file", plain_file.string(), dir.string(), 100, "OSFile error (FILEOPEN) 20"},
        {"run directory name too long", too_long, dir.string(), 100, "OSFile error (FILEOPEN) 36"},
        {"row store directory missing", dir.string(), (dir / "missing").string(), 2,
         "RSFile error 'No such file or directory' 2 [459]"},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // Permissions do not hold back the superuser, so this one only runs
    // without those rights.
    fs::path read_only = dir / "read-only";
    if (geteuid() != 0)
        all.push_back({"run directory not writable", read_only.string(), dir.string(), 100, "OSFile error (FILEOPEN) 13"});
    fs::create_directories(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    for (const Case &c : all) {
        SCOPED_TRACE(c.why);
        { std::ofstream touch(plain_file); }
        settings.memory_budget = 1;
        settings.work_dir = c.work_dir.c_str();
        settings.row_store_dir = c.row_store_dir.c_str();
        settings.row_store_slots = c.slots;
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(row_length, 0, 1, specs.data(), &s, mem, &settings), 0);
        int r = 0;
        std::vector<ModelRow> rows = random_rows(10, 5, 100);
        for (const ModelRow &m : rows)
            if ((r = SORTput(s, encode(m).data())) != 0) break;
        EXPECT_EQ(r, SORT_FILE_ERROR);
        char text[1024];
        SORTerror(s, text);
        EXPECT_STREQ(text, c.text);
        SORTend(s);
        fs::remove(plain_file);
    }
    fs::remove(read_only);
}

TEST_F(SortFixture, APassedDeadlineCancels) {
    std::vector<SortKeySpec> specs = specs_of({"number", {0}, {false}});
    // The deadline passes after `allowed` tests: 0 means at the first one,
    // which an in-memory sort makes at execute time, a sort with runs at its
    // first run; later ones fall inside the merge.
    struct Case {
        const char *why;
        int64_t budget_records;
        int allowed;
        bool during_put;
    } cases[] = {{"in memory", 1000, 0, false}, {"first run", 10, 0, true}, {"during the merge", 10, 25, false}};
    const int64_t rl = record_length(specs);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        static int calls;
        static int allowed;
        calls = 0;
        allowed = c.allowed;
        settings.memory_budget = c.budget_records * rl;
        settings.deadline_passed = [](void *) { return calls++ >= allowed ? 1 : 0; };
        SortHandle *s = nullptr;
        ASSERT_EQ(sort_begin(row_length, 0, 1, specs.data(), &s, mem, &settings), 0);
        int put = 0;
        for (const ModelRow &m : random_rows(100, 1, 1000))
            if ((put = SORTput(s, encode(m).data())) != 0) break;
        if (c.during_put) {
            EXPECT_EQ(put, SORT_CANCELLED);
        } else {
            ASSERT_EQ(put, 0);
            EXPECT_EQ(SORTexecute(s), SORT_CANCELLED);
        }
        char text[1024];
        SORTerror(s, text);
        EXPECT_STREQ(text, "") << "a cancelled sort sets no text";
        SORTend(s);
    }
}

// A sort that keeps only a leading part of its rows orders them by keys
// that lie past it, in memory and through runs, with and without DISTINCT,
// and gives back that part and the key fields as they were put: the rest of
// the caller's buffer stays.
TEST_F(SortFixture, KeysPastTheKeptPartOfARowStillOrderIt) {
    // A row: its id, then the model row whose fields are the keys.
    constexpr int32_t kept = 8, wide_row = kept + row_length;
    const Keys k{"number descending then text", {0, 1}, {true, false}};
    std::vector<SortKeySpec> specs = specs_of(k);
    for (SortKeySpec &spec : specs) spec.offset += kept;
    for (int64_t budget_records : {int64_t{7}, int64_t{2000}}) {
        for (bool distinct : {false, true}) {
            for (bool carried : {false, true}) {
                SCOPED_TRACE(std::to_string(budget_records) + (distinct ? " distinct" : "") +
                             (carried ? " carried" : ""));
                // The kept part takes the row number's place in a carried row's record.
                settings.memory_budget = budget_records * record_length(specs);
                settings.kept_length = kept;
                settings.inline_limit = carried ? kept : 0;
                std::vector<ModelRow> rows = random_rows(1500, 29, 40);
                std::map<int64_t, std::vector<unsigned char>> put;
                SortHandle *s = nullptr;
                ASSERT_EQ(sort_begin(wide_row, distinct, 2, specs.data(), &s, mem, &settings), 0);
                for (const ModelRow &m : rows) {
                    std::vector<unsigned char> row(wide_row);
                    std::memcpy(row.data(), &m.id, 8);
                    std::vector<unsigned char> fields = encode(m);
                    std::memcpy(row.data() + kept, fields.data(), fields.size());
                    put[m.id] = fields;
                    ASSERT_EQ(SORTput(s, row.data()), 0);
                }
                ASSERT_EQ(SORTexecute(s), 0);
                std::vector<int64_t> got;
                std::vector<unsigned char> row(wide_row, 0xEE);
                int r;
                while ((r = SORTget(s, row.data())) == 0) {
                    int64_t id;
                    std::memcpy(&id, row.data(), 8);
                    got.push_back(id);
                    ASSERT_TRUE(std::equal(row.begin() + kept, row.begin() + kept + id_offset, put[id].begin()))
                        << "the key fields of row " << id;
                    ASSERT_EQ(std::count(row.begin() + kept + id_offset, row.end(), 0xEE), wide_row - kept - id_offset)
                        << "past the kept part and the keys";
                    std::fill(row.begin(), row.end(), 0xEE);
                }
                EXPECT_EQ(r, SORT_END_OF_DATA);
                EXPECT_EQ(got, model_sort(rows, k, distinct));
                SORTend(s);
            }
        }
    }
    settings.kept_length = row_length + 1;
    settings.inline_limit = 0;
    SortHandle *s = nullptr;
    EXPECT_EQ(sort_begin(row_length, 0, 2, specs.data(), &s, mem, &settings), SORT_BAD_ARGUMENTS);
}

TEST_F(SortFixture, BadArguments) {
    SortKeySpec good{VT_INTEGER, 0, int_field, 0};
    SortKeySpec outside{VT_INTEGER, row_length - 4, int_field, 0};
    SortKeySpec too_short{VT_INTEGER, 0, 4, 0};
    SortHandle *s = nullptr;
    struct Case {
        int32_t row_length, key_count;
        const SortKeySpec *keys;
        SortHandle **out;
    } cases[] = {{0, 1, &good, &s},       {row_length, 0, &good, &s},     {row_length, 1, nullptr, &s},
                 {row_length, 1, &good, nullptr}, {row_length, 1, &outside, &s}, {row_length, 1, &too_short, &s}};
    for (const Case &c : cases) EXPECT_EQ(sort_begin(c.row_length, 0, c.key_count, c.keys, c.out, mem, &settings), 1);
    EXPECT_EQ(SORTput(nullptr, "x"), 1);
    EXPECT_EQ(SORTexecute(nullptr), 1);
    EXPECT_EQ(SORTend(nullptr), 1);
}

namespace {

// Runs in a child: the budget setting is process-wide.
int memory_budget_sequence() {
    constexpr int64_t mib = 1 << 20;
    struct Step {
        const char *setting;
        int64_t bytes;
    } steps[] = {{nullptr, 30 * mib}, {"0", 30 * mib},   {"-3", 30 * mib}, {"lots", 30 * mib},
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
    std::vector<SortKeySpec> specs = specs_of({"number", {0}, {false}});
    SortHandle *s = nullptr;
    ASSERT_EQ(SORTbegin(row_length, 0, 1, specs.data(), &s, mem, &stmt), 0);
    EXPECT_EQ(s->stmt_handle, &stmt);
    EXPECT_STREQ(s->work_dir, missing.c_str());
    // Fill past the default budget's first run cheaply: force the buffer full.
    s->buffer_free = 0;
    EXPECT_EQ(SORTput(s, encode(random_rows(1, 1, 10)[0]).data()), SORT_FILE_ERROR);
    SORTend(s);

    stmt.deadline = 1; // long past
    ASSERT_EQ(append_pair(&dbc.attributes, "work_dir_path", dir.c_str(), mem), 0);
    ASSERT_EQ(SORTbegin(row_length, 0, 1, specs.data(), &s, mem, &stmt), 0);
    ASSERT_EQ(SORTput(s, encode(random_rows(1, 1, 10)[0]).data()), 0);
    EXPECT_EQ(SORTexecute(s), SORT_CANCELLED);
    ASSERT_GE(GetDiagCount(stmt.diag), 1);
    EXPECT_STREQ(GetDiagRecord(stmt.diag, 1)->sqlstate, "HYT00");
    SORTend(s);
}

TEST_F(SortFixture, RunsBeyondTwoGibibytesMergeCorrectly) {
    // The run file is made to start 3 GiB in (a hole, so nothing is
    // written there): every run offset is past what 32 bits can hold.
    std::vector<SortKeySpec> specs = specs_of({"number then text", {0, 1}, {false, false}});
    settings.memory_budget = 40 * record_length(specs);
    SortHandle *s = nullptr;
    ASSERT_EQ(sort_begin(row_length, 1, 2, specs.data(), &s, mem, &settings), 0);
    ASSERT_EQ(open_buffer(s), 0);
    const int64_t far = int64_t{3} << 30;
    ASSERT_EQ(sort_file_seek(s->run_file, far), 0);
    std::vector<ModelRow> rows = random_rows(500, 17, 50);
    std::vector<int64_t> got = run(s, rows);
    EXPECT_EQ(got, model_sort(rows, {"n", {0, 1}, {false, false}}, true));
    EXPECT_GT(s->run_count, 10);
    EXPECT_GE(s->run_offset[0], far);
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
    settings.row_store_slots = 1 << 16;
    settings.work_dir = settings.row_store_dir = dir;
    SortKeySpec key{VT_INTEGER, 0, int_field, 0};
    SortHandle *s = nullptr;
    if (sort_begin(row_length, 0, 1, &key, &s, mem, &settings) != 0) return 3;
    int r = 0;
    for (const ModelRow &m : random_rows(5000, 2, 1000))
        if ((r = SORTput(s, encode(m).data())) != 0) break;
    char text[1024];
    SORTerror(s, text);
    SORTend(s);
    qv_mem_release_handle(mem);
    return r == SORT_FILE_ERROR && std::string(text) == "OSFile error (FILEWRITE) 27" ? 0 : 1;
}

} // namespace

TEST_F(SortFixture, AShortWriteIsAnErrorNotASuccess) {
    EXPECT_EXIT(exit(short_run_write(dir.c_str())), ::testing::ExitedWithCode(0), "");
}
