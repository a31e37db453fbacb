// Builders of the partner API's SOAP requests: login, describeGlobal,
// describeSObjects, query, queryMore, create, update and delete (of one
// record, or of several from their elements). Each body is a complete
// envelope from a fixed template; every value placed in it is
// XML-escaped, and element names taken from field names must be valid XML
// names. Bodies grow as needed: there is no size limit beyond memory.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "zrv/sf_soap_internal.h"

namespace {

constexpr const char *kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr const char *kEnvelopeStart = "<SOAP-ENV:Envelope"
                                       " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
                                       " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
                                       " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                                       " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                                       " xmlns:ns2=\"urn:sobject.partner.soap.sforce.com\""
                                       " xmlns:ns3=\"urn:fault.partner.soap.sforce.com\""
                                       " xmlns:ns1=\"urn:partner.soap.sforce.com\">";
constexpr const char *kEnvelopeEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";

struct Escape {
    char c;
    const char *entity;
};
// Blanks other than the space go as character references: a parser turns a
// CR (or CR LF) in text into LF, so a password with a CR would change on the
// way.
constexpr Escape kEscapes[] = {
    {'"', "&quot;"}, {'&', "&amp;"}, {'\'', "&apos;"}, {'<', "&lt;"},
    {'>', "&gt;"},   {'\t', "&#9;"}, {'\n', "&#10;"},  {'\r', "&#13;"},
};

// Text with a control character that XML cannot carry at all (not even as a
// character reference) is refused rather than changed.
struct UnsendableText {
    unsigned char c;
};

// A byte that goes as it is: neither escaped nor a control character.
bool plain_byte(char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '&' && c != '\'' && c != '<' && c != '>';
}

// Whether none of eight bytes is escaped or refused: none below 0x20 and
// none of the five markup characters. A byte below 0x20 borrows in the
// subtraction; a byte equal to a markup character is zero after the XOR.
bool plain_block(const char *text) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t word;
    std::memcpy(&word, text, sizeof word);
    auto zero_in = [](uint64_t v) { return (v - ones) & ~v & highs; };
    uint64_t found = (word - 0x20 * ones) & ~word & highs;
    for (char markup : {'"', '&', '\'', '<', '>'}) found |= zero_in(word ^ (static_cast<unsigned char>(markup) * ones));
    return found == 0;
}

// Text goes in runs of bytes that need nothing, found eight at a time: a
// change's long values run to megabytes.
void append_escaped(std::string &out, const char *text, size_t length) {
    size_t i = 0;
    for (;;) {
        const size_t run = i;
        while (i + 8 <= length && plain_block(text + i)) i += 8;
        while (i < length && plain_byte(text[i])) ++i;
        out.append(text + run, i - run);
        if (i == length) return;
        const char *entity = nullptr;
        for (const Escape &escape : kEscapes)
            if (escape.c == text[i]) entity = escape.entity;
        if (!entity) throw UnsendableText{static_cast<unsigned char>(text[i])};
        out += entity;
        ++i;
    }
}

// A NUL ends the text.
void append_escaped(std::string &out, const char *text) {
    const char *t = text ? text : "";
    append_escaped(out, t, std::strlen(t));
}

// The answer of a request builder that threw: null, after posting the
// refusal of unsendable text.
SFREQUEST *not_built(SFCONTEXT *context) {
    try {
        throw;
    } catch (const UnsendableText &refused) {
        post_sf_error(context, Condition::general_text, 0, "Text with the control character 0x%02X cannot be sent",
                      refused.c);
    } catch (...) {}
    return nullptr;
}

std::string escaped(const char *text) {
    std::string out;
    append_escaped(out, text);
    return out;
}

// Envelope start and, for every call but login, the session header.
std::string head(const char *session_id, const int *batch_size) {
    std::string body = kDeclaration;
    body += kEnvelopeStart;
    body += "<SOAP-ENV:Header><ns1:SessionHeader SOAP-ENV:mustUnderstand=\"1\"><ns1:sessionId>";
    append_escaped(body, session_id);
    body += "</ns1:sessionId></ns1:SessionHeader>";
    if (batch_size)
        body +=
            "<ns1:QueryOptions><ns1:batchSize>" + std::to_string(*batch_size) + "</ns1:batchSize></ns1:QueryOptions>";
    body += "</SOAP-ENV:Header>";
    return body;
}

SFREQUEST *make(SFCONTEXT *context, const char *url, const char *host, std::string &body) {
    SFREQUEST *request = sf_new_request(context);
    if (!request) return nullptr;
    if (sf_request_set_uri(request, url) != 0 || sf_request_set_host(request, host) != 0) {
        sf_release_request(request);
        request = nullptr;
    } else {
        sf_request_take_body(request, body);
    }
    explicit_bzero(body.data(), body.size());
    return request;
}

bool name_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool name_char(unsigned char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The field elements of create and update; false after posting a refused name.
bool check_names(SFCONTEXT *context, const char *const *names, int count) {
    for (int i = 0; i < count; ++i) {
        if (!sf_valid_xml_name(names[i])) {
            post_sf_error(context, Condition::general_text, 0, "Field name '%s' is not a valid XML name",
                          names[i] ? names[i] : "");
            return false;
        }
    }
    return true;
}

void append_fields(std::string &body, const char *const *names, const char *const *values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!values[i]) continue;
        body += '<';
        body += names[i];
        body += '>';
        append_escaped(body, values[i]);
        body += "</";
        body += names[i];
        body += '>';
    }
}

} // namespace

char *process_xml_string(const char *text) {
    try {
        return strdup(escaped(text).c_str());
    } catch (...) {
        return nullptr;
    }
}

bool sf_valid_xml_name(const char *name) {
    if (!name || !name_start(static_cast<unsigned char>(*name))) return false;
    for (const char *c = name + 1; *c; ++c)
        if (!name_char(static_cast<unsigned char>(*c))) return false;
    return true;
}

SFREQUEST *sf_new_request_login(SFCONTEXT *context, const char *login_url, const char *user, const char *password,
                                const char *token) try {
    unsigned port = 0;
    // freed however the body's escaping ends, a refused character included
    std::unique_ptr<char, decltype(&free)> host(sf_extract_host(login_url, &port), &free);
    // The log never shows them, neither as given nor as escaped in the body.
    for (const char *secret : {password, token}) {
        sf_add_secret(context, secret);
        sf_add_secret(context, escaped(secret).c_str());
    }
    std::string body = kDeclaration;
    body += "\n\r";
    body += kEnvelopeStart;
    body += "<SOAP-ENV:Body><ns1:login><ns1:username>";
    append_escaped(body, user);
    body += "</ns1:username><ns1:password>";
    append_escaped(body, password);
    append_escaped(body, token);
    body += "</ns1:password></ns1:login>";
    body += kEnvelopeEnd;
    return make(context, login_url, host ? host.get() : "", body);
} catch (...) {
    return not_built(context);
}

SFREQUEST *sf_new_request_describeGlobal(SFCONTEXT *context, const char *server_url, const char *server_host,
                                         const char *session_id) try {
    std::string body = head(session_id, nullptr);
    body += "<SOAP-ENV:Body><ns1:describeGlobal></ns1:describeGlobal>";
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}

SFREQUEST *sf_new_request_describeSObject(SFCONTEXT *context, const char *server_url, const char *server_host,
                                          const char *session_id, const char *object) try {
    std::string body = head(session_id, nullptr);
    body += "<SOAP-ENV:Body><ns1:describeSObjects><ns1:sObjectType>";
    append_escaped(body, object);
    body += "</ns1:sObjectType></ns1:describeSObjects>";
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}

SFREQUEST *sf_new_request_query(SFCONTEXT *context, const char *server_url, const char *server_host,
                                const char *session_id, const char *soql, int batch_size) try {
    std::string body = head(session_id, &batch_size);
    body += "<SOAP-ENV:Body><ns1:query><ns1:queryString>";
    append_escaped(body, soql);
    body += "</ns1:queryString></ns1:query>";
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}

SFREQUEST *sf_new_request_queryMore(SFCONTEXT *context, const char *server_url, const char *server_host,
                                    const char *session_id, const char *locator, int batch_size) try {
    std::string body = head(session_id, &batch_size);
    body += "<SOAP-ENV:Body><ns1:queryMore><ns1:queryLocator>";
    append_escaped(body, locator);
    body += "</ns1:queryLocator></ns1:queryMore>";
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}

SFREQUEST *sf_new_request_create(SFCONTEXT *context, const char *server_url, const char *server_host,
                                 const char *session_id, const char *object, const char *const *names,
                                 const char *const *values, int count) try {
    if (!check_names(context, names, count)) return nullptr;
    std::string body = head(session_id, nullptr);
    body += "<SOAP-ENV:Body><ns1:create><ns1:sObjects><ns1:type>";
    append_escaped(body, object);
    body += "</ns1:type>";
    append_fields(body, names, values, count);
    body += "</ns1:sObjects></ns1:create>";
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}

SFREQUEST *sf_new_request_update(SFCONTEXT *context, const char *server_url, const char *server_host,
                                 const char *session_id, const char *object, const char *id, const char *const *names,
                                 const char *const *values, int count) try {
    if (!check_names(context, names, count)) return nullptr;
    std::string body = head(session_id, nullptr);
    body += "<SOAP-ENV:Body><ns1:update><ns1:sObjects><ns1:type>";
    append_escaped(body, object);
    body += "</ns1:type>";
    for (int i = 0; i < count; ++i) {
        if (values[i]) continue;
        body += "<ns1:fieldsToNull>";
        body += names[i];
        body += "</ns1:fieldsToNull>";
    }
    body += "<ns1:Id>";
    append_escaped(body, id);
    body += "</ns1:Id>";
    append_fields(body, names, values, count);
    body += "</ns1:sObjects></ns1:update>";
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}

SFREQUEST *sf_new_request_delete(SFCONTEXT *context, const char *server_url, const char *server_host,
                                 const char *session_id, const char *id) try {
    std::string body = head(session_id, nullptr);
    body += "<SOAP-ENV:Body><ns1:delete><ns1:Ids>";
    append_escaped(body, id);
    body += "</ns1:Ids></ns1:delete>";
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}

bool sf_change_element(SFCONTEXT *context, const char *call, const char *object, const SfRecord &record,
                       std::string *out) try {
    out->clear();
    if (std::strcmp(call, "delete") == 0) {
        *out += "<ns1:Ids>";
        append_escaped(*out, record.id);
        *out += "</ns1:Ids>";
        return true;
    }
    if (!check_names(context, record.names, record.count)) return false;
    const bool update = std::strcmp(call, "update") == 0;
    // Room for the whole element at once (escapes aside): a record's long
    // value would otherwise move it several times as it grows.
    size_t room = 64 + std::strlen(object) + (record.id ? std::strlen(record.id) : 0);
    for (int i = 0; i < record.count; ++i)
        room += 2 * std::strlen(record.names[i]) + 24 + (record.values[i] ? std::strlen(record.values[i]) : 0);
    out->reserve(room);
    *out += "<ns1:sObjects><ns1:type>";
    append_escaped(*out, object);
    *out += "</ns1:type>";
    if (update) {
        for (int i = 0; i < record.count; ++i) {
            if (record.values[i]) continue;
            *out += "<ns1:fieldsToNull>";
            *out += record.names[i];
            *out += "</ns1:fieldsToNull>";
        }
        *out += "<ns1:Id>";
        append_escaped(*out, record.id);
        *out += "</ns1:Id>";
    }
    append_fields(*out, record.names, record.values, record.count);
    *out += "</ns1:sObjects>";
    return true;
} catch (...) {
    not_built(context);
    return false;
}

size_t sf_change_call_overhead(const char *session_id) {
    return head(session_id, nullptr).size() + std::strlen("<SOAP-ENV:Body><ns1:create></ns1:create>") +
           std::strlen(kEnvelopeEnd);
}

SFREQUEST *sf_new_request_changes(SFCONTEXT *context, const char *server_url, const char *server_host,
                                  const char *session_id, const char *call, const std::string *elements,
                                  size_t count) try {
    std::string body = head(session_id, nullptr);
    size_t records = 0;
    for (size_t i = 0; i < count; ++i) records += elements[i].size();
    body.reserve(body.size() + records + 2 * strlen(call) + 64 + strlen(kEnvelopeEnd));
    body += "<SOAP-ENV:Body><ns1:";
    body += call;
    body += '>';
    for (size_t i = 0; i < count; ++i) body += elements[i];
    body += "</ns1:";
    body += call;
    body += '>';
    body += kEnvelopeEnd;
    return make(context, server_url, server_host, body);
} catch (...) {
    return not_built(context);
}
