// Secret masking on any text. The input names up to three secrets and a
// text; the text is masked as a packet dump is (whole, and cut into two
// chunks at a point the input picks, each chunk masked alone after the
// secrets of the whole were registered) and as a log line is (formatted
// into a room the input picks, so that it may be cut). No registered secret
// survives, and no byte of a <password> or <sessionId> element's content
// survives a packet's masking.
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "zrv/sf_transport_internal.h"

namespace {

// The contents of the plain-form secret elements, found independently of the
// masking code: from each "<password>" or "<sessionId>" (any case, any
// prefix) to the next "</" (so never more than the masking must cover).
std::vector<std::pair<size_t, size_t>> plain_secret_contents(const std::string &text) {
    std::vector<std::pair<size_t, size_t>> found;
    std::string lower = text;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char *name : {"password>", "sessionid>"}) {
        for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
            // The name must be the whole tag name: after '<' or after a prefix's ':'.
            size_t start = at;
            if (start > 0 && lower[start - 1] == ':') {
                size_t p = start - 1;
                while (p > 0 && !strchr("< \t\r\n>/:", lower[p - 1])) --p;
                // "<!" and "<?" open declarations and instructions, not elements.
                if (p == 0 || lower[p - 1] != '<' || lower[p] == '!' || lower[p] == '?') continue;
            } else if (start == 0 || lower[start - 1] != '<') {
                continue;
            }
            size_t from = at + strlen(name);
            size_t to = lower.find("</", from);
            found.emplace_back(from, to == std::string::npos ? text.size() : to);
        }
    }
    return found;
}

std::string masked_packet(SFCONTEXT *context, const std::string &text) {
    std::string copy = text;
    sf_mask_packet(copy.data(), copy.size());
    sf_mask_secrets(context, copy.data(), copy.size());
    return copy;
}

std::string formatted(SFCONTEXT *context, int room, const char *format, ...) {
    std::vector<char> out(static_cast<size_t>(room));
    va_list arguments;
    va_start(arguments, format);
    sf_vsprintf_masked(context, out.data(), room, format, arguments);
    va_end(arguments);
    std::string line = out.data();
    sf_mask_secrets(context, line.data(), line.size());
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input input(data, size);
    uint8_t split = input.byte(), room_choice = input.byte();
    std::vector<std::string> secrets;
    for (int i = 0; i < 3; ++i) {
        std::string s = input.text();
        // Asterisks are what masking writes: a secret made of them could be
        // written by the masking itself.
        if (!s.empty() && s.find('*') == std::string::npos) secrets.push_back(s);
    }
    std::string text = input.rest();
    SFCONTEXT *context = sf_new_context(nullptr);
    if (!context) return 0;
    for (const std::string &s : secrets) sf_add_secret(context, s.c_str());
    sf_add_secret_elements(context, text.data(), text.size());

    std::string whole = masked_packet(context, text);
    FUZZ_CHECK(whole.size() == text.size(), "masking changed the length");
    for (const std::string &s : secrets) FUZZ_CHECK(whole.find(s) == std::string::npos, "secret " + s + " in " + whole);
    for (auto [from, to] : plain_secret_contents(text))
        for (size_t i = from; i < to; ++i)
            FUZZ_CHECK(whole[i] == '*', "element content shown at " + std::to_string(i) + ": " + whole);

    // Chunks of a body: the registered secrets stay hidden in each.
    size_t cut = text.empty() ? 0 : split % (text.size() + 1);
    for (const std::string &chunk : {text.substr(0, cut), text.substr(cut)}) {
        std::string shown = masked_packet(context, chunk);
        for (const std::string &s : secrets) FUZZ_CHECK(shown.find(s) == std::string::npos, s);
    }

    // A log line, cut or not.
    int room = 8 + room_choice * 4;
    std::string line = formatted(context, room, "value %s end", text.c_str());
    for (const std::string &s : secrets) FUZZ_CHECK(line.find(s) == std::string::npos, "secret " + s + " in " + line);
    sf_release_context(context);
    return 0;
}
