// Temporary working files: a name already taken (a planted symbolic link
// included) is skipped, never followed, and never removed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "support/work_file.h"

namespace fs = std::filesystem;

TEST(WorkFile, TakenNamesAreSkippedAndLeftInPlace) {
    fs::path dir = fs::temp_directory_path() / ("qvsf-wf-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    char first[64], second[64];
    std::snprintf(first, sizeof first, "sort%05x%05x.tmp", unsigned(getpid()), 0u);
    std::snprintf(second, sizeof second, "sort%05x%05x.tmp", unsigned(getpid()), 1u);
    fs::path target = dir / "target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, dir / first);
    std::ofstream(dir / second) << "also keep";

    std::atomic<uint32_t> counter{0};
    int fd = open_work_file(dir.c_str(), "sort", ".tmp", counter);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(counter.load(), 3u);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 0u) << "our own name is removed at once";
    EXPECT_TRUE(fs::is_symlink(dir / first));
    EXPECT_TRUE(fs::exists(dir / second));
    char text[16] = {};
    std::ifstream(target).read(text, sizeof text - 1);
    EXPECT_STREQ(text, "keep");

    // Positional I/O past 4 GiB: offsets are 64-bit throughout.
    const int64_t far = (int64_t{1} << 32) + 12345;
    EXPECT_EQ(work_file_write(fd, "abcdef", 6, far), 6);
    char back[6];
    EXPECT_EQ(work_file_read(fd, back, 6, far), 6);
    EXPECT_EQ(std::string(back, 6), "abcdef");
    EXPECT_EQ(work_file_read(fd, back, 6, far + 3), 3) << "fewer only at the end of the file";
    close(fd);
    fs::remove_all(dir);
}
