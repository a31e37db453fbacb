// How the transport reports failures: post_sf_error formats the text, keeps
// it as the context's last error (the connection test reads it back) and
// posts its condition through the owning driver connection's DriverServices.
#include <cstring>

#include "zrv/zrv_internal.h"

void post_sf_error(const void *object, Condition condition, int32_t native, const char *format, ...) {
    SFCONTEXT *context = sf_extract_context(object);
    char text[SF_ERROR_TEXT_SIZE];
    if (format) {
        va_list arguments;
        va_start(arguments, format);
        sf_vsprintf_masked(context, text, sizeof text, format, arguments);
        va_end(arguments);
        sf_mask_secrets(context, text, strlen(text));
    } else {
        snprintf(text, sizeof text, "%s", condition_row(condition).format);
    }
    if (!context) return;
    memcpy(context->last_error, text, strlen(text) + 1);
    if (auto *handle = static_cast<ZrvConnection *>(context->owner))
        CBPostCondition(handle, zrv_report_target(handle), condition, format ? text : nullptr, ZRV_ORIGIN, native);
}

const char *last_sf_error(const void *object) {
    SFCONTEXT *context = sf_extract_context(object);
    return context ? context->last_error : "";
}
