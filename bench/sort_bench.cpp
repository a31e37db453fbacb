// Measures the external sort. External case: about 1 GB of 100-byte records
// with random keys under a 30 MiB budget, beside GNU sort given the same rows
// as text lines and the same budget (LC_ALL=C sort -S 30M --parallel=1), in
// one run, as a ratio of times. In-memory case: records that fit the
// budget, beside std::stable_sort of the same rows.
//
//   sort_bench [--rows N] [--dir DIRECTORY] [--memory-rows N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "result_line.h"
#include "sort/sort_internal.h"
#include "support/dm.h"
#include "support/memory.h"

namespace {

// A record: a CHAR(10) key field in the dm encoding (kind, state, count,
// the text and its NUL), then a BINARY payload field, 100 bytes.
constexpr int key_chars = 10;
constexpr int32_t key_field = 2 + 1 + key_chars + 1;
constexpr int32_t row_length = 100;
constexpr int payload_length = row_length - key_field - 2 - 1;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The same rows for every case: the key text and a payload of one letter.
struct RowMaker {
    std::mt19937_64 rng;
    explicit RowMaker(uint64_t seed) : rng(seed) {}
    void next(char *key, char &fill) {
        static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        uint64_t bits = rng();
        for (int i = 0; i < key_chars; ++i) {
            key[i] = alphabet[bits % 62];
            bits /= 62;
            if (i == 4) bits = rng();
        }
        fill = alphabet[rng() % 26 + 10];
    }
};

void encode_row(unsigned char *row, const char *key, char fill, int64_t n) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_CHAR;
    char text[key_chars + 1];
    std::memcpy(text, key, key_chars);
    text[key_chars] = 0;
    v.data.text = text;
    v.length = key_chars;
    value_to_dm(row, &v);
    unsigned char payload[payload_length];
    std::memset(payload, fill, payload_length);
    std::memcpy(payload, &n, sizeof n);
    Value p{};
    p.node_type = VALUE_NODE_TYPE;
    p.type = VT_BINARY;
    p.data.bytes = payload;
    p.length = payload_length;
    value_to_dm(row + key_field, &p);
}

// Writes the rows as text lines of the same length: key, payload, newline.
bool write_lines(const std::string &path, int64_t rows, uint64_t seed) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    RowMaker maker(seed);
    std::vector<char> line(row_length);
    for (int64_t n = 0; n < rows; ++n) {
        char fill;
        maker.next(line.data(), fill);
        std::memset(line.data() + key_chars, fill, row_length - key_chars - 1);
        line[row_length - 1] = '\n';
        if (std::fwrite(line.data(), 1, row_length, f) != size_t(row_length)) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

struct SortTiming {
    double seconds = 0;
    bool ordered = true;
    int64_t rows = 0;
};

// Puts every row, executes, gets every row back and checks the order.
SortTiming run_sort(int64_t rows, uint64_t seed, const SortSettings &settings) {
    SortTiming result;
    MemHandle *mem = qv_mem_alloc_handle(nullptr);
    const int32_t flags[] = {0};
    std::vector<unsigned char> previous(row_length);
    RowMaker maker(seed);
    // Rows are made before the clock starts, a block at a time, so that
    // only the sort is timed.
    constexpr int64_t block = 1 << 16;
    std::vector<unsigned char> made(block * row_length);
    SortHandle *s = nullptr;
    if (sort_begin(0, 1, flags, &s, mem, &settings) != 0) {
        std::fprintf(stderr, "sort_begin failed\n");
        std::exit(1);
    }
    for (int64_t n = 0; n < rows; n += block) {
        int64_t count = std::min(block, rows - n);
        for (int64_t i = 0; i < count; ++i) {
            char key_text[key_chars], fill;
            maker.next(key_text, fill);
            encode_row(made.data() + i * row_length, key_text, fill, n + i);
        }
        auto start = Clock::now();
        for (int64_t i = 0; i < count; ++i)
            if (SORTput(s, made.data() + i * row_length, row_length) != 0) {
                char text[1024];
                SORTerror(s, text);
                std::fprintf(stderr, "SORTput failed: %s\n", text);
                std::exit(1);
            }
        result.seconds += seconds_since(start);
    }
    auto start = Clock::now();
    if (SORTexecute(s) != 0) {
        char text[1024];
        SORTerror(s, text);
        std::fprintf(stderr, "SORTexecute failed: %s\n", text);
        std::exit(1);
    }
    bool first = true;
    const unsigned char *record = nullptr;
    int64_t length = 0;
    while (SORTget(s, &record, &length) == 0) {
        if (!first && compare_dm(previous.data(), record) > 0) result.ordered = false;
        if (length != row_length) result.ordered = false;
        std::memcpy(previous.data(), record, row_length);
        first = false;
        ++result.rows;
    }
    result.seconds += seconds_since(start);
    SORTend(s);
    qv_mem_release_handle(mem);
    return result;
}

double run_gnu_sort(const std::string &input, const std::string &dir) {
    std::string command = "LC_ALL=C sort -S 30M --parallel=1 -T '" + dir + "' '" + input + "' > /dev/null";
    auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "GNU sort failed\n");
        std::exit(1);
    }
    return seconds_since(start);
}

double run_stable_sort(int64_t rows, uint64_t seed) {
    struct Row {
        unsigned char bytes[row_length];
    };
    std::vector<Row> data(rows);
    RowMaker maker(seed);
    for (int64_t n = 0; n < rows; ++n) {
        char key_text[key_chars], fill;
        maker.next(key_text, fill);
        encode_row(data[n].bytes, key_text, fill, n);
    }
    auto start = Clock::now();
    std::stable_sort(data.begin(), data.end(),
                     [](const Row &a, const Row &b) { return compare_dm(a.bytes, b.bytes) < 0; });
    return seconds_since(start);
}

} // namespace

int main(int argc, char **argv) {
    int64_t rows = 1000000000 / row_length; // 1 GB of rows
    int64_t memory_rows = 1000000;
    std::string dir = "/tmp";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rows"))
            rows = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--memory-rows"))
            memory_rows = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--dir"))
            dir = argv[i + 1];
    }
    const uint64_t seed = 20261218;
    std::printf("rows of %d bytes with a CHAR(%d) key; work directory %s\n", row_length, key_chars, dir.c_str());

    // External: 30 MiB budget, records, their index and its scratch included.
    SortSettings external{};
    // A statement deadline the sort tests as it works, never reached.
    external.deadline_passed = [](void *) { return std::time(nullptr) > INT32_MAX ? 1 : 0; };
    external.memory_budget = int64_t{30} << 20;
    external.work_dir = dir.c_str();
    std::string lines = dir + "/sort_bench_" + std::to_string(getpid()) + ".txt";
    if (!write_lines(lines, rows, seed)) {
        std::fprintf(stderr, "cannot write %s\n", lines.c_str());
        return 1;
    }
    double gnu = run_gnu_sort(lines, dir);
    std::remove(lines.c_str());
    SortTiming ours = run_sort(rows, seed, external);
    std::printf("external, %lld rows (%.2f GB), 30 MiB budget:\n", static_cast<long long>(rows),
                rows * double(row_length) / 1e9);
    std::printf("  SORT          %8.2f s  %12.0f rows/s%s\n", ours.seconds, rows / ours.seconds,
                ours.ordered && ours.rows == rows ? "" : "  OUTPUT WRONG");
    std::printf("  GNU sort      %8.2f s  %12.0f rows/s\n", gnu, rows / gnu);
    std::printf("  time ratio SORT / GNU sort: %.2f (target at most 1.5)\n", ours.seconds / gnu);
    char workload[128];
    std::snprintf(workload, sizeof workload, "external sort, %lld rows of %d bytes, 30 MiB",
                  static_cast<long long>(rows), row_length);
    print_result(workload, "s", ours.seconds, "GNU sort", gnu, ours.seconds / gnu, "<= 1.5");

    // In memory: every record fits the budget.
    SortSettings in_memory = external;
    in_memory.memory_budget = int64_t{1} << 30;
    SortTiming mem = run_sort(memory_rows, seed, in_memory);
    double stable = run_stable_sort(memory_rows, seed);
    std::printf("in memory, %lld rows:\n", static_cast<long long>(memory_rows));
    std::printf("  SORT          %8.2f s  %12.0f rows/s%s\n", mem.seconds, memory_rows / mem.seconds,
                mem.ordered && mem.rows == memory_rows ? "" : "  OUTPUT WRONG");
    std::printf("  stable_sort   %8.2f s  %12.0f rows/s\n", stable, memory_rows / stable);
    std::printf("  time ratio SORT / stable_sort: %.2f\n", mem.seconds / stable);
    std::snprintf(workload, sizeof workload, "in-memory sort, %lld rows", static_cast<long long>(memory_rows));
    print_result(workload, "s", mem.seconds, "std::stable_sort", stable, mem.seconds / stable, "-");
    return ours.ordered && mem.ordered ? 0 : 1;
}
