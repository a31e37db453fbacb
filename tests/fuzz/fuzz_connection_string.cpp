// The connection-string parser on any text. Whatever pairs a parse keeps
// (all of them, or those before a fault), the generated text parses back to
// the same pairs in the same order; masking never shows a secret key's
// value (one of three bytes or more that the text holds only once).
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    AttrList first;
    init_con_str(&first);
    parse_connection_string(&first, memory, text.data(), static_cast<SQLLEN>(text.size()), 0, nullptr);
    Pairs parsed = pairs_of(first);

    SQLLEN length = generate_connection_string(&first, nullptr, 0);
    std::string generated(static_cast<size_t>(length) + 1, '\0');
    generate_connection_string(&first, generated.data(), length + 1);
    generated.resize(static_cast<size_t>(length));
    AttrList second;
    init_con_str(&second);
    int rc = parse_connection_string(&second, memory, generated.c_str(), SQL_NTS, 0, nullptr);
    FUZZ_CHECK(rc == 0, generated);
    FUZZ_CHECK(pairs_of(second) == parsed, "generated: " + generated + "\nfirst:\n" + show(parsed) +
                                               "second:\n" + show(pairs_of(second)));

    // The masked text of the generated string hides every secret value.
    std::vector<char> masked(generated.size() * 3 + 16);
    size_t written = mask_connection_string(generated.data(), generated.size(), masked.data(), masked.size());
    std::string shown(masked.data(), written);
    for (const auto &[key, value] : parsed) {
        if (!is_secret_key(key.c_str(), key.size()) || value.size() < 3) continue;
        // Only a value found once in the text (at its own place) and without
        // the masking's own asterisks is known to be the secret wherever it
        // shows.
        size_t count = 0;
        for (size_t at = generated.find(value); at != std::string::npos; at = generated.find(value, at + 1)) ++count;
        if (count != 1 || value.find('*') != std::string::npos) continue;
        FUZZ_CHECK(shown.find(value) == std::string::npos, "generated: " + generated + "\nmasked: " + shown);
    }
    qv_mem_release_handle(memory);
    return 0;
}
