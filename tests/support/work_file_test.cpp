// Temporary working files: a name already taken (a planted symbolic link
// included) is skipped, never followed, and never removed; the name made is
// kept for the messages, which say the step, the file and the system's
// words.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    char first[64], second[64], third[64];
    std::snprintf(first, sizeof first, "sort%05x%05x.tmp", unsigned(getpid()), 0u);
    std::snprintf(second, sizeof second, "sort%05x%05x.tmp", unsigned(getpid()), 1u);
    std::snprintf(third, sizeof third, "sort%05x%05x.tmp", unsigned(getpid()), 2u);
    fs::path target = dir / "target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, dir / first);
    std::ofstream(dir / second) << "also keep";

    std::atomic<uint32_t> counter{0};
    WorkFilePath path;
    int fd = open_work_file(dir.c_str(), "sort", ".tmp", counter, path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(counter.load(), 3u);
    EXPECT_EQ(std::string(path.text), (dir / third).string());
    EXPECT_FALSE(fs::exists(dir / third));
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

TEST(WorkFile, AFailureSaysItsStepItsFileAndTheSystemsWords) {
    const std::string long_path = "/" + std::string(300, 'd') + "/join0000100002.tmp";
    struct Case {
        const char *step;
        std::string path;
        int error;
        std::string text;
    } cases[] = {
        {"open", "/work/none/join0000100002.tmp", ENOENT,
         "OSFile error (open) /work/none/join0000100002.tmp: No such file or directory"},
        {"write", "./sort0abcd00000.tmp", ENOSPC, "OSFile error (write) ./sort0abcd00000.tmp: No space left on device"},
        {"read", "/tmp/rs0000100003.tmp", EIO, "OSFile error (read) /tmp/rs0000100003.tmp: Input/output error"},
        // Too long to show whole: its first and last 120 characters.
        {"open", long_path, ENAMETOOLONG,
         "OSFile error (open) " + long_path.substr(0, 120) + "..." + long_path.substr(long_path.size() - 120) +
             ": File name too long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        char text[512];
        work_file_message(text, sizeof text, c.step, c.path.c_str(), c.error);
        EXPECT_EQ(std::string(text), c.text);
    }
    // A buffer too small cuts the text, never overruns it.
    char small[24];
    std::memset(small, 'x', sizeof small);
    work_file_message(small, 16, "open", "/a/b", ENOENT);
    EXPECT_EQ(std::string(small), "OSFile error (o");
    EXPECT_EQ(small[16], 'x');
}
