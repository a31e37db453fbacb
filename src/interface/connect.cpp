// Connecting and disconnecting: the workers behind SQLConnect,
// SQLDriverConnect, SQLBrowseConnect and SQLDisconnect. Keys arrive in the
// connection's attributes, the data source completes what the application
// left out, and DALConnect links the drivers. Called by connect_entry.cpp.
#include "interface/connect.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dal/dal.h"
#include "interface/executing_internal.h"
#include "interface/handle_registry.h"
#include "interface/statement_gate.h"
#include "schema/schema.h"
#include "states/states.h"
#include "support/number_text.h"
#include "support/strings.h"
#include "support/conditions.h"
#include "support/connstr.h"
#include "support/settings.h"

namespace {

constexpr int SETTING_SIZE = 1024;
constexpr size_t ARGUMENT_LIMIT = 127; // bytes of one SQLConnect argument
constexpr size_t CONNECT_STRING_LIMIT = 1023;

// When a key completed from the data source is added.
enum class AddWhen {
    always,
    not_empty,
    not_empty_nor_zero_prefixed, // not empty and not beginning with "0"
    not_empty_nor_zero,          // not empty and not exactly "0"
};

struct Completion {
    const char *key;   // stored under this key
    const char *entry; // the data source's entry
    const char *fallback;
    AddWhen when;
};

// In this order. The user and password are added only when the data source
// has them: a made-up "0" would hide the application's own user and
// password keys from the driver.
constexpr Completion completions[] = {
    {"Description", "Description", "0", AddWhen::always},
    {"uid", "user", "", AddWhen::not_empty},
    {"pwd", "password", "", AddWhen::not_empty},
    {"relational_opt", "relational_opt", "0", AddWhen::not_empty_nor_zero_prefixed},
    {"in_expansion", "in_expansion", "0", AddWhen::not_empty_nor_zero_prefixed},
    {"work_dir_path", "work_dir_path", "", AddWhen::not_empty},
    {"work_mem_size", "work_mem_size", "0", AddWhen::not_empty},
    {"work_dir_size", "work_dir_size", "0", AddWhen::not_empty},
    {"catalog_schema_check", "catalog_schema_check", "0", AddWhen::not_empty_nor_zero},
};

bool wanted(const char *value, AddWhen when) {
    switch (when) {
    case AddWhen::always: return true;
    case AddWhen::not_empty: return value[0] != '\0';
    case AddWhen::not_empty_nor_zero_prefixed: return value[0] != '\0' && value[0] != '0';
    case AddWhen::not_empty_nor_zero: return value[0] != '\0' && std::strcmp(value, "0") != 0;
    }
    return false;
}

ConfigHandle *config_of(ConnHandle &dbc) { return dbc.env != nullptr ? dbc.env->registry : nullptr; }

bool has(const AttrList *list, const char *key) { return get_attribute_value(list, key) != nullptr; }

// 1 when the key is present with a value other than "0".
int32_t option_flag(const AttrList *list, const char *key) {
    const char *value = get_attribute_value(list, key);
    return value != nullptr && std::strcmp(value, "0") != 0;
}

void complete_from_data_source(ConnHandle &dbc, const char *dsn) {
    for (const Completion &c : completions) {
        if (has(&dbc.attributes, c.key)) continue;
        char value[SETTING_SIZE];
        get_profile_string(config_of(dbc), SETTINGS_DATA_SOURCE, dsn, c.entry, c.fallback, value, sizeof value);
        if (wanted(value, c.when)) append_pair(&dbc.attributes, c.key, value, dbc.memory);
    }
}

// Copies one SQLConnect argument: a positive length takes exactly that many
// bytes, 0 or SQL_NTS a terminated text; null is empty. False when it is
// longer than a connection argument may be or its length is negative
// otherwise.
bool take_argument(const SQLCHAR *text, SQLSMALLINT length, std::string &out) {
    const char *p = reinterpret_cast<const char *>(text);
    if (length < 0 && length != SQL_NTS) return false;
    if (p == nullptr)
        out.clear();
    else if (length > 0)
        out.assign(p, strnlen(p, static_cast<size_t>(length)));
    else
        out.assign(p);
    return out.size() <= ARGUMENT_LIMIT;
}

// The missing-key answers of SQLBrowseConnect, in order.
void browse_questions(ConnHandle &dbc, char *out, SQLSMALLINT out_size, SQLSMALLINT *out_length) {
    const AttrList *keys = &dbc.attributes;
    if (!has(keys, "PWD")) cat_str_buffer(out, out_size, out_length, "PWD:Password=?;");
    if (!has(keys, "UID")) cat_str_buffer(out, out_size, out_length, "UID:UserID=?;");
    if (has(keys, "ZRV")) return;
    char count_text[SETTING_SIZE];
    get_profile_string(config_of(dbc), SETTINGS_ENGINE, ENGINE_SECTION, "count", "0", count_text, sizeof count_text);
    int64_t count = leading_integer(count_text);
    if (count <= 0) {
        cat_str_buffer(out, out_size, out_length, "ZRV:ZRVTarget=?;");
        return;
    }
    cat_str_buffer(out, out_size, out_length, "ZRV:ZRVtarget={");
    for (int i = 1; i <= count; i++) {
        char name[32], target[SETTING_SIZE];
        std::snprintf(name, sizeof name, "zrv%d", i);
        get_profile_string(config_of(dbc), SETTINGS_ENGINE, ENGINE_SECTION, name, "", target, sizeof target);
        if (i > 1) cat_str_buffer(out, out_size, out_length, ",");
        cat_str_buffer(out, out_size, out_length, target);
    }
    cat_str_buffer(out, out_size, out_length, "};");
}

// Frees one statement of the connection as SQLFreeHandle would.
void free_statement(ConnHandle &dbc, StmtHandle *stmt) {
    const EngineCallbacks &cb = dbc.callbacks;
    if (cb.release_exec != nullptr) cb.release_exec(stmt);
    for (DescHandle *desc : {stmt->implicit_apd, stmt->implicit_ipd, stmt->implicit_ard}) {
        if (desc != nullptr && cb.release_pd != nullptr) cb.release_pd(desc);
    }
    for (DescHandle *desc : {stmt->implicit_ard, stmt->implicit_apd, stmt->implicit_ird, stmt->implicit_ipd}) {
        if (desc != nullptr && cb.LocalFreeDesc != nullptr) cb.LocalFreeDesc(desc);
    }
    if (cb.term_stmt != nullptr) cb.term_stmt(stmt);
    qv_mem_release_handle(stmt->memory);
    // The application's copy of the handle is stale from here on.
    forget_handle(stmt);
    stmt->node_type = 0;
    qv_mem_free(dbc.memory, stmt);
}

} // namespace

int complete_info(AttrList *, SQLUSMALLINT, SQLHWND, int, ConnHandle *) { return SQL_NO_DATA; }

std::string expand_name(ConnHandle *dbc, const char *file_name) {
    const char *directory = dbc != nullptr ? get_attribute_value(&dbc->attributes, "work_dir_path") : nullptr;
    std::string name = file_name != nullptr ? file_name : "";
    if (directory == nullptr || directory[0] == '\0') return name;
    return std::string(directory) + "/" + name;
}

SQLRETURN _SQLConnect(ConnHandle &dbc, const SQLCHAR *dsn, SQLSMALLINT dsn_length, const SQLCHAR *user,
                      SQLSMALLINT user_length, const SQLCHAR *password, SQLSMALLINT password_length) {
    std::string name, uid, pwd;
    if (!take_argument(dsn, dsn_length, name) || !take_argument(user, user_length, uid) ||
        !take_argument(password, password_length, pwd)) {
        post_condition(dbc.diag, Condition::buffer_length);
        return SQL_ERROR;
    }
    if (name.empty()) {
        post_condition(dbc.diag, Condition::dsn_not_found);
        return SQL_ERROR;
    }
    // The three values are quoted as the connection-string syntax requires,
    // so a password holding ";uri=..." stays one value and adds no key.
    MemHandle *scratch = qv_mem_alloc_handle(dbc.memory);
    AttrList keys;
    init_con_str(&keys);
    bool built = scratch != nullptr && append_pair(&keys, "DSN", name.c_str(), scratch) == 0 &&
                 (uid.empty() || append_pair(&keys, "UID", uid.c_str(), scratch) == 0) &&
                 (pwd.empty() || append_pair(&keys, "PWD", pwd.c_str(), scratch) == 0);
    char text[CONNECT_STRING_LIMIT + 1];
    SQLLEN length = built ? generate_connection_string(&keys, text, sizeof text) : 0;
    if (scratch != nullptr) qv_mem_release_handle(scratch);
    if (!built) {
        post_condition(dbc.diag, Condition::memory);
        return SQL_ERROR;
    }
    if (length > static_cast<SQLLEN>(CONNECT_STRING_LIMIT)) {
        post_condition(dbc.diag, Condition::buffer_length);
        return SQL_ERROR;
    }
    // SQLConnect connects as SQLDriverConnect does, so it passes the
    // connection machine as that call (refused when already connected).
    if (dbc_state_transition(kStateCheck, &dbc, SQL_API_SQLDRIVERCONNECT) == DbcVerdict::refused) return SQL_ERROR;
    SQLRETURN rc = _SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR *>(text), SQL_NTS, nullptr, 0, nullptr,
                                     SQL_DRIVER_NOPROMPT);
    if (SQL_SUCCEEDED(rc) && dbc_state_transition(kStateApply, &dbc, SQL_API_SQLDRIVERCONNECT) == DbcVerdict::refused)
        return SQL_ERROR;
    return rc;
}

SQLRETURN _SQLDriverConnect(ConnHandle &dbc, SQLHWND window, const SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                            SQLSMALLINT out_size, SQLSMALLINT *out_length, SQLUSMALLINT completion) {
    if ((in_length < 0 && in_length != SQL_NTS) || out_size < 0) {
        post_condition(dbc.diag, Condition::buffer_length);
        return SQL_ERROR;
    }
    int parsed =
        parse_connection_string(&dbc.attributes, dbc.memory, reinterpret_cast<const char *>(in), in_length, 0, nullptr);
    if (parsed == -2) {
        post_condition(dbc.diag, Condition::memory);
        return SQL_ERROR;
    }
    if (parsed != 0) {
        post_condition(dbc.diag, Condition::general, "malformed connection string");
        return SQL_ERROR;
    }
    AttrList *keys = &dbc.attributes;
    if (has(keys, "SAVEFILE") && !has(keys, "DRIVER") && !has(keys, "FILEDSN")) {
        // The refused key leaves the list, or every later connect of this
        // handle would be refused for it.
        delete_connection_string(keys, "SAVEFILE");
        post_condition(dbc.diag, Condition::invalid_keyword);
        return SQL_ERROR;
    }
    const char *dsn_value = get_attribute_value(keys, "DSN");
    std::string dsn = dsn_value != nullptr ? dsn_value : "";
    if (dsn_value != nullptr) complete_from_data_source(dbc, dsn.c_str());
    if (completion != SQL_DRIVER_NOPROMPT && window != nullptr &&
        complete_info(keys, completion, window, dsn_value != nullptr, &dbc) == SQL_NO_DATA)
        return SQL_NO_DATA;
    if (dsn_value != nullptr) set_dsn(config_of(dbc), dsn.c_str());

    const DalCode connected = DALConnect(dbc.dal, keys, window);
    if (connected != DAL_SUCCESS && connected != DAL_SUCCESS_WITH_INFO)
        return SQL_ERROR; // every failing code: the links are already gone
    SQLRETURN result = connected == DAL_SUCCESS_WITH_INFO ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;

    dbc.relational_opt = option_flag(keys, "relational_opt");
    dbc.in_expansion = option_flag(keys, "in_expansion");
    dbc.catalog_schema_check = option_flag(keys, "catalog_schema_check");
    if (initialise_schema(config_of(dbc), &dbc.schema_key) != 0) {
        DALDisconnect(dbc.dal); // the drivers connected: do not leave them behind
        std::string where = "Unable to open or create a schema fileset in (" + expand_name(&dbc, "") + ")";
        post_condition(dbc.diag, Condition::general, where.c_str());
        return SQL_ERROR;
    }
    if (out != nullptr || out_length != nullptr) {
        char text[DAL_OUT_CONNECTION_SIZE];
        generate_connection_string(keys, text, sizeof text);
        if (copy_str_buffer(reinterpret_cast<char *>(out), out_size, out_length, text) == 1 && out != nullptr) {
            result = post_condition(dbc.diag, Condition::truncated);
        }
    }
    return result;
}

SQLRETURN _SQLBrowseConnect(ConnHandle &dbc, const SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                            SQLSMALLINT out_size, SQLSMALLINT *out_length) {
    if ((in_length < 0 && in_length != SQL_NTS) || out_size < 0) {
        post_condition(dbc.diag, Condition::buffer_length);
        return SQL_ERROR;
    }
    MemHandle *scratch = qv_mem_alloc_handle(dbc.memory);
    if (scratch == nullptr) {
        post_condition(dbc.diag, Condition::memory);
        return SQL_ERROR;
    }
    AttrList call;
    init_con_str(&call);
    parse_connection_string(&call, scratch, reinterpret_cast<const char *>(in), in_length, 0, nullptr);
    AttrList *keys = &dbc.attributes;
    if (!has(keys, "DSN") && !has(keys, "DRIVER")) {
        const char *key = has(&call, "DSN") ? "DSN" : has(&call, "DRIVER") ? "DRIVER" : nullptr;
        if (key == nullptr) {
            qv_mem_release_handle(scratch);
            return SQL_ERROR; // nothing to browse from
        }
        append_pair(keys, key, get_attribute_value(&call, key), dbc.memory);
    }
    for (const char *key : {"ZRV", "PWD", "UID"}) {
        const char *value = get_attribute_value(&call, key);
        if (value != nullptr && !has(keys, key)) append_pair(keys, key, value, dbc.memory);
    }
    qv_mem_release_handle(scratch);

    char local[DAL_OUT_CONNECTION_SIZE];
    SQLSMALLINT local_length = 0;
    char *answer = out != nullptr ? reinterpret_cast<char *>(out) : local;
    SQLSMALLINT answer_size = out != nullptr ? out_size : static_cast<SQLSMALLINT>(sizeof local);
    if (out_length == nullptr) out_length = &local_length;
    if (answer_size > 0) answer[0] = '\0';
    *out_length = 0;
    browse_questions(dbc, answer, answer_size, out_length);
    if (*out_length > 0) return SQL_NEED_DATA;

    const DalCode connected = DALConnect(dbc.dal, keys, nullptr);
    if (connected != DAL_SUCCESS && connected != DAL_SUCCESS_WITH_INFO) return SQL_ERROR;
    return connected == DAL_SUCCESS_WITH_INFO ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN _SQLDisconnect(ConnHandle &dbc) {
    // Nothing is freed under a running call or worker. Waiting for them is
    // not safe: the driver manager frees its own statement records as soon
    // as this answers, while another thread's call is still on its way
    // back through it.
    DisconnectGuard guard(dbc);
    if (!guard.hold()) return SQL_ERROR;
    {
        ConnectionHeld held(&dbc);
        for (StmtHandle *s = dbc.stmt_list; s != nullptr; s = s->next) {
            if (s->state == STMT_ASYNC_RUNNING || s->state == STMT_ASYNC_CANCELLED) {
                post_condition(dbc.diag, Condition::sequence);
                return SQL_ERROR;
            }
        }
    }
    {
        // The statements' cursors and the session end under the engine lock,
        // as every other use of them does, then the statement list under the
        // connection's.
        std::lock_guard<std::mutex> engine(engine_lock(&dbc));
        ConnectionHeld held(&dbc);
        while (dbc.stmt_list != nullptr) {
            StmtHandle *stmt = dbc.stmt_list;
            dbc.stmt_list = stmt->next;
            free_statement(dbc, stmt);
        }
        dbc.stmt_count = 0;
        if (dbc.dal != nullptr) DALDisconnect(dbc.dal);
        if (dbc.schema_key != nullptr) {
            reg_close_key(dbc.schema_key);
            dbc.schema_key = nullptr;
        }
    }
    // What the connection's statements and caches held in the heap goes
    // back to the system now, not when some later connection reuses it.
    malloc_trim(0);
    return SQL_SUCCESS;
}
