// How the transport reports failures: post_sf_error formats the text, keeps
// it as the context's last error (the connection test reads it back) and
// posts it through the owning driver connection's DriverServices.
#include <cstring>

#include "zrv/zrv_internal.h"

extern "C" const error_descriptor _error_description[] = {
    {"08001", "Client unable to establish connection"},
    {"HY001", "Memory allocation error"},
    {"HYT00", "Timeout expired"},
    {"08S01", "Communication link failure"},
    {"HY000", "General error"},
};

void post_sf_error(const void *object, const error_descriptor *descriptor, int32_t native,
                   const char *format, ...) {
    SFCONTEXT *context = sf_extract_context(object);
    char text[SF_ERROR_TEXT_SIZE];
    if (format) {
        va_list arguments;
        va_start(arguments, format);
        sf_vsprintf_masked(context, text, sizeof text, format, arguments);
        va_end(arguments);
        sf_mask_secrets(context, text, strlen(text));
    } else {
        snprintf(text, sizeof text, "%s", descriptor->text);
    }
    if (!context) return;
    memcpy(context->last_error, text, strlen(text) + 1);
    if (context->owner)
        CBPostDalErrorEx(static_cast<ZrvConnection *>(context->owner), ZRV_ORIGIN, native,
                         descriptor->sqlstate, text);
}

const char *last_sf_error(const void *object) {
    SFCONTEXT *context = sf_extract_context(object);
    return context ? context->last_error : "";
}
