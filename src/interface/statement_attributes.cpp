// SQLSetStmtAttr and SQLGetStmtAttr workers: one table of the statement
// attributes (kept in the statement or in one of its descriptors, the values
// each may take), and the template statement through which a connection
// keeps defaults for statements allocated later. Called by
// attribute_api.cpp, connection_attributes.cpp and the ODBC 2 option calls.
#include "interface/attribute_calls_internal.h"
#include "interface/field_access_internal.h"
#include "states/states.h"
#include "support/conditions.h"

namespace {

// Where an attribute lives.
enum class Place : uint8_t { stmt, ard, apd, ird, ipd, descriptor_in_use };

enum class Values : uint8_t {
    any,
    on_off,
    positive,
    sensitivity,
    cursor_type,
    concurrency,
    simulate,
    bookmarks,
    pointer,
    accepted_only,
    async,
    seconds,
};

// The longest time-out the driver holds, in seconds: the deadline and the
// seconds handed to the drivers are 32-bit counts. A longer one (the
// (SQLULEN)-1 some applications pass for "no limit") is kept as this.
constexpr SQLULEN kLongestTimeout = 2147483647;

struct StmtAttr {
    SQLINTEGER id;
    Place place;
    Storage storage;
    size_t offset;
    Values values;
    bool on_template; // may be set on a connection for later statements
};

#define STMT(id, member, values, tmpl)                                                                             \
    StmtAttr {                                                                                                     \
        id, Place::stmt, storage_of<decltype(StmtHandle::member)>(), offsetof(StmtHandle, member), Values::values, \
            tmpl                                                                                                   \
    }
#define DESC(id, place, member, values)                                                                             \
    StmtAttr {                                                                                                      \
        id, Place::place, storage_of<decltype(DescHandle::member)>(), offsetof(DescHandle, member), Values::values, \
            false                                                                                                   \
    }
#define IN_USE(id, member) \
    StmtAttr { id, Place::descriptor_in_use, Storage::ptr, offsetof(StmtHandle, member), Values::pointer, false }

constexpr StmtAttr kStmtAttrs[] = {
    STMT(SQL_ATTR_CURSOR_SENSITIVITY, sensitivity, sensitivity, true),
    STMT(SQL_ATTR_CURSOR_SCROLLABLE, scrollable, on_off, true),
    STMT(SQL_ATTR_QUERY_TIMEOUT, query_timeout, seconds, true),
    STMT(SQL_ATTR_MAX_ROWS, max_rows, any, true),
    STMT(SQL_ATTR_NOSCAN, noscan, on_off, true),
    STMT(SQL_ATTR_MAX_LENGTH, max_length, any, true),
    STMT(SQL_ATTR_ASYNC_ENABLE, async_enable, async, false),
    DESC(SQL_BIND_TYPE, ard, bind_type, any),
    STMT(SQL_ATTR_CURSOR_TYPE, cursor_type, cursor_type, true),
    STMT(SQL_ATTR_CONCURRENCY, concurrency, concurrency, true),
    STMT(SQL_ATTR_KEYSET_SIZE, keyset_size, any, true),
    DESC(SQL_ROWSET_SIZE, ard, rowset_size, positive),
    STMT(SQL_ATTR_SIMULATE_CURSOR, simulate_cursor, simulate, true),
    STMT(SQL_ATTR_RETRIEVE_DATA, retrieve_data, on_off, true),
    STMT(SQL_ATTR_USE_BOOKMARKS, use_bookmarks, bookmarks, true),
    STMT(SQL_ATTR_ROW_NUMBER, row_number, accepted_only, false),
    STMT(SQL_ATTR_ENABLE_AUTO_IPD, enable_auto_ipd, on_off, true),
    STMT(SQL_ATTR_FETCH_BOOKMARK_PTR, fetch_bookmark_ptr, pointer, true),
    DESC(SQL_ATTR_PARAM_BIND_OFFSET_PTR, apd, bind_offset_ptr, pointer),
    DESC(SQL_ATTR_PARAM_BIND_TYPE, apd, bind_type, any),
    DESC(SQL_ATTR_PARAM_OPERATION_PTR, apd, array_status_ptr, pointer),
    DESC(SQL_ATTR_PARAM_STATUS_PTR, ipd, array_status_ptr, pointer),
    DESC(SQL_ATTR_PARAMS_PROCESSED_PTR, ipd, rows_processed_ptr, pointer),
    DESC(SQL_ATTR_PARAMSET_SIZE, apd, array_size, positive),
    DESC(SQL_ATTR_ROW_BIND_OFFSET_PTR, ard, bind_offset_ptr, pointer),
    DESC(SQL_ATTR_ROW_OPERATION_PTR, ard, array_status_ptr, pointer),
    DESC(SQL_ATTR_ROW_STATUS_PTR, ird, array_status_ptr, pointer),
    DESC(SQL_ATTR_ROWS_FETCHED_PTR, ird, rows_processed_ptr, pointer),
    DESC(SQL_ATTR_ROW_ARRAY_SIZE, ard, array_size, positive),
    IN_USE(SQL_ATTR_APP_ROW_DESC, ard),
    IN_USE(SQL_ATTR_APP_PARAM_DESC, apd),
    IN_USE(SQL_ATTR_IMP_ROW_DESC, ird),
    IN_USE(SQL_ATTR_IMP_PARAM_DESC, ipd),
    STMT(SQL_ATTR_METADATA_ID, metadata_id, on_off, true),
};

#undef STMT
#undef DESC
#undef IN_USE

const StmtAttr *find_attr(SQLINTEGER id) {
    for (const StmtAttr &a : kStmtAttrs)
        if (a.id == id) return &a;
    return nullptr;
}

bool value_allowed(Values values, SQLULEN v) {
    switch (values) {
    case Values::on_off: return v == 0 || v == 1;
    case Values::async: return v == SQL_ASYNC_ENABLE_OFF || v == SQL_ASYNC_ENABLE_ON;
    case Values::positive: return v >= 1;
    case Values::sensitivity: return v <= SQL_SENSITIVE;
    case Values::cursor_type: return v <= SQL_CURSOR_STATIC;
    case Values::concurrency: return v >= SQL_CONCUR_READ_ONLY && v <= SQL_CONCUR_VALUES;
    case Values::simulate: return v <= SQL_SC_TRY_UNIQUE;
    case Values::bookmarks: return v == SQL_UB_OFF || v == SQL_UB_ON || v == SQL_UB_VARIABLE;
    default: return true;
    }
}

// The cursor type decides the cursor's other properties.
struct CursorShape {
    SQLULEN cursor_type;
    int scrollable, sensitivity, concurrency; // -1 leaves it
};
constexpr CursorShape kCursorShapes[] = {
    {SQL_CURSOR_FORWARD_ONLY, 0, SQL_INSENSITIVE, SQL_CONCUR_READ_ONLY},
    {SQL_CURSOR_KEYSET_DRIVEN, 1, SQL_SENSITIVE, -1},
    {SQL_CURSOR_DYNAMIC, 0, SQL_INSENSITIVE, SQL_CONCUR_READ_ONLY},
    {SQL_CURSOR_STATIC, 1, SQL_INSENSITIVE, SQL_CONCUR_READ_ONLY},
};

void shape_cursor(StmtHandle *s, SQLULEN cursor_type) {
    for (const CursorShape &c : kCursorShapes) {
        if (c.cursor_type != cursor_type) continue;
        s->scrollable = static_cast<SQLULEN>(c.scrollable);
        s->sensitivity = static_cast<SQLULEN>(c.sensitivity);
        if (c.concurrency >= 0) s->concurrency = static_cast<SQLULEN>(c.concurrency);
    }
}

DescHandle *descriptor_of(StmtHandle *s, Place p) {
    switch (p) {
    case Place::ard: return s->ard;
    case Place::apd: return s->apd;
    case Place::ird: return s->ird;
    case Place::ipd: return s->ipd;
    default: return nullptr;
    }
}

unsigned char *field_address(StmtHandle *s, const StmtAttr &a) {
    if (a.place == Place::stmt || a.place == Place::descriptor_in_use)
        return reinterpret_cast<unsigned char *>(s) + a.offset;
    return reinterpret_cast<unsigned char *>(descriptor_of(s, a.place)) + a.offset;
}

// Installs an application descriptor: an explicit one of the statement's
// connection, or the statement's own implicit one (also for a null handle).
// Another statement's implicit descriptor, or anything that is not a
// descriptor of this connection, is refused.
SQLRETURN install_app_descriptor(StmtHandle *s, SQLINTEGER attribute, SQLPOINTER value) {
    const bool rows = attribute == SQL_ATTR_APP_ROW_DESC;
    DescHandle *own = rows ? s->implicit_ard : s->implicit_apd;
    DescHandle *given = static_cast<DescHandle *>(value);
    DescHandle **slot = rows ? &s->ard : &s->apd;
    // Freeing a descriptor on another thread moves the statements using it.
    ConnectionHeld held(s->dbc);
    if (!given || given == own) {
        *slot = own;
        return SQL_SUCCESS;
    }
    if (given->node_type != NODE_DESC || given->dbc != s->dbc)
        return post_condition(s->diag, Condition::attribute_value);
    if (given->implicit) return post_condition(s->diag, Condition::implicit_descriptor);
    *slot = given;
    return SQL_SUCCESS;
}

// Writes one attribute of a statement or of a connection's template
// statement; refusals are posted on `diag`.
SQLRETURN write_attribute(StmtHandle *s, DiagHeader *diag, const StmtAttr &a, SQLPOINTER value) {
    if (a.values == Values::pointer) {
        store_pointer(field_address(s, a), value);
        return SQL_SUCCESS;
    }
    const SQLULEN v = static_cast<SQLULEN>(value_at_width(value, AppWidth::ulen));
    if (!value_allowed(a.values, v)) return post_condition(diag, Condition::attribute_value);
    if (a.values == Values::seconds && v > kLongestTimeout) {
        store_integer(field_address(s, a), a.storage, static_cast<int64_t>(kLongestTimeout));
        return post_condition(diag, Condition::option_changed);
    }
    store_integer(field_address(s, a), a.storage, static_cast<int64_t>(v));
    if (a.id == SQL_ATTR_CURSOR_TYPE) shape_cursor(s, v);
    return SQL_SUCCESS;
}

} // namespace

bool is_template_attribute(SQLINTEGER attribute) {
    const StmtAttr *a = find_attr(attribute);
    return a && a->on_template;
}

SQLRETURN set_template_attribute(ConnHandle *dbc, SQLINTEGER attribute, SQLPOINTER value) {
    const StmtAttr *a = find_attr(attribute);
    if (!a || !a->on_template) return post_condition(dbc->diag, Condition::attribute_identifier);
    return write_attribute(dbc->template_stmt, dbc->diag, *a, value);
}

SQLRETURN _SQLSetStmtAttr(StmtHandle *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    const StmtAttr *a = find_attr(attribute);
    if (!a || attribute == SQL_ATTR_IMP_ROW_DESC || attribute == SQL_ATTR_IMP_PARAM_DESC)
        return post_condition(stmt->diag, Condition::attribute_identifier);
    switch (a->values) {
    case Values::accepted_only: return SQL_SUCCESS;
    case Values::async: {
        const SQLULEN v = static_cast<SQLULEN>(value_at_width(value, AppWidth::ulen));
        if (!value_allowed(a->values, v)) return post_condition(stmt->diag, Condition::attribute_value);
        // A statement runs on a worker only when its connection asked for
        // it before the statement was allocated.
        if (v == SQL_ASYNC_ENABLE_ON) return post_condition(stmt->diag, Condition::not_implemented_attribute);
        return SQL_SUCCESS;
    }
    default: break;
    }
    if (a->place == Place::descriptor_in_use) return install_app_descriptor(stmt, attribute, value);
    return write_attribute(stmt, stmt->diag, *a, value);
}

SQLRETURN _SQLGetStmtAttr(StmtHandle *stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                          SQLINTEGER *string_length) {
    const StmtAttr *a = find_attr(attribute);
    if (!a) return post_condition(stmt->diag, Condition::attribute_identifier);
    const unsigned char *at = field_address(stmt, *a);
    if (a->values == Values::pointer) {
        void *p = load_pointer(at);
        if (value) std::memcpy(value, &p, sizeof p);
        if (string_length) *string_length = sizeof p;
        return SQL_SUCCESS;
    }
    // Every numeric statement attribute is an SQLULEN to the application.
    write_integer(value, AppWidth::ulen, load_integer(at, a->storage), string_length);
    return SQL_SUCCESS;
}
