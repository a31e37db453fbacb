// The emulator as every test against it starts: an instance of the test's
// own (of the sample org, or of a copy with objects of its own) on the
// emulator the CTest fixture sfemu runs, the shipped library registered
// for libodbc as driver QVSF under private ini files, and the connection
// string that logs in to it. The destructor undoes all of it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/sfemu_client.h"

namespace sfemu {

// What the tests' emulators differ in.
struct Options {
    // Object descriptions (file name under objects/, JSON) added to a copy
    // of the sample org; with none the instance is of the sample org.
    std::vector<std::pair<std::string, std::string>> objects;
    std::string settings;     // a body for the instance's /settings ("" for none)
    bool own_instance = true; // false: the emulator's shared instance
    bool register_driver = true;
    std::string dsns = "\n"; // the private odbc.ini
    std::string library;     // the driver the private odbcinst.ini names ("": libqvsf.so)

    Options &with_object(const std::string &file, const std::string &json) {
        objects.emplace_back(file, json);
        return *this;
    }
    Options &with_settings(const std::string &json) {
        settings = json;
        return *this;
    }
    Options &on_shared_instance() {
        own_instance = false;
        return *this;
    }
    Options &without_driver() {
        register_driver = false;
        return *this;
    }
    Options &with_dsns(const std::string &text) {
        dsns = text;
        return *this;
    }
    Options &with_library(const std::string &path) {
        library = path;
        return *this;
    }
};

class Emulator {
public:
    explicit Emulator(Options options = {});
    ~Emulator();
    Emulator(const Emulator &) = delete;
    Emulator &operator=(const Emulator &) = delete;

    // Whether the env file was read and the instance made.
    bool ok() const { return ok_; }
    const std::map<std::string, std::string> &env() const { return env_; }
    // A value of the env file, "" when it names none.
    std::string env(const std::string &key) const;

    std::string login_url() const;
    // "uri=...;cert=...;UID=...;PWD=...;token=...;": the instance's address
    // and certificate, and the emulator user's credentials.
    std::string login_attributes() const;
    // What an application connects with: the registered driver, the login
    // attributes and `extra` keywords.
    std::string connection_text(const std::string &extra = "") const;

    // The instance's control API (the shared instance has none).
    std::string call(const std::string &method, const std::string &route, const std::string &body = "") const;
    size_t requests_with(const std::string &text) const;
    std::string port_of(const std::string &name) const;
    // The instance's main port and control-API prefix ("" for the shared one).
    std::string port() const;
    std::string prefix() const;
    std::vector<Record> records(const std::string &object) const;
    // The SOQL text of each query call in the request record, in order
    // ("more" for each queryMore).
    std::vector<std::string> queries_sent() const;
    // The changes the instance recorded, "kind Id" each, in order.
    std::vector<std::string> changes() const;

private:
    std::map<std::string, std::string> env_;
    std::string org_folder_; // the org copy, when there are objects of the test's own
    std::string ini_folder_; // the private ini files, when the driver is registered
    std::unique_ptr<Instance> instance_;
    bool ok_ = false;
};

// Makes `emulator` with `options`; the test fails where it is not made.
void start(std::unique_ptr<Emulator> &emulator, Options options = {});

} // namespace sfemu
