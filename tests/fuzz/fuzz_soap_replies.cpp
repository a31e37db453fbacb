// The SOAP reply decoders on any body. The first byte picks the decoder (and
// the HTTP status); the rest is the body. A decoded login's session id is a
// secret of the context from then on.
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "zrv/sf_soap_internal.h"
#include "zrv/sf_transport_internal.h"

namespace {

template <typename Reply>
void decode(const SFRESPONSE &response, int (*decoder)(const SFRESPONSE *, Reply **), void (*release)(Reply *)) {
    Reply *reply = nullptr;
    if (decoder(&response, &reply) == 0) release(reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input input(data, size);
    uint8_t choice = input.byte();
    std::string body = input.rest();
    SFCONTEXT *context = sf_new_context(nullptr);
    if (!context) return 0;
    SFRESPONSE response{};
    response.kind = SF_KIND_RESPONSE;
    response.context = context;
    response.status = (choice & 0x80) ? 500 : 200;
    response.body = body.empty() ? nullptr : body.data();
    response.body_length = static_cast<int32_t>(body.size());
    switch (choice % 8) {
    case 0: {
        login_reply *login = nullptr;
        if (sf_response_decode_login_reply(&response, &login) == 0) {
            if (login && login->sessionId && *login->sessionId) {
                std::string shown = login->sessionId;
                sf_mask_secrets(context, shown.data(), shown.size());
                FUZZ_CHECK(shown.find_first_not_of('*') == std::string::npos, login->sessionId);
            }
            release_login_reply(login);
        }
        break;
    }
    case 1: decode(response, sf_response_decode_fault_reply, release_fault_reply); break;
    case 2: decode(response, sf_response_decode_describeGlobal_reply, release_describeGlobal_reply); break;
    case 3: decode(response, sf_response_decode_describeSObject_reply, release_describeSObject_reply); break;
    case 4: {
        query_reply *query = nullptr;
        if (sf_response_decode_query_reply(&response, &query) == 0) {
            for (int32_t r = 0; r < query->count; ++r)
                for (int32_t v = 0; v < query->records[r].count; ++v)
                    if (const char *value = record_value(query->records[r], v)) (void)strlen(value);
            release_query_reply(query);
        }
        break;
    }
    case 5: decode(response, sf_response_decode_create_reply, release_create_reply); break;
    default: {
        // The results of a change call of several records.
        dml_reply *replies = nullptr;
        int32_t count = 0;
        if (sf_response_decode_dml_replies(&response, &replies, &count) == 0) release_dml_replies(replies, count);
        break;
    }
    }
    sf_release_context(context);
    return 0;
}
