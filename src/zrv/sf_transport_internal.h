// The Salesforce driver's transport records and operations: the per-connection
// context, counted strings, diagnostics, the driver log and memory ring, TCP
// and proxy tunnel, TLS and HTTP. The SOAP layer (sf_soap_internal.h) and the
// driver's entry points (zrv_*.cpp) build on these; nothing outside src/zrv/
// includes this header.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "support/conditions.h"

struct ssl_st;
struct SFTLSCLIENT;
struct SFRESPONSE;
struct SfSendRoom;

// One TLS session: its OpenSSL object, and while a request is being
// written, the records it makes (sent together once it is all written).
struct ssl_info {
    ssl_st *ssl;
    std::string *gathered;
};

// Kind tags at the head of the three transport records.
constexpr uint32_t SF_KIND_CONTEXT = 0x6A50;
constexpr uint32_t SF_KIND_REQUEST = 0x6A51;
constexpr uint32_t SF_KIND_RESPONSE = 0x6A52;

// Transport failure codes answered after a diagnostic was posted.
constexpr int SF_ERR_CONNECT = -3;
constexpr int SF_ERR_TLS = -6;

// A counted byte string; the data belongs to the string and has no NUL.
struct SFSTRING {
    char *data;
    uint32_t length;
};

constexpr int SF_LOG_PATH_SIZE = 256;
constexpr int SF_ERROR_TEXT_SIZE = 1024;

// One per driver connection.
struct SFCONTEXT {
    uint32_t kind;                   // SF_KIND_CONTEXT
    uint32_t log_mask;               // SF_LOG_* bits; 0 = no logging
    void *owner;                     // the ZrvConnection diagnostics go through
    int32_t socket;                  // -1 when none is open
    char log_path[SF_LOG_PATH_SIZE]; // empty: standard error
    char last_error[SF_ERROR_TEXT_SIZE];
    ssl_info *tls;           // current TLS session or null
    int32_t persistent;      // socket kept open across calls
    int32_t tls_established; // a handshake completed on the persistent socket
    // The running exchange goes on a kept connection an earlier exchange
    // opened (set by connect_to_socket): the server may have closed it
    // while the request was on its way.
    int32_t reused;
    SFSTRING *ca_location; // keyword cert
    SFSTRING *entropy;     // keyword entropy (accepted, not used)

    // Set when a log path did not fit: file-form lines are then dropped
    // rather than sent somewhere the user did not ask for.
    int32_t log_path_invalid;
    // Host the TLS layer names in SNI and checks the certificate against.
    char *peer_host;
    unsigned peer_port;
    // Bound (monotonic milliseconds) of the exchange running now: connect,
    // send and receive fail with HYT00 once it passes; 0 = wait as long as
    // it takes. Only an SfExchangeDeadline sets it, from the deadline of
    // the caller it runs for, and it is 0 again when that exchange ends:
    // the deadline itself lives with the statement or login that owns it,
    // so no later caller of the connection inherits it.
    int64_t deadline_ms;
    // Values never written in the clear to the log (password, token,
    // session id, proxy password).
    // Every one registered stays until the context goes (its bytes are then
    // wiped): dropping an old one would let it reach the log again.
    char **secrets;
    int32_t secret_count;
    int32_t secret_room;
    // The reply buffer kept from reply to reply (sf_reply_buffer.cpp), its
    // large bytes' room, and the reply it is lent to now, or null.
    char *reply_buffer;
    size_t reply_room;
    SFRESPONSE *reply_borrower;
    // Where requests are written on their way out, kept from request to
    // request (sf_request.cpp); null until the first.
    SfSendRoom *send_room;
};

// ---------------------------------------------------------------------------
// Context (sf_context.cpp)
SFCONTEXT *sf_new_context(void *owner);
void sf_release_context(SFCONTEXT *context);
uint32_t sf_logging_state(SFCONTEXT *context, uint32_t mask);
// Answers 0, or -1 when the path is longer than the field holds (file-form
// lines are then dropped until a path that fits is set).
int sf_logging_file(SFCONTEXT *context, const char *path);
SFCONTEXT *sf_extract_context(const void *object);
// Remembers a value that must never reach the log in the clear.
void sf_add_secret(SFCONTEXT *context, const char *secret);
int64_t sf_monotonic_ms();
// The monotonic time `seconds` from now, or 0 (no deadline) for 0 or less.
int64_t sf_deadline_after(int32_t seconds);
// Milliseconds left before the running exchange's bound: -1 none set, 0 passed.
int64_t sf_time_left_ms(const SFCONTEXT *context);

// While alive, the exchanges on `context` are bounded by `deadline_ms`
// (monotonic milliseconds, 0 none): the deadline of the one caller they run
// for. Its end takes the bound away again.
class SfExchangeDeadline {
public:
    SfExchangeDeadline(SFCONTEXT *context, int64_t deadline_ms);
    ~SfExchangeDeadline();
    SfExchangeDeadline(const SfExchangeDeadline &) = delete;
    SfExchangeDeadline &operator=(const SfExchangeDeadline &) = delete;

private:
    SFCONTEXT *context_;
};

// Diagnostics (sf_err.cpp): posts `condition` with the driver's class
// origin. The format follows sf_vsprintf and gives the message of a
// condition whose row takes the caller's own (08001, 08S01, HY000); without
// one (HY001, HYT00) the row's text stands.
void post_sf_error(const void *object, Condition condition, int32_t native, const char *format, ...);
const char *last_sf_error(const void *object);

// Counted strings and the formatter (sf_str.cpp).
SFSTRING *sf_create_string(uint32_t length);
SFSTRING *sf_create_string_from_cstr(const char *text);
void sf_release_string(SFSTRING *string);
int sf_vsprintf(char *buffer, int room, const char *format, va_list arguments);
int sf_sprintf(char *buffer, int room, const char *format, ...);
// The same, with the context's secrets masked out of every text argument
// before it is escaped or cut.
int sf_vsprintf_masked(const SFCONTEXT *context, char *buffer, int room, const char *format, va_list arguments);

// The process id (sf_context.cpp). A context has no lock of its own: one
// context has one caller at a time, under its connection's hold.
int sf_getpid();

// ---------------------------------------------------------------------------
// Driver log (sf_log.cpp, sf_log_mem.cpp, sf_mask.cpp)
enum SfLogBits : uint32_t {
    SF_LOG_ENTRY = 1,
    SF_LOG_EXIT = 2,
    SF_LOG_DETAIL = 4,
    SF_LOG_ERROR = 8,
    SF_LOG_PKTDUMP = 16,
    SF_LOG_PER_PROCESS = 32,
    SF_LOG_RING = 64,
    SF_LOG_CONTINUE = 4096,
};
void log_msg(SFCONTEXT *context, const char *unit, int line, int level, const char *format, ...);
void log_pkt(SFCONTEXT *context, const char *unit, int line, int level, const void *bytes, int length,
             const char *format, ...);
void vlog_msg(SFCONTEXT *context, const char *unit, int line, int level, const char *format, va_list arguments);

// Mode word of a level ("DETAIL:\t", "+\t", "UNKNOWN MODE").
const char *sf_log_mode_word(int level);
bool sf_log_wants(uint32_t mask, int level);
// The file a context's lines go to ("" for standard error), with the
// per-process suffix when that bit is set.
void sf_log_file_name(const char *path, uint32_t mask, char *out, size_t size);
// Opens a log file for appending: created 0600, never through a symbolic link.
FILE *sf_log_open(const char *name);
// The rows of a packet dump after the header line, as the file form writes
// them (each row "          XX XX ...  chars\n"); `sink` gets each row
// without its line end.
void sf_dump_rows(const unsigned char *bytes, int length, void (*sink)(const char *row, size_t size, void *argument),
                  void *argument);

// Masking: in place over a copy about to be logged.
// Character data of elements named password or sessionId, and what follows
// the scheme word of a (Proxy-)Authorization header line, become "*".
void sf_mask_packet(char *bytes, size_t length);
// Registers the content of every password and sessionId element of `bytes`
// as a secret (as written, and without its CDATA marks), so that a dump made
// before the reply is decoded already hides it everywhere.
void sf_add_secret_elements(SFCONTEXT *context, const char *bytes, size_t length);
// Every occurrence of one of the context's secrets becomes "*".
void sf_mask_secrets(const SFCONTEXT *context, char *bytes, size_t length);

// The memory ring (sf_log_mem.cpp).
void sf_log_mem_msg(SFCONTEXT *context, const char *unit, int line, int level, const char *message);
void sf_log_mem_pkt(SFCONTEXT *context, const char *unit, int line, int level, const unsigned char *bytes, int length,
                    const char *message);
// Writes the ring out and empties it (the SIGUSR1 watcher and ERROR lines).
void sf_log_mem_dump();
size_t sf_log_mem_count();

#define SF_LOG(context, level, ...) log_msg((context), SF_UNIT, __LINE__, (level), __VA_ARGS__)
#define SF_PKT(context, level, bytes, length, ...) \
    log_pkt((context), SF_UNIT, __LINE__, (level), (bytes), (length), __VA_ARGS__)

// ---------------------------------------------------------------------------
// Socket I/O honouring the context's deadline (sf_socket.cpp). Send never
// raises SIGPIPE. Both answer bytes moved, 0 at end of stream (receive), or
// -1 after an error, which is posted when `post` is set (a time-out always
// posts HYT00).
long sf_socket_send(SFCONTEXT *context, const void *bytes, size_t length);
long sf_socket_recv(SFCONTEXT *context, void *buffer, size_t size);
// True when an idle persistent socket has been closed or reset by its peer
// (or holds unexpected bytes), so it cannot carry another exchange.
bool sf_socket_is_dead(int socket);

// ---------------------------------------------------------------------------
// TCP and proxy tunnel (sf_connect.cpp, sf_digest.cpp)
int connect_to_socket(SFCONTEXT *context, const char *host, unsigned port, int persistent, const char *proxy_host,
                      unsigned proxy_port, const char *proxy_user, const char *proxy_password);
int connect_via_proxy(SFCONTEXT *context, const char *host, unsigned port, int persistent, const char *proxy_host,
                      unsigned proxy_port, const char *proxy_user, const char *proxy_password);
void disconnect_from_socket(SFCONTEXT *context);
char *sf_extract_host(const char *url, unsigned *port);

SFRESPONSE *sf_proxy_response_read(SFCONTEXT *context);
int sf_connect_post(SFCONTEXT *context, const char *host, unsigned port, const char *extra_header);
long sf_proxy_send(SFCONTEXT *context, const char *bytes, size_t length);
long sf_proxy_read(SFCONTEXT *context, void *buffer, size_t size);

// The Digest challenge, parsed.
struct SfDigestChallenge {
    char *realm, *nonce, *qop, *algorithm, *opaque;
    int stale;
};
void sf_digest_parse(const char *parameters, SfDigestChallenge *challenge);
void sf_digest_free(SfDigestChallenge *challenge);
// Lower-case hex MD5 of `text` into out[33].
void sf_md5_hex(const char *text, size_t length, char out[33]);
// Builds the Proxy-Authorization line (malloc'd, ends in CRLF) for the
// challenge, or null after posting when algorithm or qop is unknown.
// `cnonce` null draws one from the random generator.
char *sf_digest_header(SFCONTEXT *context, const SfDigestChallenge *challenge, const char *method, const char *uri,
                       const char *user, const char *password, const char *cnonce);

// ---------------------------------------------------------------------------
// TLS (sf_ssl.cpp)
SFTLSCLIENT *sf_ssl_init();
void sf_ssl_term(SFTLSCLIENT *client);
int sf_ssl_handshake(SFCONTEXT *context, SFTLSCLIENT *client);
int sf_ssl_read(SFCONTEXT *context, void *buffer, int size);
int sf_ssl_send(SFCONTEXT *context, const void *bytes, int length);
void sf_ssl_disconnect(SFCONTEXT *context);
// Frees the session without a shutdown exchange (the peer is gone).
void sf_ssl_drop(SFCONTEXT *context);
// True when the session holds bytes received and not yet read (on an idle
// kept connection: the peer's close_notify, or bytes nobody asked for).
bool sf_ssl_has_pending(const SFCONTEXT *context);
char *sf_base64_enc(const char *text);
// The message posted for a certificate verification result.
const char *sf_verify_message(long result);

// ---------------------------------------------------------------------------
// HTTP (sf_request.cpp, sf_response.cpp)
struct SFREQUEST {
    uint32_t kind; // SF_KIND_REQUEST
    SFCONTEXT *context;
    char *uri;
    char *host;
    std::string body; // wiped at release: a login's holds the password
};

// A context's room for the request being sent: its wire text (wiped once
// it is sent, as it may hold a password) and the TLS records made of it.
// Both keep their size from request to request, so that a run of large
// requests (a batch of changes with long texts) does not take and give
// back its memory at every call; one grown past what is kept is let go.
struct SfSendRoom {
    std::string text;
    std::string records;
};

constexpr int32_t SF_LATE_UNREAD = 1;
constexpr int32_t SF_LATE_PART_WAY = 2;

struct SFRESPONSE {
    uint32_t kind; // SF_KIND_RESPONSE
    SFCONTEXT *context;
    char *body;      // not NUL-terminated; null when empty
    int32_t status;  // 0 when no complete reply was read
    char *challenge; // Proxy-Authenticate text (proxy answers)
    int32_t body_length;
    int32_t chunked;
    int32_t close;
    // The stream ended (or failed) before any byte of the reply arrived,
    // with time left: the server never answered the request.
    int32_t unanswered;
    // The deadline passed before the reply was read whole: SF_LATE_UNREAD
    // before any byte of it came (the connection can still carry it),
    // SF_LATE_PART_WAY after some had (0: neither).
    int32_t late;
    // The body is the context's reply buffer, lent: release gives it back.
    // Otherwise the body belongs to the reply (copies, test records).
    int32_t lent;
    // A body of its own read from the wire: its large bytes' room
    // (support/large_bytes.h); 0 for one malloc'd (copies, test records).
    size_t body_room;
};

// Largest body or chunk the reader accepts; larger announcements are refused.
constexpr int64_t SF_MAX_BODY = 256LL * 1024 * 1024;
// Longest header line accepted.
constexpr size_t SF_MAX_LINE = 64 * 1024;

SFREQUEST *sf_new_request(SFCONTEXT *context);
int sf_request_set_uri(SFREQUEST *request, const char *text);
int sf_request_set_host(SFREQUEST *request, const char *text);
// The body built whole by its caller, taken without a copy.
void sf_request_take_body(SFREQUEST *request, std::string &body);
void sf_release_request(SFREQUEST *request);
// The request's bytes as they go on the wire, in `out`; false when memory
// ran out.
bool sf_request_wire(const SFREQUEST *request, std::string *out);
// The context's send room (made at the first use), or null when memory ran
// out; and its end at the context's release.
SfSendRoom *sf_send_room(SFCONTEXT *context);
void sf_send_room_end(SFCONTEXT *context);
// `quiet`: a request that cannot be sent is not posted, since the caller
// sends it again on a new connection.
int sf_request_post(SFREQUEST *request, bool quiet = false);

SFRESPONSE *sf_new_response(SFCONTEXT *context);
// `quiet_unanswered`: a reply of which no byte arrived is answered with
// `unanswered` set and posts nothing, since the caller sends the request
// again on a new connection.
SFRESPONSE *sf_response_read(SFCONTEXT *context, bool quiet_unanswered = false);
int sf_response_code(const SFRESPONSE *response);
SFRESPONSE *sf_duplicate_response(SFCONTEXT *context, const SFRESPONSE *response);
void sf_release_response(SFRESPONSE *response);

// The body of a reply being read (sf_reply_buffer.cpp): the context's kept
// buffer when it is not lent, else a buffer of the reply's own. Bytes go
// straight in and nothing is zero-filled; whatever is not handed to a reply
// is wiped (and given back, or freed) at the end of the object.
class SfReplyBody {
public:
    explicit SfReplyBody(SFCONTEXT *context);
    ~SfReplyBody();
    SfReplyBody(const SfReplyBody &) = delete;
    SfReplyBody &operator=(const SfReplyBody &) = delete;

    // Room for `size` bytes in all, the bytes so far kept (the old place
    // wiped, or its pages moved); false when memory runs out.
    bool reserve(size_t size);
    char *data() { return data_; }
    size_t size() const { return size_; }
    // Counts `count` more bytes, at data() + size(), as the body's; a
    // region is counted before it is read into, so that a read that fails
    // part way is wiped too.
    void add(size_t count) { size_ += count; }
    // Hands the bytes to `response` (lent when they are the context's).
    void give(SFRESPONSE *response);

private:
    SFCONTEXT *context_;
    bool kept_ = false;
    char *data_ = nullptr;
    size_t size_ = 0;
    size_t room_ = 0;
};
// A reply's body at its release: wiped, then given back to its context
// when lent, else freed.
void sf_reply_body_release(SFRESPONSE *response);
// At the context's end: a reply still holding the kept buffer keeps it as
// its own (the context must never be reached through it again).
void sf_reply_buffer_end(SFCONTEXT *context);

// Reading a reply from any byte source: the TLS session or the proxy socket.
struct SfReader {
    SFCONTEXT *context;
    // Answers bytes read, 0 at end of stream, negative on error.
    long (*read)(SFCONTEXT *context, void *buffer, size_t size);
};
// Reads one line (CR dropped, LF ends it) into a growing buffer (malloc'd).
// Answers the length, -1 on a read error or end of stream before any byte,
// -2 when the line exceeds SF_MAX_LINE.
long sf_read_line(const SfReader &reader, char **line);
// Reads a complete reply (status line, headers, body) from the reader.
// `proxy` keeps the Proxy-Authenticate text. Null only when memory runs out.
// `quiet_unanswered` as for sf_response_read.
SFRESPONSE *sf_read_reply(const SfReader &reader, bool proxy, bool quiet_unanswered = false);
// Case-blind "Name:" test; answers the value after the colon and blanks, or null.
const char *sf_header_value(const char *line, const char *name);
