// The connection-string parser on any text. Whatever pairs a parse keeps
// (all of them, or those before a fault), the generated text parses back to
// the same pairs in the same order, and its masked form does not depend on
// the value of any secret key.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "support/connstr.h"
#include "support/memory.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const AttrList &list) {
    Pairs out;
    for (ListNode *n = ListFirst(list.pairs); n; n = ListNext(n)) {
        auto *pair = static_cast<AttrPair *>(ListData(n));
        out.emplace_back(pair->key, pair->value);
    }
    return out;
}

std::string show(const Pairs &pairs) {
    std::string out;
    for (const auto &[key, value] : pairs) out += "[" + key + "]=[" + value + "]\n";
    return out;
}

std::string text_of(const AttrList &list) {
    SQLLEN length = generate_connection_string(&list, nullptr, 0);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    generate_connection_string(&list, text.data(), length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string masked(const std::string &text) {
    std::vector<char> out(text.size() * 3 + 16);
    size_t written = mask_connection_string(text.data(), text.size(), out.data(), out.size());
    return std::string(out.data(), written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    AttrList first;
    init_con_str(&first);
    parse_connection_string(&first, memory, text.data(), static_cast<SQLLEN>(text.size()), 0, nullptr);
    Pairs parsed = pairs_of(first);

    std::string generated = text_of(first);
    AttrList second;
    init_con_str(&second);
    int rc = parse_connection_string(&second, memory, generated.c_str(), SQL_NTS, 0, nullptr);
    FUZZ_CHECK(rc == 0, generated);
    FUZZ_CHECK(pairs_of(second) == parsed,
               "generated: " + generated + "\nfirst:\n" + show(parsed) + "second:\n" + show(pairs_of(second)));

    // Masking hides every secret value exactly: the masked text is the same
    // whatever a secret key's value was. A parse keeps one pair per key, so
    // the list with one secret's value changed is the parsed list with that
    // pair's value swapped for a moment (building a list afresh for each
    // secret made a long input cost the cube of its pairs).
    std::string shown = masked(generated);
    static char other_value[] = "x";
    for (ListNode *n = ListFirst(first.pairs); n; n = ListNext(n)) {
        auto *pair = static_cast<AttrPair *>(ListData(n));
        if (!is_secret_key(pair->key, strlen(pair->key)) || strcmp(pair->value, other_value) == 0) continue;
        char *value = pair->value;
        pair->value = other_value;
        std::string other = text_of(first);
        pair->value = value;
        FUZZ_CHECK(masked(other) == shown, "generated: " + generated + "\nmasked: " + shown);
    }
    qv_mem_release_handle(memory);
    return 0;
}
