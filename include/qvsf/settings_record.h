// The data-source settings record: the reader of the ODBC configuration
// (with the signature of the installer library's SQLGetPrivateProfileString)
// and the data source it reads. Its routines are the support layer's
// (support/settings.h).
#pragma once

using IniReader = int (*)(const char *section, const char *entry, const char *default_value, char *buffer,
                          int buffer_size, const char *file_name);

struct ConfigHandle {
    IniReader reader;
    char dsn[256]; // the data source set by set_dsn
};
