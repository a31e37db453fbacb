// The parse entry of the literal grammar (dataio_parse and its handle) and
// the four datetime text parsers built on it, with their fallbacks and range
// checks. Each parse has its own scanner and parser state, so parses on
// different statements may run at once.
#include "dataio/literal_parse.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "dataio/literal_grammar_internal.h"
#include "qvsf/handles.h"
#include "literal_grammar.tab.hpp"
#include "literal_scanner.h"
#include "qvsf/value_record.h"
#include "support/calendar.h"
#include "support/diag.h"
#include "support/interval.h"
#include "support/memory.h"
#include "support/conditions.h"

// A buffer made by the setup call must go back to the shutdown call before its scanner is
// destroyed, as dataio_parse does.
YY_BUFFER_STATE dataio_lex_setup_string(yyscan_t scanner, const char *text, int length);
void dataio_lex_shutdown(yyscan_t scanner, YY_BUFFER_STATE buffer);

// Reports a grammar error as "%s near '%s'" with the text where the parse
// stopped; Bison's own messages become the two fixed texts.
void dataioerror(yyscan_t scanner, DataioHandle *handle, const char *message) {
    // The empty default gives the format below a valid string when there is no scanner or it has
    // no current text.
    const char *text = "";
    // The first message is compared whole, the second only by its 12-character prefix, because
    // Bison can append details after "syntax error". Any other message is reported unchanged.
    if (strcmp(message, "memory exhausted") == 0)
        message = "parser stack overflow";
    else if (strncmp(message, "syntax error", 12) == 0)
        message = "parse error";
    if (scanner) {
        if (const char *t = dataioget_text(scanner)) text = t;
    }
    // snprintf cuts a long token to fit the 256-byte error field and still terminates it.
    std::snprintf(handle->error, sizeof handle->error, "%s near '%s'", message, text);
}

// Makes two things: the record, from the caller's memory, and a separate root handle for whatever
// the parse creates. Releasing that one root later frees all nodes at once. Returns null on
// failure, with nothing left allocated.
DataioHandle *dataio_alloc_handle(MemHandle *memory) {
    auto *h = static_cast<DataioHandle *>(qv_mem_calloc(memory, sizeof(DataioHandle)));
    if (!h) return nullptr;
    h->own = qv_mem_alloc_handle(nullptr);
    if (!h->own) {
        qv_mem_free(memory, h);
        return nullptr;
    }
    // Kept because the record must be given back to the same memory it came from.
    h->caller = memory;
    return h;
}

// Accepts null. The root handle goes first because its pointer is stored in the record. The parsed
// result lives under that root, so it must be copied out before this call.
void dataio_free_handle(DataioHandle *handle) {
    if (!handle) return;
    qv_mem_release_handle(handle->own);
    qv_mem_free(handle->caller, handle);
}

namespace {

// Converts the parser's result to the shape the caller asked for, and answers false when there is
// no result or the literal cannot supply that kind. Copying is needed because the result dies with
// the parse's handle.
bool copy_result(const Value *r, void *out, int kind) {
    if (!r) return false;
    if (kind == DATAIO_INTERVAL) {
        // No type check is made for this kind: a date literal would be copied too, so the caller
        // must check the type and sub-code of what it receives.
        auto *v = static_cast<Value *>(out);
        // The struct assignment overwrites every field, so the destination's memory handle is
        // saved and put back. Otherwise the value would carry the handle of the parse, which is
        // soon released.
        MemHandle *memory = v->memory;
        *v = *r;
        v->memory = memory;
        return true;
    }
    auto *ts = static_cast<TIMESTAMP_STRUCT *>(out);
    if (kind != DATAIO_DATE && kind != DATAIO_TIME && kind != DATAIO_TIMESTAMP) return false;
    // Only the timestamp kind clears the whole target. The date and time kinds write just their
    // three fields and leave the rest as the caller set it.
    if (kind == DATAIO_TIMESTAMP) std::memset(ts, 0, sizeof *ts);
    switch (r->type) {
    case VT_DATE:
        // A date can also serve as a timestamp; the time fields then stay zero from the clearing
        // above, which means midnight.
        if (kind == DATAIO_TIME) return false;
        ts->year = r->data.date.year;
        ts->month = r->data.date.month;
        ts->day = r->data.date.day;
        return true;
    case VT_TIME:
        if (kind == DATAIO_DATE) return false;
        // A time alone becomes a timestamp on today's date, with a zero fraction.
        if (kind == DATAIO_TIMESTAMP) {
            TIMESTAMP_STRUCT today;
            current_timestamp(&today);
            ts->year = today.year;
            ts->month = today.month;
            ts->day = today.day;
        }
        ts->hour = r->data.time.hour;
        ts->minute = r->data.time.minute;
        ts->second = r->data.time.second;
        return true;
    case VT_TIMESTAMP:
        if (kind == DATAIO_DATE) {
            ts->year = r->data.timestamp.year;
            ts->month = r->data.timestamp.month;
            ts->day = r->data.timestamp.day;
        } else if (kind == DATAIO_TIME) {
            // The fraction of a timestamp is not carried over when only a time is wanted.
            ts->hour = r->data.timestamp.hour;
            ts->minute = r->data.timestamp.minute;
            ts->second = r->data.timestamp.second;
        } else {
            *ts = r->data.timestamp;
        }
        return true;
    default: return false;
    }
}

} // namespace

// Runs one complete scan and parse, then turns the handle's flags and Bison's return code into a
// single answer. The result stays owned by the handle; the caller gets a copy in `out`.
LiteralParse dataio_parse(DataioHandle *handle, const char *text, void *out, int kind) {
    if (!handle || !text || !out) return LiteralParse::refused;
    // Clears what an earlier parse on this handle may have left. A stale flag would otherwise
    // decide the answer of this one.
    handle->result = nullptr;
    handle->refused = 0;
    handle->no_memory = 0;
    handle->error[0] = '\0';
    // The scanner reads a private copy in which control characters are blanks.
    std::string copy(text);
    // The cast matters where char is signed: a byte such as 0xC3 would compare as negative and be
    // blanked as if it were a control character.
    for (char &c : copy)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';

    // The scanner keeps a pointer to this state, so it must outlive the scanner, which is
    // destroyed before the function returns.
    LitScanState state{handle, 0, 0};
    yyscan_t scanner = nullptr;
    // Keeps the length within an int for the cast below, even with two bytes added. Tested before
    // the scanner exists, so there is nothing to release on this path.
    if (copy.size() > static_cast<size_t>(INT32_MAX) - 2) return LiteralParse::not_a_literal;
    if (dataiolex_init_extra(&state, &scanner) != 0) return LiteralParse::no_memory;
    YY_BUFFER_STATE buffer = dataio_lex_setup_string(scanner, copy.data(), static_cast<int>(copy.size()));
    // Bison's answers: 0 accepted, 1 a syntax error, 2 its stack exhausted;
    // text the scanner could not take reads as a syntax error.
    const int rc = buffer ? dataioparse(scanner, handle) : 1;
    if (buffer) dataio_lex_shutdown(scanner, buffer);
    dataiolex_destroy(scanner);
    // The flags are tested before Bison's code, so that a failed allocation or a refused interval
    // is reported as such and not as a syntax error.
    if (handle->no_memory) return LiteralParse::no_memory;
    if (handle->refused) return LiteralParse::refused;
    if (rc == 2) {
        std::snprintf(handle->error, sizeof handle->error, "parser stack overflow near ''");
        return LiteralParse::too_deep;
    }
    if (rc != 0) return LiteralParse::not_a_literal;
    // A missing result or a literal of the wrong kind ends up as refused, although the text itself
    // parsed.
    return copy_result(handle->result, out, kind) ? LiteralParse::parsed : LiteralParse::refused;
}

namespace {

// Posts `c` on the statement, when there is one.
void post(StmtHandle *stmt, Condition c) { post_condition(stmt ? stmt->diag : nullptr, c); }

// Stops at the terminating NUL, so text of nothing but blanks gives an empty string. Trailing
// blanks are left in place.
const char *skip_blanks(const char *text) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    return text;
}

// The text in its escape form, or false when it does not fit the work area.
bool wrap(const char *text, const char *opener, std::string *out) {
    // Text that already starts with a brace is taken as it stands, so it may name another kind
    // than the opener. Otherwise opener "{d" turns 2024-01-05 into {d '2024-01-05'}.
    text = skip_blanks(text);
    if (*text == '{')
        *out = text;
    else
        *out = std::string(opener) + " '" + text + "'}";
    // The strict comparison leaves room for the NUL: at most 127 characters pass. With "{d" the
    // wrapping adds 6, so the text itself may have up to 121.
    return out->size() < static_cast<size_t>(DATAIO_WORK_AREA);
}

// Parses `text` into `out` with a handle of the statement's memory; the
// parse answer, no_memory when no handle can be made.
LiteralParse parse_with_handle(StmtHandle *stmt, const std::string &text, void *out, int kind) {
    DataioHandle *h = dataio_alloc_handle(stmt ? stmt->memory : nullptr);
    if (!h) return LiteralParse::no_memory;
    const LiteralParse rc = dataio_parse(h, text.c_str(), out, kind);
    dataio_free_handle(h);
    return rc;
}

// The limits are inclusive, so 24:59:62 passes. The arguments are unsigned and need no lower
// bound. read_datetime_text uses valid_time_of_day instead.
bool time_in_range(unsigned hour, unsigned minute, unsigned second) {
    return hour <= 24 && minute <= 59 && second <= 62;
}

// A datetime text not read: HY001 when memory ran out, else 22007.
int fail(StmtHandle *stmt, LiteralParse rc) {
    // Syntax errors, refusals and an exhausted stack share one condition. The fixed -1 lets
    // callers post and return in one statement.
    if (rc == LiteralParse::no_memory)
        post(stmt, Condition::memory);
    else
        post(stmt, Condition::datetime_format);
    return -1;
}

} // namespace

// Wraps, parses, then checks the calendar, and writes `out` only when all three succeed. A
// timestamp given in its own braces is accepted too, and its time part is dropped without a
// diagnostic.
int parse_date_value(StmtHandle *stmt, const char *text, DATE_STRUCT *out) {
    std::string wrapped;
    if (!text || !wrap(text, "{d", &wrapped)) return fail(stmt, LiteralParse::not_a_literal);
    TIMESTAMP_STRUCT ts{};
    const LiteralParse rc = parse_with_handle(stmt, wrapped, &ts, DATAIO_DATE);
    if (rc != LiteralParse::parsed) return fail(stmt, rc);
    if (!valid_date(ts.year, ts.month, ts.day)) return fail(stmt, LiteralParse::not_a_literal);
    *out = DATE_STRUCT{ts.year, ts.month, ts.day};
    return 0;
}

// Follows the same steps as parse_date_value with the time opener. From a braced timestamp only
// hour, minute and second are taken.
int parse_time_value(StmtHandle *stmt, const char *text, TIME_STRUCT *out) {
    std::string wrapped;
    if (!text || !wrap(text, "{t", &wrapped)) return fail(stmt, LiteralParse::not_a_literal);
    TIMESTAMP_STRUCT ts{};
    const LiteralParse rc = parse_with_handle(stmt, wrapped, &ts, DATAIO_TIME);
    if (rc != LiteralParse::parsed) return fail(stmt, rc);
    if (!time_in_range(ts.hour, ts.minute, ts.second)) return fail(stmt, LiteralParse::not_a_literal);
    *out = TIME_STRUCT{ts.hour, ts.minute, ts.second};
    return 0;
}

// Tries the text as a timestamp, then as a date, then as a time, and posts at most one diagnostic,
// after the last attempt.
int parse_timestamp_value(StmtHandle *stmt, const char *text, TIMESTAMP_STRUCT *out) {
    std::string wrapped;
    if (!text || !wrap(text, "{ts", &wrapped)) return fail(stmt, LiteralParse::not_a_literal);
    TIMESTAMP_STRUCT ts{};
    LiteralParse rc = parse_with_handle(stmt, wrapped, &ts, DATAIO_TIMESTAMP);
    // Running out of memory ends the attempts, since another form would not help and the caller
    // must see the memory condition.
    const auto read_otherwise = [](LiteralParse answer) {
        return answer != LiteralParse::parsed && answer != LiteralParse::no_memory;
    };
    // The length test protects the two character writes below. They keep the length the same: {ts
    // '2024-01-05'} becomes {d  '2024-01-05'}, the spare letter turning into a blank.
    if (read_otherwise(rc) && wrapped.size() >= 3) {
        // Perhaps a date alone: the timestamp opener read as a date opener.
        std::string as_date = wrapped;
        as_date[1] = 'd';
        as_date[2] = ' ';
        // The date kind fills only year, month and day, so the zeros set here are what makes the
        // result midnight.
        std::memset(&ts, 0, sizeof ts);
        rc = parse_with_handle(stmt, as_date, &ts, DATAIO_DATE);
        if (read_otherwise(rc)) {
            // Perhaps a time alone: today at that time.
            std::string as_time = as_date;
            // Index 2 is already a blank from the date attempt, so one letter is enough. The kind
            // is still timestamp, which makes copy_result add today's date.
            as_time[1] = 't';
            std::memset(&ts, 0, sizeof ts);
            rc = parse_with_handle(stmt, as_time, &ts, DATAIO_TIMESTAMP);
        }
    }
    if (rc != LiteralParse::parsed) return fail(stmt, rc);
    // Both parts are checked whichever form matched; a date alone passes the time test with its
    // zeros.
    if (!valid_date(ts.year, ts.month, ts.day) || !time_in_range(ts.hour, ts.minute, ts.second))
        return fail(stmt, LiteralParse::not_a_literal);
    *out = ts;
    return 0;
}

// Builds an interval literal from the text and the qualifier name of the code, parses it, and
// accepts only an interval of exactly that code. The caller's value changes only on success.
int parse_interval_value(StmtHandle *stmt, const char *text, Value *out, int interval_code) {
    const char *name = interval_qualifier_name(interval_code);
    if (!text || !name) {
        post(stmt, Condition::interval_overflow);
        return -1;
    }
    text = skip_blanks(text);
    std::string wrapped;
    if (*text == '{') {
        wrapped = text;
    } else {
        wrapped = "{INTERVAL ";
        // The grammar takes the sign outside the quotes, so a leading minus is moved there: -5
        // with the name DAY gives {INTERVAL -'5' DAY }.
        if (*text == '-') {
            wrapped += "-";
            ++text;
        }
        wrapped += std::string("'") + text + "' " + name + " }";
    }
    if (wrapped.size() >= static_cast<size_t>(DATAIO_WORK_AREA)) {
        post(stmt, Condition::interval_overflow);
        return -1;
    }
    // The parse fills a private value: a literal of another kind (a date, or
    // an interval with other fields) must not reach the caller's value.
    Value parsed{};
    // copy_result preserves the memory handle of its target, so the final assignment to `out`
    // leaves the caller's handle as it was.
    parsed.memory = out->memory;
    LiteralParse rc = parse_with_handle(stmt, wrapped, &parsed, DATAIO_INTERVAL);
    // Braced text brings its own qualifier, so a successful parse does not prove that the fields
    // are the requested ones.
    if (rc == LiteralParse::parsed && (parsed.type != interval_value_type(interval_code) ||
                                       static_cast<int>(parsed.data.interval.interval_type) != interval_code))
        rc = LiteralParse::refused;
    // Text that cannot be read is posted as an overflow, like text that is too long, while a
    // literal that was read but not taken gets the invalid-literal condition.
    switch (rc) {
    case LiteralParse::parsed: *out = parsed; return 0;
    case LiteralParse::no_memory: post(stmt, Condition::memory); return -1;
    case LiteralParse::not_a_literal:
    case LiteralParse::too_deep: post(stmt, Condition::interval_overflow); return -1;
    case LiteralParse::refused: post(stmt, Condition::invalid_interval_literal); return -1;
    }
    return -1;
}

namespace {

// The text between its blanks, or false when it holds what no value text
// holds (quotes and braces would reach the escape form's own syntax).
bool value_text(const char *text, size_t length, std::string *out) {
    if (!text) return false;
    // strnlen stops at `length`, so the text need not be NUL-terminated.
    size_t end = strnlen(text, length), start = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (start < end && blank(text[start])) ++start;
    while (end > start && blank(text[end - 1])) --end;
    // Text of blanks alone yields an empty string and still answers true, so callers test for
    // empty themselves.
    out->assign(text + start, end - start);
    return out->find_first_of("'{}") == std::string::npos;
}

// Parses "<opener> '<text>'}" as a timestamp-shaped result; the parse answer.
LiteralParse parse_form(MemHandle *memory, const char *opener, const std::string &text, TIMESTAMP_STRUCT *out) {
    // Unlike wrap, this does not pass braced text through; value_text has already ruled out braces
    // and quotes.
    std::string wrapped = std::string(opener) + " '" + text + "'}";
    if (wrapped.size() >= static_cast<size_t>(DATAIO_WORK_AREA)) return LiteralParse::not_a_literal;
    DataioHandle *h = dataio_alloc_handle(memory);
    if (!h) return LiteralParse::no_memory;
    // Leaves `out` defined even when the parse fails before anything is copied.
    std::memset(out, 0, sizeof *out);
    const LiteralParse rc = dataio_parse(h, wrapped.c_str(), out, DATAIO_TIMESTAMP);
    dataio_free_handle(h);
    return rc;
}

} // namespace

// Tries the forms allowed for the kind in order, and the first one that parses decides the answer.
// Nothing is posted; the return code carries the outcome.
int read_datetime_text(MemHandle *memory, const char *text, size_t length, int kind, TIMESTAMP_STRUCT *out) {
    std::string t;
    if (!value_text(text, length, &t) || t.empty()) return DATETIME_TEXT_INVALID;
    // The forms a kind takes, in order: the kind's own first.
    struct Form {
        const char *opener;
        bool date, time; // which parts the form carries
    };
    constexpr Form date_form{"{d", true, false}, time_form{"{t", false, true}, stamp_form{"{ts", true, true};
    // Unused slots stay null and end the loop below.
    const Form *forms[3] = {};
    switch (kind) {
    case DATAIO_DATE:
        forms[0] = &date_form;
        forms[1] = &stamp_form;
        break;
    case DATAIO_TIME:
        forms[0] = &time_form;
        forms[1] = &stamp_form;
        break;
    case DATAIO_TIMESTAMP:
        forms[0] = &stamp_form;
        forms[1] = &date_form;
        forms[2] = &time_form;
        break;
    default: return DATETIME_TEXT_INVALID;
    }
    for (const Form *form : forms) {
        if (!form) break;
        TIMESTAMP_STRUCT ts;
        const LiteralParse rc = parse_form(memory, form->opener, t, &ts);
        // Stops at once, so that a memory failure is not taken for text of another form.
        if (rc == LiteralParse::no_memory) return DATETIME_TEXT_NO_MEMORY;
        if (rc != LiteralParse::parsed) continue;
        // Only the parts the form carries are checked. A bad value in a form that parsed, such as
        // 30 February, ends the search instead of trying the next form.
        if ((form->date && !valid_date(ts.year, ts.month, ts.day)) ||
            (form->time && !valid_time_of_day(ts.hour, ts.minute, ts.second)))
            return DATETIME_TEXT_INVALID;
        *out = ts;
        // For a date, 2024-01-05 10:00:00 is reported as truncated but 2024-01-05 00:00:00 is not.
        // `out` still holds the whole timestamp in both cases.
        if (kind == DATAIO_DATE && form->time && (ts.hour || ts.minute || ts.second || ts.fraction))
            return DATETIME_TEXT_TRUNCATED;
        // Losing the date does not count as truncation here; only a non-zero fraction does.
        if (kind == DATAIO_TIME && form->date && ts.fraction) return DATETIME_TEXT_TRUNCATED;
        return DATETIME_TEXT_OK;
    }
    return DATETIME_TEXT_INVALID;
}

// Wraps the text with the widest qualifier for its code, so that the default precisions do not
// refuse long fields. The table is indexed by the sub-code, 1 to 13, and slot 0 is never reached.
int read_interval_text(MemHandle *memory, const char *text, size_t length, int code, SQL_INTERVAL_STRUCT *out) {
    // Qualifiers wide enough for every field the C structure holds.
    static constexpr const char *qualifiers[14] = {nullptr,
                                                   "YEAR(9)",
                                                   "MONTH(9)",
                                                   "DAY(9)",
                                                   "HOUR(9)",
                                                   "MINUTE(9)",
                                                   "SECOND(9,9)",
                                                   "YEAR(9) TO MONTH",
                                                   "DAY(9) TO HOUR",
                                                   "DAY(9) TO MINUTE",
                                                   "DAY(9) TO SECOND(9)",
                                                   "HOUR(9) TO MINUTE",
                                                   "HOUR(9) TO SECOND(9)",
                                                   "MINUTE(9) TO SECOND(9)"};
    std::string t;
    // The code is checked first because it indexes the table, and the empty test makes reading the
    // first character below valid.
    if (code < SQL_IS_YEAR || code > SQL_IS_MINUTE_TO_SECOND || !value_text(text, length, &t) || t.empty())
        return DATETIME_TEXT_INVALID;
    std::string wrapped = "{INTERVAL ";
    // One sign is taken off the text and a minus is put before the quote: -3 12:00:00 becomes
    // {INTERVAL -'3 12:00:00' DAY(9) TO SECOND(9)}. A plus is simply dropped.
    if (t[0] == '-' || t[0] == '+') {
        if (t[0] == '-') wrapped += "-";
        t.erase(0, 1);
    }
    wrapped += "'" + t + "' " + qualifiers[code] + "}";
    if (wrapped.size() >= static_cast<size_t>(DATAIO_WORK_AREA)) return DATETIME_TEXT_INVALID;
    DataioHandle *h = dataio_alloc_handle(memory);
    if (!h) return DATETIME_TEXT_NO_MEMORY;
    Value parsed{};
    parsed.memory = memory;
    const LiteralParse rc = dataio_parse(h, wrapped.c_str(), &parsed, DATAIO_INTERVAL);
    dataio_free_handle(h);
    if (rc == LiteralParse::no_memory) return DATETIME_TEXT_NO_MEMORY;
    if (rc == LiteralParse::refused) {
        // Refused: a leading field wider than the structure's nine digits
        // overflows; any other refusal is text of another form.
        size_t digits = t.find_first_not_of("0123456789");
        // Counts the digits at the start of the text, the sign being gone already. 1234567890 has
        // ten and is an overflow, while 5 99:00 has one and is invalid. Leading zeros count as
        // digits.
        return (digits == std::string::npos ? t.size() : digits) > 9 ? DATETIME_TEXT_OVERFLOW : DATETIME_TEXT_INVALID;
    }
    // Syntax errors and an exhausted stack are both reported as invalid text, as is an interval
    // with other fields.
    if (rc != LiteralParse::parsed || static_cast<int>(parsed.data.interval.interval_type) != code)
        return DATETIME_TEXT_INVALID;
    *out = parsed.data.interval;
    return DATETIME_TEXT_OK;
}
