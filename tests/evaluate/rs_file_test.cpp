// Record files: records of any length stay in memory up to the slot count,
// spill beyond it, read back from anywhere, and a record never written is
// never read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "evaluate/rs_file.h"

namespace fs = std::filesystem;

namespace {

// Record n: its number, a generation and a tail whose length varies with n
// (empty for every seventh), so that records of many lengths sit side by side.
std::string record_text(int64_t n, int generation = 0) {
    std::string s = "rec" + std::to_string(n) + "/g" + std::to_string(generation) + ":";
    if (n % 7 == 0) return s;
    s.resize(s.size() + size_t(n * 37 % 300), char('a' + n % 26));
    return s;
}

int append_record(RsFile *f, int64_t n, int generation = 0) {
    EXPECT_EQ(f->count, n) << "records are appended in their order";
    std::string s = record_text(n, generation);
    return rs_file_append(f, s.data(), int64_t(s.size()));
}

std::string read_record(RsFile *f, int64_t n) {
    const unsigned char *data = nullptr;
    int64_t length = 0;
    if (rs_file_record(f, n, &data, &length) != 0) return "<failed>";
    return std::string(reinterpret_cast<const char *>(data), size_t(length));
}

struct RsFileStore : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qvsf-rs-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    bool dir_empty() const { return fs::is_empty(dir); }
};

} // namespace

TEST_F(RsFileStore, StaysInMemoryUpToTheSlotCountAndSpillsBeyond) {
    for (int records : {30, 31, 100}) {
        SCOPED_TRACE(records);
        RsFile *f = rs_open_file(30, dir.c_str());
        ASSERT_NE(f, nullptr);
        for (int64_t n = 0; n < records; ++n) ASSERT_EQ(append_record(f, n), 0);
        EXPECT_EQ(f->spill_fd >= 0, records > 30) << "a file only once a record is displaced";
        EXPECT_TRUE(dir_empty()) << "the spill file's name is removed at once";
        std::vector<int64_t> order(records);
        std::iota(order.begin(), order.end(), 0);
        std::mt19937 rng(records);
        for (int pass = 0; pass < 3; ++pass) {
            std::shuffle(order.begin(), order.end(), rng);
            for (int64_t n : order) ASSERT_EQ(read_record(f, n), record_text(n)) << n;
        }
        if (records == 100) {
            for (int64_t n : {5, 95, 5}) EXPECT_EQ(read_record(f, n), record_text(n));
        }
        EXPECT_EQ(rs_file_close(f), 0);
    }
}

TEST_F(RsFileStore, ASlotTakesRoomByItsRecordAndGivesBackRoomItNoLongerNeeds) {
    RsFile *f = rs_open_file(2, dir.c_str());
    ASSERT_NE(f, nullptr);
    const std::string huge(1 << 20, 'h'), small = "small";
    ASSERT_EQ(rs_file_append(f, huge.data(), int64_t(huge.size())), 0);
    ASSERT_EQ(rs_file_append(f, small.data(), int64_t(small.size())), 0);
    EXPECT_EQ(f->slots[1].capacity, int64_t(small.size())) << "a slot as long as its record";
    // Record 2 takes record 0's slot: the huge buffer is not kept for it.
    ASSERT_EQ(rs_file_append(f, small.data(), int64_t(small.size())), 0);
    EXPECT_EQ(f->slots[0].capacity, int64_t(small.size()));
    EXPECT_EQ(read_record(f, 0), huge) << "read back from the file";
    EXPECT_EQ(read_record(f, 2), small);
    EXPECT_EQ(read_record(f, 1), small);
    EXPECT_EQ(rs_file_close(f), 0);
}

TEST_F(RsFileStore, ARecordNeverWrittenIsNeverRead) {
    RsFile *f = rs_open_file(30, dir.c_str());
    ASSERT_NE(f, nullptr);
    for (int64_t n = 0; n < 100; ++n) ASSERT_EQ(append_record(f, n), 0);
    int e = 0;
    for (int64_t n : {int64_t{100}, int64_t{5000}, int64_t{-1}}) EXPECT_EQ(read_record(f, n), "<failed>") << n;
    EXPECT_FALSE(rs_file_error(f, &e, nullptr, 0)) << "no failure of the spill file";
    EXPECT_EQ(e, ENODATA);
    // After a reset the old records are gone, in memory and on file.
    rs_file_reset(f);
    for (int64_t n = 0; n < 40; ++n) ASSERT_EQ(append_record(f, n, 2), 0);
    for (int64_t n : {0, 9, 39, 10}) EXPECT_EQ(read_record(f, n), record_text(n, 2)) << n;
    for (int64_t n : {40, 41, 60, 99}) EXPECT_EQ(read_record(f, n), "<failed>") << n;
    rs_file_close(f);
}

TEST_F(RsFileStore, AnUnusableDirectoryFailsTheDisplacingWriteAndLeavesTheStore) {
    std::string too_long(5000, 'd');
    struct Case {
        const char *why;
        std::string directory;
        int error;
        std::string text; // the spill file's unique name written as rs<n>.tmp
    } cases[] = {
        {"missing directory", (dir / "missing").string(), ENOENT,
         "OSFile error (open) " + (dir / "missing").string() + "/rs<n>.tmp: No such file or directory"},
        {"directory name too long for a path", too_long, ENAMETOOLONG,
         "OSFile error (open) " + std::string(120, 'd') + "..." + std::string(120, 'd') + ": File name too long"}};
    const std::regex name("/rs[0-9a-f]{10,}\\.tmp:");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        RsFile *f = rs_open_file(3, c.directory.c_str());
        ASSERT_NE(f, nullptr);
        for (int64_t n = 0; n < 3; ++n) ASSERT_EQ(append_record(f, n), 0);
        std::string next = record_text(3);
        EXPECT_EQ(rs_file_append(f, next.data(), int64_t(next.size())), -1);
        int e = 0;
        char text[512];
        EXPECT_TRUE(rs_file_error(f, &e, text, sizeof text)) << "a failure of the spill file";
        EXPECT_EQ(e, c.error);
        EXPECT_EQ(std::regex_replace(std::string(text), name, "/rs<n>.tmp:"), c.text);
        EXPECT_EQ(f->count, 3);
        for (int64_t n = 0; n < 3; ++n) EXPECT_EQ(read_record(f, n), record_text(n)) << "kept " << n;
        rs_file_close(f);
    }
}

namespace {
// Answers 0 when the process-wide slot count follows each setting in turn.
int slot_count_sequence() {
    struct Step {
        const char *setting;
        int32_t slots;
    } steps[] = {{nullptr, 30}, {"", 30}, {"0", 30}, {"-4", 30}, {"many", 30}, {"8", 8}, {"50", 8}, {nullptr, 8}};
    for (const Step &s : steps)
        if (rs_slot_count(s.setting) != s.slots) {
            fprintf(stderr, "wrong count after setting %s\n", s.setting ? s.setting : "(none)");
            return 1;
        }
    return 0;
}
} // namespace

TEST(RsFileSettings, TheFirstPositiveSlotCountHoldsForTheProcess) {
    // The count is process-wide, so the sequence runs in a child of its own.
    EXPECT_EXIT(exit(slot_count_sequence()), ::testing::ExitedWithCode(0), "");
}

TEST_F(RsFileStore, ReadsKeepUpWithAGrowingFile) {
    // Appending while reading earlier records back, as a scrolling cursor
    // does, well past the first stretch of the file that reads go through.
    RsFile *f = rs_open_file(3, dir.c_str());
    ASSERT_NE(f, nullptr);
    auto content = [](int64_t n) {
        std::string s(size_t(500 + n % 1000), char('A' + n % 26));
        std::memcpy(s.data(), &n, sizeof n);
        return s;
    };
    std::mt19937 rng(5);
    for (int64_t n = 0; n < 4000; ++n) {
        const std::string s = content(n);
        ASSERT_EQ(rs_file_append(f, s.data(), int64_t(s.size())), 0);
        int64_t back = rng() % (n + 1);
        ASSERT_EQ(read_record(f, back), content(back)) << back << " after " << n;
    }
    rs_file_close(f);
}

TEST_F(RsFileStore, ReadsGoThroughABoundedWindowOfTheFile) {
    // Pages read through a mapping stay resident while mapped, so a file of
    // many windows is read back through one window at a time, whichever way
    // the reads go; a record longer than a window gets a window of its own.
    constexpr int64_t window = int64_t{1} << 20;
    struct Case {
        int64_t length;
        int64_t records;
    };
    for (Case c : {Case{4096, 2048}, Case{window + 4096 + 8, 3}}) {
        SCOPED_TRACE(c.length);
        RsFile *f = rs_open_file(1, dir.c_str());
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->map_window, RS_MAP_WINDOW);
        f->map_window = window;
        auto content = [&](int64_t n) {
            std::string s(size_t(c.length - n % 3), char('a' + n % 26));
            std::memcpy(s.data(), &n, sizeof n);
            std::memcpy(s.data() + s.size() - sizeof n, &n, sizeof n);
            return s;
        };
        for (int64_t n = 0; n < c.records; ++n) {
            const std::string s = content(n);
            ASSERT_EQ(rs_file_append(f, s.data(), int64_t(s.size())), 0);
        }
        std::vector<int64_t> order(size_t(c.records));
        std::iota(order.begin(), order.end(), 0);
        std::vector<int64_t> backwards(order.rbegin(), order.rend());
        std::vector<int64_t> shuffled = order;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        const int64_t bound = window + window / 2 + 2 * c.length;
        for (const auto *reads : {&order, &backwards, &shuffled}) {
            for (int64_t n : *reads) {
                ASSERT_EQ(read_record(f, n), content(n)) << n;
                ASSERT_LE(f->map_length, bound) << "mapped after reading record " << n;
            }
        }
        EXPECT_EQ(rs_file_close(f), 0);
    }
}

namespace {
// In a child: threads racing to fix the slot count all see the one winner.
int racing_slot_counts() {
    std::vector<std::thread> threads;
    std::vector<int32_t> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &seen] { seen[t] = rs_slot_count(std::to_string(10 + t).c_str()); });
    for (std::thread &t : threads) t.join();
    for (int32_t s : seen)
        if (s != seen[0] || s < 10 || s > 17 || rs_slot_count("99") != s) return 1;
    return 0;
}
} // namespace

TEST(RsFileSettings, RacingFirstValuesAgreeOnOne) {
    EXPECT_EXIT(exit(racing_slot_counts()), ::testing::ExitedWithCode(0), "");
}
