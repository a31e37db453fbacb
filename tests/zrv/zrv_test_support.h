// Helpers of the transport tests: a DriverServices function that records
// every posted diagnostic, a driver connection bound to it, scratch
// directories and files, and an in-memory byte source for the reply reader.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sfemu_client.h"
#include "qvsf/handles.h"
#include "zrv/zrv_internal.h"

namespace zrv_test {

struct Posted {
    void *handle;
    std::string origin;
    int native;
    std::string sqlstate;
    std::string message;
    SQLRETURN code; // what the record makes its header's return code
};

inline std::vector<Posted> &posted() {
    static std::vector<Posted> list;
    return list;
}

// A condition is recorded as the layer posts it: the row's state, text (its
// "%s" filled by the detail) and return code, the driver's origin in place
// of the row's; words that are not a row are an error's.
inline void record_services(int32_t operation, void *record) {
    if (operation == DS_POST_ERROR) {
        auto *post = static_cast<DsPostError *>(record);
        posted().push_back({post->handle, post->origin, post->native, post->sqlstate, post->message, SQL_ERROR});
    } else if (operation == DS_POST_CONDITION) {
        auto *post = static_cast<DsPostCondition *>(record);
        const ConditionRow &row = condition_row(post->condition);
        char message[4096];
        std::snprintf(message, sizeof message, row.format, post->detail ? post->detail : "");
        posted().push_back(
            {post->handle, post->origin ? post->origin : row.origin, post->native, row.sqlstate, message, row.code});
    }
}

// A driver connection whose diagnostics land in posted(), with a context.
struct Driver {
    ZrvConnection handle{};
    ConnHandle owner{}; // a blank owning connection: the driver reads its login time-out
    SFCONTEXT *context;
    explicit Driver(uint32_t mask = 0) {
        posted().clear();
        handle.services = record_services;
        handle.connection = &owner;
        context = sf_new_context(&handle);
        sf_logging_state(context, mask);
    }
    ~Driver() { sf_release_context(context); }
    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;
};

inline bool any_message(const std::string &text) {
    for (const Posted &p : posted())
        if (p.message.find(text) != std::string::npos) return true;
    return false;
}

inline std::string scratch_dir() {
    char pattern[] = "/tmp/zrvtestXXXXXX";
    const char *dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using sfemu::count_of;

// A context whose reader takes bytes from a string, a few at a time.
struct Source {
    SFCONTEXT *context;
    std::string data;
    size_t at = 0;
    size_t step = 7;
    long at_end = 0; // what a read past the data answers: 0 the end, -1 a failure
};
inline Source *&current_source() {
    static Source *source = nullptr;
    return source;
}
inline long source_read(SFCONTEXT *, void *buffer, size_t size) {
    Source *s = current_source();
    if (s->at >= s->data.size()) return s->at_end;
    size_t n = std::min({size, s->step, s->data.size() - s->at});
    memcpy(buffer, s->data.data() + s->at, n);
    s->at += n;
    return static_cast<long>(n);
}
inline SFRESPONSE *read_from(Source &source) {
    current_source() = &source;
    SfReader reader{source.context, source_read};
    return sf_read_reply(reader, false);
}

} // namespace zrv_test
