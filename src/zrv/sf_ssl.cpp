// The TLS channel of every SOAP call: the client context of a driver
// connection (TLS 1.2 or later, peer certificates verified against the `cert`
// location or the system's CA store, host name checked, SNI sent), the
// handshake with its diagnostics, reads, writes and shutdown. The session
// runs over a socket BIO of our own so that the context's deadline bounds
// every wait and writes never raise SIGPIPE. Also the base64 encoder of the
// proxy's Basic scheme.
#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "zrv/sf_transport_internal.h"

// Runs OpenSSL over the context's own socket calls, one session per context, with the certificates
// and settings held in a client that many handshakes can share. A caller creates the client,
// connects the socket, runs the handshake, then sends and reads, and ends with disconnect or drop.
// The session, its BIO and the gathering buffer hang off context->tls, and the BIO callbacks reach
// them through the context stored as BIO data. Sending first collects the encrypted records in
// memory and then writes them to the socket together. Failures are posted to the context as
// diagnostics before the error code returns.
static constexpr const char *SF_UNIT = "sf_ssl";

// Owns ctx: sf_ssl_init creates it and sf_ssl_term frees it. Sessions made from ctx hold their own
// reference to it.
struct SFTLSCLIENT {
    const SSL_METHOD *method;
    SSL_CTX *ctx;
    // The CA location loaded into ctx; loading happens once per location.
    std::string loaded_ca;
    // Needed beside loaded_ca because an empty location is a valid value, standing for the system
    // store. Without the flag a new client, whose loaded_ca is also empty, would look as if that
    // store were already loaded.
    bool ca_loaded;
};

namespace {

// The handshake's failure without a cause of its own to name.
void post_handshake_failure(SFCONTEXT *context) {
    post_sf_error(context, Condition::cannot_connect_text, 0, "SSL connection failed");
}

// --- the socket BIO ---------------------------------------------------------

// Sends what a request's records gathered so far; false when the socket
// failed.
bool send_gathered(SFCONTEXT *context) {
    // Null outside sf_ssl_send, for instance during the handshake. There is then nothing to send
    // and the answer is true.
    std::string *gathered = context->tls ? context->tls->gathered : nullptr;
    if (!gathered || gathered->empty()) return true;
    long sent = sf_socket_send(context, gathered->data(), gathered->size());
    // Cleared even when the send failed, so the same records cannot go out a second time.
    gathered->clear();
    return sent >= 0;
}

// While sf_ssl_send is gathering, the bytes are only appended and reported as written, so a
// positive answer does not mean they reached the socket. At other times, such as in the handshake,
// they go straight out.
int bio_write(BIO *bio, const char *bytes, int length) {
    auto *context = static_cast<SFCONTEXT *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (context->tls && context->tls->gathered) {
        try {
            context->tls->gathered->append(bytes, static_cast<size_t>(length));
            return length;
        } catch (...) {
            // An exception must not travel through the C frames of OpenSSL that called this, so
            // lack of memory becomes a write error.
            return -1;
        }
    }
    long sent = sf_socket_send(context, bytes, static_cast<size_t>(length));
    return sent < 0 ? -1 : static_cast<int>(sent);
}

// Answers the bytes received, 0 at end of stream, or -1. The retry flag is set only when the time
// left is exactly 0 (a negative value means no bound) and the handshake is complete; a deadline
// that passes during the handshake stays a plain failure.
int bio_read(BIO *bio, char *buffer, int size) {
    auto *context = static_cast<SFCONTEXT *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    long got = sf_socket_recv(context, buffer, static_cast<size_t>(size));
    // A read the deadline ended may be taken up again (a reply that comes
    // after its caller gave up is still read out): the session is told to
    // retry rather than that the connection failed.
    if (got < 0 && sf_time_left_ms(context) == 0 && context->tls && context->tls->ssl &&
        SSL_is_init_finished(context->tls->ssl))
        BIO_set_retry_read(bio);
    return got < 0 ? -1 : static_cast<int>(got);
}

int bio_puts(BIO *bio, const char *text) { return bio_write(bio, text, static_cast<int>(strlen(text))); }

// OpenSSL flushes the BIO during the handshake and treats an answer of 0 as failure, so a flush
// must answer 1 even with nothing gathered. Other commands are answered 0, meaning unsupported.
long bio_ctrl(BIO *bio, int command, long, void *) {
    if (command != BIO_CTRL_FLUSH) return 0;
    return send_gathered(static_cast<SFCONTEXT *>(BIO_get_data(bio))) ? 1 : 0;
}

int bio_create(BIO *bio) {
    // OpenSSL refuses to read or write a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

// Built once for the process, under call_once so that concurrent first handshakes share one
// method, and kept until exit. If building fails, this and later calls answer null, which the
// handshake reports as a failed allocation.
BIO_METHOD *socket_method() {
    static BIO_METHOD *method;
    static std::once_flag once;
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "sf socket");
        if (!method) return;
        BIO_meth_set_write(method, bio_write);
        BIO_meth_set_read(method, bio_read);
        BIO_meth_set_puts(method, bio_puts);
        BIO_meth_set_ctrl(method, bio_ctrl);
        BIO_meth_set_create(method, bio_create);
    });
    return method;
}

// --- diagnostics --------------------------------------------------------------

// Every queued OpenSSL error becomes one more diagnostic after the main one.
void drain_errors(SFCONTEXT *context) {
    // ERR_get_error removes the oldest entry and answers 0 once the queue is empty, so the loop
    // also leaves the queue clear for the next operation.
    while (unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        post_sf_error(context, Condition::cannot_connect_text, static_cast<int32_t>(code), "SSL error '%s'", text);
        SF_LOG(context, SF_LOG_ERROR, "SSL error '%s'", text);
    }
}

// Pairs an X509_V_ERR code with the text posted for it.
struct VerifyRow {
    long result;
    const char *message;
};
constexpr VerifyRow kVerifyMessages[] = {
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "SSL Provider: unable to get issuer certificate"},
    {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, "SSL Provider: unable to decrypt certificate's signature"},
    {X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY, "SSL Provider: unable to decode issuer public key"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "SSL Provider: certificate signature failure"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "SSL Provider: certificate is not yet valid"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "SSL Provider: certificate has expired"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, "SSL Provider: format error in certificate's notBefore field"},
    {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, "SSL Provider: format error in certificate's notAfter field"},
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "SSL Provider: self signed certificate"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "SSL Provider: unable to get local issuer certificate"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "SSL Provider: unable to get local issuer certificate"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "SSL Provider: unable to verify the first certificate"},
    {X509_V_ERR_INVALID_CA, "SSL Provider: invalid CA certificate"},
    {X509_V_ERR_PATH_LENGTH_EXCEEDED, "SSL Provider: path length constraint exceeded"},
    {X509_V_ERR_INVALID_PURPOSE, "SSL Provider: unsupported certificate purpose"},
    {X509_V_ERR_CERT_UNTRUSTED, "SSL Provider: certificate not trusted"},
    {X509_V_ERR_CERT_REJECTED, "SSL Provider: certificate rejected"},
    {X509_V_ERR_KEYUSAGE_NO_CERTSIGN, "SSL Provider: key usage does not include certificate signing"},
};

// Codes without a row in the table are posted by number. A host name mismatch, for example, has no
// row and reads "verify cert returned 62".
void post_verify_failure(SFCONTEXT *context, long result) {
    const char *message = sf_verify_message(result);
    if (message) {
        post_sf_error(context, Condition::cannot_connect_text, 0, "%s", message);
        SF_LOG(context, SF_LOG_ERROR, "%s", message);
    } else {
        post_sf_error(context, Condition::cannot_connect_text, 0, "SSL connection failed, verify cert returned %d",
                      static_cast<int>(result));
        SF_LOG(context, SF_LOG_ERROR, "SSL connection failed, verify cert returned %d", static_cast<int>(result));
    }
}

// The 16 bytes hold the larger of the two forms, an IPv6 address; IPv4 fills only 4.
bool is_ip_literal(const char *host) {
    unsigned char address[16];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

// Loads the CA certificates once per location; false after posting.
bool load_ca(SFCONTEXT *context, SFTLSCLIENT *client) {
    std::string location;
    if (context->ca_location && context->ca_location->length)
        location.assign(context->ca_location->data, context->ca_location->length);
    // Both tests are needed: the same location, and a load that succeeded. A changed location is
    // loaded into the same ctx.
    if (client->ca_loaded && client->loaded_ca == location) return true;
    int loaded;
    if (location.empty()) {
        loaded = SSL_CTX_set_default_verify_paths(client->ctx);
    } else {
        SF_LOG(context, SF_LOG_DETAIL, "Loading Certificate file '%S'", context->ca_location);
        struct stat info {};
        // OpenSSL takes a directory and a file through different arguments. A path that does not
        // exist is passed as a file, so that OpenSSL's own reason for the failure is queued and
        // drain_errors can post it.
        if (stat(location.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            SF_LOG(context, SF_LOG_CONTINUE, "file found, treating as directory");
            loaded = SSL_CTX_load_verify_locations(client->ctx, nullptr, location.c_str());
        } else {
            SF_LOG(context, SF_LOG_CONTINUE,
                   stat(location.c_str(), &info) == 0 ? "file found, treating as file"
                                                      : "file not found, treating as file");
            loaded = SSL_CTX_load_verify_locations(client->ctx, location.c_str(), nullptr);
        }
        if (loaded != 1) {
            post_sf_error(context, Condition::cannot_connect_text, 0, "Loading Certificate file '%S' failed",
                          context->ca_location);
            SF_LOG(context, SF_LOG_ERROR, "Loading Certificate file '%S' failed", context->ca_location);
            drain_errors(context);
            return false;
        }
    }
    // Reached only after a configured location loaded, or for the system store. A failed location
    // has returned above without being recorded, so the next handshake tries it again.
    client->loaded_ca = location;
    client->ca_loaded = loaded == 1;
    return true;
}

// The negotiated cipher's description with its line end and any other
// unprintable byte removed.
std::string cipher_text(SSL *ssl) {
    // Zeroed so that a session without a cipher yields an empty text.
    char description[512] = {};
    const SSL_CIPHER *cipher = SSL_get_current_cipher(ssl);
    if (cipher) SSL_CIPHER_description(cipher, description, sizeof description);
    std::string text;
    for (const char *c = description; *c; ++c)
        if (isprint(static_cast<unsigned char>(*c))) text += *c;
    return text;
}

// SSL_free also frees the BIO handed over by SSL_set_bio. Setting the pointer to null makes a
// second call harmless and lets the other functions recognise that there is no session.
void free_session(SFCONTEXT *context) {
    if (!context->tls) return;
    if (context->tls->ssl) SSL_free(context->tls->ssl);
    free(context->tls);
    context->tls = nullptr;
}

// A failed handshake leaves nothing that a later call could reuse.
int fail_handshake(SFCONTEXT *context) {
    free_session(context);
    context->tls_established = 0;
    // With persistent still set, sf_ssl_disconnect would return early and keep the connection's
    // state.
    context->persistent = 0;
    return SF_ERR_TLS;
}

} // namespace

// Answers null for a code without a row, X509_V_OK included.
const char *sf_verify_message(long result) {
    for (const VerifyRow &row : kVerifyMessages)
        if (row.result == result) return row.message;
    return nullptr;
}

// Answers null on failure; a client it returns is released with sf_ssl_term.
SFTLSCLIENT *sf_ssl_init() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    const SSL_METHOD *method = TLS_client_method();
    if (!method) return nullptr;
    SSL_CTX *ctx = SSL_CTX_new(method);
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // SSL_shutdown then sends no close alert and waits for none, so disconnecting does not touch
    // the socket.
    SSL_CTX_set_quiet_shutdown(ctx, 1);
    SSL_CTX_set_options(ctx, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS);
    // With no callback, a certificate that fails verification makes SSL_connect itself fail, and
    // the handshake reads the cause from the verify result.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    auto *client = new (std::nothrow) SFTLSCLIENT{method, ctx, {}, false};
    // The client would have owned ctx, so it must be freed here when there is no client.
    if (!client) SSL_CTX_free(ctx);
    return client;
}

void sf_ssl_term(SFTLSCLIENT *client) {
    if (!client) return;
    SSL_CTX_free(client->ctx);
    delete client;
}

// Expects context->socket to be connected and peer_host to be set. Answers 0, or SF_ERR_TLS after
// posting, with the session freed. A persistent context with a live session returns at once.
int sf_ssl_handshake(SFCONTEXT *context, SFTLSCLIENT *client) {
    if (context->persistent && context->tls_established && context->tls) {
        SF_LOG(context, SF_LOG_DETAIL, "Skip SSL handshake (Persistent)");
        return 0;
    }
    SF_LOG(context, SF_LOG_DETAIL, "Starting SSL handshake");
    free_session(context); // a session of a connection that is gone
    if (!client || !client->ctx) {
        post_sf_error(context, Condition::cannot_connect_text, 0, "Required SSL (no ssl_info)");
        SF_LOG(context, SF_LOG_ERROR, "Required SSL (no ssl_info)");
        return fail_handshake(context);
    }
    // Zeroed memory matters: bio_write and free_session test the ssl and gathered pointers before
    // either has been set.
    context->tls = static_cast<ssl_info *>(calloc(1, sizeof(ssl_info)));
    if (!context->tls) {
        post_sf_error(context, Condition::memory, 0, nullptr);
        SF_LOG(context, SF_LOG_ERROR, "failed to allocate ssl_info");
        return fail_handshake(context);
    }
    if (!load_ca(context, client)) return fail_handshake(context);

    SSL *ssl = SSL_new(client->ctx);
    BIO *bio = ssl && socket_method() ? BIO_new(socket_method()) : nullptr;
    if (!ssl || !bio) {
        // The BIO is created only if ssl exists, so ssl is the only thing that can be left over
        // here.
        if (ssl) SSL_free(ssl);
        post_sf_error(context, Condition::cannot_connect_text, 0, "Required SSL (failed to allocate SSL)");
        SF_LOG(context, SF_LOG_ERROR, "Required SSL (failed to allocate SSL)");
        return fail_handshake(context);
    }
    // From here on fail_handshake can free the session through context->tls.
    context->tls->ssl = ssl;
    // The callbacks read the context through this pointer, so the context must stay at its address
    // for as long as the session lives.
    BIO_set_data(bio, context);
    // One BIO serves both directions and passes into the session's ownership, so it is not freed
    // separately.
    SSL_set_bio(ssl, bio, bio);

    if (context->entropy && context->entropy->length) {
        // The TLS library seeds its own generator from the system; an
        // entropy-gathering daemon is no longer read.
        SF_LOG(context, SF_LOG_DETAIL, "Loading entropy from '%S'", context->entropy);
        SF_LOG(context, SF_LOG_CONTINUE, "entropy source ignored, the system's random source is used");
    }

    const char *host = context->peer_host;
    // The expected name must be set before SSL_connect, because it is checked as part of
    // certificate verification.
    if (!host || !*host || SSL_set1_host(ssl, host) != 1) {
        post_handshake_failure(context);
        SF_LOG(context, SF_LOG_ERROR, "Required SSL (no host name to verify)");
        return fail_handshake(context);
    }
    // SNI carries DNS names only, so an address is not sent.
    if (!is_ip_literal(host)) SSL_set_tlsext_host_name(ssl, host);

    // SSL_get_error looks at the thread's error queue and drain_errors posts all of it; entries
    // left from earlier work would be blamed on this handshake.
    ERR_clear_error();
    errno = 0;
    int answer = SSL_connect(ssl);
    // Saved at once, since the calls that follow may change errno.
    int saved_errno = errno;
    long verify = SSL_get_verify_result(ssl);
    if (answer == 1) {
        SF_LOG(context, SF_LOG_DETAIL, "Connected!!!");
        X509 *peer = SSL_get1_peer_certificate(ssl);
        // The get1 call took a reference, which is given back here; afterwards peer is only
        // compared with null.
        if (peer) X509_free(peer);
        if (verify != X509_V_OK || !peer) {
            // A peer that sent no certificate can still show X509_V_OK, so that case is reported
            // under the unspecified code instead.
            post_verify_failure(context, verify != X509_V_OK ? verify : X509_V_ERR_UNSPECIFIED);
            return fail_handshake(context);
        }
        SF_LOG(context, SF_LOG_DETAIL, "SSL using cypher '%s'", cipher_text(ssl).c_str());
        // Without persistent the flag stays unset, so the next handshake starts from the
        // beginning.
        if (context->persistent) context->tls_established = 1;
        return 0;
    }
    // Tested before the SSL status because the certificate's fault names the cause, where the
    // status would give only a general failure.
    if (verify != X509_V_OK) {
        post_verify_failure(context, verify);
        drain_errors(context);
        return fail_handshake(context);
    }
    int status = SSL_get_error(ssl, answer);
    if (answer < 0) {
        SF_LOG(context, SF_LOG_DETAIL, "SSL connect status %d", status);
        if (status == SSL_ERROR_SYSCALL) {
            if (saved_errno == ENOENT)
                post_sf_error(context, Condition::cannot_connect_text, 0,
                              "SSL connection failed in syscall (errno=%d, there may be no source of "
                              "entropy on this system, consult OpenSSL documentation)",
                              saved_errno);
            else
                post_sf_error(context, Condition::cannot_connect_text, 0, "SSL connection failed in syscall (errno=%d)",
                              saved_errno);
            SF_LOG(context, SF_LOG_ERROR, "Required SSL (unexpected status, syscall %d)", saved_errno);
        } else {
            post_handshake_failure(context);
            SF_LOG(context, SF_LOG_ERROR, "Required SSL (unexpected status)");
        }
        drain_errors(context);
        return fail_handshake(context);
    }
    SF_LOG(context, SF_LOG_ERROR, "SSL Shutdown, reason %d", status);
    post_handshake_failure(context);
    drain_errors(context);
    return fail_handshake(context);
}

// Answers SSL_read's result: the bytes read when positive, otherwise no data. After a deadline
// passes, bio_read has marked the read as retryable, so a later call can continue on the same
// session.
int sf_ssl_read(SFCONTEXT *context, void *buffer, int size) {
    if (!context->tls || !context->tls->ssl) return -1;
    return SSL_read(context->tls->ssl, buffer, size);
}

int sf_ssl_send(SFCONTEXT *context, const void *bytes, int length) {
    SF_PKT(context, SF_LOG_DETAIL, bytes, length, "Send Request");
    if (!context->tls || !context->tls->ssl) return -1;
    ERR_clear_error();
    // A request longer than one record goes out in one write of all its
    // records, not a write a record, gathered in the context's send room.
    std::string local;
    SfSendRoom *room = sf_send_room(context);
    std::string &gathered = room ? room->records : local;
    // Keeps the capacity of the context's room, so later requests of similar size need no new
    // allocation.
    gathered.clear();
    try {
        // Room for the request and each record's header and tag, taken once.
        gathered.reserve(static_cast<size_t>(length) + (static_cast<size_t>(length) / 16384 + 1) * 64);
    } catch (...) {
        // Nothing has been encrypted yet, so the session is unchanged.
        return -1;
    }
    context->tls->gathered = &gathered;
    // A positive result here says only that the records were gathered; send_gathered decides
    // whether they went out.
    int written = SSL_write(context->tls->ssl, bytes, length);
    bool sent = send_gathered(context);
    // The buffer may be the local string, which ends with this call, and later writes by the
    // session must go directly to the socket.
    context->tls->gathered = nullptr;
    return sent ? written : -1;
}

// A persistent context keeps its session for the next call, whose handshake is then skipped.
void sf_ssl_disconnect(SFCONTEXT *context) {
    if (context->persistent) return;
    if (context->tls && context->tls->ssl) SSL_shutdown(context->tls->ssl);
    free_session(context);
    context->tls_established = 0;
}

// Unlike sf_ssl_disconnect, this ends the session even when the context is persistent. The
// persistent flag is kept, and the next handshake is a full one.
void sf_ssl_drop(SFCONTEXT *context) {
    free_session(context);
    context->tls_established = 0;
}

// Bytes OpenSSL has already taken off the socket do not show up in a poll of it, so they have to
// be asked for here.
bool sf_ssl_has_pending(const SFCONTEXT *context) {
    return context->tls && context->tls->ssl && SSL_has_pending(context->tls->ssl) == 1;
}

// The result is one line without breaks, to be released with free, or null when memory runs out.
// Null text encodes as an empty string.
char *sf_base64_enc(const char *text) {
    size_t length = text ? strlen(text) : 0;
    // Four characters for each started group of three bytes, plus the NUL: 5 bytes give (5 + 2) /
    // 3 = 2 groups, so 9 bytes are allocated.
    auto *out = static_cast<char *>(malloc(4 * ((length + 2) / 3) + 1));
    if (!out) return nullptr;
    EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out), reinterpret_cast<const unsigned char *>(text ? text : ""),
                    static_cast<int>(length));
    return out;
}
