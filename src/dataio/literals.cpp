// The literal builders: one Value per literal token of the SQL parser and the
// literal grammar, made in the caller's memory handle. Input text is never
// copied into a fixed work area, and numbers that do not fit their fields
// are refused rather than wrapped.
#include "dataio/literals.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <string>

#include "qvsf/nodes.h"
#include "qvsf/value_record.h"
#include "support/calendar.h"
#include "support/memory.h"
#include "support/number_text.h"
#include "support/numeric.h"
#include "support/value_ops.h"

namespace {

// Turns the text of SQL literals into Value nodes allocated in the caller's memory handle.
// MakeLiteral picks a builder by literal kind, while MakeInteger and MakeNumeric choose between
// INTEGER, DOUBLE and NUMERIC by counting digits. The builders parse into local variables first
// and ask for a node only once the text is accepted, so refused text leaves no half-filled node;
// null stands for refused text and for a failed allocation alike. The one piece of shared state is
// the field order of hash dates, which is read and written under a mutex. The calendar check is a
// separate step, and emit hands formatted text to a callback.
Value *new_kind(MemHandle *memory, int32_t type, int64_t length) {
    Value *v = NewValue(memory, 0);
    if (!v) return nullptr;
    v->type = type;
    v->length = length;
    v->total_length = length;
    return v;
}

// Answers false for the terminating NUL, so the digit loops below need no separate end test.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The -1 for any other character, NUL included, is what ends the digit loop in hex_digits_of.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a run of digits at *p into *out, which must fit [0, limit]; moves *p
// past the digits. False when there is no digit or the number is too large.
bool read_number(const char *&p, int64_t limit, int64_t *out) {
    if (!is_digit(*p)) return false;
    int64_t v = 0;
    for (; is_digit(*p); ++p) {
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v near the limit, so the 64-bit sum cannot overflow
        // however long the run is. With a limit of 32767, "32768" is refused at its fifth digit:
        // 3276 * 10 + 8. On refusal p has already moved but *out is untouched.
        if (v > limit) return false;
    }
    *out = v;
    return true;
}

// Three numbers separated by `separator` (any of its characters), e.g. the
// year, month and day of a date.
bool read_triple(const char *&p, const char *separators, const int64_t limits[3], int64_t out[3]) {
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            // The test for the end of the text must come first: strchr also finds the terminating
            // NUL of the separator list, so a text that ends early would count as separated and p
            // would step past its end.
            if (!*p || !std::strchr(separators, *p)) return false;
            ++p;
        }
        if (!read_number(p, limits[i], &out[i])) return false;
    }
    return true;
}

// These are the widths of the target struct fields, not calendar ranges: the year is signed
// 16-bit, the rest unsigned. A month of 99 passes here and is left to literal_in_calendar.
constexpr int64_t DATE_LIMITS[3] = {SHRT_MAX, USHRT_MAX, USHRT_MAX};
constexpr int64_t TIME_LIMITS[3] = {USHRT_MAX, USHRT_MAX, USHRT_MAX};

// Fraction digits after a point, as nanoseconds: exactly nine places, leading
// zeros kept, digits beyond the ninth dropped.
uint32_t read_fraction(const char *&p) {
    // "5" gives 5 and is then multiplied by ten eight times to 500000000; "007" gives 7000000.
    // Nine places reach at most 999999999, which fits 32 bits. Further digits are still stepped
    // over, so p ends behind the whole run.
    uint32_t nanos = 0;
    int places = 0;
    for (; is_digit(*p); ++p) {
        if (places < 9) {
            nanos = nanos * 10 + static_cast<uint32_t>(*p - '0');
            ++places;
        }
    }
    for (; places < 9; ++places) nanos *= 10;
    return nanos;
}

// Skips everything up to and including the first quote; text without a quote is read from its
// start.
const char *after_quote(const char *text) {
    const char *q = std::strchr(text, '\'');
    return q ? q + 1 : text;
}

// Reading ends with the third number; what stands after it, such as the closing quote, is not
// examined.
Value *make_date(const char *text, MemHandle *memory) {
    const char *p = after_quote(text);
    int64_t f[3];
    if (!read_triple(p, "-", DATE_LIMITS, f)) return nullptr;
    Value *v = new_kind(memory, VT_DATE, VALUE_DATE_LENGTH);
    if (!v) return nullptr;
    v->data.date =
        DATE_STRUCT{static_cast<SQLSMALLINT>(f[0]), static_cast<SQLUSMALLINT>(f[1]), static_cast<SQLUSMALLINT>(f[2])};
    return v;
}

Value *make_time(const char *text, MemHandle *memory) {
    const char *p = after_quote(text);
    int64_t f[3];
    if (!read_triple(p, ":", TIME_LIMITS, f)) return nullptr;
    Value *v = new_kind(memory, VT_TIME, VALUE_TIME_LENGTH);
    if (!v) return nullptr;
    v->data.time =
        TIME_STRUCT{static_cast<SQLUSMALLINT>(f[0]), static_cast<SQLUSMALLINT>(f[1]), static_cast<SQLUSMALLINT>(f[2])};
    return v;
}

Value *make_timestamp(const char *text, MemHandle *memory) {
    const char *p = after_quote(text);
    int64_t d[3], t[3];
    if (!read_triple(p, "-", DATE_LIMITS, d)) return nullptr;
    // The time follows the next blank (and any further blanks).
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    if (!read_triple(p, ":", TIME_LIMITS, t)) return nullptr;
    uint32_t fraction = 0;
    // The increment steps over the point before read_fraction takes p by reference. A point with
    // no digits behind it gives 0.
    if (*p == '.') fraction = read_fraction(++p);
    Value *v = new_kind(memory, VT_TIMESTAMP, VALUE_TIMESTAMP_LENGTH);
    if (!v) return nullptr;
    v->data.timestamp = TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(d[0]),
                                         static_cast<SQLUSMALLINT>(d[1]),
                                         static_cast<SQLUSMALLINT>(d[2]),
                                         static_cast<SQLUSMALLINT>(t[0]),
                                         static_cast<SQLUSMALLINT>(t[1]),
                                         static_cast<SQLUSMALLINT>(t[2]),
                                         fraction};
    return v;
}

// The #date# field order, guarded so that an application may set it while
// other threads parse.
std::mutex hash_order_lock;
// Holds 24 characters and a terminator. Take hash_order_lock before touching this or hto_set.
char htorder[25] = "YMD";
// Tells "never set" from "set to an empty order", which both have to work: the first reads as YMD,
// the second is padded with '?' by get_hash_time_order.
int hto_set = 0;

// Where each of the three written numbers goes: 0 year, 1 month, 2 day.
void hash_order_slots(int slots[3]) {
    // A private copy made under the lock, so one literal is read with one consistent order even if
    // another thread changes it meanwhile.
    char order[4];
    get_hash_time_order(order);
    static constexpr int defaults[3] = {0, 1, 2};
    for (int i = 0; i < 3; ++i) {
        switch (order[i]) {
        case 'Y':
        case 'y': slots[i] = 0; break;
        case 'M':
        case 'm': slots[i] = 1; break;
        case 'D':
        case 'd': slots[i] = 2; break;
        // An unknown letter, including the '?' padding, falls back to the slot of its position, so
        // an empty order acts as year, month, day.
        default: slots[i] = defaults[i]; break;
        }
    }
}

// With the order MDY, #03/15/2024# is read as 3, 15, 2024; the slots are 1, 2, 0, and the fields
// become year 2024, month 3, day 15. Each separator may be any of the three characters,
// independently of the other.
Value *make_hash_date(const char *text, MemHandle *memory) {
    const char *p = std::strchr(text, '#');
    p = p ? p + 1 : text;
    int64_t n[3];
    // Which number is the year is known only after the slots are applied, so all three get the
    // wider unsigned limit here and the year is tested again below.
    static constexpr int64_t limits[3] = {USHRT_MAX, USHRT_MAX, USHRT_MAX};
    if (!read_triple(p, "-/\\", limits, n)) return nullptr;
    int slots[3];
    hash_order_slots(slots);
    // The zeros matter when the order repeats a letter: YYD sends the first two numbers to the
    // year, where the second one stays, and leaves the month at 0.
    int64_t fields[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) fields[slots[i]] = n[i];
    // The year field is signed 16-bit; without this test 40000 would pass the limits above and
    // turn negative in the cast.
    if (fields[0] > SHRT_MAX) return nullptr;
    int64_t t[3] = {0, 0, 0};
    while (*p && *p != ' ' && *p != '#') ++p;
    // The time is optional, but a blank after the date commits to it: if no full hour, minute and
    // second follow the blanks, the literal is refused.
    if (*p == ' ') {
        ++p;
        while (*p == ' ') ++p;
        if (!read_triple(p, ":", TIME_LIMITS, t)) return nullptr;
    }
    Value *v = new_kind(memory, VT_TIMESTAMP, VALUE_TIMESTAMP_LENGTH);
    if (!v) return nullptr;
    v->data.timestamp = TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(fields[0]),
                                         static_cast<SQLUSMALLINT>(fields[1]),
                                         static_cast<SQLUSMALLINT>(fields[2]),
                                         static_cast<SQLUSMALLINT>(t[0]),
                                         static_cast<SQLUSMALLINT>(t[1]),
                                         static_cast<SQLUSMALLINT>(t[2]),
                                         0};
    return v;
}

// X'hex' or 0xhex: digits from the third character, the closing quote of the
// X form not counted; an odd count gets a 0 digit in front.
// The hexadecimal digits of a 0x or X'..' literal. An X literal may be
// written in several quoted segments (X'01' 'AB', X'01''AB'), whose digits
// join; the scanner hands the second form over with the pair of quotes
// reduced to one (X'01'AB'). Only digits up to any other character count.
static std::string hex_digits_of(const char *text, bool quoted) {
    // Skips the two characters of X' or 0x; make_binary has already checked that they exist.
    const char *p = text + 2;
    std::string digits;
    for (;;) {
        while (hex_value(*p) >= 0) digits += *p++;
        // A 0x literal has a single run of digits, so only the quoted form goes on to look for
        // another segment.
        if (!quoted || *p != '\'') break;
        // From a quote, q looks for the next segment. In X'01' 'AB' it passes one blank and the
        // opening quote and lands on A. In X'01'AB' the digit follows the quote directly and is
        // accepted as it stands. At the closing quote the next character is NUL, which is no
        // digit, so the loop ends. At most one white-space character may separate segments, and
        // after it a quote is required.
        const char *q = p + 1;
        if (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r') ++q;
        if (*q == '\'')
            ++q;
        else if (q != p + 1 || hex_value(*q) < 0)
            break;
        p = q;
    }
    return digits;
}

Value *make_binary(const char *text, MemHandle *memory) {
    size_t len = std::strlen(text);
    if (len < 2) return nullptr;
    bool quoted = text[0] == 'X' || text[0] == 'x';
    // The length test keeps the two characters X' from passing with one quote serving as both the
    // opening and the closing one.
    if (quoted && (len < 3 || text[len - 1] != '\'')) return nullptr;
    std::string digits = hex_digits_of(text, quoted);
    size_t n = digits.size();
    // Rounds up for an odd count: three digits need two bytes, no digits need none.
    size_t bytes = (n + 1) / 2;
    Value *v = NewValue(memory, bytes);
    if (!v) return nullptr;
    v->type = VT_BINARY;
    size_t in = 0, out = 0;
    // With an odd count the first digit fills a byte alone, so ABC becomes 0A BC and the remaining
    // digits pair up evenly.
    if (n % 2 == 1) v->data.bytes[out++] = static_cast<unsigned char>(hex_value(digits[in++]));
    for (; in < n; in += 2)
        v->data.bytes[out++] = static_cast<unsigned char>(hex_value(digits[in]) * 16 + hex_value(digits[in + 1]));
    v->length = static_cast<int64_t>(out);
    v->total_length = v->length;
    return v;
}

// Drops the first and last characters as the quotes without looking at them, and copies what is
// between unchanged. 'abc' has five characters and gives n = 3; a text shorter than two gives an
// empty string. The allocation counts the terminator, the stored length does not.
Value *make_string(const char *text, MemHandle *memory) {
    size_t len = std::strlen(text);
    size_t n = len >= 2 ? len - 2 : 0;
    Value *v = NewValue(memory, n + 1);
    if (!v) return nullptr;
    v->type = VT_CHAR;
    if (n) std::memcpy(v->data.text, text + 1, n);
    v->data.text[n] = '\0';
    v->length = static_cast<int64_t>(n);
    v->total_length = v->length;
    return v;
}

// Examines only the quote and the digit after it; the length test keeps both reads inside the
// text.
Value *make_bit(const char *text, MemHandle *memory) {
    if (std::strlen(text) < 3 || text[1] != '\'') return nullptr;
    if (text[2] != '0' && text[2] != '1') return nullptr;
    Value *v = new_kind(memory, VT_BIT, 4);
    if (v) v->data.integer = text[2] == '1';
    return v;
}

// True for empty text, so callers for whom an empty part is an error test for that themselves.
bool all_digits(const char *s) {
    for (; *s; ++s)
        if (!is_digit(*s)) return false;
    return true;
}

Value *make_int(const char *digits, MemHandle *memory) {
    int32_t n = 0;
    if (ConvertToInteger(digits, &n) != 0) return nullptr;
    Value *v = new_kind(memory, VT_INTEGER, 4);
    if (v) v->data.integer = n;
    return v;
}

Value *make_double(const std::string &text, MemHandle *memory) {
    // Read by the literal's own rules, never the C locale's decimal point.
    double d = 0;
    if (text_to_double(text.data(), text.size(), &d) != NUMBER_TEXT_OK) return nullptr;
    Value *v = new_kind(memory, VT_DOUBLE, 8);
    if (v) v->data.dbl = d;
    return v;
}

Value *make_numeric(const std::string &integer_part, const std::string &fraction, int precision, int scale,
                    MemHandle *memory) {
    SQL_NUMERIC_STRUCT n;
    // An absent whole part is written as 0, so the fraction 1234567 alone is converted from
    // "0.1234567".
    std::string text = integer_part.empty() ? "0" : integer_part;
    if (!fraction.empty()) text += "." + fraction;
    if (text_to_numeric(text.data(), text.size(), &n, 0, scale) != NUMERIC_OK) return nullptr;
    Value *v = new_kind(memory, VT_NUMERIC, static_cast<int64_t>(sizeof(SQL_NUMERIC_STRUCT)));
    if (!v) return nullptr;
    // Only the precision inside the struct is capped. The node's own precision field below keeps
    // the counted value, which includes the extra positions added by MakeNumeric and may be larger
    // than the cap.
    n.precision = static_cast<SQLCHAR>(precision > NUMERIC_MAX_DIGITS ? NUMERIC_MAX_DIGITS : precision);
    v->data.numeric = n;
    v->precision = precision;
    v->scale = scale;
    return v;
}

} // namespace

int ConvertToInteger(const char *text, int32_t *out) {
    if (!text) return -1;
    const char *p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!is_digit(*p)) return -1;
    int64_t v = 0;
    // The limit is on the magnitude, and the negative side reaches one further: 2147483648 against
    // 2147483647. Widening before the negation matters, as -INT32_MIN does not fit 32 bits.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; is_digit(*p); ++p) {
        v = v * 10 + (*p - '0');
        // 4294967295 is refused at its tenth digit, when v first exceeds the limit; v never grows
        // enough to overflow 64 bits.
        if (v > limit) return -1;
    }
    // Anything after the digits refuses the text, trailing blanks included, although leading
    // blanks are allowed.
    if (*p != '\0') return -1;
    *out = static_cast<int32_t>(negative ? -v : v);
    return 0;
}

// Two switches, because the kinds in the first do not read the text and may be given a null one.
// LIT_BOOLEAN has to stay there: its text argument is the flag itself, and literal_flag(0) is a
// null pointer that the check in between would refuse.
Value *MakeLiteral(int kind, const char *text, MemHandle *memory) {
    switch (kind) {
    case LIT_USER: return new_kind(memory, VT_USER, 0);
    case LIT_CURRENT_TIMESTAMP: return new_kind(memory, VT_CURRENT_TIMESTAMP, 0);
    case LIT_CURRENT_TIME: return new_kind(memory, VT_CURRENT_TIME, 0);
    case LIT_CURRENT_DATE: return new_kind(memory, VT_CURRENT_DATE, 0);
    case LIT_IDENTITY: return new_kind(memory, VT_IDENTITY, 0);
    case LIT_BOOLEAN: {
        Value *v = new_kind(memory, VT_BIT, 4);
        if (v) v->data.integer = reinterpret_cast<intptr_t>(text) == 1;
        return v;
    }
    default: break;
    }
    if (!text) return nullptr;
    switch (kind) {
    case LIT_STRING: return make_string(text, memory);
    case LIT_BIT: return make_bit(text, memory);
    case LIT_HEX: return make_binary(text, memory);
    case LIT_DATE: return make_date(text, memory);
    case LIT_TIME: return make_time(text, memory);
    case LIT_TIMESTAMP: return make_timestamp(text, memory);
    case LIT_HASH_DATE: return make_hash_date(text, memory);
    default: return nullptr;
    }
}

// The builders only make sure that fields fit their slots, so this is where a 30 February can be
// told from a real date. A timestamp's fraction takes no part in the test.
bool literal_in_calendar(const Value *value) {
    if (!value) return true;
    switch (value->type) {
    case VT_DATE: {
        const DATE_STRUCT &d = value->data.date;
        return valid_date(d.year, d.month, d.day);
    }
    case VT_TIME: {
        const TIME_STRUCT &t = value->data.time;
        return valid_time_of_day(t.hour, t.minute, t.second);
    }
    case VT_TIMESTAMP: {
        const TIMESTAMP_STRUCT &ts = value->data.timestamp;
        return valid_date(ts.year, ts.month, ts.day) && valid_time_of_day(ts.hour, ts.minute, ts.second);
    }
    default: return true;
    }
}

Value *MakeLiteralWithPrec(int kind, const char *text, int precision, MemHandle *memory) {
    (void)text;
    // 0 marks a kind that takes no precision and is refused below.
    int32_t type = kind == LIT_CURRENT_TIMESTAMP ? VT_CURRENT_TIMESTAMP
                   : kind == LIT_CURRENT_TIME    ? VT_CURRENT_TIME
                                                 : 0;
    if (!type) return nullptr;
    Value *v = new_kind(memory, type, 0);
    if (v) v->precision = precision;
    return v;
}

Value *MakeInteger(const char *digits, MemHandle *memory) {
    if (!digits) return nullptr;
    // Counts characters, not value: 0000001 goes to MakeNumeric and becomes a NUMERIC of precision
    // 7. MakeNumeric checks the digits itself, so nothing is skipped by leaving early.
    if (std::strlen(digits) > 6) return MakeNumeric(digits, nullptr, memory);
    if (!all_digits(digits) || !*digits) return nullptr;
    return make_int(digits, memory);
}

// Null means the part was not written, whereas an empty string counts as written; the branches
// below depend on that difference.
Value *MakeNumeric(const char *integer_digits, const char *fraction_digits, MemHandle *memory) {
    if (!integer_digits && !fraction_digits) return nullptr;
    std::string whole = integer_digits ? integer_digits : "";
    std::string fraction = fraction_digits ? fraction_digits : "";
    if (!all_digits(whole.c_str()) || !all_digits(fraction.c_str())) return nullptr;
    int wl = static_cast<int>(whole.size()), fl = static_cast<int>(fraction.size());
    if (integer_digits && fraction_digits) {
        // 12.5 has two and one characters and becomes a DOUBLE. 1234567.89 has seven and two, so
        // it falls through to a NUMERIC of precision 7 + 2 + 2 = 11 and scale 2.
        if (wl <= 6 && fl <= 6) return make_double((wl ? whole : "0") + "." + fraction, memory);
        return make_numeric(whole, fraction, wl + fl + 2, fl, memory);
    }
    if (integer_digits) {
        // Whole digits alone give a NUMERIC of scale 0 above six characters and an INTEGER
        // otherwise, not a DOUBLE.
        if (wl > 6) return make_numeric(whole, "", wl, 0, memory);
        if (!wl) return nullptr;
        return make_int(whole.c_str(), memory);
    }
    if (fl <= 6) return make_double("0." + fraction, memory);
    // Seven fraction digits alone give precision 10 and scale 7.
    return make_numeric("", fraction, fl + 3, fl, memory);
}

Value *MakeFloat(const char *text, MemHandle *memory) {
    // Must come before the call, since make_double takes a std::string and building one from a
    // null pointer is undefined.
    if (!text) return nullptr;
    return make_double(text, memory);
}

Value *MakeNull(MemHandle *memory) {
    Value *v = new_kind(memory, VT_NULL, 0);
    if (v) v->null_flag = VALUE_IS_NULL;
    return v;
}

Parameter *MakeDynamic(int32_t number, MemHandle *memory) {
    auto *p = static_cast<Parameter *>(newNode(sizeof(Parameter), NODE_PARAMETER, memory));
    if (p) {
        p->number = number;
        p->type_source = nullptr;
        p->target_column = nullptr;
    }
    return p;
}

extern "C" void SetHashTimeOrder(const char *order) {
    std::lock_guard<std::mutex> guard(hash_order_lock);
    // Reads at most 24 characters of the caller's text. A null or empty order is stored as empty
    // and still counts as set.
    size_t n = order ? strnlen(order, sizeof htorder - 1) : 0;
    if (n) std::memcpy(htorder, order, n);
    htorder[n] = '\0';
    hto_set = 1;
}

void get_hash_time_order(char out[4]) {
    std::lock_guard<std::mutex> guard(hash_order_lock);
    const char *order = hto_set ? htorder : "YMD";
    size_t n = strnlen(order, 3);
    std::memcpy(out, order, n);
    // Padding keeps the answer at three characters for short orders; hash_order_slots treats '?'
    // as the default for that position.
    for (size_t i = n; i < 3; ++i) out[i] = '?';
    out[3] = '\0';
}

const char *get_oper_text(int op) {
    // The index is the operator code itself, with entry 0 only a filler. Codes 2 and 6 share the
    // text "-". The bound 12 in the next line must grow with the table.
    static constexpr const char *texts[] = {nullptr, "+", "-", "||", "*", "/", "-", "<", ">", ">=", "<=", "=", "<>"};
    return op >= 1 && op <= 12 ? texts[op] : nullptr;
}

int emit(PrintCallback callback, PrintContext *context, const char *format, ...) {
    if (!callback || !format) return 0;
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, and a long text needs a second pass, so a copy is kept.
    // Each way out of the function has to end it.
    va_copy(again, args);
    char piece[EMIT_PIECE_MAX + 1];
    // The result is the full length the text needs, even when piece holds only its beginning; the
    // choice below rests on that.
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    void *user = context ? context->user_arg : nullptr;
    int answer = 0;
    if (n < 0) {
        va_end(again);
        return 0;
    }
    if (n <= EMIT_PIECE_MAX) {
        va_end(again);
        return n ? callback(piece, user) : 0;
    }
    // Longer than one piece: format whole, then hand it out in pieces.
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    // A text of 2000 characters goes out as 1055 and then 945. The callback's answer does not stop
    // the loop, and only the last one is returned.
    for (size_t at = 0; at < static_cast<size_t>(n); at += EMIT_PIECE_MAX) {
        size_t len = std::min(static_cast<size_t>(EMIT_PIECE_MAX), static_cast<size_t>(n) - at);
        std::memcpy(piece, text.data() + at, len);
        piece[len] = '\0';
        answer = callback(piece, user);
    }
    return answer;
}
