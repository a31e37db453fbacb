// SQLNativeSql and SQLNativeSqlW: the statement as the engine understood
// it, parsed and printed back as SQL text that the driver reads again. The
// text is built whole; the application's buffer then takes as much as fits
// in its length minus one, cut between whole characters, with the full
// length reported.
#include <cstring>
#include <string>

#include "interface/frame.h"
#include "interface/wide.h"
#include "parser/parser.h"
#include "support/diag.h"
#include "support/memory.h"
#include "support/conditions.h"

namespace {

// The printer's collector: every piece appended to the growing text.
int dump_func(const char *piece, void *state) {
    static_cast<std::string *>(state)->append(piece);
    return 0;
}

// Parses the text (a terminated copy: parsing rewrites what it reads) and
// prints it back into `native`. Posts and answers SQL_ERROR on failure.
SQLRETURN _SQLNativeSql(ConnHandle &dbc, const char *text, SQLINTEGER length, bool has_buffer, SQLINTEGER buffer_length,
                        std::string &native) {
    if (!text) return post_condition(dbc.diag, Condition::null_pointer);
    if ((length < 0 && length != SQL_NTS) || (has_buffer && buffer_length < 1))
        return post_condition(dbc.diag, Condition::buffer_length);
    std::string copy = length == SQL_NTS ? std::string(text) : std::string(text, size_t(length));

    MemHandle *memory = qv_mem_alloc_handle(dbc.memory);
    ParseHandle *parse = memory ? sql92_alloc_handle(memory) : nullptr;
    if (!parse) {
        if (memory) qv_mem_release_handle(memory);
        return post_condition(dbc.diag, Condition::memory);
    }
    SQLRETURN rc = SQL_SUCCESS;
    const ParseResult parsed = sql92_parse(parse, copy.data(), copy.size(), 0, nullptr);
    if (parsed == PARSE_NO_MEMORY) {
        rc = post_condition(dbc.diag, Condition::memory);
    } else if (parsed == PARSE_BAD_DATETIME) {
        rc = post_condition(dbc.diag, Condition::datetime_format);
    } else if (parsed == PARSE_INVALID_TEXT) {
        rc = post_condition(dbc.diag, Condition::invalid_character);
    } else if (parsed != PARSE_OK) {
        rc = post_condition(dbc.diag, Condition::syntax_error, sql92_geterror(parse));
    } else if (sql92_dump(parse, dump_func, &native) != 0) {
        rc = post_condition(dbc.diag, Condition::general, "the statement cannot be written back as SQL");
    }
    sql92_free_handle(parse);
    qv_mem_release_handle(memory);
    return rc;
}

// The length of the longest prefix of `text` within `room` bytes that ends
// between two UTF-8 characters.
size_t whole_characters(const std::string &text, size_t room) {
    if (room >= text.size()) return text.size();
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

} // namespace

extern "C" {

SQLRETURN SQL_API SQLNativeSql(SQLHDBC h, SQLCHAR *in, SQLINTEGER in_length, SQLCHAR *out, SQLINTEGER out_size,
                               SQLINTEGER *out_length) {
    return connection_call(
        h, SQL_API_SQLNATIVESQL, trace_args(h, in, in_length, out, out_size, out_length), [&](ConnHandle &c) {
            std::string native;
            SQLRETURN rc =
                _SQLNativeSql(c, reinterpret_cast<const char *>(in), in_length, out != nullptr, out_size, native);
            if (rc == SQL_ERROR) return rc;
            size_t kept = 0;
            if (out) {
                kept = whole_characters(native, size_t(out_size) - 1);
                memcpy(out, native.data(), kept);
                out[kept] = '\0';
            }
            if (out_length) *out_length = static_cast<SQLINTEGER>(native.size());
            return out && kept < native.size() ? post_condition(c.diag, Condition::truncated) : rc;
        });
}

// Lengths in characters (UTF-16 units), the cut between whole characters.
SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC h, SQLWCHAR *in, SQLINTEGER in_length, SQLWCHAR *out, SQLINTEGER out_size,
                                SQLINTEGER *out_length) {
    return connection_call(
        h, SQL_API_SQLNATIVESQL, trace_args(h, in, in_length, out, out_size, out_length), [&](ConnHandle &c) {
            NarrowArg text(in, in_length);
            std::string native;
            SQLRETURN rc = _SQLNativeSql(c, text.c_str(), text.length_i(), out != nullptr, out_size, native);
            if (rc == SQL_ERROR) return rc;
            SQLLEN units = 0;
            int cut = from_c_string(native.c_str(), out, out_size, &units);
            if (out_length) *out_length = static_cast<SQLINTEGER>(units);
            return cut ? post_condition(c.diag, Condition::truncated) : rc;
        });
}

} // extern "C"
