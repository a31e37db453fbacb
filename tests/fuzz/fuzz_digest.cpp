// The Digest challenge parser and the answer built from it, on any challenge
// text and any user name and password. The answer is one header line: no
// byte a proxy's challenge or the user gave can end it early or start
// another, and the password never appears in it.
#include <cstdlib>
#include <string>

#include "fuzz_input.h"
#include "zrv/sf_transport_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input input(data, size);
    std::string user = input.text(), password = input.text(), challenge_text = input.rest();
    SFCONTEXT *context = sf_new_context(nullptr);
    if (!context) return 0;
    SfDigestChallenge challenge;
    sf_digest_parse(challenge_text.c_str(), &challenge);
    char *header = sf_digest_header(context, &challenge, "CONNECT", "host.example.com:443", user.c_str(),
                                    password.c_str(), "0a4f113b");
    if (header) {
        std::string line = header;
        FUZZ_CHECK(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0, line);
        FUZZ_CHECK(line.find_first_of("\r\n") == line.size() - 2, line);
        // Only the response hash depends on the password: the answer made
        // with another password differs from this one there and nowhere
        // else, so the password is written nowhere (where its text shows
        // up, as in a password like 'response="a', it is the header's own).
        std::string other(password.size(), '\x01');
        char *reference = sf_digest_header(context, &challenge, "CONNECT", "host.example.com:443", user.c_str(),
                                           other.c_str(), "0a4f113b");
        FUZZ_CHECK(reference != nullptr, line);
        std::string against = reference;
        FUZZ_CHECK(against.size() == line.size(), line + against);
        size_t first = 0, last = line.size();
        while (first < last && line[first] == against[first]) ++first;
        while (last > first && line[last - 1] == against[last - 1]) --last;
        if (first < last) {
            const std::string field = "response=\"";
            size_t at = line.rfind(field, first);
            FUZZ_CHECK(at != std::string::npos && first >= at + field.size() && last <= at + field.size() + 32,
                       line + against);
        }
        free(reference);
        free(header);
    }
    sf_digest_free(&challenge);
    sf_release_context(context);
    return 0;
}
