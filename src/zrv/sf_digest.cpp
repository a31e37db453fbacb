// HTTP Digest authentication (RFC 2617) for the proxy tunnel: parsing the
// proxy's challenge and building the Proxy-Authorization answer. The client
// nonce comes from the random generator; neither HA1 nor the response is
// ever written to the log.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zrv/sf_transport_internal.h"

// Turns a proxy's Digest challenge into the header line that answers it. The caller runs
// sf_digest_parse to fill the challenge with heap strings, then sf_digest_header, then
// sf_digest_free. The header step checks the fields before using them, then hashes in a fixed
// order: HA1 from user, realm and password, HA2 from method and uri, and the response from both
// together with the nonces. The line it returns ends in CRLF and belongs to the caller.
static constexpr const char *SF_UNIT = "sf_connect";

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Frees the earlier value, so the last of a repeated parameter wins. The field must be null or a
// heap string on entry; if strdup fails it becomes null and later reads as absent.
void keep(char **field, const std::string &value) {
    free(*field);
    *field = strdup(value.c_str());
}

std::string md5_hex(const std::string &text) {
    char out[33];
    sf_md5_hex(text.data(), text.size(), out);
    return out;
}

// A quoted-string of the header: backslash before '"' and '\'.
std::string quoted(const char *text) {
    std::string out;
    for (const char *c = text ? text : ""; *c; ++c) {
        // For header text only; the hashes take the unescaped values. A realm a"b is sent as a\"b
        // but hashed as a"b.
        if (*c == '"' || *c == '\\') out += '\\';
        out += *c;
    }
    return out;
}

bool has_line_break(const char *text) { return text && strpbrk(text, "\r\n") != nullptr; }

// A control byte in a challenge's field would travel into our header line
// (a CR or LF could end it and start a header of the proxy's choosing).
bool has_control(const char *text) {
    // The cast keeps bytes from 0x80 up, such as UTF-8 in a realm, from comparing as negative and
    // being refused. A tab is refused like any other control byte.
    for (const char *c = text ? text : ""; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) return true;
    return false;
}

// The qop to answer with: "auth" when offered, else "auth-int"; "" when the
// challenge has none; null when it offers neither.
const char *choose_qop(const char *offered) {
    if (!offered || !*offered) return "";
    bool auth = false, auth_int = false;
    std::string list = offered;
    size_t start = 0;
    // Equality is allowed because a trailing comma leaves start at the end, where substr gives an
    // empty item. For "auth-int, auth" the second item is trimmed to "auth", which wins whatever
    // the order.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        while (!item.empty() && space(item.front())) item.erase(item.begin());
        while (!item.empty() && space(item.back())) item.pop_back();
        if (item == "auth") auth = true;
        if (item == "auth-int") auth_int = true;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return auth ? "auth" : auth_int ? "auth-int" : nullptr;
}

void fail(SFCONTEXT *context, const char *what) {
    post_sf_error(context, Condition::cannot_connect_text, 0, "Conection to proxy failed - %s", what);
    SF_LOG(context, SF_LOG_ERROR, "connection to proxy failed - %s", what);
}

} // namespace

void sf_md5_hex(const char *text, size_t length, char out[33]) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(text, length, digest, &size, EVP_md5(), nullptr);
    // Each call writes two digits and a terminator, and the next pair overwrites that terminator.
    for (unsigned i = 0; i < 16; ++i) snprintf(out + 2 * i, 3, "%02x", digest[i]);
    out[32] = '\0';
}

void sf_digest_parse(const char *parameters, SfDigestChallenge *challenge) {
    // Clears without freeing, so the struct may come in uninitialised, but one already filled must
    // pass through sf_digest_free first.
    memset(challenge, 0, sizeof *challenge);
    const char *p = parameters ? parameters : "";
    for (;;) {
        while (space(*p) || *p == ',') ++p;
        const char *equals = strchr(p, '=');
        if (!*p || !equals) break;
        std::string name(p, static_cast<size_t>(equals - p));
        while (!name.empty() && space(name.back())) name.pop_back();
        p = equals + 1;
        while (space(*p)) ++p;
        std::string value;
        bool was_quoted = *p == '"';
        if (was_quoted) {
            for (++p; *p && *p != '"'; ++p) {
                // Undoes the escaping, so \" yields a plain quote and does not end the value. The
                // p[1] test keeps a final backslash from stepping over the terminator.
                if (*p == '\\' && p[1]) ++p;
                value += *p;
            }
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ',') value += *p++;
            while (!value.empty() && space(value.back())) value.pop_back();
        }
        if (strcasecmp(name.c_str(), "realm") == 0)
            keep(&challenge->realm, value);
        else if (strcasecmp(name.c_str(), "nonce") == 0)
            keep(&challenge->nonce, value);
        else if (strcasecmp(name.c_str(), "qop") == 0)
            keep(&challenge->qop, value);
        else if (strcasecmp(name.c_str(), "algorithm") == 0)
            keep(&challenge->algorithm, value);
        else if (strcasecmp(name.c_str(), "opaque") == 0 && was_quoted)
            keep(&challenge->opaque, value);
        else if (strcasecmp(name.c_str(), "stale") == 0)
            challenge->stale = strcasecmp(value.c_str(), "true") == 0;
    }
}

void sf_digest_free(SfDigestChallenge *challenge) {
    free(challenge->realm);
    free(challenge->nonce);
    free(challenge->qop);
    free(challenge->algorithm);
    free(challenge->opaque);
    memset(challenge, 0, sizeof *challenge);
}

char *sf_digest_header(SFCONTEXT *context, const SfDigestChallenge *challenge, const char *method, const char *uri,
                       const char *user, const char *password, const char *cnonce) {
    auto text = [](const char *t) { return std::string(t ? t : ""); };
    std::string realm = text(challenge->realm), nonce = text(challenge->nonce);
    std::string algorithm = text(challenge->algorithm), opaque = text(challenge->opaque);
    // quoted escapes only quotes and backslashes, so a line break in the user name would end the
    // header line early.
    if (has_line_break(user) || has_line_break(password)) {
        fail(context, "invalid user name or password");
        return nullptr;
    }
    for (const char *field :
         {challenge->realm, challenge->nonce, challenge->qop, challenge->algorithm, challenge->opaque}) {
        if (has_control(field)) {
            fail(context, "invalid challenge");
            return nullptr;
        }
    }
    // Null, for an offer with no usable qop, is refused only further down, so the code in between
    // has to cope with it, as nc does.
    const char *qop = choose_qop(challenge->qop);
    std::string client_nonce;
    // A given cnonce makes the answer repeatable; the tunnel passes null and gets 8 random bytes
    // as 16 hex digits.
    if (cnonce) {
        client_nonce = cnonce;
    } else {
        unsigned char random[8];
        if (RAND_bytes(random, sizeof random) != 1) {
            fail(context, "no random source");
            return nullptr;
        }
        char hex[17];
        for (unsigned i = 0; i < sizeof random; ++i) snprintf(hex + 2 * i, 3, "%02x", random[i]);
        client_nonce = hex;
    }
    // The count stays at 1 because the tunnel's answer uses a fresh client nonce. Without a qop it
    // is empty and enters neither hash nor header.
    std::string nc = qop && *qop ? "00000001" : "";

    SF_LOG(context, SF_LOG_DETAIL, "Proxy Auth: Digest");
    SF_LOG(context, SF_LOG_CONTINUE, "realm: \"%s\"", realm.c_str());
    SF_LOG(context, SF_LOG_CONTINUE, "nonce: \"%s\"", nonce.c_str());
    SF_LOG(context, SF_LOG_CONTINUE, "qop: \"%s\"", text(challenge->qop).c_str());
    SF_LOG(context, SF_LOG_CONTINUE, "algorithm: \"%s\"", algorithm.c_str());
    SF_LOG(context, SF_LOG_CONTINUE, "stale: %d", challenge->stale);
    SF_LOG(context, SF_LOG_CONTINUE, "opaque: \"%s\"", opaque.c_str());
    SF_LOG(context, SF_LOG_CONTINUE, "uri: \"%s\"", uri);
    SF_LOG(context, SF_LOG_CONTINUE, "cnonce: \"%s\"", client_nonce.c_str());
    SF_LOG(context, SF_LOG_CONTINUE, "ncount: %s", nc.c_str());

    std::string secret = text(user) + ":" + realm + ":" + text(password);
    std::string ha1 = md5_hex(secret);
    explicit_bzero(secret.data(), secret.size());
    // MD5-sess hashes HA1 again with both nonces. A missing algorithm counts as MD5, and another
    // name, such as SHA-256, fails.
    if (strcasecmp(algorithm.c_str(), "MD5-sess") == 0) {
        ha1 = md5_hex(ha1 + ":" + nonce + ":" + client_nonce);
    } else if (!algorithm.empty() && strcasecmp(algorithm.c_str(), "MD5") != 0) {
        fail(context, "unknown algorithm");
        return nullptr;
    }
    if (!qop) {
        fail(context, "unknown qop");
        return nullptr;
    }
    // auth-int also covers the message body; CONNECT carries none, so the hash of an empty text
    // stands in.
    std::string ha2 = strcmp(qop, "auth-int") == 0 ? md5_hex(text(method) + ":" + uri + ":" + md5_hex(""))
                                                   : md5_hex(text(method) + ":" + uri);
    SF_LOG(context, SF_LOG_CONTINUE, "HA2: %s", ha2.c_str());
    // The count, client nonce and qop must be hashed exactly as sent below, or the proxy computes
    // a different response. Without a qop the shorter form applies.
    std::string response = *qop ? md5_hex(ha1 + ":" + nonce + ":" + nc + ":" + client_nonce + ":" + qop + ":" + ha2)
                                : md5_hex(ha1 + ":" + nonce + ":" + ha2);
    explicit_bzero(ha1.data(), ha1.size());

    std::string header = "Proxy-Authorization: Digest ";
    header += "username=\"" + quoted(user) + "\", ";
    header += "realm=\"" + quoted(realm.c_str()) + "\", ";
    header += "nonce=\"" + quoted(nonce.c_str()) + "\", ";
    header += "uri=\"" + quoted(uri) + "\", ";
    if (!algorithm.empty()) header += "algorithm=" + algorithm + ", ";
    if (*qop) {
        header += std::string("qop=") + qop + ", ";
        header += "nc=" + nc + ", ";
        header += "cnonce=\"" + client_nonce + "\", ";
    }
    header += "response=\"" + response + "\"";
    // Returned as the challenge gave it, and left out when there was none or it came unquoted,
    // which the parser ignores.
    if (!opaque.empty()) header += ", opaque=\"" + quoted(opaque.c_str()) + "\" ";
    header += "\r\n";
    explicit_bzero(response.data(), response.size());
    char *out = strdup(header.c_str());
    explicit_bzero(header.data(), header.size());
    return out;
}
