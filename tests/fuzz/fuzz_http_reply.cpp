// The HTTP reply reader on any bytes, plain or chunked, read in pieces of
// sizes the input chooses. How the bytes are cut into reads must not change
// the reply: the same status, framing and body come out of reads of the
// chosen sizes and of one large read at a time.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "zrv/sf_transport_internal.h"

namespace {

struct Source {
    std::string wire;
    size_t at = 0;
    std::string steps; // read sizes, used in turn; empty: as large as asked
    size_t next_step = 0;
    long at_end = 0;
};

Source *current = nullptr;

long read_source(SFCONTEXT *, void *buffer, size_t size) {
    Source &s = *current;
    if (s.at >= s.wire.size()) return s.at_end;
    size_t n = s.wire.size() - s.at;
    if (n > size) n = size;
    if (!s.steps.empty()) {
        size_t step = 1 + static_cast<unsigned char>(s.steps[s.next_step++ % s.steps.size()]);
        if (n > step) n = step;
    }
    memcpy(buffer, s.wire.data() + s.at, n);
    s.at += n;
    return static_cast<long>(n);
}

struct Outcome {
    bool read = false;
    int status = 0, chunked = 0, close = 0;
    std::string body;
    bool operator==(const Outcome &) const = default;
};

Outcome read_with(SFCONTEXT *context, Source source) {
    current = &source;
    SfReader reader{context, read_source};
    SFRESPONSE *reply = sf_read_reply(reader, false);
    Outcome out;
    if (reply) {
        out.read = true;
        out.status = reply->status;
        out.chunked = reply->chunked;
        out.close = reply->close;
        FUZZ_CHECK(reply->body_length >= 0, "negative body length");
        FUZZ_CHECK(static_cast<size_t>(reply->body_length) <= source.wire.size(), "body longer than the wire");
        if (reply->body) out.body.assign(reply->body, static_cast<size_t>(reply->body_length));
        sf_release_response(reply);
    }
    current = nullptr;
    return out;
}

std::string describe(const Outcome &o) {
    return "read=" + std::to_string(o.read) + " status=" + std::to_string(o.status) +
           " chunked=" + std::to_string(o.chunked) + " close=" + std::to_string(o.close) + " body=" + o.body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input input(data, size);
    uint8_t flags = input.byte();
    Source chosen;
    chosen.steps = input.text();
    chosen.wire = input.rest();
    chosen.at_end = (flags & 1) ? -1 : 0;
    SFCONTEXT *context = sf_new_context(nullptr);
    if (!context) return 0;
    Outcome pieces = read_with(context, chosen);
    Source whole = chosen;
    whole.steps.clear();
    Outcome at_once = read_with(context, whole);
    FUZZ_CHECK(pieces == at_once, "in pieces: " + describe(pieces) + "\nat once: " + describe(at_once));
    sf_release_context(context);
    return 0;
}
