// Keeps secrets out of the driver log. Every packet dump is masked before it
// is written: the whole content of password and sessionId elements (CDATA
// sections and comments in it included) and the credentials of an
// Authorization header line become asterisks, one per byte, so the layout of
// the dump stays as it was. Every line and dump is
// also scrubbed of the exact secret values the context knows.
#include <strings.h>

#include <cstring>
#include <string>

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

bool starts(const char *bytes, size_t from, size_t length, const char *text) {
    size_t n = strlen(text);
    return length - from >= n && memcmp(bytes + from, text, n) == 0;
}

// Where `closer` ends, searching from `from`; the end of the text when absent.
size_t past(const char *bytes, size_t from, size_t length, const char *closer) {
    const void *hit = memmem(bytes + from, length - from, closer, strlen(closer));
    return hit ? static_cast<size_t>(static_cast<const char *>(hit) - bytes) + strlen(closer) : length;
}

size_t name_end_from(const char *bytes, size_t from, size_t length) {
    while (from < length && !is_blank(bytes[from]) && bytes[from] != '>' && bytes[from] != '/' && bytes[from] != '<' &&
           bytes[from] != '\r' && bytes[from] != '\n')
        ++from;
    return from;
}

// The end of a secret element's content that starts at `from`: the "</" of
// its end tag, looked for outside CDATA sections and comments, or the end of
// the text when the element is not closed in it.
size_t content_end(const char *bytes, size_t from, size_t length) {
    size_t i = from;
    while (i < length) {
        const void *next = memchr(bytes + i, '<', length - i);
        if (!next) return length;
        i = static_cast<size_t>(static_cast<const char *>(next) - bytes);
        if (starts(bytes, i, length, "<![CDATA[")) {
            i = past(bytes, i + 9, length, "]]>");
        } else if (starts(bytes, i, length, "<!--")) {
            i = past(bytes, i + 4, length, "-->");
        } else if (starts(bytes, i, length, "</")) {
            size_t end = name_end_from(bytes, i + 2, length);
            if (secret_element(bytes + i + 2, end - i - 2)) return i;
            i += 2;
        } else {
            ++i;
        }
    }
    return length;
}

// Calls `found(start, end)` for the content of every password and sessionId
// element. A tag's scan starts again at any '<' met before its '>', so text
// that is not a well-formed tag cannot hide the tag after it.
template <class Found> void each_secret_content(const char *bytes, size_t length, Found found) {
    size_t i = 0;
    while (i < length) {
        const void *next = memchr(bytes + i, '<', length - i);
        if (!next) return;
        i = static_cast<size_t>(static_cast<const char *>(next) - bytes);
        size_t name_start = i + 1;
        if (name_start < length && (bytes[name_start] == '/' || bytes[name_start] == '?' || bytes[name_start] == '!')) {
            i = name_start;
            continue;
        }
        size_t name_end = name_end_from(bytes, name_start, length);
        size_t tag_end = name_end;
        while (tag_end < length && bytes[tag_end] != '>' && bytes[tag_end] != '<') ++tag_end;
        if (tag_end >= length) return;
        if (bytes[tag_end] == '<') {
            i = tag_end;
            continue;
        }
        bool empty_element = tag_end > name_start && bytes[tag_end - 1] == '/';
        if (!empty_element && secret_element(bytes + name_start, name_end - name_start)) {
            size_t end = content_end(bytes, tag_end + 1, length);
            found(tag_end + 1, end);
            i = end;
        } else {
            i = tag_end + 1;
        }
    }
}

void mask_elements(char *bytes, size_t length) {
    each_secret_content(bytes, length, [&](size_t from, size_t to) { memset(bytes + from, '*', to - from); });
}

void mask_headers(char *bytes, size_t length) {
    for (size_t line = 0; line < length;) {
        for (const char *header : kSecretHeaders) {
            size_t name_length = strlen(header);
            if (length - line < name_length || strncasecmp(bytes + line, header, name_length) != 0) continue;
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

} // namespace

void sf_mask_packet(char *bytes, size_t length) {
    if (!bytes || !length) return;
    mask_elements(bytes, length);
    mask_headers(bytes, length);
}

void sf_add_secret_elements(SFCONTEXT *context, const char *bytes, size_t length) {
    if (!context || !bytes) return;
    each_secret_content(bytes, length, [&](size_t from, size_t to) {
        // The value as written, and as it reads without CDATA marks.
        std::string raw(bytes + from, to - from), text;
        for (size_t i = 0; i < raw.size();) {
            if (raw.compare(i, 9, "<![CDATA[") == 0) {
                size_t close = raw.find("]]>", i + 9);
                size_t stop = close == std::string::npos ? raw.size() : close;
                text.append(raw, i + 9, stop - i - 9);
                i = close == std::string::npos ? raw.size() : close + 3;
            } else {
                text += raw[i++];
            }
        }
        // Content already masked (a dump of a masked copy) is no secret.
        if (raw.find_first_not_of('*') != std::string::npos) {
            sf_add_secret(context, raw.c_str());
            sf_add_secret(context, text.c_str());
        }
        explicit_bzero(raw.data(), raw.size());
        explicit_bzero(text.data(), text.size());
    });
}

void sf_mask_secrets(const SFCONTEXT *context, char *bytes, size_t length) {
    if (!context || !bytes || context->secret_count == 0) return;
    // Matches are looked for in the text as it came, every one of them
    // (overlapping ones too): masking one secret first must not break the
    // match of another that overlaps it, and leave part of that one shown.
    std::string original(bytes, length);
    for (int s = 0; s < context->secret_count; ++s) {
        const char *secret = context->secrets[s];
        size_t secret_length = strlen(secret);
        if (secret_length == 0 || secret_length > length) continue;
        for (const char *hit = static_cast<const char *>(memmem(original.data(), length, secret, secret_length));
             hit;) {
            size_t at = static_cast<size_t>(hit - original.data());
            memset(bytes + at, '*', secret_length);
            hit = static_cast<const char *>(memmem(hit + 1, length - at - 1, secret, secret_length));
        }
    }
    explicit_bzero(original.data(), original.size());
}
