// SQLSetConnectAttr and SQLGetConnectAttr workers: one table of the
// connection's attributes (where each lives, the width the application
// sees, the values it may take). Statement attributes set on a connection
// go to its template statement. Called by attribute_api.cpp and the ODBC 2
// option calls.
#include "interface/attribute_calls_internal.h"
#include "interface/field_access_internal.h"
#include "states/states.h"
#include "support/strings.h"
#include "support/conditions.h"
#include "support/threads.h"

namespace {

// The rule a new value must pass. text and pointer also pick the way a value is stored and read,
// so _SQLSetConnectAttr handles those two before it ever calls value_allowed.
enum class Values : uint8_t { any, on_off, access_mode, isolation, cursors, pointer, text };

// One row per attribute. width is the size the application sees and storage the type of the member
// itself; the two may differ, so reads and writes go through helpers that are given the one that
// applies.
struct ConnAttr {
    SQLINTEGER id;
    AppWidth width;
    Storage storage;
    size_t offset;
    Values values;
};

// Builds a row from the member's name, so storage and offset follow the declaration in ConnHandle.
// When a member changes type or place, the row needs no edit; only the application's width is
// stated by hand.
#define CONN(id, member, width, values)                                                                               \
    ConnAttr {                                                                                                        \
        id, AppWidth::width, storage_of<decltype(ConnHandle::member)>(), offsetof(ConnHandle, member), Values::values \
    }

constexpr ConnAttr kConnAttrs[] = {
    CONN(SQL_ATTR_ASYNC_ENABLE, async_enable, ulen, on_off),
    CONN(SQL_ATTR_ACCESS_MODE, access_mode, i32, access_mode),
    CONN(SQL_ATTR_AUTOCOMMIT, autocommit, i32, on_off),
    CONN(SQL_ATTR_LOGIN_TIMEOUT, login_timeout, i32, any),
    CONN(SQL_ATTR_TRACE, trace, i32, on_off),
    CONN(SQL_ATTR_TRACEFILE, trace_file, text, text),
    CONN(SQL_ATTR_TRANSLATE_LIB, translate_lib, text, text),
    CONN(SQL_ATTR_TRANSLATE_OPTION, translate_option, i32, any),
    CONN(SQL_ATTR_TXN_ISOLATION, txn_isolation, i32, isolation),
    CONN(SQL_ATTR_CURRENT_CATALOG, current_catalog, text, text),
    CONN(SQL_ATTR_ODBC_CURSORS, odbc_cursors, ulen, cursors),
    CONN(SQL_ATTR_QUIET_MODE, quiet_mode, ptr, pointer),
    CONN(SQL_ATTR_PACKET_SIZE, packet_size, i32, any),
    CONN(SQL_ATTR_CONNECTION_TIMEOUT, connection_timeout, i32, any),
    CONN(SQL_ATTR_METADATA_ID, metadata_id, i32, on_off),
};

#undef CONN

// Attributes the driver accepts and keeps nothing of.
constexpr SQLINTEGER kAcceptedOnly[] = {1041, 1042, SQL_ROWSET_SIZE, SQL_ATTR_ROW_ARRAY_SIZE};

// Null means the table has no such row, and the callers differ on it: setting goes on to the
// accepted-only list and the template statement, while reading refuses the identifier at once.
const ConnAttr *find_attr(SQLINTEGER id) {
    for (const ConnAttr &a : kConnAttrs)
        if (a.id == id) return &a;
    return nullptr;
}

bool value_allowed(Values values, SQLULEN v) {
    switch (values) {
    case Values::on_off: return v == 0 || v == 1;
    case Values::access_mode: return v == SQL_MODE_READ_WRITE || v == SQL_MODE_READ_ONLY;
    case Values::isolation:
        return v == SQL_TXN_READ_UNCOMMITTED || v == SQL_TXN_READ_COMMITTED || v == SQL_TXN_REPEATABLE_READ ||
               v == SQL_TXN_SERIALIZABLE;
    case Values::cursors: return v == SQL_CUR_USE_IF_NEEDED || v == SQL_CUR_USE_ODBC || v == SQL_CUR_USE_DRIVER;
    // any takes every integer; text and pointer values do not reach this check.
    default: return true;
    }
}

// Keeps an own copy of a text attribute in the connection's memory,
// releasing the previous one; a null text leaves none.
SQLRETURN store_text(ConnHandle *dbc, char **slot, SQLPOINTER value, SQLINTEGER length) {
    const char *text = static_cast<const char *>(value);
    // SQL_NTS is itself negative, so it has to be let through before other negative lengths are
    // refused.
    if (text && length < 0 && length != SQL_NTS) return post_condition(dbc->diag, Condition::buffer_length);
    char *copy = nullptr;
    if (text) {
        // The copy is made before the former text is released. If memory runs out the attribute
        // keeps its former value, and a caller may even pass the stored text itself.
        copy = length == SQL_NTS ? qv_mem_strdup(dbc->memory, text)
                                 : qv_mem_strndup(dbc->memory, text, static_cast<size_t>(length));
        if (!copy) return post_condition(dbc->diag, Condition::memory);
    }
    if (*slot) qv_mem_free(dbc->memory, *slot);
    *slot = copy;
    return SQL_SUCCESS;
}

// Switching auto-commit on commits, and the commit's own answer is the
// call's. A transaction open when the call began was ended by the
// connection machine already, which answered for it.
SQLRETURN commit_on_autocommit(ConnHandle *dbc, bool was_in_transaction) {
    // The commit here would be a second one for the same call.
    if (was_in_transaction) return SQL_SUCCESS;
    // The state is read under the lock its moves take (which the move
    // below takes again).
    ConnectionHeld held(dbc);
    // Before the connection is made there is nothing to commit; the stored auto-commit value is
    // enough.
    if (dbc->state < DBC_CONNECTED) return SQL_SUCCESS;
    // Runs the same state machine move as an SQLEndTran commit, and turns its verdict into this
    // call's return code.
    return verdict_return(dbc_state_transition(kStateApply, dbc, SQL_API_SQLENDTRAN, SQL_COMMIT));
}

} // namespace

// An unknown identifier answers false, the same as a known integer or pointer attribute.
bool is_text_connect_attribute(SQLINTEGER attribute) {
    const ConnAttr *a = find_attr(attribute);
    return a && a->values == Values::text;
}

// Looks the attribute up in three places, in order: the table, the accepted-only list, then the
// template statement's attributes. A table row is then handled by its kind: text is copied, a
// pointer is kept as given, and an integer is checked, given its side effects and stored.
SQLRETURN _SQLSetConnectAttr(ConnHandle *dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length,
                             bool was_in_transaction) {
    const ConnAttr *a = find_attr(attribute);
    if (!a) {
        // Comes before the template test, so that SQL_ATTR_ROW_ARRAY_SIZE set on a connection
        // succeeds without reaching the template statement.
        for (SQLINTEGER id : kAcceptedOnly)
            if (id == attribute) return SQL_SUCCESS;
        if (is_template_attribute(attribute)) return set_template_attribute(dbc, attribute, value);
        return post_condition(dbc->diag, Condition::attribute_identifier);
    }
    unsigned char *at = reinterpret_cast<unsigned char *>(dbc) + a->offset;
    if (a->values == Values::text) return store_text(dbc, reinterpret_cast<char **>(at), value, length);
    if (a->values == Values::pointer) {
        store_pointer(at, value);
        return SQL_SUCCESS;
    }
    // An integer attribute travels in the pointer argument itself, so value is converted here and
    // not dereferenced.
    const SQLULEN v = static_cast<SQLULEN>(value_at_width(value, a->width));
    // Refused values leave here, before the switch, so they change neither the connection nor its
    // template statement. SQL_ATTR_ACCESS_MODE with 2, for example, ends as attribute_value.
    if (!value_allowed(a->values, v)) return post_condition(dbc->diag, Condition::attribute_value);
    switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
        if (v == SQL_ASYNC_ENABLE_ON && !can_connect_async()) {
            // The attribute is put back to off, so a later read does not report a mode the driver
            // refused.
            dbc->async_enable = SQL_ASYNC_ENABLE_OFF;
            return post_condition(dbc->diag, Condition::not_supported);
        }
        break;
    // Returns before the store below, so reading the attribute afterwards still gives the
    // connection's own value, not the one just set.
    case SQL_ATTR_TXN_ISOLATION: return SQL_SUCCESS; // accepted; reads stay read-uncommitted
    // The template statement gets the value as well as the connection, whose own member is written
    // by the common store below.
    case SQL_ATTR_METADATA_ID: dbc->template_stmt->metadata_id = v; break;
    default: break;
    }
    // Stored before any commit, so the commit runs with auto-commit already on.
    store_integer(at, a->storage, static_cast<int64_t>(v));
    if (attribute == SQL_ATTR_AUTOCOMMIT && v == SQL_AUTOCOMMIT_ON)
        return commit_on_autocommit(dbc, was_in_transaction);
    return SQL_SUCCESS;
}

// Two attributes have fixed answers and the rest come from the table. Accepted-only and template
// attributes have no row, so reading them through this worker ends as attribute_identifier even
// though setting them succeeds.
SQLRETURN _SQLGetConnectAttr(ConnHandle *dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                             SQLINTEGER *string_length, bool *text_answer) {
    // Cleared first, so that the caller sees true only when the answer was really a text, never
    // after an error found earlier.
    if (text_answer) *text_answer = false;
    switch (attribute) {
    // A fixed answer: the link to the server is not probed here.
    case SQL_ATTR_CONNECTION_DEAD: write_integer(value, AppWidth::i32, SQL_CD_FALSE, string_length); return SQL_SUCCESS;
    case SQL_ATTR_AUTO_IPD: write_integer(value, AppWidth::i32, SQL_TRUE, string_length); return SQL_SUCCESS;
    default: break;
    }
    const ConnAttr *a = find_attr(attribute);
    if (!a) return post_condition(dbc->diag, Condition::attribute_identifier);
    const unsigned char *at = reinterpret_cast<const unsigned char *>(dbc) + a->offset;
    if (a->values == Values::text) {
        if (buffer_length < 0) return post_condition(dbc->diag, Condition::buffer_length);
        // Every Salesforce object lives in the one catalog "SF", whatever
        // the application set.
        const char *text = attribute == SQL_ATTR_CURRENT_CATALOG ? "SF" : static_cast<const char *>(load_pointer(at));
        if (text_answer) *text_answer = true;
        SQLLEN full = 0;
        const int cut = copy_str_bufferl(static_cast<char *>(value), buffer_length, &full, text ? text : "");
        if (string_length) *string_length = static_cast<SQLINTEGER>(full);
        // A null buffer only asks for the length, so it is not reported as truncation. The full
        // length has been written by then in either case.
        return (cut && value) ? post_condition(dbc->diag, Condition::truncated) : SQL_SUCCESS;
    }
    if (a->values == Values::pointer) {
        void *p = load_pointer(at);
        // Copied bytewise, so the application's buffer need not be aligned for a pointer.
        if (value) std::memcpy(value, &p, sizeof p);
        if (string_length) *string_length = sizeof p;
        return SQL_SUCCESS;
    }
    write_integer(value, a->width, load_integer(at, a->storage), string_length);
    return SQL_SUCCESS;
}
