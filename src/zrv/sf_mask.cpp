// Keeps secrets out of the driver log. Every packet dump is masked before it
// is written: the character data of password and sessionId elements and the
// credentials of an Authorization header line become asterisks, one per
// byte, so the layout of the dump stays as it was. Every line and dump is
// also scrubbed of the exact secret values the context knows.
#include <strings.h>

#include <cstring>

#include "zrv/sf_transport_internal.h"

namespace {

constexpr const char *kSecretElements[] = {"password", "sessionId"};
constexpr const char *kSecretHeaders[] = {"Proxy-Authorization:", "Authorization:"};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool secret_element(const char *name, size_t length) {
    const char *colon = static_cast<const char *>(memrchr(name, ':', length));
    if (colon) {
        length -= static_cast<size_t>(colon + 1 - name);
        name = colon + 1;
    }
    for (const char *secret : kSecretElements)
        if (strlen(secret) == length && strncasecmp(secret, name, length) == 0) return true;
    return false;
}

// Masks from `from` up to the next '<' (or the end); answers where it stopped.
size_t mask_text(char *bytes, size_t from, size_t length) {
    while (from < length && bytes[from] != '<') bytes[from++] = '*';
    return from;
}

void mask_elements(char *bytes, size_t length) {
    size_t i = 0;
    while (i < length) {
        if (bytes[i] != '<') {
            ++i;
            continue;
        }
        size_t name_start = i + 1;
        if (name_start < length && (bytes[name_start] == '/' || bytes[name_start] == '?' ||
                                    bytes[name_start] == '!')) {
            ++i;
            continue;
        }
        size_t name_end = name_start;
        while (name_end < length && !is_blank(bytes[name_end]) && bytes[name_end] != '>' &&
               bytes[name_end] != '/' && bytes[name_end] != '\r' && bytes[name_end] != '\n')
            ++name_end;
        size_t tag_end = name_end;
        while (tag_end < length && bytes[tag_end] != '>') ++tag_end;
        if (tag_end >= length) break;
        bool empty_element = tag_end > name_start && bytes[tag_end - 1] == '/';
        if (!empty_element && secret_element(bytes + name_start, name_end - name_start))
            i = mask_text(bytes, tag_end + 1, length);
        else
            i = tag_end + 1;
    }
}

void mask_headers(char *bytes, size_t length) {
    for (size_t line = 0; line < length;) {
        for (const char *header : kSecretHeaders) {
            size_t name_length = strlen(header);
            if (length - line < name_length || strncasecmp(bytes + line, header, name_length) != 0)
                continue;
            size_t i = line + name_length;
            while (i < length && is_blank(bytes[i])) ++i;
            while (i < length && !is_blank(bytes[i]) && bytes[i] != '\r' && bytes[i] != '\n') ++i;
            while (i < length && is_blank(bytes[i])) ++i;
            while (i < length && bytes[i] != '\r' && bytes[i] != '\n') bytes[i++] = '*';
            break;
        }
        const char *next = static_cast<const char *>(memchr(bytes + line, '\n', length - line));
        if (!next) break;
        line = static_cast<size_t>(next - bytes) + 1;
    }
}

}  // namespace

void sf_mask_packet(char *bytes, size_t length) {
    if (!bytes || !length) return;
    mask_elements(bytes, length);
    mask_headers(bytes, length);
}

void sf_mask_secrets(const SFCONTEXT *context, char *bytes, size_t length) {
    if (!context || !bytes) return;
    for (int s = 0; s < context->secret_count; ++s) {
        const char *secret = context->secrets[s];
        size_t secret_length = strlen(secret);
        if (secret_length == 0 || secret_length > length) continue;
        for (char *hit = static_cast<char *>(memmem(bytes, length, secret, secret_length)); hit;) {
            memset(hit, '*', secret_length);
            size_t rest = length - static_cast<size_t>(hit + secret_length - bytes);
            hit = static_cast<char *>(memmem(hit + secret_length, rest, secret, secret_length));
        }
    }
}
