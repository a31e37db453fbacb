// extract_value_from_param: the value of one parameter (or of one more
// piece of a data-at-execution parameter) by its SQL type, one routine per
// value kind, each reading the buffer through what param_input read.
#include "dataio/param_values.h"

#include <cstring>
#include <string>
#include <utility>
#include <type_traits>

#include "dataio/literal_parse.h"
#include "dataio/param_input.h"
#include "qvsf/handles.h"
#include "qvsf/value_record.h"
#include "support/calendar.h"
#include "support/default_c_type.h"
#include "support/diag.h"
#include "support/long_buffer.h"
#include "support/numeric.h"
#include "support/utf16.h"
#include "support/value_ops.h"
#include "support/conditions.h"

// A marker address that points at no Value, so it may only be compared and must not be followed or
// released. Param::later_piece makes that comparison before a routine touches `previous`.
Value *const PARAM_FIRST_PIECE = reinterpret_cast<Value *>(static_cast<intptr_t>(-1));

namespace {

using u128 = unsigned __int128;

// Posts `c` on the statement (when there is one) and answers no value.
Value *fail(StmtHandle *stmt, Condition c, const char *detail = nullptr) {
    // A null statement gives a null diagnostic area. Because the answer is a Value pointer, a
    // routine can post and leave in one expression, `return fail(...)`.
    post_condition(stmt ? stmt->diag : nullptr, c, detail);
    return nullptr;
}

// Gives the reader's problem its condition for the statement. A wrong byte count is posted as out
// of range, and `none` would land in the default branch as unsupported, so callers test for `none`
// first.
Value *fail_on(StmtHandle *stmt, ParamProblem problem) {
    switch (problem) {
    case ParamProblem::not_a_number: return fail(stmt, Condition::invalid_character);
    case ParamProblem::out_of_range:
    case ParamProblem::wrong_length: return fail(stmt, Condition::out_of_range);
    case ParamProblem::truncated: return fail(stmt, Condition::string_truncated);
    default: return fail(stmt, Condition::unsupported_parameter);
    }
}

// Everything one extraction works from.
struct Param {
    // The pointers here are borrowed for the length of one call: the struct has no destructor and
    // frees nothing.
    StmtHandle *stmt;
    const void *data;
    SQLLEN length; // bytes, or SQL_NTS
    bool is_null;
    int c_type;
    int sql_type;
    int interval_code;
    // The column size in bytes. column_characters halves it for the wide types, and a value of
    // zero or less switches the size checks off in char_param and binary_param.
    SQLLEN octet_length;
    MemHandle *memory;
    Value *previous; // null, PARAM_FIRST_PIECE, or the value of the earlier pieces
    // Used by numeric_param only; a precision of 0 means 38 to param_numeric and skips the digit
    // check made after it.
    int precision, scale;
    // True only when `previous` is a real Value. Null (a value given whole) and the first-piece
    // marker both answer false, so this must hold before `previous` is dereferenced.
    bool later_piece() const { return previous && previous != PARAM_FIRST_PIECE; }
};

// Makes the value and fills the fields every kind shares. The interval precisions get their
// defaults whatever the kind; the caller still has to fill the data member that belongs to `kind`.
// A null answer has already been posted as a memory condition, so callers just pass it on.
Value *make(const Param &p, int32_t kind, int64_t length) {
    Value *v = NewValue(p.memory, 0);
    if (!v) return fail(p.stmt, Condition::memory);
    v->type = kind;
    v->length = length;
    v->total_length = length;
    v->leading_precision = INTERVAL_DEFAULT_LEADING_PRECISION;
    v->seconds_precision = INTERVAL_DEFAULT_SECONDS_PRECISION;
    return v;
}

// A typed NULL: the kind is kept and the length is 0. A failed make has posted already, hence no
// second posting here.
Value *null_value(const Param &p, int32_t kind) {
    Value *v = make(p, kind, 0);
    if (v) value_set_null(v);
    return v;
}

bool read_input(const Param &p, ParamInput *in) { return read_param_input(p.data, p.length, p.c_type, in); }

// The column size of a character parameter in characters.
SQLLEN column_characters(const Param &p) {
    // An octet length of 20 is 10 characters for SQL_WVARCHAR and 20 for SQL_VARCHAR. The wide
    // types count two bytes to a character.
    bool wide = p.sql_type == SQL_WCHAR || p.sql_type == SQL_WVARCHAR || p.sql_type == SQL_WLONGVARCHAR;
    return wide ? p.octet_length / 2 : p.octet_length;
}

// Text the service can hold as it is written: whole characters of text
// XML can carry. A NUL, a control character XML cannot carry, U+FFFE and
// U+FFFF, bytes that are not UTF-8 and wide text with a lone surrogate are
// refused before anything is sent: no field would hold them as written.
// The UTF-8 of a value sent in pieces is checked once it is whole
// (param_text_is_sendable), since a piece may end inside a character.
bool sendable(const Param &p, const ParamInput &in, const std::string &text) {
    // Only text from the application is examined; the text made from a number or a bit passes.
    if (in.kind != ParamInput::text) return true;
    if (!in.whole_characters) return false;
    // `previous` is also non-null for PARAM_FIRST_PIECE, so the first piece is let through here
    // like the later ones. Only a value given whole has its UTF-8 examined at this point.
    return p.previous || utf8_xml_text_end(text.data(), text.size()) == text.size();
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 are those that start a
// character. The two bytes C3 A9 count as one, as does a four-byte character.
size_t characters(const std::string &text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

// Each piece builds a new value from the earlier text plus the new text, so the pointer answered
// differs from `previous`. On success the earlier value is released and the caller must use the
// new one; on a failure the earlier value is left as it was.
Value *char_param(const Param &p) {
    if (p.is_null) {
        // Pieces cannot be joined to a NULL. A NULL is accepted only as a whole value or as the
        // first piece.
        if (p.later_piece()) return fail(p.stmt, Condition::concatenate_null);
        return null_value(p, VT_CHAR);
    }
    ParamInput in;
    std::string text;
    if (!read_input(p, &in) || !param_text(in, &text)) return fail(p.stmt, Condition::unsupported_parameter);
    if (!sendable(p, in, text)) return fail(p.stmt, Condition::invalid_character);
    const Value *before = p.later_piece() ? p.previous : nullptr;
    // The earlier text is taken by its length, not up to a terminator, and a value without a text
    // pointer adds nothing.
    std::string whole =
        before && before->data.text ? std::string(before->data.text, static_cast<size_t>(before->length)) + text : text;
    // The limit is held against the joined text, not the piece. A character split over two pieces
    // is counted once, since its continuation bytes add nothing: with C3 in one piece and A9 in
    // the next the count stays 1.
    SQLLEN limit = column_characters(p);
    if (limit > 0 && characters(whole) > static_cast<size_t>(limit)) return fail(p.stmt, Condition::string_truncated);
    Value *v = new_value_with_buffer(p.memory, VT_CHAR, 0);
    if (!v || set_value_text(p.memory, v, whole.data(), whole.size()) != 0) {
        release_value(p.memory, v);
        return fail(p.stmt, Condition::memory);
    }
    // Released last, when the new value holds its own text; releasing it sooner would lose the
    // earlier pieces if the allocation failed.
    if (before) release_value(p.memory, p.previous);
    return v;
}

// Joins pieces as char_param does, into a new value that replaces `previous` on success, but it
// counts bytes instead of characters and does not examine the content.
Value *binary_param(const Param &p) {
    if (p.is_null) {
        if (p.later_piece()) return fail(p.stmt, Condition::concatenate_null);
        return null_value(p, VT_BINARY);
    }
    ParamInput in;
    if (!read_input(p, &in)) return fail(p.stmt, Condition::unsupported_parameter);
    std::string bytes = in.kind == ParamInput::text || in.kind == ParamInput::bytes
                            ? in.content
                            : std::string(static_cast<const char *>(p.data), p.length > 0 ? size_t(p.length) : 0);
    // Pieces join: the bytes of the earlier ones come first.
    if (p.later_piece() && p.previous->data.bytes)
        bytes.insert(0, reinterpret_cast<const char *>(p.previous->data.bytes),
                     static_cast<size_t>(p.previous->length));
    // Checked after the join, so the pieces together must fit: with a size of 10, pieces of 6 and
    // 5 bytes fail on the second one.
    if (p.octet_length > 0 && static_cast<SQLLEN>(bytes.size()) > p.octet_length)
        return fail(p.stmt, Condition::string_truncated);
    Value *v = new_value_with_buffer(p.memory, VT_BINARY, 0);
    if (!v || set_value_bytes(p.memory, v, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()) != 0) {
        release_value(p.memory, v);
        return fail(p.stmt, Condition::memory);
    }
    if (p.later_piece()) release_value(p.memory, p.previous);
    return v;
}

// Unlike char_param and binary_param, a later piece is appended in place to the long buffer of
// `previous`, and the same Value is answered again. The caller must therefore not release
// `previous` after a successful call.
Value *long_param(const Param &p, bool text) {
    int32_t kind = text ? VT_LONG_VARCHAR : VT_LONG_VARBINARY;
    if (p.is_null && p.later_piece()) return fail(p.stmt, Condition::concatenate_null);
    Value *v = p.later_piece() ? p.previous : make(p, kind, 0);
    if (!v) return nullptr;
    // The buffer is made once, with the first piece or the whole value; later pieces find it here
    // and go on appending to it.
    if (!v->long_buffer) {
        ConfigHandle *config = p.stmt && p.stmt->env ? p.stmt->env->registry : nullptr;
        v->long_buffer = allocate_held_long_buffer(p.memory, 0, 0, config, text ? SQL_LONGVARCHAR : SQL_LONGVARBINARY);
        if (!v->long_buffer) return fail(p.stmt, Condition::general, "internal error, allocate_held_long_buffer fails");
        // Marks the buffer as belonging to the value. Without the flag nothing on the value would
        // tell an owned buffer from a borrowed one.
        v->library_word |= VALUE_OWNS_LONG_BUFFER;
    }
    // A NULL that gets this far is a whole value or a first piece, since one for a later piece was
    // refused above. Both the value and its buffer are marked, so that either can be asked.
    if (p.is_null) {
        value_set_null(v);
        v->long_buffer->is_null = 1;
        return v;
    }
    ParamInput in;
    std::string bytes;
    if (!read_input(p, &in)) return fail(p.stmt, Condition::unsupported_parameter);
    if (in.kind == ParamInput::bytes || in.kind == ParamInput::text)
        bytes = std::move(in.content); // read once; only its kind and wholeness are asked after
    else if (!param_text(in, &bytes))
        return fail(p.stmt, Condition::unsupported_parameter);
    // Binary data skips this test, as any byte is allowed there.
    if (text && !sendable(p, in, bytes)) return fail(p.stmt, Condition::invalid_character);
    if (append_to_long_buffer(v->long_buffer, bytes.data(), bytes.size()) != 0)
        return fail(p.stmt, Condition::general, "internal error, append_to_long_buffer fails");
    v->long_buffer->complete = 1;
    // The lengths come from the buffer, which holds the earlier pieces too, not from the size of
    // this piece.
    v->length = v->total_length = v->long_buffer->total_length;
    return v;
}

// Bytes an SQL_C_BINARY buffer holds for an integer parameter of the type.
int binary_width(int sql_type) {
    // SQL_BIT and the C type codes that the routine table accepts get 0 here; only the four plain
    // integer types have a width.
    switch (sql_type) {
    case SQL_TINYINT: return 1;
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER: return 4;
    case SQL_BIGINT: return 8;
    default: return 0;
    }
}

// Serves VT_INTEGER, VT_BIGINT and VT_BIT. The number is carried as a sign and a 128-bit magnitude
// until its range is checked, so that no oversized input wraps round before it can be refused.
Value *whole_param(const Param &p, int32_t kind) {
    if (p.is_null) return null_value(p, kind);
    ParamInput in;
    if (!read_input(p, &in)) return fail(p.stmt, Condition::unsupported_parameter);
    bool negative = false, fraction = false;
    u128 magnitude = 0;
    ParamProblem problem = param_whole(in, binary_width(p.sql_type), &negative, &magnitude, &fraction);
    if (problem != ParamProblem::none) return fail_on(p.stmt, problem);
    // The negative side reaches one further: -2147483648 has magnitude INT32_MAX + 1 and passes,
    // while +2147483648 is out of range. VT_BIT goes through the 32-bit limit first and is
    // narrowed below.
    u128 limit = kind == VT_BIGINT ? u128(INT64_MAX) : u128(INT32_MAX);
    if (magnitude > (negative ? limit + 1 : limit)) return fail_on(p.stmt, ParamProblem::out_of_range);
    // A text's fraction is never dropped unseen: "2.5" is no INTEGER.
    if (fraction && in.kind == ParamInput::text) return fail_on(p.stmt, ParamProblem::truncated);
    // Checked in this order, a double of 2.5 is out of range (magnitude 2) and 1.5 is truncated
    // (magnitude 1 with a fraction). For the other kinds a double's fraction is dropped, so 2.7 is
    // stored as 2.
    if (kind == VT_BIT) {
        if (negative || magnitude > 1) return fail_on(p.stmt, ParamProblem::out_of_range);
        if (fraction) return fail_on(p.stmt, ParamProblem::truncated); // 0 < x < 2, not 1
    }
    uint64_t bits = static_cast<uint64_t>(magnitude);
    // The sign is applied in unsigned arithmetic, which may wrap. For a magnitude of 2^63, `0 -
    // bits` is 2^63 again and becomes INT64_MIN; negating a signed number would overflow there.
    int64_t n = static_cast<int64_t>(negative ? 0 - bits : bits);
    // A bit is stored as an integer too, in four bytes.
    Value *v = make(p, kind, kind == VT_BIGINT ? 8 : 4);
    if (!v) return nullptr;
    if (kind == VT_BIGINT)
        v->data.bigint = n;
    else
        v->data.integer = static_cast<int32_t>(n);
    return v;
}

Value *double_param(const Param &p) {
    if (p.is_null) return null_value(p, VT_DOUBLE);
    ParamInput in;
    if (!read_input(p, &in)) return fail(p.stmt, Condition::unsupported_parameter);
    double d = 0;
    // The width matters for binary input only: SQL_REAL takes four bytes, SQL_FLOAT and SQL_DOUBLE
    // take eight. The value made is a VT_DOUBLE in either case.
    ParamProblem problem = param_double(in, p.sql_type == SQL_REAL ? 4 : 8, &d);
    if (problem != ParamProblem::none) return fail_on(p.stmt, problem);
    Value *v = make(p, VT_DOUBLE, 8);
    if (v) v->data.dbl = d;
    return v;
}

Value *numeric_param(const Param &p) {
    if (p.is_null) return null_value(p, VT_NUMERIC);
    ParamInput in;
    if (!read_input(p, &in)) return fail(p.stmt, Condition::unsupported_parameter);
    SQL_NUMERIC_STRUCT n;
    ParamProblem problem = param_numeric(in, p.precision, p.scale, &n);
    if (problem != ParamProblem::none) return fail_on(p.stmt, problem);
    // A structure given whole keeps its scale; its integer digits must fit.
    if (p.precision > 0) {
        int scale = static_cast<signed char>(n.scale);
        // Digits before the decimal point are all digits less the scale. For precision 5 and scale
        // 2, 1234.5 has magnitude 12345 and scale 1, which leaves 4 where 3 are allowed, so it is
        // refused; 123.45 leaves 3 and fits. Zero is exempt, whatever its scale.
        int digits = numeric_digit_count(numeric_magnitude(&n)) - (scale > 0 ? scale : 0);
        if (numeric_magnitude(&n) != 0 && digits > p.precision - (p.scale > 0 ? p.scale : 0))
            return fail_on(p.stmt, ParamProblem::out_of_range);
    }
    Value *v = make(p, VT_NUMERIC, sizeof n);
    if (!v) return nullptr;
    v->data.numeric = n;
    v->precision = p.precision;
    // The scale recorded is the one the structure carries, which may differ from the parameter's,
    // because the magnitude only has its meaning together with that scale.
    v->scale = static_cast<signed char>(n.scale);
    return v;
}

// Every kind other than date and time answers timestamp, so it is meant for the three kinds
// datetime_param is called with.
int dataio_kind_of(int32_t kind) {
    return kind == VT_DATE ? DATAIO_DATE : kind == VT_TIME ? DATAIO_TIME : DATAIO_TIMESTAMP;
}

// The two flags choose which half is checked, as a date or time buffer fills only its own fields.
// Seconds run to 61 to admit leap seconds, and the fraction is in billionths of a second. The time
// fields are unsigned, so only upper bounds are needed.
bool valid_stamp(const TIMESTAMP_STRUCT &ts, bool date, bool time) {
    if (date && !valid_date(ts.year, ts.month, ts.day)) return false;
    return !time || (ts.hour <= 23 && ts.minute <= 59 && ts.second <= 61 && ts.fraction <= 999999999);
}

// Text and the three structures are brought into one TIMESTAMP_STRUCT, from which the end of the
// routine takes the fields the kind needs. Raw bytes leave early with a value of their own.
Value *datetime_param(const Param &p, int32_t kind) {
    if (p.is_null) return null_value(p, kind);
    ParamInput in;
    if (!read_input(p, &in)) return fail(p.stmt, Condition::unsupported_parameter);
    TIMESTAMP_STRUCT ts{};
    bool wants_date = kind != VT_TIME, wants_time = kind != VT_DATE;
    switch (in.kind) {
    case ParamInput::text: {
        int rc = read_datetime_text(p.memory, in.content.data(), in.content.size(), dataio_kind_of(kind), &ts);
        if (rc == DATETIME_TEXT_NO_MEMORY) return fail(p.stmt, Condition::memory);
        if (rc == DATETIME_TEXT_TRUNCATED) return fail(p.stmt, Condition::datetime_overflow);
        if (rc != DATETIME_TEXT_OK) return fail(p.stmt, Condition::datetime_format);
        break;
    }
    // A date has nothing to give a TIME parameter, just as a time has nothing to give a DATE one.
    case ParamInput::date:
        if (!wants_date) return fail(p.stmt, Condition::unsupported_parameter);
        if (!valid_stamp(in.stamp, true, false)) return fail(p.stmt, Condition::datetime_format);
        ts = in.stamp;
        break;
    case ParamInput::time:
        if (!wants_time) return fail(p.stmt, Condition::unsupported_parameter);
        if (!valid_stamp(in.stamp, false, true)) return fail(p.stmt, Condition::datetime_format);
        ts = in.stamp;
        // Only a timestamp parameter gets here with this set, since DATE was refused above. It
        // takes today's date, as ODBC prescribes for a time converted to a timestamp.
        if (wants_date) {
            ts.year = static_cast<SQLSMALLINT>(current_year());
            ts.month = static_cast<SQLUSMALLINT>(current_month());
            ts.day = static_cast<SQLUSMALLINT>(current_day());
        }
        break;
    case ParamInput::timestamp:
        if (!valid_stamp(in.stamp, true, true)) return fail(p.stmt, Condition::datetime_format);
        ts = in.stamp;
        // The parts the parameter lacks must be zero.
        if (kind == VT_DATE && (ts.hour || ts.minute || ts.second || ts.fraction))
            return fail(p.stmt, Condition::datetime_overflow);
        // For a TIME the date part is simply left out, so 2024-05-01 10:30:00 gives 10:30:00, but
        // a fraction of a second is refused because TIME_STRUCT has no field for it.
        if (kind == VT_TIME && ts.fraction) return fail(p.stmt, Condition::datetime_overflow);
        break;
    case ParamInput::bytes: {
        // DATE_STRUCT and TIME_STRUCT are both three 16-bit fields, so one size serves the two
        // kinds.
        size_t need = kind == VT_TIMESTAMP ? sizeof(TIMESTAMP_STRUCT) : sizeof(DATE_STRUCT);
        if (in.content.size() != need) return fail_on(p.stmt, ParamProblem::wrong_length);
        Value *v = make(p, kind, static_cast<int64_t>(need));
        if (v) std::memcpy(&v->data, in.content.data(), need);
        return v;
    }
    default: return fail(p.stmt, Condition::unsupported_parameter);
    }
    // A timestamp holds milliseconds: a finer fraction would be cut, which
    // ODBC refuses rather than do silently (nor is it rounded, perhaps into
    // the next second).
    if (kind == VT_TIMESTAMP && !timestamp_fraction_held(ts.fraction))
        return fail(p.stmt, Condition::datetime_overflow);
    Value *v = make(p, kind, kind == VT_TIMESTAMP ? VALUE_TIMESTAMP_LENGTH : VALUE_DATE_LENGTH);
    if (!v) return nullptr;
    if (kind == VT_DATE)
        v->data.date = DATE_STRUCT{ts.year, ts.month, ts.day};
    else if (kind == VT_TIME)
        v->data.time = TIME_STRUCT{ts.hour, ts.minute, ts.second};
    else
        v->data.timestamp = ts;
    return v;
}

Value *interval_param(const Param &p) {
    int code = p.interval_code;
    // An interval code outside the known range is replaced by one derived from the SQL type, which
    // is 100 plus the code: SQL_INTERVAL_DAY, 103, gives 3. routine_of admits only types from this
    // range, so the result is a valid code.
    if (code < SQL_IS_YEAR || code > SQL_IS_MINUTE_TO_SECOND) code = p.sql_type - 100;
    int32_t kind = interval_value_type(code);
    if (p.is_null) return null_value(p, kind);
    ParamInput in;
    if (!read_input(p, &in)) return fail(p.stmt, Condition::unsupported_parameter);
    SQL_INTERVAL_STRUCT iv{};
    switch (in.kind) {
    case ParamInput::text: {
        int rc = read_interval_text(p.memory, in.content.data(), in.content.size(), code, &iv);
        if (rc == DATETIME_TEXT_NO_MEMORY) return fail(p.stmt, Condition::memory);
        if (rc == DATETIME_TEXT_OVERFLOW) return fail(p.stmt, Condition::interval_overflow);
        if (rc != DATETIME_TEXT_OK) return fail_on(p.stmt, ParamProblem::not_a_number);
        break;
    }
    case ParamInput::signed_int:
    case ParamInput::unsigned_int: {
        // One integer can fill only a single-field interval. The codes above SQL_IS_SECOND span
        // several fields and would also index past the end of `slots`.
        if (code > SQL_IS_SECOND) return fail(p.stmt, Condition::unsupported_parameter);
        bool negative = false, fraction = false;
        u128 magnitude = 0;
        param_whole(in, 0, &negative, &magnitude, &fraction);
        // The interval fields are unsigned 32-bit numbers, so a larger magnitude would lose its
        // upper bits in the cast.
        if (magnitude > 0xFFFFFFFFu) return fail(p.stmt, Condition::interval_overflow);
        iv.interval_type = static_cast<SQLINTERVAL>(code);
        iv.interval_sign = negative ? SQL_TRUE : SQL_FALSE;
        auto field = static_cast<SQLUINTEGER>(magnitude);
        // Indexed by the interval code, which starts at 1, hence the empty first slot. For -5 and
        // SQL_IS_DAY (3) the day field becomes 5, and the sign stands apart in interval_sign.
        SQLUINTEGER *slots[7] = {nullptr,
                                 &iv.intval.year_month.year,
                                 &iv.intval.year_month.month,
                                 &iv.intval.day_second.day,
                                 &iv.intval.day_second.hour,
                                 &iv.intval.day_second.minute,
                                 &iv.intval.day_second.second};
        *slots[code] = field;
        break;
    }
    case ParamInput::bytes:
        if (in.content.size() != sizeof iv) return fail_on(p.stmt, ParamProblem::wrong_length);
        std::memcpy(&iv, in.content.data(), sizeof iv);
        break;
    case ParamInput::interval:
        // An interval C type is also 100 plus its code, and it must name exactly the parameter's
        // interval: SQL_C_INTERVAL_DAY (103) for an hour parameter (code 4, so 104) is refused.
        if (p.c_type != code + 100) return fail(p.stmt, Condition::datetime_format);
        iv = in.interval_value;
        break;
    default: return fail(p.stmt, Condition::unsupported_parameter);
    }
    // The structure's bytes are the application's: its type field is read as
    // the integer it holds, never as the enumeration, which any bit pattern
    // outside its values would make undefined.
    std::underlying_type_t<SQLINTERVAL> type_code;
    std::memcpy(&type_code, &iv.interval_type, sizeof type_code);
    if (type_code < SQL_IS_YEAR || type_code > SQL_IS_MINUTE_TO_SECOND) return fail(p.stmt, Condition::datetime_format);
    // The kind comes from the type field inside the structure, not from the `kind` worked out
    // above, so the value's type agrees with the data it carries.
    Value *v = make(p, interval_value_type(static_cast<int32_t>(type_code)), VALUE_INTERVAL_LENGTH);
    if (v) v->data.interval = iv;
    return v;
}

enum class Routine {
    chars,
    long_chars,
    binary,
    long_binary,
    numeric,
    integer,
    bigint,
    dbl,
    bit,
    date,
    time,
    timestamp,
    interval
};

struct RoutineRow {
    int sql_type;
    Routine routine;
};

// Holds the ODBC 2 date and time codes beside the ODBC 3 ones, and some C integer codes given as
// SQL types. The unsigned 64-bit code uses the signed bigint routine, so numbers above INT64_MAX
// are out of range. Intervals are absent because routine_of takes them as a range.
constexpr RoutineRow routines[] = {
    {SQL_CHAR, Routine::chars},
    {SQL_VARCHAR, Routine::chars},
    {SQL_WCHAR, Routine::chars},
    {SQL_WVARCHAR, Routine::chars},
    {SQL_LONGVARCHAR, Routine::long_chars},
    {SQL_WLONGVARCHAR, Routine::long_chars},
    {SQL_BINARY, Routine::binary},
    {SQL_VARBINARY, Routine::binary},
    {SQL_LONGVARBINARY, Routine::long_binary},
    {SQL_NUMERIC, Routine::numeric},
    {SQL_DECIMAL, Routine::numeric},
    {SQL_INTEGER, Routine::integer},
    {SQL_SMALLINT, Routine::integer},
    {SQL_TINYINT, Routine::integer},
    {SQL_C_UTINYINT, Routine::integer},
    {SQL_C_STINYINT, Routine::integer},
    {SQL_C_ULONG, Routine::integer},
    {SQL_C_USHORT, Routine::integer},
    {SQL_C_SLONG, Routine::integer},
    {SQL_C_SSHORT, Routine::integer},
    {SQL_BIGINT, Routine::bigint},
    {SQL_C_UBIGINT, Routine::bigint},
    {SQL_C_SBIGINT, Routine::bigint},
    {SQL_FLOAT, Routine::dbl},
    {SQL_REAL, Routine::dbl},
    {SQL_DOUBLE, Routine::dbl},
    {SQL_BIT, Routine::bit},
    {SQL_DATE, Routine::date},
    {SQL_TYPE_DATE, Routine::date},
    {SQL_TIME, Routine::time},
    {SQL_TYPE_TIME, Routine::time},
    {SQL_TIMESTAMP, Routine::timestamp},
    {SQL_TYPE_TIMESTAMP, Routine::timestamp},
};

// On false `*out` is left unset, so it must not be read then.
bool routine_of(int sql_type, Routine *out) {
    if (sql_type >= SQL_INTERVAL_YEAR && sql_type <= SQL_INTERVAL_MINUTE_TO_SECOND) {
        *out = Routine::interval;
        return true;
    }
    for (const RoutineRow &row : routines)
        if (row.sql_type == sql_type) {
            *out = row.routine;
            return true;
        }
    return false;
}

// Looks at whole two-byte units only, so a zero pair that straddles two units is no terminator. It
// compares bytes because the application's buffer may start at an odd address, where reading an
// SQLWCHAR would be misaligned.
bool wide_terminated(const void *units, size_t count) {
    const auto *bytes = static_cast<const unsigned char *>(units);
    for (size_t k = 0; k < count; ++k)
        if (bytes[2 * k] == 0 && bytes[2 * k + 1] == 0) return true;
    return false;
}

// Must agree with the routines that handle `previous`: a kind added here without joining code
// would drop its earlier pieces.
bool takes_pieces(Routine r) {
    return r == Routine::chars || r == Routine::long_chars || r == Routine::binary || r == Routine::long_binary;
}

} // namespace

bool param_text_is_sendable(const Value *value) {
    if (!value || value_is_null(value)) return true;
    if (value->type == VT_CHAR) {
        const size_t length = value->data.text ? static_cast<size_t>(value->length) : 0;
        return utf8_xml_text_end(value->data.text, length) == length;
    }
    if (value->type != VT_LONG_VARCHAR || !value->long_buffer) return true;
    // The long value's text, read whole and rewound for the execution.
    LongBuffer *buffer = value->long_buffer;
    std::string whole;
    // Reading starts at the buffer's beginning wherever an earlier read stopped; if that cannot be
    // done, the text counts as not sendable.
    if (rewind_long_buffer(buffer) != StepResult::done) return false;
    char piece[LONG_BUFFER_CHUNK];
    for (;;) {
        SQLLEN left = 0;
        const int64_t before = buffer->read_offset;
        const LongReadResult rc = extract_from_long_buffer(buffer, piece, sizeof piece, &left, 1);
        if (rc == LongReadResult::failed) return false;
        // The bytes delivered are the distance read_offset moved, so going from 4096 to 6000
        // appends 1904 bytes of `piece`.
        whole.append(piece, static_cast<size_t>(buffer->read_offset - before));
        if (rc == LongReadResult::rest_delivered) break;
    }
    // The check has used up the buffer's read position; without this rewind the execution would
    // begin at the end of the text.
    rewind_long_buffer(buffer);
    return utf8_xml_text_end(whole.data(), whole.size()) == whole.size();
}

bool param_takes_pieces(int sql_type) {
    Routine routine;
    return routine_of(sql_type, &routine) && takes_pieces(routine);
}

Value *extract_value_from_param(StmtHandle *stmt, SQLPOINTER data, SQLLEN *length_ptr, int c_type, int,
                                SQLLEN *indicator, int sql_type, int interval_code, SQLLEN octet_length,
                                MemHandle *memory, Value *previous, int precision, int scale) {
    // Resolved first, because the checks below for SQL_C_BINARY and SQL_C_WCHAR must see the real
    // type and not the default code.
    if (c_type == SQL_C_DEFAULT) c_type = default_c_type(static_cast<SQLSMALLINT>(sql_type));
    SQLLEN length = length_ptr ? read_length_word(length_ptr) : SQL_NTS;
    // NULL can be said by either word, and the indicator wins even when the length word holds a
    // usable count.
    bool is_null = (indicator && read_length_word(indicator) == SQL_NULL_DATA) || length == SQL_NULL_DATA;
    // Other negative lengths of counted data make NULL too.
    if (!is_null && length < 0 && length != SQL_NTS) is_null = true;
    bool later = previous && previous != PARAM_FIRST_PIECE;
    Routine routine;
    if (!routine_of(sql_type, &routine)) {
        // A NULL is the same value whatever type it was bound as, one this
        // driver has no values of included (the type 0 of a marker an
        // application saw described as nothing).
        if (is_null && !later) {
            Param p{stmt,          data,         length, true,     c_type,    sql_type,
                    interval_code, octet_length, memory, previous, precision, scale};
            return null_value(p, VT_CHAR);
        }
        return fail(stmt, Condition::unsupported_parameter);
    }
    // A first piece of another type is still accepted, so a number may be sent at execution
    // provided it comes in one piece.
    if (later && !takes_pieces(routine)) return fail(stmt, Condition::pieces_not_text);
    // The caller gets null with no diagnostic to go with it, so it cannot count on finding one. A
    // length of 0 makes no difference.
    if (!is_null && !data) return nullptr;
    // Bytes have no terminator: without a count nothing says where they end.
    if (!is_null && c_type == SQL_C_BINARY && length == SQL_NTS) return fail(stmt, Condition::buffer_length);
    // Wide text is counted in bytes: an odd count ends inside a unit, half a
    // character, unless a terminator ended the text before it.
    if (!is_null && c_type == SQL_C_WCHAR && length > 0 && length % 2 != 0 &&
        !wide_terminated(data, static_cast<size_t>(length) / sizeof(SQLWCHAR)))
        return fail(stmt, Condition::invalid_character);
    // From here on the routines may rely on `data` being non-null unless is_null is set, and on a
    // later piece reaching only a routine that can join it.
    Param p{stmt,          data,         length, is_null,  c_type,    sql_type,
            interval_code, octet_length, memory, previous, precision, scale};
    switch (routine) {
    case Routine::chars: return char_param(p);
    case Routine::long_chars: return long_param(p, true);
    case Routine::binary: return binary_param(p);
    case Routine::long_binary: return long_param(p, false);
    case Routine::numeric: return numeric_param(p);
    case Routine::integer: return whole_param(p, VT_INTEGER);
    case Routine::bigint: return whole_param(p, VT_BIGINT);
    case Routine::dbl: return double_param(p);
    case Routine::bit: return whole_param(p, VT_BIT);
    case Routine::date: return datetime_param(p, VT_DATE);
    case Routine::time: return datetime_param(p, VT_TIME);
    case Routine::timestamp: return datetime_param(p, VT_TIMESTAMP);
    case Routine::interval: return interval_param(p);
    }
    return fail(stmt, Condition::unsupported_parameter);
}
