// Reading diagnostics: SQLGetDiagRec, SQLGetDiagField and the ODBC 2
// SQLError, with their W forms. None of them clears a handle's diagnostics,
// consults a state machine or writes trace lines; while a statement's worker
// runs they answer without touching its diagnostics.
#include <cstring>
#include <string>

#include "interface/frame.h"
#include "interface/wide.h"

namespace {

// ODBC 2 forms of ODBC 3 states, searched from the top.
struct StateMapRow {
    const char *odbc2;
    const char *odbc3;
};
constexpr StateMapRow sql_state_map[] = {
    {"01S03", "01001"}, {"01S04", "01001"}, {"22005", "22018"}, {"37000", "42000"}, {"70100", "HY018"},
    {"S0001", "42S02"}, {"S0002", "42S02"}, {"S0011", "42S11"}, {"S0012", "42S12"}, {"S0021", "42S21"},
    {"S0022", "42S22"}, {"S0023", "42S23"}, {"S1000", "HY000"}, {"S1001", "HY001"}, {"S1002", "07009"},
    {"S1003", "HY003"}, {"S1004", "HY004"}, {"S1008", "HY008"}, {"S1009", "HY009"}, {"S1009", "HY024"},
    {"S1009", "HY092"}, {"S1010", "HY007"}, {"S1010", "HY010"}, {"S1011", "HY011"}, {"S1012", "HY012"},
    {"S1090", "HY090"}, {"S1091", "HY091"}, {"S1092", "HY092"}, {"S1093", "07009"}, {"S1096", "HY096"},
    {"S1097", "HY097"}, {"S1098", "HY098"}, {"S1099", "HY099"}, {"S1100", "HY100"}, {"S1101", "HY101"},
    {"S1103", "HY103"}, {"S1104", "HY104"}, {"S1105", "HY105"}, {"S1106", "HY106"}, {"S1107", "HY107"},
    {"S1108", "HY108"}, {"S1109", "HY109"}, {"S1110", "HY110"}, {"S1111", "HY111"}, {"S1C00", "HYC00"},
    {"S1T00", "HYT00"}, {"S1000", "07008"},
};

// The handle's header, or the answer when there is none to read:
// SQL_INVALID_HANDLE for a null or mismatched handle, SQL_ERROR for a handle
// type other than SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT and
// SQL_HANDLE_DESC.
struct Selected {
    DiagHeader *header = nullptr;
    bool running = false; // a statement whose worker runs
    SQLRETURN refusal = SQL_SUCCESS;
};

Selected select_handle(SQLSMALLINT type, SQLHANDLE handle) {
    Selected s;
    if (!handle) {
        s.refusal = SQL_INVALID_HANDLE;
        return s;
    }
    static constexpr int32_t node_of_type[] = {0, NODE_ENV, NODE_DBC, NODE_STMT, NODE_DESC};
    if (type < SQL_HANDLE_ENV || type > SQL_HANDLE_DESC) {
        s.refusal = SQL_ERROR;
        return s;
    }
    if (handle_node_type(handle) != node_of_type[type]) {
        s.refusal = SQL_INVALID_HANDLE;
        return s;
    }
    switch (type) {
    case SQL_HANDLE_ENV: s.header = static_cast<EnvHandle *>(handle)->diag; break;
    case SQL_HANDLE_DBC: s.header = static_cast<ConnHandle *>(handle)->diag; break;
    case SQL_HANDLE_STMT: {
        auto *stmt = static_cast<StmtHandle *>(handle);
        s.header = stmt->diag;
        s.running = stmt->state == STMT_ASYNC_RUNNING || stmt->state == STMT_ASYNC_CANCELLED;
        // A call refused while the worker runs has its record read as any
        // finished call's.
        if (s.running && stmt->refusal_diag && GetDiagCount(stmt->refusal_diag) > 0) {
            s.header = stmt->refusal_diag;
            s.running = false;
        }
        break;
    }
    default: s.header = static_cast<DescHandle *>(handle)->diag; break;
    }
    return s;
}

SQLRETURN get_diag_rec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR *sqlstate, SQLINTEGER *native,
                       SQLCHAR *message, SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    Selected s = select_handle(type, handle);
    if (s.refusal != SQL_SUCCESS) return s.refusal;
    if (s.running) return SQL_NO_DATA;
    return GetDiagRec(s.header, number, sqlstate, native, message, buffer_length, text_length);
}

SQLRETURN get_diag_field(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT identifier,
                         SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length) {
    Selected s = select_handle(type, handle);
    if (s.refusal != SQL_SUCCESS) return s.refusal;
    if (s.running) {
        if (identifier == SQL_DIAG_RETURNCODE) return SQL_STILL_EXECUTING;
        if (identifier == SQL_DIAG_NUMBER && value) {
            SQLINTEGER zero = 0;
            memcpy(value, &zero, sizeof zero);
        }
        return SQL_SUCCESS;
    }
    return GetDiagField(type, s.header, number, identifier, value, buffer_length, string_length);
}

// The record text of one diagnostic, whole, for the W forms.
struct WholeRecord {
    SQLRETURN rc;
    SQLCHAR sqlstate[6] = {0};
    SQLINTEGER native = 0;
    std::string message;
};

// Reads the message at its full length (first its length, then the text).
template <typename Reader> WholeRecord read_whole(Reader &&read, SQLSMALLINT buffer_length) {
    WholeRecord r;
    SQLSMALLINT length = 0;
    if (buffer_length < 0) {
        r.rc = SQL_ERROR;
        return r;
    }
    r.rc = read(r.sqlstate, &r.native, nullptr, 0, &length);
    if (r.rc != SQL_SUCCESS && r.rc != SQL_SUCCESS_WITH_INFO) return r;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    r.rc = read(r.sqlstate, &r.native, reinterpret_cast<SQLCHAR *>(text.data()),
                static_cast<SQLSMALLINT>(text.size() > 32767 ? 32767 : text.size()), &length);
    text.resize(strnlen(text.data(), text.size()));
    r.message = std::move(text);
    return r;
}

// Hands a whole record to a W caller: the SQLSTATE and the message widened,
// the message length in characters. Answers the result to return.
SQLRETURN widen_record(const WholeRecord &r, SQLWCHAR *sqlstate, SQLINTEGER *native, SQLWCHAR *message,
                       SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    if (r.rc != SQL_SUCCESS && r.rc != SQL_SUCCESS_WITH_INFO) return r.rc;
    if (native) *native = r.native;
    if (sqlstate) utf8_to_utf16(reinterpret_cast<const char *>(r.sqlstate), 5, sqlstate, 6);
    SQLLEN units = 0;
    int cut = from_c_string(r.message.c_str(), message, buffer_length, &units);
    if (text_length) *text_length = static_cast<SQLSMALLINT>(units > 32767 ? 32767 : units);
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// SQLError on one of the three handles.
SQLRETURN sql_error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR *sqlstate, SQLINTEGER *native, SQLCHAR *message,
                    SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    SQLSMALLINT type;
    SQLHANDLE handle;
    if (stmt) {
        type = SQL_HANDLE_STMT;
        handle = stmt;
    } else if (dbc) {
        type = SQL_HANDLE_DBC;
        handle = dbc;
    } else if (env) {
        type = SQL_HANDLE_ENV;
        handle = env;
    } else
        return SQL_ERROR;
    Selected s = select_handle(type, handle);
    if (s.refusal != SQL_SUCCESS) return s.refusal;
    // A length no record could be read into is refused before the walk
    // moves, so no record is skipped.
    if (buffer_length < 0) return SQL_ERROR;
    DiagHeader *header = s.header;
    auto no_data = [&] {
        header->error_position = -1;
        if (sqlstate) memcpy(sqlstate, "00000", 6);
        if (message && buffer_length != 0) message[0] = 0;
        return SQL_NO_DATA;
    };
    // The walk goes in SQLGetDiagRec's order, first record first: the driver
    // manager reads a failed connect's records through SQLError, and the
    // main diagnostic of a failure is the one posted first.
    SQLINTEGER count = 0;
    SQLRETURN counted = get_diag_field(type, handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr);
    if (counted != SQL_SUCCESS && counted != SQL_SUCCESS_WITH_INFO) return counted;
    if (header->error_position == -1) header->error_position = 1;
    if (header->error_position > count || header->error_position > 32767) return no_data();
    SQLCHAR state[6] = {0};
    SQLRETURN rc = get_diag_rec(type, handle, static_cast<SQLSMALLINT>(header->error_position), state, native, message,
                                buffer_length, text_length);
    header->error_position++;
    if (rc == SQL_NO_DATA) return no_data();
    for (const StateMapRow &row : sql_state_map) {
        if (memcmp(state, row.odbc3, 5) == 0) {
            memcpy(state, row.odbc2, 5);
            break;
        }
    }
    if (sqlstate) memcpy(sqlstate, state, 6);
    return rc;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR *sqlstate,
                                SQLINTEGER *native, SQLCHAR *message, SQLSMALLINT buffer_length,
                                SQLSMALLINT *text_length) {
    return get_diag_rec(type, handle, number, sqlstate, native, message, buffer_length, text_length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT identifier,
                                  SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length) {
    return get_diag_field(type, handle, number, identifier, value, buffer_length, string_length);
}

SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR *sqlstate, SQLINTEGER *native,
                           SQLCHAR *message, SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    return sql_error(env, dbc, stmt, sqlstate, native, message, buffer_length, text_length);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLWCHAR *sqlstate,
                                 SQLINTEGER *native, SQLWCHAR *message, SQLSMALLINT buffer_length,
                                 SQLSMALLINT *text_length) {
    WholeRecord r =
        read_whole([&](SQLCHAR *st, SQLINTEGER *nat, SQLCHAR *msg, SQLSMALLINT len,
                       SQLSMALLINT *tl) { return get_diag_rec(type, handle, number, st, nat, msg, len, tl); },
                   buffer_length);
    return widen_record(r, sqlstate, native, message, buffer_length, text_length);
}

SQLRETURN SQL_API SQLErrorW(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLWCHAR *sqlstate, SQLINTEGER *native,
                            SQLWCHAR *message, SQLSMALLINT buffer_length, SQLSMALLINT *text_length) {
    if (buffer_length < 0) return SQL_ERROR;
    // SQLError moves its position with every read, so read once at full size.
    std::string text(32768, '\0');
    SQLCHAR state[6] = {0};
    SQLINTEGER nat = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = sql_error(env, dbc, stmt, state, &nat, reinterpret_cast<SQLCHAR *>(text.data()), 32767, &length);
    if (rc == SQL_NO_DATA) {
        if (sqlstate) utf8_to_utf16("00000", 5, sqlstate, 6);
        if (message && buffer_length != 0) message[0] = 0;
        return rc;
    }
    WholeRecord r;
    r.rc = rc;
    memcpy(r.sqlstate, state, 6);
    r.native = nat;
    r.message.assign(text.c_str());
    return widen_record(r, sqlstate, native, message, buffer_length, text_length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT identifier,
                                   SQLPOINTER value, SQLSMALLINT buffer_length, SQLSMALLINT *string_length) {
    if (!IsDiagTextField(identifier))
        return get_diag_field(type, handle, number, identifier, value, buffer_length, string_length);
    Selected s = select_handle(type, handle);
    if (s.refusal != SQL_SUCCESS) return s.refusal;
    if (s.running) return get_diag_field(type, handle, number, identifier, value, buffer_length, string_length);
    if (buffer_length < 0) return SQL_ERROR;
    SQLSMALLINT length = 0;
    SQLRETURN rc = get_diag_field(type, handle, number, identifier, nullptr, 0, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    rc = get_diag_field(type, handle, number, identifier, text.data(),
                        static_cast<SQLSMALLINT>(text.size() > 32767 ? 32767 : text.size()), &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return rc;
    SQLLEN units = 0;
    int cut = from_c_string(text.c_str(), static_cast<SQLWCHAR *>(value), buffer_length / 2, &units);
    SQLLEN bytes = units * static_cast<SQLLEN>(sizeof(SQLWCHAR));
    if (string_length) *string_length = static_cast<SQLSMALLINT>(bytes > 32767 ? 32767 : bytes);
    return cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}
}
