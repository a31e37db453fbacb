// Data-source settings read through the installer library's
// SQLGetPrivateProfileString (installed per handle with set_ini_function):
// a data source's section of odbc.ini and the engine section of odbcinst.ini.
#include "support/settings.h"

#include <odbcinst.h>

#include <cstdlib>
#include <cstring>

#include "support/memory.h"

namespace {

int installer_reader(const char *section, const char *entry, const char *default_value, char *buffer, int buffer_size,
                     const char *file_name) {
    return SQLGetPrivateProfileString(section, entry, default_value, buffer, buffer_size, file_name);
}

int copy_default(const char *default_value, char *output, int size) {
    if (!output || size <= 0) return 0;
    if (!default_value) default_value = "";
    size_t n = strnlen(default_value, static_cast<size_t>(size) - 1);
    memcpy(output, default_value, n);
    output[n] = 0;
    return static_cast<int>(n);
}

} // namespace

extern "C" {

ConfigHandle *open_registry(void) { return static_cast<ConfigHandle *>(qv_mem_block_calloc(1, sizeof(ConfigHandle))); }

void close_registry(ConfigHandle *handle) { qv_mem_block_free(handle); }

void set_ini_function(ConfigHandle *handle, IniReader reader) {
    if (handle) handle->reader = reader;
}

void set_dsn(ConfigHandle *handle, const char *name) {
    if (!handle) return;
    copy_default(name, handle->dsn, sizeof handle->dsn);
}

int get_profile_string(ConfigHandle *handle, int mode, const char *section, const char *key, const char *default_value,
                       char *output, int size) {
    if (!output || size <= 0) return 0;
    const char *file = nullptr;
    if (mode == SETTINGS_DATA_SOURCE)
        file = "odbc.ini";
    else if (mode == SETTINGS_ENGINE)
        file = "odbcinst.ini";
    if (!handle || !handle->reader || !file || !section || !*section || !key)
        return copy_default(default_value, output, size);
    output[0] = 0;
    int n = handle->reader(section, key, default_value ? default_value : "", output, size, file);
    output[size - 1] = 0;
    if (n < 0) return copy_default(default_value, output, size);
    return static_cast<int>(strlen(output));
}

int get_default(ConfigHandle *handle, const char *key, char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    if (!handle || !handle->dsn[0]) return copy_default("", buffer, size);
    return get_profile_string(handle, SETTINGS_DATA_SOURCE, handle->dsn, key, "", buffer, size);
}

IniReader odbcinst_reader(void) { return installer_reader; }
}
