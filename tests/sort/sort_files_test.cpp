// Where the sort's temporary files go and what they are called: the run
// file carries the process id and a counter in its name, is unlinked while
// open, and lies in the connection's "work_dir_path", else the data
// source's, else the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "qvsf/handles.h"
#include "sort/sort_internal.h"
#include "support/connstr.h"
#include "support/dm.h"
#include "support/memory.h"
#include "support/settings.h"

namespace fs = std::filesystem;

namespace {

// A record of one INTEGER field and a filler that makes it long.
std::vector<unsigned char> int_row(int32_t n) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_INTEGER;
    v.data.integer = n;
    std::string filler(20000, 'f');
    Value f{};
    f.node_type = VALUE_NODE_TYPE;
    f.type = VT_CHAR;
    f.data.text = filler.data();
    f.length = int64_t(filler.size());
    std::vector<unsigned char> row(size_t(dm_length(&v) + dm_length(&f)));
    value_to_dm(row.data() + value_to_dm(row.data(), &v), &f);
    return row;
}

// The names (without directory) of the open files of this process that
// lie in `dir`, as the kernel reports them.
std::vector<std::string> open_names_in(const fs::path &dir) {
    std::vector<std::string> names;
    std::string prefix = dir.string() + "/";
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        fs::path target = fs::read_symlink(entry.path(), ec);
        if (ec) continue;
        std::string t = target.string();
        if (t.compare(0, prefix.size(), prefix) == 0) names.push_back(t.substr(prefix.size()));
    }
    return names;
}

struct TempDir {
    fs::path path;
    explicit TempDir(const std::string &tag) {
        path = fs::temp_directory_path() / ("qvsf-sortfiles-" + std::to_string(getpid()) + "-" + tag);
        fs::remove_all(path);
        fs::create_directories(path);
        path = fs::canonical(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

TEST(SortFiles, NamesCarryTheProcessAndACounterAndAreUnlinkedAtOnce) {
    TempDir dir("names");
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    const int32_t flags[] = {0};
    SortSettings settings{};
    // The least area holds three of these records: ten make runs.
    settings.memory_budget = 0;
    settings.work_dir = dir.path.c_str();
    SortHandle *s = nullptr;
    ASSERT_EQ(sort_begin(0, 1, flags, &s, mem, &settings), 0);
    for (int i = 10; i > 0; --i) {
        std::vector<unsigned char> row = int_row(i);
        ASSERT_EQ(SORTput(s, row.data(), int64_t(row.size())), 0);
    }
    ASSERT_EQ(SORTexecute(s), 0);
    ASSERT_GT(s->run_count, 1);

    // A run file is "sort", the process id and five or more hex digits,
    // ".tmp", and the mark of a file no longer in its directory.
    char pid[32];
    std::snprintf(pid, sizeof pid, "%05x", static_cast<unsigned>(getpid()));
    const std::string head = std::string("sort") + pid, tail = ".tmp (deleted)";
    auto is_run_file = [&](const std::string &n) {
        if (n.size() < head.size() + 5 + tail.size() || !n.starts_with(head) || !n.ends_with(tail)) return false;
        return std::all_of(n.begin() + long(head.size()), n.end() - long(tail.size()),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    };
    std::vector<std::string> names = open_names_in(dir.path);
    EXPECT_EQ(names.size(), 1u) << "the runs are merged as they are read: no file more";
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), is_run_file))
        << "run file among " << ::testing::PrintToString(names);
    EXPECT_TRUE(fs::is_empty(dir.path)) << "no name stays in the directory";

    const unsigned char *record = nullptr;
    int64_t length = 0;
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(SORTget(s, &record, &length), 0);
        EXPECT_EQ(std::vector<unsigned char>(record, record + length), int_row(i));
    }
    EXPECT_EQ(SORTget(s, &record, &length), SORT_END_OF_DATA);
    SORTend(s);
    EXPECT_TRUE(open_names_in(dir.path).empty()) << "ending the sort closes every file";
    qv_mem_release_handle(mem);
}

// A reader standing in for odbc.ini: the data source "files" has one
// setting, its work directory.
std::string default_directory;
int fake_reader(const char *section, const char *entry, const char *default_value, char *buffer, int size,
                const char *) {
    const char *value = default_value ? default_value : "";
    if (section && std::strcmp(section, "files") == 0 && entry && std::strcmp(entry, "work_dir_path") == 0)
        value = default_directory.c_str();
    std::snprintf(buffer, static_cast<size_t>(size), "%s", value);
    return static_cast<int>(std::strlen(buffer));
}

TEST(SortFiles, TheDirectoryComesFromTheConnectionThenTheDataSourceThenTheCurrentOne) {
    TempDir from_connection("connection"), from_source("source");
    default_directory = from_source.path.string();
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    ConfigHandle registry{};
    set_ini_function(&registry, fake_reader);
    set_dsn(&registry, "files");
    EnvHandle env{};
    env.registry = &registry;

    struct Case {
        const char *what;
        const char *connection_value; // null: the key is absent
        bool with_registry;
        std::string expected;
    };
    const Case cases[] = {
        {"the connection's own setting", from_connection.path.c_str(), true, from_connection.path.string()},
        {"absent from the connection", nullptr, true, from_source.path.string()},
        {"absent everywhere", nullptr, false, "."},
    };
    for (const Case &c : cases) {
        ConnHandle dbc{};
        dbc.env = &env;
        env.registry = c.with_registry ? &registry : nullptr;
        init_con_str(&dbc.attributes);
        if (c.connection_value) {
            ASSERT_EQ(append_pair(&dbc.attributes, "work_dir_path", c.connection_value, mem), 0);
        }
        StmtHandle stmt{};
        stmt.dbc = &dbc;
        const int32_t flags[] = {0};
        SortHandle *s = nullptr;
        ASSERT_EQ(SORTbegin(0, 1, flags, &s, mem, &stmt), 0) << c.what;
        EXPECT_EQ(std::string(s->work_dir), c.expected) << c.what;
        SORTend(s);
    }
    qv_mem_release_handle(mem);
}

} // namespace
