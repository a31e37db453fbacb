// What a test that reaches the emulator through libodbc needs beside the
// control client (sfemu_client.h): the connection attributes that log in to
// an instance, and private ini files under which the driver manager finds
// the shipped library as driver QVSF.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <map>
#include <string>

#include "common/sfemu_client.h"

namespace sfemu {

// "uri=...;cert=...;UID=...;PWD=...;token=...;": the instance's address and
// certificate and the emulator user's credentials from the env file.
inline std::string login_attributes(const Instance &instance, const std::map<std::string, std::string> &env) {
    auto at = [&](const char *key) {
        auto found = env.find(key);
        return found == env.end() ? std::string() : found->second;
    };
    return "uri=" + instance.login_url() + ";cert=" + at("SFEMU_CA_FILE") + ";UID=" + at("SFEMU_USER") +
           ";PWD=" + at("SFEMU_PASSWORD") + ";token=" + at("SFEMU_TOKEN") + ";";
}

// Makes a folder under /tmp (named from `pattern`, a mkdtemp pattern) whose
// odbcinst.ini names the shipped library QVSF and whose odbc.ini holds
// `dsns`, and points the driver manager at both; answers the folder.
inline std::string install_shipped_driver(std::string pattern, const std::string &dsns = "\n") {
    std::string dir = mkdtemp(pattern.data());
    std::ofstream(dir + "/odbcinst.ini") << "[QVSF]\nDriver = " << QVSF_LIBRARY_PATH << "\n";
    std::ofstream(dir + "/odbc.ini") << dsns;
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    return dir;
}

} // namespace sfemu
