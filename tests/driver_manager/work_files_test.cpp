// Work files through libodbc, past work_mem_size (1 MiB here, the first
// setting this test's process reads) and work_dir_size: a failure of one
// says the step, the file within work_dir_path and the system's words, in
// the same form for a sort's runs, a join's partitions and a static
// cursor's record file; and a work file's statement that is given up, by
// a cancel or a failed write, closes its work files at once rather than
// when the statement goes or runs again.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "driver_manager/odbc_fixture.h"

namespace fs = std::filesystem;

namespace {

// The statements that write work files here, and the prefix of the files'
// names: the join partitions both its tables, the ORDER BY writes runs,
// the static cursor's rows pass the record file's memory slots. The join
// and the sort let their files go when they fail; the static cursor's
// record file stays with its cursor, which still holds the rows it gave.
struct Spiller {
    const char *why;
    const char *text;
    SQLULEN cursor_type;
    const char *prefix;
    bool closes_at_failure;
};
const Spiller spillers[] = {
    // The join reads both sides' pads: its partitions hold only what the
    // statement reads.
    {"join past the memory", "SELECT COUNT(*), MAX(ba.pad), MIN(bb.pad) FROM ba, bb WHERE ba.k = bb.k",
     SQL_CURSOR_FORWARD_ONLY, "join", true},
    {"sort past the memory", "SELECT k, pad FROM ba ORDER BY pad, k", SQL_CURSOR_FORWARD_ONLY, "sort", true},
    {"static cursor past its slots", "SELECT k, pad FROM ba", SQL_CURSOR_STATIC, "rs", false},
};

// The descriptors the process has open.
int open_files() {
    int n = 0;
    DIR *d = opendir("/proc/self/fd");
    if (!d) return -1;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1; // the directory's own
}

// A work file's unique name (the pid and a number in hexadecimal) written
// as <n>: what stays the same from run to run.
std::string with_names_hidden(const std::string &text) {
    static const std::regex name("(join|sort|rs)[0-9a-f]{10,}\\.tmp");
    return std::regex_replace(text, name, "$1<n>.tmp");
}

class WorkFiles : public OdbcFixture {
public:
    fs::path dir;

    // Two tables of 20,000 rows of some 160 bytes, keyed 0..4999 four times.
    void add_tables() override {
        const std::string pad(150, 'p');
        for (const char *name : {"ba", "bb"}) {
            testdrv::Table t;
            t.name = name;
            t.columns = {{"k", SQL_INTEGER, 10}, {"pad", SQL_VARCHAR, 200}};
            for (int k = 1; k <= 20000; ++k) t.rows.push_back({std::to_string(k % 5000), pad + name});
            driver->add_table(t);
        }
    }

    void SetUp() override {
        OdbcFixture::SetUp();
        dir = fs::temp_directory_path() / ("qvsf-work-files-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override {
        fs::permissions(dir, fs::perms::owner_all);
        fs::remove_all(dir);
        OdbcFixture::TearDown();
    }

    void connect_in(const fs::path &work_dir) {
        EXPECT_EQ(disconnect(), "");
        const std::string text =
            "DSN=Test;UID=u;PWD=p;work_mem_size=1;work_dir_size=30;work_dir_path=" + work_dir.string() + ";";
        connect(text.c_str());
    }

    // A statement of its own for each run: a cursor type is set before
    // the statement is prepared.
    void fresh_statement() {
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)));
    }

    // Runs the statement to its end, executed directly or prepared: "" when
    // it ends, else the first diagnostic of the call that failed. A failed
    // prepared statement stays prepared until the next one.
    std::string run(const Spiller &s, bool prepared = false) {
        fresh_statement();
        SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(s.cursor_type), 0);
        SQLRETURN rc = prepared ? SQLPrepare(stmt, sql(s.text), SQL_NTS) : SQL_SUCCESS;
        rc = prepared && SQL_SUCCEEDED(rc) ? SQLExecute(stmt) : SQLExecDirect(stmt, sql(s.text), SQL_NTS);
        while (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
        const std::string failure = rc == SQL_NO_DATA ? "" : diagnostic();
        if (!prepared || failure.empty()) SQLFreeStmt(stmt, SQL_CLOSE);
        return failure;
    }
};

TEST_F(WorkFiles, AFailureSaysTheStepTheFileAndTheSystemsWords) {
    const fs::path missing = dir / "missing";
    const fs::path plain_file = dir / "a-file";
    std::ofstream(plain_file) << "not a directory";
    const fs::path read_only = dir / "read-only";
    fs::create_directories(read_only);
    fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    struct Place {
        const char *why;
        fs::path work_dir;
        const char *words;
    };
    std::vector<Place> places = {{"missing directory", missing, "No such file or directory"},
                                 {"a file, not a directory", plain_file, "Not a directory"}};
    // Permissions do not hold back the superuser.
    if (geteuid() != 0) places.push_back({"directory not writable", read_only, "Permission denied"});
    for (const Place &p : places) {
        connect_in(p.work_dir);
        for (const Spiller &s : spillers) {
            SCOPED_TRACE(std::string(p.why) + ", " + s.why);
            EXPECT_EQ(with_names_hidden(run(s)), "HY000 General error: OSFile error (open) " + p.work_dir.string() +
                                                     "/" + s.prefix + "<n>.tmp: " + p.words);
        }
    }
}

namespace {

// In a child, where a file-size limit stands for a full disk: each
// statement's work file fails at its write with the system's words for it.
// Answers 0 when every message is as it should be and no work file is
// left open after its failure.
int failed_writes(WorkFiles *test, const fs::path &work_dir) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{16 * 1024, 16 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    int failures = 0;
    for (const Spiller &s : spillers) {
        for (bool prepared : {false, true}) {
            const int before = open_files();
            const std::string want = "HY000 General error: OSFile error (write) " + work_dir.string() + "/" + s.prefix +
                                     "<n>.tmp: File too large";
            const std::string got = with_names_hidden(test->run(s, prepared));
            if (got != want) {
                std::fprintf(stderr, "%s: %s\n", s.why, got.c_str());
                ++failures;
            }
            if (s.closes_at_failure && open_files() != before) {
                std::fprintf(stderr, "%s%s: %d descriptors open before, %d after\n", s.why,
                             prepared ? ", prepared" : "", before, open_files());
                ++failures;
            }
            test->fresh_statement();
        }
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

TEST_F(WorkFiles, AFullDiskSaysSoAndClosesTheFilesAtOnce) {
    connect_in(dir);
    EXPECT_EXIT(exit(failed_writes(this, dir)), ::testing::ExitedWithCode(0), "");
}

// A spilled join cancelled (as by SQLCancel from another thread) at fetches
// of its tables spread from before its partitions to their last reads
// answers HY008 with its work files closed at once, executed directly or
// prepared (whose statement stays, to run again); and runs again to its
// whole count.
TEST_F(WorkFiles, ACancelledJoinClosesItsWorkFilesAtOnce) {
    connect_in(dir);
    const Spiller &join = spillers[0];
    const size_t spilled_before = library_count("qvsf_join_spill_bytes");
    int cancelled = 0;
    for (bool prepared : {false, true}) {
        for (int64_t at : {100, 4000, 8000, 16000, 24000, 32000, 40000, 48000}) {
            SCOPED_TRACE(std::string(prepared ? "prepared" : "direct") + ", cancelled at fetch " + std::to_string(at));
            const int before = open_files();
            driver->cancel_at_fetch = at;
            SQLRETURN rc = prepared ? SQLPrepare(stmt, sql(join.text), SQL_NTS) : SQL_SUCCESS;
            rc = prepared && SQL_SUCCEEDED(rc) ? SQLExecute(stmt) : SQLExecDirect(stmt, sql(join.text), SQL_NTS);
            while (SQL_SUCCEEDED(rc)) rc = SQLFetch(stmt);
            driver->cancel_at_fetch = 0;
            if (rc == SQL_ERROR) {
                EXPECT_EQ(diagnostic(), "HY008 Operation canceled");
                EXPECT_EQ(open_files(), before) << "work files left open";
                ++cancelled;
            }
            SQLFreeStmt(stmt, SQL_CLOSE);
            EXPECT_EQ(run(join), "");
        }
    }
    EXPECT_GT(cancelled, 0) << "no cancel reached the join";
    EXPECT_GT(library_count("qvsf_join_spill_bytes"), spilled_before) << "the join wrote no partition";
}

} // namespace
