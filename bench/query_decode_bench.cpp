// Measures decoding of a query reply: the driver's decoder plus a fetch of
// every record and a read of every column with the C type the engine uses
// for it, beside expat alone (empty element and character handlers) over the
// same bytes, in one run, as bytes per second and their ratio. The bytes are
// a reply of 2000 records x 10 fields captured from the emulator by
// bench/capture_query_reply.sh. Two more workloads read the reply off the
// wire first, as the transport does (HTTP framing, Content-Length or 8 KiB
// chunks, taken in pieces of at most one TLS record) on one context, batch
// after batch. The two sides alternate in short rounds until the median
// ratio holds steady.
//
//   query_decode_bench [REPLY_FILE]
#include <expat.h>

#include "result_line.h"
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "zrv/sf_soap_internal.h"
#include "zrv/sf_transport_internal.h"
#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The select list of the captured reply and the C type of each column.
struct ColumnRow {
    const char *name;
    int32_t c_type;
    bool boolean;
};
constexpr ColumnRow kColumns[] = {
    {"Id", SQL_C_CHAR, false},          {"Name", SQL_C_CHAR, false},        {"Seq__c", SQL_C_LONG, false},
    {"Amount__c", SQL_C_DOUBLE, false}, {"Day__c", SQL_C_TYPE_DATE, false}, {"Active__c", SQL_C_LONG, true},
    {"Region__c", SQL_C_CHAR, false},   {"Note__c", SQL_C_CHAR, false},     {"Logged__c", SQL_C_TYPE_TIMESTAMP, false},
    {"Parent__c", SQL_C_CHAR, false},
};
constexpr int32_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

void XMLCALL no_start(void *, const XML_Char *, const XML_Char **) {}
void XMLCALL no_end(void *, const XML_Char *) {}
void XMLCALL no_text(void *, const XML_Char *, int) {}

// expat alone over the bytes; false when they are not well-formed.
bool expat_pass(const std::string &body) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, no_start, no_end);
    XML_SetCharacterDataHandler(parser, no_text);
    bool ok = XML_Parse(parser, body.data(), static_cast<int>(body.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok;
}

// The driver over the bytes: decode, then every record and every column.
// Answers the records read, or -1.
int64_t driver_pass(std::string_view body, ZrvConnection *handle, uint64_t *checksum) {
    SFRESPONSE response{};
    response.kind = SF_KIND_RESPONSE;
    response.status = 200;
    response.body = const_cast<char *>(body.data());
    response.body_length = static_cast<int32_t>(body.size());
    query_reply *reply = nullptr;
    if (sf_response_decode_query_reply(&response, &reply) != 0) return -1;
    auto *it = static_cast<ZrvIterator *>(ZRVOpenIterator(nullptr, handle));
    int32_t map[kColumnCount], booleans[kColumnCount], binaries[kColumnCount] = {}, offsets[kColumnCount] = {};
    for (int32_t i = 0; i < kColumnCount; i++) {
        map[i] = i;
        booleans[i] = kColumns[i].boolean;
    }
    it->mode = ZRV_MODE_QUERY;
    it->reply = reply;
    it->column_count = kColumnCount;
    it->column_map = map;
    it->boolean_columns = booleans;
    it->binary_columns = binaries;
    it->piece_offsets = offsets;
    int64_t records = 0;
    unsigned char buffer[256];
    while (ZRVFetch(it) == 0) {
        records++;
        for (int32_t c = 0; c < kColumnCount; c++) {
            int64_t length = 0;
            if (ZRVGetData(it, c + 1, kColumns[c].c_type, buffer, sizeof buffer, &length) != 0) return -1;
            *checksum += static_cast<uint64_t>(length) + buffer[0];
        }
    }
    // The arrays are the bench's own: only the reply goes with the iterator.
    it->column_map = it->boolean_columns = it->binary_columns = it->piece_offsets = nullptr;
    release_query_reply(reply);
    it->reply = nullptr;
    it->mode = ZRV_MODE_NONE;
    ZRVCloseIterator(it);
    return records;
}

// The reply as it arrives: status line, headers and the body framed by
// Content-Length or in chunks of `chunk` bytes (0: Content-Length).
std::string framed(const std::string &body, size_t chunk) {
    std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: text/xml;charset=UTF-8\r\n";
    if (!chunk) return wire + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    wire += "Transfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (size_t at = 0; at < body.size(); at += chunk) {
        size_t n = std::min(chunk, body.size() - at);
        snprintf(size, sizeof size, "%zx\r\n", n);
        wire += size;
        wire.append(body, at, n);
        wire += "\r\n";
    }
    return wire + "0\r\n\r\n";
}

// The bytes a read takes from, as a TLS session hands them over: at most
// one record (16 KiB) a read.
struct Wire {
    const std::string *bytes;
    size_t at;
};
Wire *current_wire;

long wire_read(SFCONTEXT *, void *buffer, size_t size) {
    Wire &w = *current_wire;
    size_t n = std::min({size, size_t{16384}, w.bytes->size() - w.at});
    memcpy(buffer, w.bytes->data() + w.at, n);
    w.at += n;
    return static_cast<long>(n);
}

// Reads the framed reply on `context`, then decodes it as driver_pass does.
int64_t read_pass(const std::string &wire, SFCONTEXT *context, ZrvConnection *handle, uint64_t *checksum) {
    Wire w{&wire, 0};
    current_wire = &w;
    SfReader reader{context, wire_read};
    SFRESPONSE *response = sf_read_reply(reader, false);
    if (!response || response->status != 200) {
        sf_release_response(response);
        return -1;
    }
    int64_t records =
        driver_pass(std::string_view(response->body, static_cast<size_t>(response->body_length)), handle, checksum);
    sf_release_response(response);
    return records;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rate of one timed batch of passes, in bytes per second.
template <typename Pass> double timed(const std::string &body, int passes, Pass pass) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < passes; i++)
        if (!pass()) return -1;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(body.size()) * passes / seconds;
}

} // namespace

int main(int argc, char **argv) {
    std::string path = argc > 1 ? argv[1] : std::string(QVSF_BENCH_DATA) + "/query_reply_2000x10.xml";
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string body = bytes.str();
    if (body.empty()) {
        fprintf(stderr, "query_decode_bench: cannot read %s\n", path.c_str());
        return 1;
    }
    if (!expat_pass(body)) {
        fprintf(stderr, "query_decode_bench: the peer (expat) refused the reply\n");
        return 1;
    }
    ZrvConnection handle{};
    uint64_t checksum = 0;
    int64_t records = driver_pass(body, &handle, &checksum);
    const uint64_t one_pass = checksum; // the same in every pass
    if (records != 2000) {
        fprintf(stderr, "query_decode_bench: the driver read %lld records, not 2000\n",
                static_cast<long long>(records));
        return 1;
    }

    // One context for every read, as a driver connection has.
    SFCONTEXT *context = sf_new_context(nullptr);
    if (!context) return 1;
    const std::string by_length = framed(body, 0), by_chunks = framed(body, 8192);
    struct Workload {
        const char *name;
        const char *what;
        const std::string *wire; // null: the body alone, decoded in place
        const char *target;      // the ratio's bound, or null for none
    };
    const Workload workloads[] = {
        {"decode a query reply, 2000 records x 10 fields", "decode, fetch, read every column", nullptr, "0.75"},
        {"read (Content-Length) and decode a query reply, 2000 records x 10 fields",
         "read the framed reply, decode, fetch, read", &by_length, nullptr},
        {"read (8 KiB chunks) and decode a query reply, 2000 records x 10 fields",
         "read the chunked reply, decode, fetch, read", &by_chunks, nullptr},
    };
    printf("query reply of %zu bytes, 2000 records x 10 fields (values checksum %llu)\n", body.size(),
           static_cast<unsigned long long>(one_pass));
    for (const Workload &w : workloads) {
        auto ours_pass = [&] {
            return (w.wire ? read_pass(*w.wire, context, &handle, &checksum) : driver_pass(body, &handle, &checksum)) ==
                   2000;
        };
        if (!ours_pass()) {
            fprintf(stderr, "query_decode_bench: %s failed\n", w.name);
            return 1;
        }
        // Short rounds, each timing both sides back to back (in turn
        // first), so that a busy machine slows both alike; the figures are
        // the medians over the rounds, taken once the median ratio holds
        // steady.
        const int passes = 4;
        std::vector<double> ours_rates, peer_rates, ratios;
        double last_median = 0;
        int steady = 0;
        for (int round = 0; round < 600 && (round < 40 || steady < 20); round++) {
            auto run_ours = [&] { return timed(body, passes, ours_pass); };
            auto run_peer = [&] { return timed(body, passes, [&] { return expat_pass(body); }); };
            double o, p;
            if (round % 2) {
                p = run_peer();
                o = run_ours();
            } else {
                o = run_ours();
                p = run_peer();
            }
            if (o < 0 || p < 0) {
                fprintf(stderr, "query_decode_bench: a pass failed\n");
                return 1;
            }
            ours_rates.push_back(o);
            peer_rates.push_back(p);
            ratios.push_back(o / p);
            double m = median(ratios);
            steady = std::fabs(m - last_median) < 0.002 * m ? steady + 1 : 0;
            last_median = m;
        }
        double ours = median(ours_rates), peer = median(peer_rates), ratio = median(ratios);
        printf("\n%s\n", w.name);
        printf("ours (%s): %.1f MB/s\n", w.what, ours / 1e6);
        printf("peer (expat alone, empty handlers): %.1f MB/s\n", peer / 1e6);
        printf("ratio ours/peer: %.2f, median of %zu rounds", ratio, ratios.size());
        if (w.target) printf(" (target at least %s)", w.target);
        printf("\n");
        const std::string target = w.target ? std::string(">= ") + w.target : "-";
        print_result(w.name, "MB/s", ours / 1e6, "expat alone", peer / 1e6, ratio, target.c_str());
    }
    sf_release_context(context);
    return 0;
}
