// Exported connect calls: SQLConnect, SQLDriverConnect, SQLBrowseConnect,
// SQLDisconnect and the wide forms of the first three, each a frame around
// its worker in connect.cpp.
#include <climits>
#include <vector>

#include "dal/dal.h"
#include "interface/connect.h"
#include "interface/frame.h"
#include "interface/wide.h"
#include "support/conditions.h"

namespace {

// The out string of a wide connect. The worker writes UTF-8 into a private
// buffer big enough for the longest string it answers, so the text is held
// whole; the application then gets it as UTF-16, cut between whole
// characters, with its full length in UTF-16 units.
class ConnectOut {
public:
    ConnectOut(SQLWCHAR *target, SQLSMALLINT capacity, SQLSMALLINT *length, size_t bytes)
        : target_(target), capacity_(capacity), length_(length) {
        if (target || length) text_.assign(bytes, '\0');
    }
    // The worker's out arguments: none when the application asked for nothing.
    SQLCHAR *buffer() { return text_.empty() ? nullptr : reinterpret_cast<SQLCHAR *>(text_.data()); }
    SQLSMALLINT size() const { return static_cast<SQLSMALLINT>(text_.size() > SHRT_MAX ? SHRT_MAX : text_.size()); }
    SQLSMALLINT *bytes() { return text_.empty() ? nullptr : &bytes_; }
    // Widens the worker's answer into the application's buffer; 1 when cut.
    int finish() {
        if (text_.empty()) return 0;
        SQLLEN units = 0;
        int cut = from_c_string(text_.data(), target_, capacity_, &units);
        if (length_) *length_ = static_cast<SQLSMALLINT>(units > SHRT_MAX ? SHRT_MAX : units);
        return cut;
    }

private:
    SQLWCHAR *target_;
    SQLSMALLINT capacity_;
    SQLSMALLINT *length_;
    std::vector<char> text_;
    SQLSMALLINT bytes_ = 0;
};

// The longest out string of SQLBrowseConnect: what a 16-bit length can tell.
constexpr size_t BROWSE_OUT_SIZE = SHRT_MAX;

} // namespace

extern "C" {

SQLRETURN SQL_API SQLConnect(SQLHDBC h, SQLCHAR *dsn, SQLSMALLINT dsn_length, SQLCHAR *user, SQLSMALLINT user_length,
                             SQLCHAR *password, SQLSMALLINT password_length) {
    return connection_call(
        h, SQL_API_SQLCONNECT, trace_args(h, dsn, dsn_length, user, user_length, password, password_length),
        [&](ConnHandle &c) { return _SQLConnect(c, dsn, dsn_length, user, user_length, password, password_length); });
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC h, SQLHWND window, SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out,
                                   SQLSMALLINT out_size, SQLSMALLINT *out_length, SQLUSMALLINT completion) {
    return connection_call(
        h, SQL_API_SQLDRIVERCONNECT, trace_args(h, window, in, in_length, out, out_size, out_length, completion),
        [&](ConnHandle &c) {
            return _SQLDriverConnect(c, window, in, in_length, out, out_size, out_length, completion);
        });
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC h, SQLCHAR *in, SQLSMALLINT in_length, SQLCHAR *out, SQLSMALLINT out_size,
                                   SQLSMALLINT *out_length) {
    return connection_call(
        h, SQL_API_SQLBROWSECONNECT, trace_args(h, in, in_length, out, out_size, out_length),
        [&](ConnHandle &c) { return _SQLBrowseConnect(c, in, in_length, out, out_size, out_length); });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC h) {
    return connection_call(h, SQL_API_SQLDISCONNECT, trace_args(h), [&](ConnHandle &c) { return _SQLDisconnect(c); });
}

// Wide forms: text arguments arrive as UTF-16 and reach the workers as UTF-8
// with their byte counts; buffer lengths count characters.

SQLRETURN SQL_API SQLConnectW(SQLHDBC h, SQLWCHAR *dsn, SQLSMALLINT dsn_length, SQLWCHAR *user, SQLSMALLINT user_length,
                              SQLWCHAR *password, SQLSMALLINT password_length) {
    NarrowArg name(dsn, dsn_length), uid(user, user_length), pwd(password, password_length);
    return connection_call(
        h, SQL_API_SQLCONNECT,
        trace_args(h, name.c_str(), name.length_s(), uid.c_str(), uid.length_s(), pwd.c_str(), pwd.length_s()),
        [&](ConnHandle &c) {
            if (bad_length(dsn_length) || bad_length(user_length) || bad_length(password_length))
                return post_condition(c.diag, Condition::buffer_length);
            return _SQLConnect(c, name.get(), name.length_s(), uid.get(), uid.length_s(), pwd.get(), pwd.length_s());
        });
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC h, SQLHWND window, SQLWCHAR *in, SQLSMALLINT in_length, SQLWCHAR *out,
                                    SQLSMALLINT out_size, SQLSMALLINT *out_length, SQLUSMALLINT completion) {
    NarrowArg text(in, in_length);
    ConnectOut answer(out, out_size, out_length, DAL_OUT_CONNECTION_SIZE);
    // The trace shows the worker's UTF-8 out string, masked.
    return connection_call(h, SQL_API_SQLDRIVERCONNECT,
                           trace_args(h, window, text.c_str(), text.length_s(), answer.buffer(), answer.size(),
                                      answer.bytes(), completion),
                           [&](ConnHandle &c) {
                               if (bad_length(in_length) || out_size < 0)
                                   return post_condition(c.diag, Condition::buffer_length);
                               SQLRETURN rc = _SQLDriverConnect(c, window, text.get(), text.length_s(), answer.buffer(),
                                                                answer.size(), answer.bytes(), completion);
                               if (!SQL_SUCCEEDED(rc)) return rc;
                               if (answer.finish() && out != nullptr) rc = post_condition(c.diag, Condition::truncated);
                               return rc;
                           });
}

SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC h, SQLWCHAR *in, SQLSMALLINT in_length, SQLWCHAR *out, SQLSMALLINT out_size,
                                    SQLSMALLINT *out_length) {
    NarrowArg text(in, in_length);
    // Always a private buffer: the questions are answered even when the
    // application gave no buffer, as the narrow form does.
    SQLSMALLINT unused = 0;
    ConnectOut answer(out, out_size, out_length ? out_length : &unused, BROWSE_OUT_SIZE);
    return connection_call(h, SQL_API_SQLBROWSECONNECT,
                           trace_args(h, text.c_str(), text.length_s(), out, out_size, out_length), [&](ConnHandle &c) {
                               if (bad_length(in_length) || out_size < 0)
                                   return post_condition(c.diag, Condition::buffer_length);
                               SQLRETURN rc = _SQLBrowseConnect(c, text.get(), text.length_s(), answer.buffer(),
                                                                answer.size(), answer.bytes());
                               // The questions (99) or the emptied string of a connect.
                               if (SQL_SUCCEEDED(rc) || rc == SQL_NEED_DATA) answer.finish();
                               return rc;
                           });
}
}
