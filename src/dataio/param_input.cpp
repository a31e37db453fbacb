// Reading a parameter buffer by its C type (fixed-size types read their own
// width whatever the length says; counted text is read to its length, a NUL
// in it included, and bytes by their count; UTF-16 becomes UTF-8 with
// surrogate pairs combined, and says whether it held a lone one) and the text,
// whole-number, double and NUMERIC forms of what was read. Numbers never
// follow the C locale.
#include "dataio/param_input.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dataio/delivery_internal.h"
#include "qvsf/checks.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/utf16.h"

namespace {

using u128 = unsigned __int128;

// Reads an application's parameter buffer into a ParamInput and converts that to text, a whole
// number, a double or a NUMERIC. read_param_input comes first: it sets the kind and the member
// that belongs to it, and the param_ functions then switch on the kind and read just that member.
// Fixed-size values are fetched by copying their bytes, because a bound buffer need not be aligned
// for its type. A C type or conversion that is not supported is reported through false or a
// ParamProblem.
template <class T> T load(const void *data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

// The width is in bytes and selects the load in read_integer, where anything but 1, 2 or 4 is read
// as 8.
struct IntegerCType {
    int c_type;
    int width;
    bool is_signed;
};

// The types that do not state a sign, such as SQL_C_LONG, are read as signed.
constexpr IntegerCType integer_c_types[] = {
    {SQL_C_LONG, 4, true},      {SQL_C_SLONG, 4, true},   {SQL_C_ULONG, 4, false},   {SQL_C_SHORT, 2, true},
    {SQL_C_SSHORT, 2, true},    {SQL_C_USHORT, 2, false}, {SQL_C_TINYINT, 1, true},  {SQL_C_STINYINT, 1, true},
    {SQL_C_UTINYINT, 1, false}, {SQL_C_SBIGINT, 8, true}, {SQL_C_UBIGINT, 8, false},
};

// The result is widened to 64 bits according to the type's sign: the byte FF gives -1 as
// SQL_C_STINYINT and 255 as SQL_C_UTINYINT. The kind records which of the two value members was
// filled.
bool read_integer(const void *data, int c_type, ParamInput *out) {
    for (const IntegerCType &t : integer_c_types) {
        if (t.c_type != c_type) continue;
        if (t.is_signed) {
            out->kind = ParamInput::signed_int;
            switch (t.width) {
            case 1: out->signed_value = load<int8_t>(data); break;
            case 2: out->signed_value = load<int16_t>(data); break;
            case 4: out->signed_value = load<int32_t>(data); break;
            default: out->signed_value = load<int64_t>(data); break;
            }
        } else {
            out->kind = ParamInput::unsigned_int;
            switch (t.width) {
            case 1: out->unsigned_value = load<uint8_t>(data); break;
            case 2: out->unsigned_value = load<uint16_t>(data); break;
            case 4: out->unsigned_value = load<uint32_t>(data); break;
            default: out->unsigned_value = load<uint64_t>(data); break;
            }
        }
        return true;
    }
    // Since this is the last resort of read_param_input, false here means that the C type is not
    // supported at all.
    return false;
}

constexpr char HEX[] = "0123456789ABCDEF";

// A transient value of a number kind, so that the delivery side's reading of
// whole numbers serves parameters too.
Value number_value(const ParamInput &in) {
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    switch (in.kind) {
    case ParamInput::text:
        v.type = VT_CHAR;
        // The text is borrowed, not copied: the Value points into in.content and must not be used
        // after `in` changes or goes away. The cast only satisfies the member's type.
        v.data.text = const_cast<char *>(in.content.c_str());
        v.length = static_cast<int64_t>(in.content.size());
        break;
    case ParamInput::real:
        v.type = VT_DOUBLE;
        v.data.dbl = in.real_value;
        break;
    case ParamInput::numeric:
        v.type = VT_NUMERIC;
        v.data.numeric = in.numeric_value;
        break;
    case ParamInput::bit:
        v.type = VT_INTEGER;
        v.data.integer = in.bit_value ? 1 : 0;
        break;
    // Meant for signed_int. An unsigned_int would arrive here with the wrong member read, which is
    // why param_whole answers that kind before calling.
    default:
        v.type = VT_BIGINT;
        v.data.bigint = in.signed_value;
        break;
    }
    return v;
}

// The UTF-16 units of wide text (`length` bytes, a zero unit in them
// included, or up to its terminator for SQL_NTS), copied out as bytes: a
// packed row-wise binding may place them at an odd address.
std::vector<SQLWCHAR> wide_units(const void *data, SQLLEN length) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    size_t count = 0;
    // A given length counts bytes, so 6 bytes of two-byte units make 3 units, and a leftover odd
    // byte is dropped. With SQL_NTS the units are loaded one by one up to the zero unit, which is
    // not counted.
    if (length != SQL_NTS)
        count = static_cast<size_t>(length) / sizeof(SQLWCHAR);
    else
        while (load<SQLWCHAR>(bytes + count * sizeof(SQLWCHAR)) != 0) ++count;
    std::vector<SQLWCHAR> units(count);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count) std::memcpy(units.data(), bytes, count * sizeof(SQLWCHAR));
    return units;
}

// Keeps the two failures a caller can explain, malformed text and a value too large, and folds the
// rest into unsupported.
ParamProblem problem_of(Condition why) {
    switch (why) {
    case Condition::invalid_character: return ParamProblem::not_a_number;
    case Condition::out_of_range: return ParamProblem::out_of_range;
    default: return ParamProblem::unsupported;
    }
}

} // namespace

// The length matters only for the character and binary types, where it is a byte count or, for the
// character types, SQL_NTS. Members that do not belong to the C type are left as they were, so
// `out` should be a fresh object: single_float, for one, is set here but not cleared.
bool read_param_input(const void *data, SQLLEN length, int c_type, ParamInput *out) {
    out->c_type = c_type;
    switch (c_type) {
    case SQL_C_CHAR: {
        const char *text = static_cast<const char *>(data);
        size_t n = length == SQL_NTS ? std::strlen(text) : static_cast<size_t>(length);
        out->kind = ParamInput::text;
        out->content.assign(text, n);
        return true;
    }
    case SQL_C_WCHAR: {
        std::vector<SQLWCHAR> units = wide_units(data, length);
        out->kind = ParamInput::text;
        out->content = utf16_to_utf8(units.data(), units.size());
        // Recorded from the original units, because after the conversion to UTF-8 a lone surrogate
        // can no longer be relied on to show.
        out->whole_characters = utf16_is_whole(units.data(), units.size());
        return true;
    }
    case SQL_C_BINARY:
        // The caller refuses bytes without a count: nothing tells how many
        // the buffer holds.
        if (NEVER(length < 0)) return false;
        out->kind = ParamInput::bytes;
        out->content.assign(static_cast<const char *>(data), static_cast<size_t>(length));
        return true;
    case SQL_C_FLOAT:
        out->kind = ParamInput::real;
        out->real_value = load<float>(data);
        // The value is widened to double, so this flag is what lets param_text go back to the
        // float's shorter text.
        out->single_float = true;
        return true;
    case SQL_C_DOUBLE:
        out->kind = ParamInput::real;
        out->real_value = load<double>(data);
        return true;
    case SQL_C_NUMERIC:
        out->kind = ParamInput::numeric;
        out->numeric_value = load<SQL_NUMERIC_STRUCT>(data);
        return true;
    case SQL_C_BIT:
        out->kind = ParamInput::bit;
        out->bit_value = load<unsigned char>(data);
        return true;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
        auto d = load<DATE_STRUCT>(data);
        out->kind = ParamInput::date;
        // Date, time and timestamp share the stamp member. The parts a type does not have are
        // zero, and the kind tells which parts mean something.
        out->stamp = TIMESTAMP_STRUCT{d.year, d.month, d.day, 0, 0, 0, 0};
        return true;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        auto t = load<TIME_STRUCT>(data);
        out->kind = ParamInput::time;
        out->stamp = TIMESTAMP_STRUCT{0, 0, 0, t.hour, t.minute, t.second, 0};
        return true;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        out->kind = ParamInput::timestamp;
        out->stamp = load<TIMESTAMP_STRUCT>(data);
        return true;
    default:
        // The ODBC interval codes are consecutive from YEAR to MINUTE_TO_SECOND, so one range test
        // covers them all.
        if (c_type >= SQL_C_INTERVAL_YEAR && c_type <= SQL_C_INTERVAL_MINUTE_TO_SECOND) {
            out->kind = ParamInput::interval;
            out->interval_value = load<SQL_INTERVAL_STRUCT>(data);
            return true;
        }
        return read_integer(data, c_type, out);
    }
}

bool param_text(const ParamInput &in, std::string *out) {
    // A 64-bit integer needs at most 20 characters with its sign, so the to_chars calls cannot run
    // out of room and their error code is not consulted.
    char number[64];
    std::to_chars_result r{};
    switch (in.kind) {
    case ParamInput::text: *out = in.content; return true;
    case ParamInput::signed_int: r = std::to_chars(number, number + sizeof number, in.signed_value); break;
    case ParamInput::unsigned_int: r = std::to_chars(number, number + sizeof number, in.unsigned_value); break;
    case ParamInput::real: {
        // A float's own shortest text (0.1, not 0.10000000149011612).
        int n = in.single_float ? format_float(static_cast<float>(in.real_value), number, sizeof number)
                                : format_double(in.real_value, number, sizeof number);
        // A formatter that answers zero or less gives empty text, and the function still returns
        // true.
        out->assign(number, n > 0 ? static_cast<size_t>(n) : 0);
        return true;
    }
    case ParamInput::numeric: {
        int n = numeric_to_string(&in.numeric_value, number, sizeof number);
        out->assign(number, n > 0 ? static_cast<size_t>(n) : 0);
        return true;
    }
    case ParamInput::bit: out->assign(1, in.bit_value ? '1' : '0'); return true;
    case ParamInput::bytes:
        out->clear();
        // The unsigned loop variable matters: a negative char would make the index into HEX
        // negative. The byte 4F is written as the two characters 4F.
        for (unsigned char b : in.content) {
            out->push_back(HEX[b >> 4]);
            out->push_back(HEX[b & 0xF]);
        }
        return true;
    // Dates, times, timestamps and intervals have no text form here, and *out stays untouched.
    default: return false;
    }
    // Only the two integer kinds get here. to_chars writes no terminator, so the end pointer it
    // returned marks the length.
    out->assign(number, r.ptr);
    return true;
}

// Gives sign and magnitude apart, so that the full signed and unsigned 64-bit ranges fit one
// result. The flags are cleared first; on a failure the magnitude is not set.
ParamProblem param_whole(const ParamInput &in, int byte_width, bool *negative, u128 *magnitude, bool *fraction) {
    *negative = false;
    *fraction = false;
    switch (in.kind) {
    // Answered directly because the Value route carries integers as signed, and
    // 18446744073709551615 does not fit there.
    case ParamInput::unsigned_int: *magnitude = in.unsigned_value; return ParamProblem::none;
    case ParamInput::bytes: {
        // The bytes are taken as the machine's own integer of the target's width, so the count
        // must match exactly. A width of 0 says that the target accepts no bytes.
        if (byte_width == 0 || in.content.size() != static_cast<size_t>(byte_width)) return ParamProblem::wrong_length;
        // Loading at the exact width keeps the sign: the single byte FF becomes -1, so negative
        // with magnitude 1. The negation further down is done in 128 bits because the smallest
        // 64-bit value has no positive counterpart in 64.
        int64_t v = 0;
        switch (byte_width) {
        case 1: v = load<int8_t>(in.content.data()); break;
        case 2: v = load<int16_t>(in.content.data()); break;
        case 4: v = load<int32_t>(in.content.data()); break;
        default: v = load<int64_t>(in.content.data()); break;
        }
        *negative = v < 0;
        *magnitude = v < 0 ? static_cast<u128>(-static_cast<__int128>(v)) : static_cast<u128>(v);
        return ParamProblem::none;
    }
    case ParamInput::text:
    case ParamInput::signed_int:
    case ParamInput::real:
    case ParamInput::numeric:
    case ParamInput::bit: {
        Value v = number_value(in);
        WholeNumber w;
        Condition why;
        // `why` is read only after a failure. On success a zero magnitude is not reported as
        // negative, so callers never meet a negative zero.
        if (!whole_number_of(&v, &w, &why)) return problem_of(why);
        *negative = w.negative && w.magnitude > 0;
        *magnitude = w.magnitude;
        *fraction = w.fraction;
        return ParamProblem::none;
    }
    default: return ParamProblem::unsupported;
    }
}

ParamProblem param_double(const ParamInput &in, int byte_width, double *out) {
    switch (in.kind) {
    case ParamInput::real: *out = in.real_value; return ParamProblem::none;
    // Integers beyond 2^53 are rounded to a neighbouring double: 9007199254740993 becomes
    // 9007199254740992, and this is not reported as a problem.
    case ParamInput::signed_int: *out = static_cast<double>(in.signed_value); return ParamProblem::none;
    case ParamInput::unsigned_int: *out = static_cast<double>(in.unsigned_value); return ParamProblem::none;
    case ParamInput::bit: *out = in.bit_value ? 1.0 : 0.0; return ParamProblem::none;
    case ParamInput::numeric: *out = numeric_to_double(&in.numeric_value); return ParamProblem::none;
    case ParamInput::text: {
        int answer = text_to_double(in.content.data(), in.content.size(), out);
        if (answer == NUMBER_TEXT_OK) return ParamProblem::none;
        return answer == NUMBER_TEXT_OUT_OF_RANGE ? ParamProblem::out_of_range : ParamProblem::not_a_number;
    }
    case ParamInput::bytes:
        // The bytes are an image of the machine's float or double. Width 4 is read as float and
        // any other width as double, so callers have to pass 4 or 8.
        if (in.content.size() != static_cast<size_t>(byte_width)) return ParamProblem::wrong_length;
        *out = byte_width == 4 ? static_cast<double>(load<float>(in.content.data())) : load<double>(in.content.data());
        return ParamProblem::none;
    default: return ParamProblem::unsupported;
    }
}

// Precision and scale are applied to doubles, text, integers and bits. A value that is already
// NUMERIC, or bytes holding its struct image, is passed on as it stands, so a caller who needs it
// fitted must do that afterwards.
ParamProblem param_numeric(const ParamInput &in, int precision, int scale, SQL_NUMERIC_STRUCT *out) {
    int answer = NUMERIC_OK;
    switch (in.kind) {
    case ParamInput::numeric: *out = in.numeric_value; return ParamProblem::none;
    case ParamInput::bytes:
        if (in.content.size() != sizeof *out) return ParamProblem::wrong_length;
        std::memcpy(out, in.content.data(), sizeof *out);
        return ParamProblem::none;
    case ParamInput::real: answer = double_to_numeric(in.real_value, out, precision, scale); break;
    case ParamInput::text: {
        // Text is read exactly first and fitted second. This way malformed text is told apart from
        // a number too large, and the requested scale is applied to the full value.
        int read = text_to_exact_numeric(in.content.data(), in.content.size(), out);
        if (read == NUMBER_TEXT_NOT_A_NUMBER) return ParamProblem::not_a_number;
        if (read == NUMBER_TEXT_OUT_OF_RANGE) return ParamProblem::out_of_range;
        answer = numeric_rescale(out, precision, scale);
        break;
    }
    case ParamInput::signed_int:
    case ParamInput::unsigned_int:
    case ParamInput::bit: {
        std::string text;
        // The result can be ignored because param_text supports all three kinds of this branch.
        // Going through text lets signed, unsigned and bit values share one conversion.
        param_text(in, &text);
        answer = string_to_numeric(text.c_str(), out, precision, scale);
        break;
    }
    default: return ParamProblem::unsupported;
    }
    // By this point the input is known to be a number, so any remaining failure is reported as a
    // value that does not fit.
    return answer == NUMERIC_OK ? ParamProblem::none : ParamProblem::out_of_range;
}
