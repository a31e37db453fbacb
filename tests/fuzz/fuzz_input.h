// Helpers shared by the fuzz targets: the libFuzzer entry point's
// declaration, a reader that splits one input into small choices and texts,
// and a check that aborts (so that the fuzzer keeps the input) when a
// property fails.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }
    // One byte, 0 once the input is used up.
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A text ended by a NUL byte of the input (or by the input's end).
    std::string text() {
        std::string out;
        while (at_ < size_ && data_[at_] != 0) out += static_cast<char>(data_[at_++]);
        if (at_ < size_) ++at_;
        return out;
    }
    // Whatever is left.
    std::string rest() {
        std::string out(reinterpret_cast<const char *>(data_ + at_), size_ - at_);
        at_ = size_;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The file descriptors this process holds open, or -1 where the system
// does not say: an input must give back every working file it opened.
inline int open_files() {
    DIR *dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    int count = 0;
    while (readdir(dir)) ++count;
    closedir(dir);
    return count;
}

[[noreturn]] inline void property_failed(const char *what, const std::string &detail) {
    std::fprintf(stderr, "property failed: %s\n%s\n", what, detail.c_str());
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                  \
    do {                                                               \
        if (!(condition)) fuzz::property_failed(#condition, (detail)); \
    } while (0)
