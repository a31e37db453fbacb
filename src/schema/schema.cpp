// The empty schema store (see schema.h): start-up succeeds without opening
// anything and key operations do nothing and fail.
#include "schema/schema.h"

int32_t initialise_schema(ConfigHandle *, void **schema_key) {
    *schema_key = nullptr;
    return 0;
}

int32_t reg_close_key(void *) { return -1; }
int32_t reg_open_key(void *, const char *, void **key) {
    *key = nullptr;
    return -1;
}
