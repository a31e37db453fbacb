// Connection-string lists: parsing ODBC "key=value;" text with {...} quoting
// into an AttrList, looking keys up without regard to case, editing and
// regenerating the text, and masking secrets for the call trace.
#include "support/connstr.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/settings.h"

namespace {

struct Segment {
    std::string key;
    std::string value;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Splits the text into key/value segments. Returns false on a malformed text;
// `out` then holds the segments before the fault.
bool split(const char *text, size_t length, std::vector<Segment> &out) {
    size_t i = 0;
    while (i < length) {
        while (i < length && (is_blank(text[i]) || text[i] == ';')) ++i;
        if (i >= length || text[i] == 0) break;
        size_t key_start = i;
        while (i < length && text[i] != '=' && text[i] != ';' && text[i] != 0) ++i;
        if (i >= length || text[i] != '=') return false; // a pair without "="
        size_t key_end = i;
        while (key_end > key_start && is_blank(text[key_end - 1])) --key_end;
        if (key_end == key_start) return false; // an empty key
        Segment segment;
        segment.key.assign(text + key_start, key_end - key_start);
        ++i; // the "="
        while (i < length && is_blank(text[i])) ++i;
        if (i < length && text[i] == '{') {
            ++i;
            bool closed = false;
            while (i < length && text[i] != 0) {
                if (text[i] == '}') {
                    if (i + 1 < length && text[i + 1] == '}') {
                        segment.value += '}';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                segment.value += text[i++];
            }
            if (!closed) return false; // unbalanced braces
            while (i < length && is_blank(text[i])) ++i;
            if (i < length && text[i] != ';' && text[i] != 0) return false;
        } else {
            size_t value_start = i;
            while (i < length && text[i] != ';' && text[i] != 0) {
                if (text[i] == '{' || text[i] == '}') return false; // a stray brace
                ++i;
            }
            size_t value_end = i;
            while (value_end > value_start && is_blank(text[value_end - 1])) --value_end;
            segment.value.assign(text + value_start, value_end - value_start);
        }
        out.push_back(std::move(segment));
        if (i < length && text[i] == ';') ++i;
    }
    return true;
}

AttrPair *find_pair(const AttrList *list, const char *key, ListNode **node_out = nullptr) {
    if (!list || !key) return nullptr;
    for (ListNode *n = ListFirst(list->pairs); n; n = ListNext(n)) {
        auto *pair = static_cast<AttrPair *>(ListData(n));
        if (strcasecmp(pair->key, key) == 0) {
            if (node_out) *node_out = n;
            return pair;
        }
    }
    return nullptr;
}

void free_pair(AttrList *list, AttrPair *pair) {
    qv_mem_free(list->memory, pair->key);
    qv_mem_free(list->memory, pair->value);
    qv_mem_free(list->memory, pair);
}

// Keys are compared without regard to ASCII case.
std::string folded(const std::string &key) {
    std::string out = key;
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Replaces the value of a pair; false when memory runs out.
bool set_value(AttrList *list, AttrPair *pair, const char *value) {
    char *copy = qv_mem_strdup(list->memory, value);
    if (!copy) return false;
    qv_mem_free(list->memory, pair->value);
    pair->value = copy;
    return true;
}

// Appends a pair whose key the list does not hold; null when memory runs out.
AttrPair *add_pair(AttrList *list, const char *key, const char *value) {
    auto *pair = static_cast<AttrPair *>(qv_mem_calloc(list->memory, sizeof(AttrPair)));
    if (!pair) return nullptr;
    pair->key = qv_mem_strdup(list->memory, key);
    pair->value = qv_mem_strdup(list->memory, value);
    List *appended = pair->key && pair->value ? ListAppend(pair, list->pairs, list->memory) : nullptr;
    if (!appended) {
        free_pair(list, pair);
        return nullptr;
    }
    list->pairs = appended;
    return pair;
}

// Sets every segment's pair in the list, in one pass over the list and one
// over the segments (a long text must not cost the square of its pairs).
// With `first_wins` a key the segments repeat keeps its first value; keys in
// `excluded` are left out. False when memory runs out.
bool merge_segments(AttrList *list, const std::vector<Segment> &segments, bool first_wins,
                    const std::unordered_set<std::string> &excluded) {
    std::unordered_map<std::string, AttrPair *> index;
    for (ListNode *n = ListFirst(list->pairs); n; n = ListNext(n)) {
        auto *pair = static_cast<AttrPair *>(ListData(n));
        index.emplace(folded(pair->key), pair);
    }
    std::unordered_set<std::string> seen;
    for (const Segment &segment : segments) {
        std::string key = folded(segment.key);
        if (excluded.count(key)) continue;
        if (first_wins && !seen.insert(key).second) continue;
        auto found = index.find(key);
        if (found != index.end()) {
            if (!set_value(list, found->second, segment.value.c_str())) return false;
        } else {
            AttrPair *pair = add_pair(list, segment.key.c_str(), segment.value.c_str());
            if (!pair) return false;
            index.emplace(std::move(key), pair);
        }
    }
    return true;
}

bool needs_braces(const std::string &value) {
    if (value.empty()) return false;
    if (is_blank(value.front()) || is_blank(value.back())) return true;
    return value.find_first_of(";{}") != std::string::npos;
}

// Keys a flag-1 parse supplies from the connection's own keys.
constexpr const char *supplied_keys[] = {"TARGETDSN", "DISABLEPT", "LKNAME"};

int supply_own_keys(AttrList *list, MemHandle *memory, const ConnectionKeys *own) {
    if (!own) return 0;
    for (const char *key : supplied_keys) {
        if (get_attribute_value(list, key)) continue;
        const char *value = own->keys ? get_attribute_value(own->keys, key) : nullptr;
        char from_dsn[1024];
        if (!value && own->config && own->keys) {
            const char *dsn = get_attribute_value(own->keys, "DSN");
            if (dsn && *dsn) {
                get_profile_string(own->config, SETTINGS_DATA_SOURCE, dsn, key, "", from_dsn, sizeof from_dsn);
                if (from_dsn[0]) value = from_dsn;
            }
        }
        if (value && append_pair(list, key, value, memory) != 0) return -1;
    }
    return 0;
}

} // namespace

extern "C" {

void init_con_str(AttrList *list) {
    if (!list) return;
    list->pairs = nullptr;
    list->memory = nullptr;
}

const char *get_attribute_value(const AttrList *list, const char *key) {
    AttrPair *pair = find_pair(list, key);
    return pair ? pair->value : nullptr;
}

int append_pair(AttrList *list, const char *key, const char *value, MemHandle *memory) {
    if (!list || !key) return -1;
    if (memory) list->memory = memory;
    if (!list->memory) return -1;
    if (!value) value = "";
    if (AttrPair *pair = find_pair(list, key)) return set_value(list, pair, value) ? 0 : -1;
    return add_pair(list, key, value) ? 0 : -1;
}

int parse_connection_string(AttrList *list, MemHandle *memory, const char *text, SQLLEN length, int flag,
                            const ConnectionKeys *own) {
    if (!list) return -1;
    if (memory) list->memory = memory;
    size_t n = 0;
    if (text) n = length == SQL_NTS ? strlen(text) : (length > 0 ? static_cast<size_t>(length) : 0);
    std::vector<Segment> segments;
    bool ok = split(text ? text : "", n, segments);
    if (!segments.empty() && (!list->memory || !merge_segments(list, segments, true, {}))) return -2;
    if (!ok) return -1;
    if (flag == 1 && supply_own_keys(list, memory, own) != 0) return -2;
    return 0;
}

SQLLEN generate_connection_string(const AttrList *list, char *buffer, SQLLEN size) {
    std::string text;
    for (ListNode *n = list ? ListFirst(list->pairs) : nullptr; n; n = ListNext(n)) {
        auto *pair = static_cast<AttrPair *>(ListData(n));
        std::string value = pair->value;
        text += pair->key;
        text += '=';
        if (needs_braces(value)) {
            text += '{';
            for (char c : value) {
                text += c;
                if (c == '}') text += '}';
            }
            text += '}';
        } else {
            text += value;
        }
        text += ';';
    }
    if (buffer && size > 0) {
        size_t kept = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size) - 1;
        memcpy(buffer, text.data(), kept);
        buffer[kept] = 0;
    }
    return static_cast<SQLLEN>(text.size());
}

int change_connection_string(AttrList *list, const char *old_key, const char *new_key) {
    AttrPair *pair = find_pair(list, old_key);
    if (!pair || !new_key) return 1;
    if (strcasecmp(old_key, new_key) != 0) delete_connection_string(list, new_key);
    char *copy = qv_mem_strdup(list->memory, new_key);
    if (!copy) return 1;
    qv_mem_free(list->memory, pair->key);
    pair->key = copy;
    return 0;
}

int delete_connection_string(AttrList *list, const char *key) {
    ListNode *node = nullptr;
    AttrPair *pair = find_pair(list, key, &node);
    if (!pair) return 1;
    list->pairs = ListDelete(list->pairs, node, list->memory);
    free_pair(list, pair);
    return 0;
}

int modify_connection_string(AttrList *list, const char *exclude_text, const char *text, MemHandle *memory) {
    if (!list) return -1;
    if (memory) list->memory = memory;
    std::vector<Segment> excluded, merged;
    if (exclude_text) split(exclude_text, strlen(exclude_text), excluded);
    if (!split(text ? text : "", text ? strlen(text) : 0, merged)) return -1;
    std::unordered_set<std::string> left_out;
    for (const Segment &e : excluded) left_out.insert(folded(e.key));
    if (!merged.empty() && (!list->memory || !merge_segments(list, merged, false, left_out))) return -1;
    return 0;
}

int is_secret_key(const char *key, size_t length) {
    std::string lowered;
    for (size_t i = 0; i < length; ++i) {
        char c = key[i];
        if (is_blank(c)) continue;
        lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return lowered.find("pwd") != std::string::npos || lowered.find("pass") != std::string::npos ||
           lowered.find("token") != std::string::npos;
}

size_t mask_connection_string(const char *text, size_t length, char *out, size_t size) {
    std::string result;
    size_t i = 0;
    size_t unclosed_from = static_cast<size_t>(-1);
    while (i < length && text[i]) {
        // One segment: up to the ";" that ends it, honouring braces.
        size_t start = i;
        size_t equals = std::string::npos;
        while (i < length && text[i] && text[i] != ';') {
            if (equals == std::string::npos && text[i] == '=') {
                equals = i;
                ++i;
                while (i < length && is_blank(text[i])) ++i;
                if (i < length && text[i] == '{') {
                    size_t opened = ++i;
                    bool closed = false;
                    // A brace left open at one place cannot be closed from a
                    // later one (the runs of "}" after it are all doubled), so
                    // the text is not scanned to its end again.
                    if (opened >= unclosed_from) i = length;
                    while (i < length && text[i]) {
                        if (text[i] == '}') {
                            if (i + 1 < length && text[i + 1] == '}') {
                                i += 2;
                                continue;
                            }
                            ++i;
                            closed = true;
                            break;
                        }
                        ++i;
                    }
                    // An unclosed brace quotes nothing: the pairs after the
                    // next ";" are still examined for secrets.
                    if (!closed) {
                        if (opened < unclosed_from) unclosed_from = opened;
                        i = opened;
                    }
                }
                continue;
            }
            ++i;
        }
        if (equals != std::string::npos && is_secret_key(text + start, equals - start)) {
            result.append(text + start, equals + 1 - start);
            result += "*****";
        } else {
            result.append(text + start, i - start);
        }
        if (i < length && text[i] == ';') {
            result += ';';
            ++i;
        }
    }
    if (out && size > 0) {
        size_t kept = result.size() < size ? result.size() : size - 1;
        memcpy(out, result.data(), kept);
        out[kept] = 0;
        return kept;
    }
    return 0;
}
}
