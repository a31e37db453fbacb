// Exported attribute calls and their wide forms: SQLSetEnvAttr,
// SQLGetEnvAttr, SQLSetConnectAttr, SQLGetConnectAttr, SQLSetStmtAttr and
// SQLGetStmtAttr. Each runs its worker (environment_attributes.cpp,
// connection_attributes.cpp, statement_attributes.cpp) in the entry-point
// frame; the wide forms only convert text, whose lengths count bytes.
#include "interface/attribute_calls_internal.h"
#include "interface/frame.h"
#include "interface/wide_results_internal.h"
#include "states/states.h"
#include "support/conditions.h"

namespace {

// Read before the frame's check, which may end the transaction; under the
// connection's short lock, as its state moves.
bool in_transaction(SQLHDBC h) {
    if (handle_node_type(h) != NODE_DBC) return false;
    auto *dbc = static_cast<ConnHandle *>(h);
    ConnectionHeld held(dbc);
    return dbc->state == DBC_IN_TRANSACTION;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return env_call(h, SQL_API_SQLSETENVATTR, trace_args(h, attribute, value, length),
                    [&](EnvHandle &e) { return _SQLSetEnvAttr(&e, attribute, value, length); });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                SQLINTEGER *string_length) {
    return env_call(h, SQL_API_SQLGETENVATTR, trace_args(h, attribute, value, buffer_length),
                    [&](EnvHandle &e) { return _SQLGetEnvAttr(&e, attribute, value, buffer_length, string_length); });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    const bool was_in_transaction = in_transaction(h);
    return connection_call(h, SQL_API_SQLSETCONNECTATTR, trace_args(h, attribute, value, length), [&](ConnHandle &c) {
        return _SQLSetConnectAttr(&c, attribute, value, length, was_in_transaction);
    });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                    SQLINTEGER *string_length) {
    return connection_call(
        h, SQL_API_SQLGETCONNECTATTR, trace_args(h, attribute, value, buffer_length),
        [&](ConnHandle &c) { return _SQLGetConnectAttr(&c, attribute, value, buffer_length, string_length); });
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return statement_call(h, SQL_API_SQLSETSTMTATTR, trace_args(h, attribute, value, length),
                          [&](StmtHandle &s) { return _SQLSetStmtAttr(&s, attribute, value, length); });
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                 SQLINTEGER *string_length) {
    return statement_call(
        h, SQL_API_SQLGETSTMTATTR, trace_args(h, attribute, value, buffer_length),
        [&](StmtHandle &s) { return _SQLGetStmtAttr(&s, attribute, value, buffer_length, string_length); });
}

// Wide forms.

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    if (!is_text_connect_attribute(attribute) || !value) return SQLSetConnectAttr(h, attribute, value, length);
    // The length counts bytes: half as many characters.
    NarrowArg text(static_cast<const SQLWCHAR *>(value), units_in_bytes(length));
    const bool was_in_transaction = in_transaction(h);
    return connection_call(h, SQL_API_SQLSETCONNECTATTR, trace_args(h, attribute, value, length), [&](ConnHandle &c) {
        return _SQLSetConnectAttr(&c, attribute, text.get(), text.length_i(), was_in_transaction);
    });
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                     SQLINTEGER *string_length) {
    if (!is_text_connect_attribute(attribute))
        return SQLGetConnectAttr(h, attribute, value, buffer_length, string_length);
    return connection_call(h, SQL_API_SQLGETCONNECTATTR, trace_args(h, attribute, value, buffer_length),
                           [&](ConnHandle &c) {
                               if (buffer_length < 0) return post_condition(c.diag, Condition::buffer_length);
                               WideOut out(static_cast<SQLWCHAR *>(value), units_in_bytes(buffer_length));
                               SQLINTEGER bytes = 0;
                               SQLRETURN rc = _SQLGetConnectAttr(&c, attribute, out.buffer(), out.size_i(), &bytes);
                               return finish_wide_text(c.diag, out, rc, bytes, string_length, true);
                           });
}

// No statement attribute is a text: the wide forms are the narrow ones.
SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) {
    return SQLSetStmtAttr(h, attribute, value, length);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT h, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER buffer_length,
                                  SQLINTEGER *string_length) {
    return SQLGetStmtAttr(h, attribute, value, buffer_length, string_length);
}

} // extern "C"
