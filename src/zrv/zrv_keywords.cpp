// The Salesforce driver's connection keywords: where each value comes from
// (the driver's connection string, else the data source, else the default)
// and what its text means. Called by ZRVConnect.
#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/connstr.h"
#include "support/number_text.h"
#include "support/settings.h"
#include "zrv/zrv_calls_internal.h"

// Gathers the text of each connection keyword into one ZrvKeywords, then offers converters that
// turn single texts into numbers. zrv_read_keywords walks a table of names and field offsets, has
// get_string_attribute find each text, and joins the domain to the user last. The converters keep
// no state and depend only on the text they are given, so their order does not matter.
const char *const ZRV_DEFAULT_URI = "https://login.salesforce.com/services/Soap/u/27";

namespace {

// One keyword read into its field of ZrvKeywords, in the order of the table.
struct KeywordRow {
    const char *name;
    const char *default_value;
    // Byte offset of a char array in ZrvKeywords. Every row is read with ZRV_KEYWORD_SIZE as its
    // limit, so the array must hold at least that many bytes.
    size_t field;
};

constexpr KeywordRow keyword_rows[] = {
    {"uri", nullptr, offsetof(ZrvKeywords, uri)}, // default: ZRV_DEFAULT_URI
    {"PWD", "", offsetof(ZrvKeywords, password)},
    {"UID", "", offsetof(ZrvKeywords, user)},
    {"token", "", offsetof(ZrvKeywords, token)},
    {"domain", "", offsetof(ZrvKeywords, domain)},
    {"logging", "", offsetof(ZrvKeywords, logging)},
    {"logfile", "", offsetof(ZrvKeywords, logfile)},
    {"entropy", "", offsetof(ZrvKeywords, entropy)},
    {"cert", "", offsetof(ZrvKeywords, cert)},
    {"query_timeout", "60", offsetof(ZrvKeywords, query_timeout)},
    {"flush_on_update", "1", offsetof(ZrvKeywords, flush_on_update)},
    {"proxy", "", offsetof(ZrvKeywords, proxy)},
    {"proxy_user", "", offsetof(ZrvKeywords, proxy_user)},
    {"proxy_pass", "", offsetof(ZrvKeywords, proxy_pass)},
    {"filter_local", "1", offsetof(ZrvKeywords, filter_local)},
};

// Second names read only when the first gave an empty value.
struct FallbackRow {
    const char *name;
    size_t field;
};
constexpr FallbackRow fallback_rows[] = {
    {"password", offsetof(ZrvKeywords, password)},
    {"user", offsetof(ZrvKeywords, user)},
};

// Words of the logging keyword; any other text is a number.
struct LoggingWord {
    const char *word;
    uint32_t mask;
};
// The masks build on each other: 31 is the low five bits, 63 adds the bit 32 and 95 adds the bit
// 64 instead.
constexpr LoggingWord logging_words[] = {
    {"yes", 31}, {"true", 31}, {"on", 31}, {"onerror", 95}, {"error", 95}, {"process", 63}, {"no", 0}, {"off", 0},
};

// Texts of flush_on_update that turn it off.
constexpr const char *flush_off_words[] = {"no", "false", "0"};

void copy_cut(char *destination, int size, const char *text) {
    if (size <= 0) return;
    // One byte is kept for the terminator: with size 4, "abcdef" gives n = 3 and is stored as
    // "abc".
    size_t n = strnlen(text, static_cast<size_t>(size) - 1);
    memcpy(destination, text, n);
    destination[n] = '\0';
}

char *field_of(ZrvKeywords *keywords, size_t offset) { return reinterpret_cast<char *>(keywords) + offset; }

} // namespace

void get_string_attribute(const ZrvConnection *handle, const AttrList *attributes, const char *keyword,
                          const char *default_value, char *destination, int size, ConfigHandle *config) {
    // The test below is on the pointer, not the text, so an empty value found here still wins over
    // the data source and the default.
    const char *value = attributes ? get_attribute_value(attributes, keyword) : nullptr;
    if (value) {
        copy_cut(destination, size, value);
    } else if (handle && handle->dsn && handle->dsn[0]) {
        get_profile_string(config, SETTINGS_DATA_SOURCE, handle->dsn, keyword, default_value, destination, size);
    } else {
        copy_cut(destination, size, default_value);
    }
}

void zrv_read_keywords(const ZrvConnection *handle, const AttrList *attributes, ConfigHandle *config,
                       ZrvKeywords *keywords) {
    memset(keywords, 0, sizeof *keywords);
    for (const KeywordRow &row : keyword_rows) {
        get_string_attribute(handle, attributes, row.name, row.default_value ? row.default_value : ZRV_DEFAULT_URI,
                             field_of(keywords, row.field), ZRV_KEYWORD_SIZE, config);
        // The second name searches the same places afresh, so an empty PWD in the connection
        // string still lets a password from the data source through.
        for (const FallbackRow &fallback : fallback_rows) {
            char *field = field_of(keywords, fallback.field);
            if (fallback.field == row.field && field[0] == '\0')
                get_string_attribute(handle, attributes, fallback.name, "", field, ZRV_KEYWORD_SIZE, config);
        }
    }
    // Must follow the loop, once the user is final, whichever name gave it: user "ann" with domain
    // "acme" becomes "ann@acme".
    if (keywords->domain[0]) {
        // The user is terminated within its array, so at least one byte remains and snprintf cuts
        // a long domain to fit.
        size_t used = strlen(keywords->user);
        snprintf(keywords->user + used, sizeof keywords->user - used, "@%s", keywords->domain);
    }
}

// False means no setting was given and leaves the mask untouched; a given "no" returns true with
// mask 0.
bool zrv_logging_mask(const char *text, uint32_t *mask) {
    if (!text || !text[0]) return false;
    for (const LoggingWord &row : logging_words) {
        if (strcasecmp(text, row.word) == 0) {
            *mask = row.mask;
            return true;
        }
    }
    *mask = static_cast<uint32_t>(leading_integer(text, 0));
    return true;
}

// The 15 serves only null or empty text. A keyword that is absent everywhere arrives as "60" from
// the table.
int32_t zrv_query_timeout(const char *text) {
    if (!text || !text[0]) return 15;
    return static_cast<int32_t>(leading_integer(text));
}

// Text outside the list counts as on, so "No" gives 0 and "2" gives 1.
int32_t zrv_flush_on_update(const char *text) {
    if (!text || !text[0]) return 1;
    for (const char *word : flush_off_words)
        if (strcasecmp(text, word) == 0) return 0;
    return 1;
}

// Unlike zrv_flush_on_update, this passes the number on as read, so callers may see values other
// than 0 and 1.
int32_t zrv_filter_local(const char *text) {
    if (!text || !text[0]) return 1;
    return static_cast<int32_t>(leading_integer(text));
}
