// Data-source settings: a ConfigHandle reads the ODBC configuration through a
// reader with the signature of the installer library's
// SQLGetPrivateProfileString. Mode 2 reads a data source's own section of
// odbc.ini, mode 0 the engine section "zrv" of odbcinst.ini.
#pragma once

#include <sql.h>

#include <cstddef>

#include "qvsf/settings_record.h"

enum SettingsMode {
    SETTINGS_ENGINE = 0,      // the engine section of odbcinst.ini
    SETTINGS_DATA_SOURCE = 2, // the named data source's section of odbc.ini
};

// The engine's own section.
constexpr const char *ENGINE_SECTION = "zrv";

extern "C" {

ConfigHandle *open_registry(void);
void close_registry(ConfigHandle *handle);
void set_ini_function(ConfigHandle *handle, IniReader reader);
void set_dsn(ConfigHandle *handle, const char *name);
// Copies the setting (or `default_value` when absent or without a reader)
// into `output` (size bytes, terminated). Answers the length copied.
int get_profile_string(ConfigHandle *handle, int mode, const char *section, const char *key, const char *default_value,
                       char *output, int size);
// The data source's value of `key` (the data source of set_dsn), or "".
int get_default(ConfigHandle *handle, const char *key, char *buffer, int size);
// The installer library's reader, for set_ini_function.
IniReader odbcinst_reader(void);
}
