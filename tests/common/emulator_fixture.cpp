// The emulator fixture of the tests (emulator_fixture.h): the env file read,
// the org copied and the instance made, the private ini files written and
// named to the driver manager, all removed again by the destructor.
#include "common/emulator_fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace sfemu {

namespace {

std::string new_folder(const char *name) {
    std::string pattern = (fs::temp_directory_path() / (std::string("qvsf-") + name + "-XXXXXX")).string();
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

Emulator::Emulator(Options options) : env_(read_env()) {
    if (env("SFEMU_CONTROL_PORT").empty()) {
        ADD_FAILURE() << "no emulator env file";
        return;
    }
    if (options.own_instance) {
        if (!options.objects.empty()) {
            org_folder_ = new_folder("org");
            fs::copy(fs::path(QVSF_SOURCE_DIR) / "tools/sfemu/orgs/sample", org_folder_, fs::copy_options::recursive);
            for (const auto &[file, json] : options.objects)
                std::ofstream(fs::path(org_folder_) / "objects" / file) << json;
        }
        instance_ = std::make_unique<Instance>(std::stoi(env("SFEMU_CONTROL_PORT")), org_folder_);
        if (!instance_->ok()) {
            ADD_FAILURE() << "no emulator instance made";
            return;
        }
        if (!options.settings.empty() && call("POST", "/settings", options.settings).empty()) {
            ADD_FAILURE() << "settings refused: " << options.settings;
            return;
        }
    }
    if (options.register_driver) {
        ini_folder_ = new_folder("odbc");
        const std::string library = options.library.empty() ? QVSF_LIBRARY_PATH : options.library;
        std::ofstream(ini_folder_ + "/odbcinst.ini") << "[QVSF]\nDriver = " << library << "\n";
        std::ofstream(ini_folder_ + "/odbc.ini") << options.dsns;
        setenv("ODBCSYSINI", ini_folder_.c_str(), 1);
        setenv("ODBCINI", (ini_folder_ + "/odbc.ini").c_str(), 1);
    }
    ok_ = true;
}

Emulator::~Emulator() {
    instance_.reset();
    std::error_code ignored;
    if (!org_folder_.empty()) fs::remove_all(org_folder_, ignored);
    if (!ini_folder_.empty()) fs::remove_all(ini_folder_, ignored);
}

std::string Emulator::env(const std::string &key) const {
    auto found = env_.find(key);
    return found == env_.end() ? std::string() : found->second;
}

std::string Emulator::login_url() const { return instance_ ? instance_->login_url() : env("SFEMU_LOGIN_URL"); }

std::string Emulator::login_attributes() const {
    return "uri=" + login_url() + ";cert=" + env("SFEMU_CA_FILE") + ";UID=" + env("SFEMU_USER") +
           ";PWD=" + env("SFEMU_PASSWORD") + ";token=" + env("SFEMU_TOKEN") + ";";
}

std::string Emulator::connection_text(const std::string &extra) const {
    return "DRIVER={QVSF};" + login_attributes() + extra;
}

std::string Emulator::call(const std::string &method, const std::string &route, const std::string &body) const {
    return instance_ ? instance_->call(method, route, body) : std::string();
}

size_t Emulator::requests_with(const std::string &text) const { return instance_ ? instance_->requests_with(text) : 0; }

std::string Emulator::port_of(const std::string &name) const {
    return instance_ ? instance_->port_of(name) : std::string();
}

std::string Emulator::port() const { return instance_ ? instance_->port() : std::string(); }

std::string Emulator::prefix() const { return instance_ ? instance_->prefix() : std::string(); }

std::vector<Record> Emulator::records(const std::string &object) const {
    return records_of(call("GET", "/records/" + object));
}

std::vector<std::string> Emulator::queries_sent() const {
    const std::string sent = call("GET", "/requests");
    std::vector<std::string> out;
    const std::string open = "queryString>", more = "queryLocator>";
    for (size_t at = 0;;) {
        size_t q = sent.find(open, at), m = sent.find(more, at);
        if (q == std::string::npos && m == std::string::npos) break;
        const size_t tag = std::min(q, m), open_at = sent.rfind('<', tag);
        const bool closing = open_at != std::string::npos && sent[open_at + 1] == '/';
        at = tag + (tag == m ? more.size() : open.size());
        if (closing) continue;
        if (tag == m) {
            out.push_back("more");
            continue;
        }
        out.push_back(sent.substr(at, sent.find('<', at) - at));
    }
    return out;
}

std::vector<std::string> Emulator::changes() const {
    std::vector<std::string> out;
    const std::string json = call("GET", "/changes");
    size_t at = 0;
    for (std::string kind; !(kind = json_value(json, "kind", &at)).empty();)
        out.push_back(kind + " " + json_value(json, "id", &at));
    return out;
}

void start(std::unique_ptr<Emulator> &emulator, Options options) {
    emulator = std::make_unique<Emulator>(std::move(options));
    ASSERT_TRUE(emulator->ok());
}

} // namespace sfemu
