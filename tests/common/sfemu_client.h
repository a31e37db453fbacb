// What a C++ test needs of the local Salesforce emulator: the fixture's env
// file (KEY=VALUE lines), one plain-HTTP exchange with its control API, a
// reader of top-level values in the JSON it answers, and an instance of
// the emulator of a test's own (its org copy, sessions and request record).
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/eventually.h"

namespace sfemu {

inline std::map<std::string, std::string> read_env() {
    std::map<std::string, std::string> env;
    std::ifstream in(std::string(QVSF_BINARY_DIR) + "/sfemu/env");
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

// One exchange with the control API; answers the reply body ("" on failure).
inline std::string control(int port, const std::string &method, const std::string &path, const std::string &body = "") {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(s);
        return "";
    }
    std::string request = method + " " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
    send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char block[65536];
    for (ssize_t n; (n = recv(s, block, sizeof block, 0)) > 0;) answer.append(block, static_cast<size_t>(n));
    close(s);
    size_t start = answer.find("\r\n\r\n");
    return start == std::string::npos ? "" : answer.substr(start + 4);
}

// The value after "key": (strings unquoted, escapes of quotes and
// backslashes undone); "" when absent. `from` moves past it.
inline std::string json_value(const std::string &json, const std::string &key, size_t *from = nullptr) {
    size_t at = json.find("\"" + key + "\":", from ? *from : 0);
    if (at == std::string::npos) return "";
    at += key.size() + 3;
    while (at < json.size() && json[at] == ' ') ++at;
    std::string value;
    if (at < json.size() && json[at] == '"') {
        for (++at; at < json.size() && json[at] != '"'; ++at) {
            if (json[at] == '\\') ++at;
            value += json[at];
        }
    } else {
        while (at < json.size() && json[at] != ',' && json[at] != '}') value += json[at++];
    }
    if (from) *from = at;
    return value;
}

// How many times `text` occurs in `where`.
inline size_t count_of(const std::string &where, const std::string &text) {
    size_t n = 0;
    for (size_t at = where.find(text); at != std::string::npos; at = where.find(text, at + text.size())) ++n;
    return n;
}

// One record as GET /records answers it: field name -> value text, or no
// value for null. Nested values (a location) are kept as their JSON text.
using Record = std::map<std::string, std::optional<std::string>>;

// The records of a GET /records answer (a JSON array of flat objects).
inline std::vector<Record> records_of(const std::string &json) {
    std::vector<Record> out;
    size_t at = 0;
    auto skip = [&]() {
        while (at < json.size() && (json[at] == ' ' || json[at] == '\n')) ++at;
    };
    auto string_at = [&]() {
        std::string text;
        for (++at; at < json.size() && json[at] != '"'; ++at) {
            char c = json[at];
            if (c == '\\' && at + 1 < json.size()) {
                char e = json[++at];
                if (e == 'n')
                    c = '\n';
                else if (e == 'r')
                    c = '\r';
                else if (e == 't')
                    c = '\t';
                else if (e == 'u') {
                    c = static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
                    at += 4;
                } else
                    c = e;
            }
            text += c;
        }
        ++at;
        return text;
    };
    skip();
    if (at >= json.size() || json[at] != '[') return out;
    ++at;
    for (;;) {
        skip();
        if (at >= json.size() || json[at] != '{') break;
        ++at;
        Record record;
        for (;;) {
            skip();
            if (json[at] == '}') {
                ++at;
                break;
            }
            if (json[at] == ',') {
                ++at;
                continue;
            }
            std::string key = string_at();
            skip();
            ++at; // the colon
            skip();
            if (json[at] == '"') {
                record[key] = string_at();
            } else if (json[at] == '{') {
                size_t end = json.find('}', at);
                record[key] = json.substr(at, end + 1 - at);
                at = end + 1;
            } else {
                size_t end = json.find_first_of(",}", at);
                std::string word = json.substr(at, end - at);
                if (word == "null")
                    record[key] = std::nullopt;
                else
                    record[key] = word;
                at = end;
            }
        }
        out.push_back(record);
        skip();
        if (at < json.size() && json[at] == ',') ++at;
    }
    return out;
}

// An emulator instance of the caller's own, ended with the object; of the
// org in the folder `org` when one is named, else of the sample org.
class Instance {
public:
    // Instances share the emulator's block of ports: while other tests
    // hold them all, making one is tried again until some are let go (a
    // generous bound, as a loaded machine lets them go slowly).
    explicit Instance(int control_port, const std::string &org = "") : control_port_(control_port) {
        const std::string body = org.empty() ? "{}" : "{\"org\": \"" + org + "\"}";
        testing_wait::eventually(
            [&] {
                made_ = control(control_port, "POST", "/instances", body);
                id_ = json_value(made_, "id");
                port_ = json_value(made_, "main");
                return !id_.empty();
            },
            std::chrono::seconds(120));
    }
    ~Instance() {
        if (!id_.empty()) control(control_port_, "DELETE", "/instances/" + id_);
    }
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    bool ok() const { return !id_.empty() && !port_.empty(); }
    std::string prefix() const { return "/instances/" + id_; }
    std::string port() const { return port_; }
    // Another of the instance's ports by name ("expired", "selfsigned",
    // "wronghost"); "" when the emulator named none such.
    std::string port_of(const std::string &name) const { return json_value(made_, name); }
    std::string login_url() const { return "https://127.0.0.1:" + port_ + "/services/Soap/u/27.0"; }
    std::string call(const std::string &method, const std::string &route, const std::string &body = "") const {
        return control(control_port_, method, prefix() + route, body);
    }
    // The recorded requests whose body holds `text`.
    size_t requests_with(const std::string &text) const { return count_of(call("GET", "/requests"), text); }

private:
    int control_port_;
    std::string id_;
    std::string port_;
    std::string made_; // the reply that made the instance
};

} // namespace sfemu
