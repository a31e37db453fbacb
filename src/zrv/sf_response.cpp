// HTTP replies: the reader of status line, headers and body (Content-Length,
// chunked, or up to the end of a closing connection) shared by the TLS
// session and the proxy tunnel, the reply record, and the copies the reply
// caches keep (which own their bytes). A body is read straight into the
// context's kept reply buffer (sf_reply_buffer.cpp). Lengths and chunk sizes
// are capped and checked against the bytes that actually arrive; an
// incomplete reply has status 0 and ends a persistent connection so that
// the next call opens a new one.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/number_text.h"
#include "zrv/sf_transport_internal.h"

static constexpr const char *SF_UNIT = "sf_response";

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// Decimal digits only, at most SF_MAX_BODY; -1 otherwise.
int64_t parse_length(const char *text) {
    while (blank(*text)) ++text;
    if (*text < '0' || *text > '9') return -1;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > SF_MAX_BODY) return -1;
    }
    while (blank(*text)) ++text;
    return *text ? -1 : value;
}

// Leading hexadecimal digits of a chunk-size line (extensions after them are
// ignored); -1 when there are none or the size passes the cap.
int64_t parse_chunk_size(const char *text) {
    while (blank(*text)) ++text;
    int64_t value = 0;
    int digits = 0;
    for (;; ++text, ++digits) {
        int digit;
        if (*text >= '0' && *text <= '9')
            digit = *text - '0';
        else if (*text >= 'a' && *text <= 'f')
            digit = *text - 'a' + 10;
        else if (*text >= 'A' && *text <= 'F')
            digit = *text - 'A' + 10;
        else
            break;
        value = value * 16 + digit;
        if (value > SF_MAX_BODY) return -1;
    }
    return digits ? value : -1;
}

int status_of(const char *line) {
    const char *space = strchr(line, ' ');
    if (!space) return 0;
    int64_t status = leading_integer(space + 1);
    return status >= 100 && status <= 999 ? static_cast<int>(status) : 0;
}

bool begins_with_word(const char *value, const char *word) { return strncasecmp(value, word, strlen(word)) == 0; }

// Reads exactly `length` bytes; false when the stream ends or fails first.
bool read_exact(const SfReader &reader, char *into, int64_t length) {
    while (length > 0) {
        long got = reader.read(reader.context, into, static_cast<size_t>(length > 65536 ? 65536 : length));
        if (got <= 0) return false;
        into += got;
        length -= got;
    }
    return true;
}

long tls_read(SFCONTEXT *context, void *buffer, size_t size) {
    int got = sf_ssl_read(context, buffer, static_cast<int>(size > 1 << 30 ? 1 << 30 : size));
    if (got > 0) return got;
    bool clean_end =
        context->tls && context->tls->ssl && SSL_get_error(context->tls->ssl, got) == SSL_ERROR_ZERO_RETURN;
    ERR_clear_error();
    return clean_end ? 0 : -1;
}

struct Chunk {
    int64_t offset;
    int64_t size;
};

} // namespace

const char *sf_header_value(const char *line, const char *name) {
    size_t length = strlen(name);
    if (strncasecmp(line, name, length) != 0 || line[length] != ':') return nullptr;
    const char *value = line + length + 1;
    while (blank(*value)) ++value;
    return value;
}

long sf_read_line(const SfReader &reader, char **line) {
    std::string text;
    bool any = false;
    for (;;) {
        char byte;
        long got = reader.read(reader.context, &byte, 1);
        if (got <= 0) {
            if (!any) return -1;
            break; // the end of the stream ends the line
        }
        any = true;
        if (byte == '\n') break;
        if (byte == '\r') continue;
        if (text.size() >= SF_MAX_LINE) return -2;
        text += byte;
    }
    *line = strdup(text.c_str());
    return *line ? static_cast<long>(text.size()) : -1;
}

SFRESPONSE *sf_new_response(SFCONTEXT *context) {
    auto *response = static_cast<SFRESPONSE *>(calloc(1, sizeof(SFRESPONSE)));
    if (!response) return nullptr;
    response->kind = SF_KIND_RESPONSE;
    response->context = context;
    return response;
}

namespace {

// What the header phase learnt: whether the block ended by its empty line,
// whether a line or length was refused, whether any byte came, and the
// declared length (-1 none).
struct ReplyHead {
    bool complete = false;
    bool broken = false;
    bool any_byte = false;
    int64_t content_length = -1;
};

// How a body phase ended: whole, cut short or malformed, or out of memory.
enum class BodyRead { whole, broken, no_memory };

// One header line into the response (status, length, chunking, closing,
// a proxy's challenge).
void read_header_line(const char *line, long length, bool proxy, SFRESPONSE *response, ReplyHead &head) {
    const char *value;
    if (length > 4 && strncmp(line, "HTTP", 4) == 0) {
        response->status = status_of(line);
    } else if ((value = sf_header_value(line, "Content-Length"))) {
        head.content_length = parse_length(value);
        if (head.content_length < 0) head.broken = true;
    } else if ((value = sf_header_value(line, "Transfer-Encoding"))) {
        if (begins_with_word(value, "chunked")) response->chunked = 1;
    } else if ((value = sf_header_value(line, "Connection"))) {
        if (begins_with_word(value, "close")) response->close = 1;
    } else if (proxy && (value = sf_header_value(line, "Proxy-Authenticate"))) {
        free(response->challenge);
        response->challenge = strdup(value);
    }
}

// One block of header lines, up to the empty line that ends it. Empty lines
// before the first header (a previous chunked reply's last) are passed over.
void read_header_block(const SfReader &reader, bool proxy, SFRESPONSE *response, ReplyHead &head) {
    bool seen = false;
    for (;;) {
        char *line = nullptr;
        long length = sf_read_line(reader, &line);
        if (length == -2) head.broken = true;
        if (length < 0) return;
        head.any_byte = true;
        if (length < 2) {
            free(line);
            if (seen) {
                head.complete = true;
                return;
            }
            continue;
        }
        seen = true;
        SF_LOG(reader.context, SF_LOG_CONTINUE, "%s", line);
        read_header_line(line, length, proxy, response, head);
        free(line);
    }
}

// The reply's headers; an interim 1xx answer is followed by the real one,
// whose headers replace its own.
ReplyHead read_headers(const SfReader &reader, bool proxy, SFRESPONSE *response) {
    ReplyHead head;
    for (;;) {
        read_header_block(reader, proxy, response, head);
        const bool interim = response->status >= 100 && response->status < 200 && response->status != 101;
        if (!head.complete || head.broken || !interim) break;
        response->status = 0;
        head.content_length = -1;
        response->chunked = 0;
        head.complete = false;
    }
    if (!head.complete || response->status == 0) head.broken = true;
    return head;
}

// The trailer lines after the last chunk, up to the empty line that ends
// the reply.
void skip_trailer(const SfReader &reader) {
    for (;;) {
        char *line = nullptr;
        long trailer = sf_read_line(reader, &line);
        if (trailer < 0) return;
        free(line);
        if (trailer == 0) return;
    }
}

// A chunked body, each chunk's place kept for the packet log.
BodyRead read_chunked_body(const SfReader &reader, SfReplyBody &body, std::vector<Chunk> &chunks) {
    for (;;) {
        char *line = nullptr;
        long length = sf_read_line(reader, &line);
        if (length < 0) return BodyRead::broken;
        if (length == 0) { // a stray empty line before a size line
            free(line);
            continue;
        }
        SF_LOG(reader.context, SF_LOG_DETAIL, "CHUNK: %s", line);
        int64_t size = parse_chunk_size(line);
        free(line);
        if (size < 0 || static_cast<int64_t>(body.size()) + size > SF_MAX_BODY) return BodyRead::broken;
        if (size == 0) {
            skip_trailer(reader);
            return BodyRead::whole;
        }
        int64_t offset = static_cast<int64_t>(body.size());
        if (!body.reserve(static_cast<size_t>(offset + size))) return BodyRead::no_memory;
        body.add(static_cast<size_t>(size));
        if (!read_exact(reader, body.data() + offset, size)) return BodyRead::broken;
        chunks.push_back({offset, size});
        long end = sf_read_line(reader, &line);
        if (end != 0) {
            if (end > 0) free(line);
            return BodyRead::broken;
        }
        free(line);
    }
}

// A body of a declared length.
BodyRead read_sized_body(const SfReader &reader, SfReplyBody &body, int64_t content_length) {
    if (!body.reserve(static_cast<size_t>(content_length))) return BodyRead::no_memory;
    body.add(static_cast<size_t>(content_length));
    return read_exact(reader, body.data(), content_length) ? BodyRead::whole : BodyRead::broken;
}

// No length and the server closes: the body runs to the end of the stream.
// Only a clean end of the stream ends it; a failed read cuts it short.
BodyRead read_body_to_close(const SfReader &reader, SfReplyBody &body) {
    constexpr size_t kBlock = 16384;
    long got;
    for (;;) {
        size_t left = static_cast<size_t>(SF_MAX_BODY) - body.size();
        if (left == 0) {
            char more; // a body at the cap is whole only if the stream ends here
            got = reader.read(reader.context, &more, 1);
            return got > 0 || got < 0 ? BodyRead::broken : BodyRead::whole;
        }
        size_t piece = std::min(kBlock, left);
        if (!body.reserve(body.size() + piece)) return BodyRead::no_memory;
        got = reader.read(reader.context, body.data() + body.size(), piece);
        if (got <= 0) break;
        body.add(static_cast<size_t>(got));
    }
    return got < 0 ? BodyRead::broken : BodyRead::whole;
}

// The body as the headers say it comes: chunked, of a length, or (never
// through a proxy, never for 204 and 304) up to the server's close.
BodyRead read_body(const SfReader &reader, bool proxy, const SFRESPONSE *response, const ReplyHead &head,
                   SfReplyBody &body, std::vector<Chunk> &chunks) {
    if (response->chunked) return read_chunked_body(reader, body, chunks);
    if (head.content_length > 0) return read_sized_body(reader, body, head.content_length);
    if (!proxy && head.content_length < 0 && response->close && response->status != 204 && response->status != 304)
        return read_body_to_close(reader, body);
    return BodyRead::whole;
}

// The packet log of a body read whole, masked as one text so that a secret
// split across chunks is still found.
void log_body(SFCONTEXT *context, const SFRESPONSE *response, SfReplyBody &body, const std::vector<Chunk> &chunks) {
    if (!context || !(context->log_mask & SF_LOG_PKTDUMP)) return;
    std::string masked(body.data(), body.size());
    sf_add_secret_elements(context, body.data(), body.size());
    sf_mask_packet(masked.data(), masked.size());
    sf_mask_secrets(context, masked.data(), masked.size());
    if (response->chunked) {
        for (const Chunk &chunk : chunks)
            SF_PKT(context, SF_LOG_DETAIL, masked.data() + chunk.offset, static_cast<int>(chunk.size),
                   "Respose Body Chunk (%d)", static_cast<int>(chunk.size));
    } else {
        SF_PKT(context, SF_LOG_DETAIL, masked.data(), static_cast<int>(masked.size()), "Respose Body");
    }
}

// A reply not read whole answers status 0 with no body; it is unanswered
// when not a byte came before the time ran out, which the caller may ask to
// pass over quietly (a reused connection the server had closed).
void end_broken_reply(SFCONTEXT *context, SFRESPONSE *response, bool proxy, bool any_byte, bool quiet_unanswered) {
    response->status = 0;
    response->body_length = 0;
    response->unanswered = !any_byte && sf_time_left_ms(context) != 0;
    if (sf_time_left_ms(context) == 0) response->late = any_byte ? SF_LATE_PART_WAY : SF_LATE_UNREAD;
    if (response->unanswered && quiet_unanswered) {
        SF_LOG(context, SF_LOG_DETAIL, "The connection ended before any byte of the reply");
    } else if (!proxy && sf_time_left_ms(context) != 0) {
        post_sf_error(context, Condition::link_failure_text, 0,
                      "Communication link failure: incomplete reply from the server");
        SF_LOG(context, SF_LOG_ERROR, "incomplete reply from the server");
    }
}

} // namespace

SFRESPONSE *sf_read_reply(const SfReader &reader, bool proxy, bool quiet_unanswered) {
    SFCONTEXT *context = reader.context;
    SFRESPONSE *response = sf_new_response(context);
    if (!response) return nullptr;
    SF_LOG(context, SF_LOG_DETAIL, "Reading Response");

    ReplyHead head = read_headers(reader, proxy, response);
    bool broken = head.broken;
    std::vector<Chunk> chunks;
    SfReplyBody body(context);
    if (!broken) {
        const BodyRead read = read_body(reader, proxy, response, head, body, chunks);
        if (read == BodyRead::no_memory) {
            sf_release_response(response);
            return nullptr;
        }
        broken = read == BodyRead::broken;
    }
    if (body.size() > 0 && !broken) {
        log_body(context, response, body, chunks);
        body.give(response);
    }
    if (response->chunked && !broken) SF_LOG(context, SF_LOG_DETAIL, "Total Data: %d", response->body_length);
    if (broken) end_broken_reply(context, response, proxy, head.any_byte, quiet_unanswered);
    // A reply that ends the connection, or one that could not be read whole,
    // leaves nothing to reuse: the caller's shutdown and close then act.
    if (context && context->persistent && (response->close || broken)) context->persistent = 0;
    return response;
}

SFRESPONSE *sf_response_read(SFCONTEXT *context, bool quiet_unanswered) {
    SfReader reader{context, tls_read};
    return sf_read_reply(reader, false, quiet_unanswered);
}

int sf_response_code(const SFRESPONSE *response) { return response ? response->status : 0; }

SFRESPONSE *sf_duplicate_response(SFCONTEXT *context, const SFRESPONSE *response) {
    if (!response) return nullptr;
    SFRESPONSE *copy = sf_new_response(context);
    if (!copy) return nullptr;
    copy->kind = response->kind;
    copy->status = response->status;
    if (response->body_length > 0 && response->body) {
        copy->body = static_cast<char *>(malloc(static_cast<size_t>(response->body_length)));
        if (!copy->body) {
            free(copy);
            return nullptr;
        }
        memcpy(copy->body, response->body, static_cast<size_t>(response->body_length));
        copy->body_length = response->body_length;
    }
    return copy;
}

void sf_release_response(SFRESPONSE *response) {
    if (!response) return;
    sf_reply_body_release(response);
    free(response->challenge);
    free(response);
}
