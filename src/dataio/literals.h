// Literal builders: the SQL parser and the literal grammar call these for
// every literal token; each makes the literal's Value node, or a
// Parameter node for a marker, in the given memory handle. Builders never
// post: a literal they cannot build answers null and the caller reports it.
// Also the #date# field order setting and the operator texts.
#pragma once
#include <cstdint>

struct MemHandle;
struct Value;
struct Parameter;
struct IntervalValue;
struct IntervalQualifier;

// Literal kinds of MakeLiteral.
enum LiteralKind : int32_t {
    LIT_USER = 2,      // ValueType 16
    LIT_STRING = 3,    // 'text' as the scanner delivers it (quotes included)
    LIT_BIT = 4,       // B'0' or B'1'
    LIT_HEX = 5,       // X'hex' or 0xhex
    LIT_DATE = 6,      // 'yyyy-mm-dd' (text after an optional opening quote)
    LIT_TIME = 7,      // 'hh:mm:ss'
    LIT_TIMESTAMP = 8, // 'yyyy-mm-dd hh:mm:ss[.fraction]'
    LIT_CURRENT_TIMESTAMP = 10,
    LIT_CURRENT_TIME = 11,
    LIT_CURRENT_DATE = 12,
    LIT_HASH_DATE = 13, // #date [time]#
    LIT_BOOLEAN = 14,   // truth flag passed in place of the text: literal_flag(1) or literal_flag(0)
    LIT_IDENTITY = 15,  // @@IDENTITY, ValueType 32
};

// The "text" argument of a LIT_BOOLEAN literal.
inline const char *literal_flag(int truth) { return reinterpret_cast<const char *>(static_cast<intptr_t>(truth)); }

// The literal's Value or null (unknown kind, malformed text, a field that
// does not fit its 16-bit slot, a separator missing). Date, time and
// timestamp fields are digit runs (no signs or blanks); they are not range
// tested here. A timestamp's fraction digits count as fractional seconds
// (".5" is 500000000 ns; digits beyond nine are dropped).
Value *MakeLiteral(int kind, const char *text, MemHandle *memory);
// Whether a DATE, TIME or TIMESTAMP value's fields name a calendar date and a
// time of day (valid_date and valid_time_of_day of support/calendar.h); true
// for a value of any other type.
bool literal_in_calendar(const Value *value);
// CURRENT TIMESTAMP (LIT_CURRENT_TIMESTAMP) or CURRENT TIME
// (LIT_CURRENT_TIME) with the precision in the value's precision field;
// null for any other kind.
Value *MakeLiteralWithPrec(int kind, const char *text, int precision, MemHandle *memory);
// INTEGER from at most six digits; longer digit texts go to MakeNumeric
// (digits, null).
Value *MakeInteger(const char *digits, MemHandle *memory);
// The six-character rule: DOUBLE when each given part has at most six
// characters; otherwise NUMERIC (precision = integer length + fraction
// length + 2 with both parts, integer length alone, or fraction length + 3
// with the fraction alone; scale = fraction length). Null when a part holds
// anything but digits, when neither part is given, or when the NUMERIC would
// need more than 38 significant digits.
Value *MakeNumeric(const char *integer_digits, const char *fraction_digits, MemHandle *memory);
// DOUBLE from the text; null when it is not a number or overflows a double.
Value *MakeFloat(const char *text, MemHandle *memory);
// The NULL literal (VT_NULL, null flag VALUE_IS_NULL).
Value *MakeNull(MemHandle *memory);
// A parameter-marker node carrying its number.
Parameter *MakeDynamic(int32_t number, MemHandle *memory);
// Reads decimal text (optional blanks and sign, then digits, nothing after)
// as a 32-bit integer. Answers 0 with *out set, or -1 when the text is not a
// number or its value does not fit 32 bits (*out untouched): a length such
// as CHAR(4294967295) is refused, never wrapped.
int ConvertToInteger(const char *text, int32_t *out);

// An interval literal from its sign character (' ', '+' or '-'), the parts
// of its string and its qualifier; null when the qualifier names no interval
// kind, the parts do not fit the kind, a field is out of range or a value
// exceeds its precision; a value that exceeds its precision sets *refusal
// (when given) to the message that names the field. The parts node follows
// these conventions:
//  - count: how many of `first` and `second` hold integer fields;
//  - has_day with `day`: the forms with a day before a blank (or SPACE);
//  - year_month: the "y-m" form;
//  - seconds: the seconds field when it is written with a point, and in
//    every form where seconds stand third after two colons; a plain integer
//    in first or second place is an integer field instead.
Value *MakeInterval(char sign, const IntervalValue *parts, const IntervalQualifier *qualifier, MemHandle *memory,
                    const char **refusal = nullptr);

// The #date# field order: the first three letters of `order` (Y, M, D)
// name the fields in the order they are written; at most 24 characters are
// kept. Exported to applications; safe to call while other threads parse.
extern "C" void SetHashTimeOrder(const char *order);
// The order now in force as three field letters ("YMD" until set).
void get_hash_time_order(char out[4]);

// Text of an operator code (1 "+" ... 12 "<>"), null for any other code.
const char *get_oper_text(int op);

// The SQL printer's output: a callback of the caller's receives the text
// piece by piece, each at most EMIT_PIECE_MAX characters, with the user
// argument of the printing context.
constexpr int EMIT_PIECE_MAX = 1055;
using PrintCallback = int (*)(const char *text, void *user_arg);
struct PrintContext {
    void *user_arg;
    int32_t mode; // 0 in every caller
};
// Formats the arguments and hands the text to the callback; a text longer
// than one piece goes out as several pieces in order, so nothing is cut.
// Answers the callback's last answer (0 when there was no text).
int emit(PrintCallback callback, PrintContext *context, const char *format, ...) __attribute__((format(printf, 3, 4)));
