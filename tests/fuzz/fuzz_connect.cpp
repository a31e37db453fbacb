// Connecting over the in-memory test driver with everything from the input:
// the data sources' settings (served by an in-memory reader in place of
// odbc.ini), the test driver's answer to Connect, then a few calls on one
// connection handle: SQLConnect (data source, user and password),
// SQLDriverConnect (a connection string of known and unknown keys), a
// SQLBrowseConnect loop that answers the questions of each round, and
// SQLDisconnect, each in its narrow or wide form. No call may crash, leak
// memory or a file, or write past an out buffer; a refusal leaves a diagnostic; and no
// diagnostic or browse question ever shows a secret. Every secret value
// (a password argument, the value of a secret key, a data source's
// password) opens and closes with a marker byte that no other text of the
// input holds, so a secret shown whole or cut at either end is seen.
#include <sql.h>
#include <sqlext.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "qvsf/handles.h"
#include "support/connstr.h"
#include "support/memory.h"
#include "support/settings.h"
#include "testdriver/test_driver.h"

namespace {

constexpr char SECRET = '\x1d';
constexpr unsigned char GUARD = 0xFE;

std::string without_marker(std::string text) {
    std::replace(text.begin(), text.end(), SECRET, '?');
    return text;
}
std::string secret(const std::string &text) { return SECRET + without_marker(text) + SECRET; }

// --- the data sources' settings ------------------------------------------

struct NoCase {
    bool operator()(const std::string &a, const std::string &b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
std::map<std::string, std::map<std::string, std::string, NoCase>, NoCase> settings;

int read_setting(const char *section, const char *entry, const char *fallback, char *buffer, int size, const char *) {
    const char *value = fallback;
    auto s = settings.find(section);
    if (s != settings.end()) {
        auto e = s->second.find(entry);
        if (e != s->second.end()) value = e->second.c_str();
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s", value);
    return static_cast<int>(std::strlen(buffer));
}

constexpr const char *data_sources[] = {"DS", "Prod"};
constexpr const char *source_entries[] = {
    "user",         "password",      "Description",   "relational_opt",
    "in_expansion", "work_mem_size", "work_dir_size", "catalog_schema_check",
    "TARGETDSN",    "DISABLEPT",     "LKNAME",        "uri",
};
constexpr const char *engine_entries[] = {"count", "zrv1", "zrv2", "zrv3"};

template <class T, size_t N> const T &pick(fuzz::Input &in, const T (&table)[N]) { return table[in.byte() % N]; }

std::string source_name(fuzz::Input &in) {
    uint8_t b = in.byte();
    return b % 4 < 2 ? data_sources[b % 2] : without_marker(in.text());
}

void read_settings(fuzz::Input &in) {
    settings.clear();
    for (int n = in.byte() % 8; n > 0; --n) {
        if (in.byte() & 1) {
            const char *entry = pick(in, engine_entries);
            std::string value = without_marker(in.text());
            settings["zrv"][entry] = std::strcmp(entry, "count") == 0 ? std::to_string(value.size() % 5) : value;
            continue;
        }
        std::string section = source_name(in);
        std::string entry = pick(in, source_entries);
        std::string value = in.text();
        bool hidden = is_secret_key(entry.c_str(), entry.size());
        settings[section][entry] = hidden ? secret(value) : without_marker(value);
    }
}

// --- connection strings ----------------------------------------------------

constexpr const char *keys[] = {
    "DSN",         "DRIVER",        "UID",
    "PWD",         "user",          "password",
    "token",       "proxy_pass",    "proxy_user",
    "uri",         "ZRV",           "SAVEFILE",
    "FILEDSN",     "work_mem_size", "relational_opt",
    "LKNAME",      "DISABLEPT",     "TARGETDSN",
    "ZRVTarget1",  "in_expansion",  "catalog_schema_check",
    "Description",
};

std::string quoted(const std::string &value) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    bool blank_end = !value.empty() && (blank(value.front()) || blank(value.back()));
    if (!blank_end && value.find_first_of(";{}") == std::string::npos) return value;
    std::string out = "{";
    for (char c : value) out += c == '}' ? std::string("}}") : std::string(1, c);
    return out + "}";
}

std::string key_text(fuzz::Input &in) {
    uint8_t b = in.byte();
    if (b < 200) return keys[b % (sizeof keys / sizeof keys[0])];
    std::string key = without_marker(in.text());
    key.erase(std::remove_if(key.begin(), key.end(), [](char c) { return c == '=' || c == ';'; }), key.end());
    return key.empty() ? "k" : key;
}

std::string pair_text(const std::string &key, const std::string &value) {
    bool hidden = is_secret_key(key.c_str(), key.size());
    return key + "=" + quoted(hidden ? secret(value) : without_marker(value)) + ";";
}

// A few pairs, sometimes with a piece of raw text between them (no braces,
// so that it never swallows the pairs after it).
std::string connection_string(fuzz::Input &in) {
    std::string out;
    for (int n = in.byte() % 6; n > 0; --n) {
        uint8_t how = in.byte();
        if (how % 8 == 7) {
            std::string raw = without_marker(in.text());
            raw.erase(std::remove_if(raw.begin(), raw.end(), [](char c) { return c == '{' || c == '}'; }), raw.end());
            out += raw + ";";
            continue;
        }
        std::string key = key_text(in);
        out += pair_text(key, in.text());
    }
    return out;
}

// --- the calls ---------------------------------------------------------------

std::vector<SQLWCHAR> widened(const std::string &text) {
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    for (SQLWCHAR &u : out) u = static_cast<unsigned char>(u);
    out.push_back(0);
    return out;
}

std::string narrowed(const SQLWCHAR *text, size_t units) {
    std::string out;
    for (size_t i = 0; i < units && text[i]; ++i) out += text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
    return out;
}

// The diagnostics of the connection: none shows a secret, and a refusal
// has one unless `silent` allows it.
void check_diagnostics(SQLHDBC dbc, SQLRETURN rc, bool silent, const std::string &what) {
    int count = 0;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {}, message[4096] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, i, state, &native, message, sizeof message, &length)))
            break;
        ++count;
        std::string text = reinterpret_cast<char *>(message);
        FUZZ_CHECK(text.find(SECRET) == std::string::npos, what + ": a diagnostic shows a secret: " + text);
    }
    FUZZ_CHECK(rc != SQL_ERROR || silent || count > 0, what + ": refused without a diagnostic");
}

struct OutBuffer {
    std::vector<unsigned char> bytes;
    SQLSMALLINT size = 0; // in the form's units
    SQLSMALLINT length = -1;
    bool given = false;
    OutBuffer(uint8_t choice, size_t unit) {
        constexpr SQLSMALLINT sizes[] = {0, 1, 7, 40, 300, 2048};
        given = choice % 8 != 7;
        size = sizes[choice % 6];
        bytes.assign(static_cast<size_t>(size) * unit + 16, GUARD);
    }
    template <class Unit> Unit *data() { return given ? reinterpret_cast<Unit *>(bytes.data()) : nullptr; }
    void check(size_t unit, const std::string &what) const {
        for (size_t i = static_cast<size_t>(size) * unit; i < bytes.size(); ++i)
            FUZZ_CHECK(bytes[i] == GUARD, what + ": written past the out buffer");
    }
};

bool has_source(ConnHandle *conn, const std::string &text) {
    if (get_attribute_value(&conn->attributes, "DSN") || get_attribute_value(&conn->attributes, "DRIVER")) return true;
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    AttrList list;
    init_con_str(&list);
    parse_connection_string(&list, memory, text.c_str(), SQL_NTS, 0, nullptr);
    bool found = get_attribute_value(&list, "DSN") || get_attribute_value(&list, "DRIVER");
    qv_mem_release_handle(memory);
    return found;
}

void connect_call(SQLHDBC dbc, fuzz::Input &in, bool wide) {
    std::string dsn = source_name(in), user = without_marker(in.text()), password = secret(in.text());
    uint8_t lengths = in.byte();
    // SQL_NTS, the exact length, a shorter one, or one that is refused.
    auto length_of = [&](const std::string &text, int shift) -> SQLSMALLINT {
        switch ((lengths >> shift) & 3) {
        case 0: return SQL_NTS;
        case 1: return static_cast<SQLSMALLINT>(text.size());
        case 2: return static_cast<SQLSMALLINT>(text.size() / 2);
        default: return -5;
        }
    };
    SQLRETURN rc;
    if (wide) {
        auto d = widened(dsn), u = widened(user), p = widened(password);
        rc = SQLConnectW(dbc, d.data(), length_of(dsn, 0), u.data(), length_of(user, 2), p.data(),
                         length_of(password, 4));
    } else {
        rc = SQLConnect(dbc, reinterpret_cast<SQLCHAR *>(dsn.data()), length_of(dsn, 0),
                        reinterpret_cast<SQLCHAR *>(user.data()), length_of(user, 2),
                        reinterpret_cast<SQLCHAR *>(password.data()), length_of(password, 4));
    }
    check_diagnostics(dbc, rc, false, "SQLConnect");
}

void driver_connect_call(SQLHDBC dbc, fuzz::Input &in, bool wide) {
    std::string text = connection_string(in);
    uint8_t choice = in.byte();
    constexpr SQLUSMALLINT completions[] = {SQL_DRIVER_NOPROMPT, SQL_DRIVER_COMPLETE, SQL_DRIVER_PROMPT,
                                            SQL_DRIVER_COMPLETE_REQUIRED};
    SQLUSMALLINT completion = completions[choice % 4];
    static int window_stand_in;
    SQLHWND window = choice & 4 ? &window_stand_in : nullptr;
    size_t unit = wide ? sizeof(SQLWCHAR) : 1;
    OutBuffer out(in.byte(), unit);
    SQLRETURN rc;
    if (wide) {
        auto w = widened(text);
        rc = SQLDriverConnectW(dbc, window, w.data(), SQL_NTS, out.data<SQLWCHAR>(), out.size, &out.length, completion);
    } else {
        rc = SQLDriverConnect(dbc, window, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, out.data<SQLCHAR>(),
                              out.size, &out.length, completion);
    }
    out.check(unit, "SQLDriverConnect");
    check_diagnostics(dbc, rc, false, "SQLDriverConnect");
}

// The questions of a browse answer: "KEY:Label=?;" or "KEY:Label={a,b};",
// each key with the choices offered (none for "?").
std::vector<std::pair<std::string, std::vector<std::string>>> questions(const std::string &answer) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    size_t at = 0;
    while (at < answer.size()) {
        size_t colon = answer.find(':', at), equals = answer.find('=', at);
        if (colon == std::string::npos || equals == std::string::npos || colon > equals) break;
        std::vector<std::string> choices;
        size_t end = answer.find(';', equals);
        if (answer.compare(equals + 1, 1, "{") == 0) {
            size_t close = answer.find('}', equals);
            if (close == std::string::npos) break;
            std::string list = answer.substr(equals + 2, close - equals - 2);
            for (size_t from = 0;;) {
                size_t comma = list.find(',', from);
                choices.push_back(list.substr(from, comma - from));
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            end = answer.find(';', close);
        }
        out.emplace_back(answer.substr(at, colon - at), choices);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// Browses from a first string, then answers each round's questions (a
// choice offered, a text of the input, or nothing) for a few rounds.
void browse_calls(SQLHDBC dbc, fuzz::Input &in, bool wide) {
    auto *conn = static_cast<ConnHandle *>(dbc);
    std::string text = connection_string(in);
    size_t unit = wide ? sizeof(SQLWCHAR) : 1;
    for (int round = 0; round < 4; ++round) {
        OutBuffer out(in.byte(), unit);
        bool silent = !has_source(conn, text); // nothing to browse from: refused at once
        SQLRETURN rc;
        std::string answer;
        if (wide) {
            auto w = widened(text);
            rc = SQLBrowseConnectW(dbc, w.data(), SQL_NTS, out.data<SQLWCHAR>(), out.size, &out.length);
            if (out.given && out.size > 0) answer = narrowed(out.data<SQLWCHAR>(), static_cast<size_t>(out.size));
        } else {
            rc = SQLBrowseConnect(dbc, reinterpret_cast<SQLCHAR *>(text.data()), SQL_NTS, out.data<SQLCHAR>(), out.size,
                                  &out.length);
            if (out.given && out.size > 0)
                answer =
                    std::string(reinterpret_cast<char *>(out.bytes.data()),
                                strnlen(reinterpret_cast<char *>(out.bytes.data()), static_cast<size_t>(out.size)));
        }
        std::string what = "SQLBrowseConnect round " + std::to_string(round);
        out.check(unit, what);
        check_diagnostics(dbc, rc, silent, what);
        FUZZ_CHECK(answer.find(SECRET) == std::string::npos, what + ": the questions show a secret: " + answer);
        if (rc != SQL_NEED_DATA) return;
        text.clear();
        for (const auto &[key, choices] : questions(answer)) {
            uint8_t how = in.byte();
            if (how % 4 == 3) continue; // left unanswered
            if (how % 4 == 0 && !choices.empty())
                text += pair_text(key, choices[in.byte() % choices.size()]);
            else
                text += pair_text(key, in.text());
        }
        if (in.byte() & 1) text += connection_string(in);
    }
}

struct Handles {
    SQLHENV env = SQL_NULL_HENV;
    Handles() {
        FUZZ_CHECK(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)), "no environment");
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0; // a few calls, not a book
    static Handles handles;
    fuzz::Input in(data, size);
    read_settings(in);
    testdrv::Driver &d = testdrv::state();
    d.reset();
    uint8_t answer = in.byte();
    constexpr DalCode results[] = {DAL_SUCCESS, DAL_SUCCESS_WITH_INFO, DAL_ERROR}; // the last posts a diagnostic
    d.connect_result = results[answer % 3];
    if (answer & 4) d.connect_output = without_marker(in.text());

    const int files = fuzz::open_files();
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, handles.env, &dbc);
    // The settings come from the input, never from this machine's odbc.ini.
    set_ini_function(static_cast<ConnHandle *>(dbc)->env->registry, read_setting);
    for (int step = 0; step < 4 && !in.empty(); ++step) {
        uint8_t op = in.byte();
        bool wide = op & 4;
        switch (op % 4) {
        case 0: connect_call(dbc, in, wide); break;
        case 1: driver_connect_call(dbc, in, wide); break;
        case 2: browse_calls(dbc, in, wide); break;
        default: check_diagnostics(dbc, SQLDisconnect(dbc), false, "SQLDisconnect"); break;
        }
    }
    SQLDisconnect(dbc);
    FUZZ_CHECK(SQLFreeHandle(SQL_HANDLE_DBC, dbc) == SQL_SUCCESS, "freeing the connection failed");
    FUZZ_CHECK(fuzz::open_files() == files, "the connection left a file open");
    d.reset();
    return 0;
}
