// The SQLGetInfo answers: one table of what this driver's SQL engine
// supports, each row with the width the application receives (16-bit,
// 32-bit or text), plus the four answers read from the connection. Serves
// SQLGetInfo, SQLGetInfoW, the connection's _callback_get_info slot and
// SQLSetScrollOptions.
#include "interface/info_calls_internal.h"

#include <cstring>

#include "support/connstr.h"
#include "support/strings.h"
#include "support/conditions.h"

namespace {

// Answers a request in two stages: find_row scans kInfoRows for the type, then find_info_answer
// turns the row into an InfoAnswer, going to the connection only for the data source, user and
// catalog kinds. _SQLGetInfo writes that answer out, as a number through write_number or as text
// through copy_str_buffer. The wide call asks info_type_is_text first, and for a text takes the
// answer from find_info_answer and converts it itself. The table is constant, so looking a row up
// needs no lock.
enum class InfoKind : uint8_t {
    u16,
    u32,
    text,
    data_source, // the connection string's DSN
    user,        // the connection string's UID
    catalog,     // the connection's current catalog
    unchanged,   // 32 bits left as the buffer holds them
};

// One table row. Which of number and text carries the answer depends on kind; the helpers below
// fill the other with 0 or null, so rows are best built through them.
struct InfoRow {
    SQLUSMALLINT type;
    InfoKind kind;
    uint32_t number;
    // Null except in rows made by txt; the connection's own texts are fetched when the question is
    // asked.
    const char *text;
};

// The value is held in 32 bits but narrowed to 16 when written, so it must not exceed 65535: 65536
// would reach the application as 0.
constexpr InfoRow n16(SQLUSMALLINT type, uint32_t v) { return {type, InfoKind::u16, v, nullptr}; }
// Writes four bytes into the application's buffer. Choose between this and n16 by the width ODBC
// defines for the type, since a caller expecting two bytes may supply only two.
constexpr InfoRow n32(SQLUSMALLINT type, uint32_t v) { return {type, InfoKind::u32, v, nullptr}; }
constexpr InfoRow txt(SQLUSMALLINT type, const char *t) { return {type, InfoKind::text, 0, t}; }
// For rows whose answer is not in the table: number and text stay empty, and kind alone tells
// find_info_answer what to do.
constexpr InfoRow from(SQLUSMALLINT type, InfoKind kind) { return {type, kind, 0, nullptr}; }

// Shared by the driver, ODBC and DBMS version rows, so a change here shows in all three answers.
constexpr const char *kVersion = "01.00.0018";

// Conversion masks over the SQL_CVT bits (CHAR, bit 0, to WVARCHAR, bit 23).
constexpr uint32_t kCvtAll = 16777215;
// Everything except date, time and timestamp, which are bits 15, 16 and 17: 16777215 - 32768 -
// 65536 - 131072 = 16547839.
constexpr uint32_t kCvtAllButDatetime = 16547839;
// 0xE68F01: the character, wide character and binary targets, plus date (bit 15) and timestamp
// (bit 17). Time (bit 16) is clear, as are the numeric and interval targets.
constexpr uint32_t kCvtFromDate = 15109889;
// 0xE70F01: the date mask with date exchanged for time, 15109889 - 32768 + 65536 = 15142657. A
// time thus converts to a timestamp but not to a date.
constexpr uint32_t kCvtFromTime = 15142657;
// 0xE78F01: the date and time masks combined, 15109889 + 65536 = 15175425, since a timestamp holds
// both parts.
constexpr uint32_t kCvtFromTimestamp = 15175425;
// kCvtAllButDatetime without LONGVARCHAR (bit 9), BIT (bit 12) and the two interval targets (bits
// 19 and 20): 16547839 - 512 - 4096 - 524288 - 1048576 = 14970367.
constexpr uint32_t kCvtFromTinyint = 14970367;
// 0xEC6F19: of the numeric targets only the integer ones are set (bits 3, 4, 13 and 14); numeric,
// decimal, float, real and double are clear, and so are date, time and timestamp.
constexpr uint32_t kCvtFromInterval = 15494937;

// The adjacent literals join into one string, so each piece but the last must end in a comma;
// without the first one, BIT and BIT_LENGTH would fuse into BITBIT_LENGTH.
constexpr const char *kKeywords =
    "ADD,ALL,ALTER,AND,ANY,AS,ASC,AUTHORIZATION, AUTO_INCREMENT,AVG,BETWEEN,BIGINT,BINARY,BIT,"
    "BIT_LENGTH,BOTH,BY,CASCADE,CASE,CAST,CHAR,CHARACTER,CHARACTER_LENGTH,CHAR_LENGTH,CHECK,"
    "COALESCE,COLUMN,COMMITCOUNT,CREATE,CURRENT,CURRENT_DATE,CURRENT_TIME,CURRENT_TIMESTAMP,"
    "CURRENT_USER,DATETIME,DAY,DEC,DECIMAL,DEFAULT,DELETE,DESC,DISTINCT,DOUBLE,DROP,ELSE,END,"
    "ESCAPE,EXISTS,FIRST,FLOAT,FOR,FOREIGN,FROM,FULL,GRANT,GROUP,HAVING,HOUR,IDENTITY,IN,INDEX,"
    "INNER,INSERT,INT,INTEGER,INTERVAL,INTO,IS,JOIN,KEY,LEADING,LEFT,LIKE,LONG,LONGBLOB,MAX,"
    "MEDIUMBLOB,MIDDLEINT,MIN,MINUTE,MONTH,NATURAL,NO,NOT,NULL,NULLIF,NUMERIC,OCTET_LENGTH,OF,ON,"
    "OPTION,OR,ORDER,OUTER,OVERLAPS,POSITION,PRECISION,PRIMARY,PRIVILEGES,PUBLIC,REAL,REFERENCES,"
    "REVOKE,RIGHT,ROLLBACK,SECOND,SELECT,SET,SMALLINT,SIGNED,SUBSTRING,SUM,TABLE,TEXT,THEN,TIME,"
    "TIMESTAMP,TINYBLOB,TINYINT,TO,TRAILING,TRIM,UNSIGNED,UNION,UNIQUE,UPDATE,UPPER,USER,USING,"
    "VALUE,VALUES,VARBINARY,VARCHAR,VARYING,VIEW,WHEN,WHERE,WITH,WORK,YEAR";

// An information type outside the ODBC list that the engine asks.
constexpr SQLUSMALLINT kEngineOuterJoins = 65003;

// Row order carries no meaning except for duplicates, where the first row wins and a later one is
// never reached. A type without a row is refused with HY096, so a feature the driver lacks still
// needs a row saying 0 or "N". The helper chosen for a row fixes how many bytes the application
// receives.
constexpr InfoRow kInfoRows[] = {
    n16(SQL_MAX_DRIVER_CONNECTIONS, 0),
    n16(SQL_MAX_CONCURRENT_ACTIVITIES, 0),
    from(SQL_DATA_SOURCE_NAME, InfoKind::data_source),
    from(SQL_DRIVER_HSTMT, InfoKind::unchanged),
    txt(SQL_DRIVER_NAME, "libqvsf.so"),
    txt(SQL_DRIVER_VER, kVersion),
    n32(SQL_FETCH_DIRECTION, 191),
    n16(SQL_ODBC_API_CONFORMANCE, 1),
    txt(SQL_ODBC_VER, kVersion),
    txt(SQL_ROW_UPDATES, "N"),
    n16(SQL_ODBC_SAG_CLI_CONFORMANCE, 0),
    txt(SQL_SERVER_NAME, "Salesforce"),
    txt(SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    n16(SQL_ODBC_SQL_CONFORMANCE, 2),
    from(SQL_DATABASE_NAME, InfoKind::catalog),
    txt(SQL_DBMS_NAME, "Tarnwick Skyfold Driver"),
    txt(SQL_DBMS_VER, kVersion),
    txt(SQL_ACCESSIBLE_TABLES, "Y"),
    txt(SQL_ACCESSIBLE_PROCEDURES, "N"),
    txt(SQL_PROCEDURES, "N"),
    n16(SQL_CONCAT_NULL_BEHAVIOR, 0),
    n16(SQL_CURSOR_COMMIT_BEHAVIOR, 2),
    n16(SQL_CURSOR_ROLLBACK_BEHAVIOR, 2),
    txt(SQL_DATA_SOURCE_READ_ONLY, "N"),
    n32(SQL_DEFAULT_TXN_ISOLATION, 1),
    txt(SQL_EXPRESSIONS_IN_ORDERBY, "Y"),
    n16(SQL_IDENTIFIER_CASE, 4),
    txt(SQL_IDENTIFIER_QUOTE_CHAR, "\""),
    n16(SQL_MAX_COLUMN_NAME_LEN, 64),
    // The limit SQLSetCursorName enforces, so that no application picks a
    // name the driver refuses.
    n16(SQL_MAX_CURSOR_NAME_LEN, kMaxCursorName),
    n16(SQL_MAX_SCHEMA_NAME_LEN, 25),
    n16(SQL_MAX_PROCEDURE_NAME_LEN, 0),
    n16(SQL_MAX_CATALOG_NAME_LEN, 0),
    n16(SQL_MAX_TABLE_NAME_LEN, 64),
    txt(SQL_MULT_RESULT_SETS, "Y"),
    txt(SQL_MULTIPLE_ACTIVE_TXN, "N"),
    txt(SQL_OUTER_JOINS, "Y"),
    txt(SQL_SCHEMA_TERM, "SCHEMA"),
    txt(SQL_PROCEDURE_TERM, "QUERY"),
    txt(SQL_CATALOG_NAME_SEPARATOR, "."),
    txt(SQL_CATALOG_TERM, "DATABASE"),
    n32(SQL_SCROLL_CONCURRENCY, 10),
    n32(SQL_SCROLL_OPTIONS, 19),
    txt(SQL_TABLE_TERM, "table"),
    n16(SQL_TXN_CAPABLE, 3),
    from(SQL_USER_NAME, InfoKind::user),
    n32(SQL_CONVERT_FUNCTIONS, 3),
    n32(SQL_NUMERIC_FUNCTIONS, 16777215),
    n32(SQL_STRING_FUNCTIONS, 16777215),
    n32(SQL_SYSTEM_FUNCTIONS, 7),
    n32(SQL_TIMEDATE_FUNCTIONS, 2097151),
    n32(SQL_CONVERT_BIGINT, kCvtAllButDatetime),
    n32(SQL_CONVERT_BINARY, kCvtAll),
    n32(SQL_CONVERT_BIT, kCvtAllButDatetime),
    n32(SQL_CONVERT_CHAR, kCvtAll),
    n32(SQL_CONVERT_DATE, kCvtFromDate),
    n32(SQL_CONVERT_DECIMAL, kCvtAllButDatetime),
    n32(SQL_CONVERT_DOUBLE, kCvtAllButDatetime),
    n32(SQL_CONVERT_FLOAT, kCvtAllButDatetime),
    n32(SQL_CONVERT_INTEGER, kCvtAllButDatetime),
    n32(SQL_CONVERT_LONGVARCHAR, kCvtAll),
    n32(SQL_CONVERT_NUMERIC, kCvtAllButDatetime),
    n32(SQL_CONVERT_REAL, kCvtAllButDatetime),
    n32(SQL_CONVERT_SMALLINT, kCvtAllButDatetime),
    n32(SQL_CONVERT_TIME, kCvtFromTime),
    n32(SQL_CONVERT_TIMESTAMP, kCvtFromTimestamp),
    n32(SQL_CONVERT_TINYINT, kCvtFromTinyint),
    n32(SQL_CONVERT_VARBINARY, kCvtAll),
    n32(SQL_CONVERT_VARCHAR, kCvtAll),
    n32(SQL_CONVERT_LONGVARBINARY, kCvtAll),
    n32(SQL_TXN_ISOLATION_OPTION, 3),
    txt(SQL_INTEGRITY, "Y"),
    n16(SQL_CORRELATION_NAME, 2),
    n16(SQL_NON_NULLABLE_COLUMNS, 1),
    n32(SQL_DRIVER_HLIB, 0),
    txt(SQL_DRIVER_ODBC_VER, "03.51"),
    n32(SQL_LOCK_TYPES, 7),
    n32(SQL_POS_OPERATIONS, 31),
    n32(SQL_POSITIONED_STATEMENTS, 0),
    n32(SQL_GETDATA_EXTENSIONS, 11),
    n32(SQL_BOOKMARK_PERSISTENCE, 18),
    n32(SQL_STATIC_SENSITIVITY, 0),
    n16(SQL_FILE_USAGE, 0),
    n16(SQL_NULL_COLLATION, 0),
    n32(SQL_ALTER_TABLE, 0),
    txt(SQL_COLUMN_ALIAS, "Y"),
    n16(SQL_GROUP_BY, 3),
    txt(SQL_KEYWORDS, kKeywords),
    txt(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"),
    n32(SQL_SCHEMA_USAGE, 1),
    n32(SQL_CATALOG_USAGE, 1),
    n16(SQL_QUOTED_IDENTIFIER_CASE, 4),
    txt(SQL_SPECIAL_CHARACTERS, " $"),
    n32(SQL_SUBQUERIES, 31),
    n32(SQL_UNION, 3),
    n16(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    n16(SQL_MAX_COLUMNS_IN_INDEX, 10),
    n16(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    n16(SQL_MAX_COLUMNS_IN_SELECT, 0),
    n16(SQL_MAX_COLUMNS_IN_TABLE, 0),
    n32(SQL_MAX_INDEX_SIZE, 83),
    txt(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"),
    n32(SQL_MAX_ROW_SIZE, 0),
    n32(SQL_MAX_STATEMENT_LEN, 65000),
    n16(SQL_MAX_TABLES_IN_SELECT, 0),
    n16(SQL_MAX_USER_NAME_LEN, 64),
    n32(SQL_MAX_CHAR_LITERAL_LEN, 255),
    n32(SQL_TIMEDATE_ADD_INTERVALS, 511),
    n32(SQL_TIMEDATE_DIFF_INTERVALS, 511),
    txt(SQL_NEED_LONG_DATA_LEN, "N"),
    n32(SQL_MAX_BINARY_LITERAL_LEN, 255),
    txt(SQL_LIKE_ESCAPE_CLAUSE, "Y"),
    n16(SQL_CATALOG_LOCATION, 1),
    n32(SQL_OJ_CAPABILITIES, 127),
    n16(SQL_ACTIVE_ENVIRONMENTS, 1),
    n32(SQL_ALTER_DOMAIN, 0),
    n32(SQL_SQL_CONFORMANCE, 1),
    n32(SQL_DATETIME_LITERALS, 65535),
    n32(SQL_BATCH_ROW_COUNT, 0),
    n32(SQL_BATCH_SUPPORT, 0),
    n32(SQL_CONVERT_WCHAR, kCvtAll),
    n32(SQL_CONVERT_INTERVAL_DAY_TIME, kCvtFromInterval),
    n32(SQL_CONVERT_INTERVAL_YEAR_MONTH, kCvtFromInterval),
    n32(SQL_CONVERT_WLONGVARCHAR, kCvtAll),
    n32(SQL_CONVERT_WVARCHAR, kCvtAll),
    n32(SQL_CREATE_ASSERTION, 0),
    n32(SQL_CREATE_CHARACTER_SET, 0),
    n32(SQL_CREATE_COLLATION, 0),
    n32(SQL_CREATE_DOMAIN, 0),
    n32(SQL_CREATE_SCHEMA, 0),
    n32(SQL_CREATE_TABLE, 0),
    n32(SQL_CREATE_TRANSLATION, 0),
    n32(SQL_CREATE_VIEW, 0),
    n32(SQL_DROP_ASSERTION, 0),
    n32(SQL_DROP_CHARACTER_SET, 0),
    n32(SQL_DROP_COLLATION, 0),
    n32(SQL_DROP_DOMAIN, 0),
    n32(SQL_DROP_SCHEMA, 0),
    n32(SQL_DROP_TABLE, 0),
    n32(SQL_DROP_TRANSLATION, 0),
    n32(SQL_DROP_VIEW, 0),
    n32(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 65473),
    n32(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 16427),
    n32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 64961),
    n32(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 3),
    n32(SQL_INDEX_KEYWORDS, 0),
    n32(SQL_INFO_SCHEMA_VIEWS, 4939878),
    n32(SQL_KEYSET_CURSOR_ATTRIBUTES1, 65473),
    // A keyset-driven cursor reads each row again by its keys as it delivers
    // it: others' updates show, and deleted rows read as holes.
    n32(SQL_KEYSET_CURSOR_ATTRIBUTES2, 16427 | SQL_CA2_SENSITIVITY_UPDATES),
    n32(SQL_ODBC_INTERFACE_CONFORMANCE, 2),
    n32(SQL_PARAM_ARRAY_ROW_COUNTS, 2),
    n32(SQL_PARAM_ARRAY_SELECTS, 2),
    n32(SQL_SQL92_DATETIME_FUNCTIONS, 7),
    n32(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 15),
    n32(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 15),
    n32(SQL_SQL92_GRANT, 8176),
    n32(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 63),
    n32(SQL_SQL92_PREDICATES, 16007),
    n32(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 984),
    n32(SQL_SQL92_REVOKE, 32160),
    n32(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 15),
    n32(SQL_SQL92_STRING_FUNCTIONS, 239),
    n32(SQL_SQL92_VALUE_EXPRESSIONS, 15),
    n32(SQL_STANDARD_CLI_CONFORMANCE, 0),
    n32(SQL_STATIC_CURSOR_ATTRIBUTES1, 4687),
    n32(SQL_STATIC_CURSOR_ATTRIBUTES2, 65537),
    n32(SQL_AGGREGATE_FUNCTIONS, 127),
    n32(SQL_DDL_INDEX, 0),
    n32(SQL_INSERT_STATEMENT, 7),
    txt(SQL_XOPEN_CLI_YEAR, "1994"),
    n32(SQL_CURSOR_SENSITIVITY, 0),
    txt(SQL_DESCRIBE_PARAMETER, "Y"),
    txt(SQL_CATALOG_NAME, "Y"),
    txt(SQL_COLLATION_SEQ, "ISO 8859-1"),
    n16(SQL_MAX_IDENTIFIER_LEN, 64),
    n32(SQL_ASYNC_MODE, 0),
    n32(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
    n32(kEngineOuterJoins, 127),
};

// A linear scan that returns a pointer into the constant table, valid for as long as the library
// is loaded, or null for a type that is not listed.
const InfoRow *find_row(SQLUSMALLINT type) {
    for (const InfoRow &row : kInfoRows)
        if (row.type == type) return &row;
    return nullptr;
}

// A missing attribute becomes an empty string, not null, because find_info_answer recognises a
// text answer by its non-null pointer. The value is passed on without a copy, so it lasts no
// longer than what get_attribute_value returned.
const char *attribute_or_empty(const ConnHandle *dbc, const char *key) {
    const char *value = get_attribute_value(&dbc->attributes, key);
    return value ? value : "";
}

// Either pointer may be null, and the other is still served. No buffer length is taken, as the
// width alone decides the size: SQL_TXN_CAPABLE stores 3 in two bytes with length 2,
// SQL_FETCH_DIRECTION stores 191 in four with length 4. memcpy is used because the application's
// buffer need not be aligned.
void write_number(SQLPOINTER value, SQLSMALLINT *length, InfoWidth width, uint32_t number) {
    if (width == InfoWidth::u16) {
        const auto v = static_cast<SQLUSMALLINT>(number);
        if (value) memcpy(value, &v, sizeof v);
        if (length) *length = sizeof v;
    } else {
        const auto v = static_cast<SQLUINTEGER>(number);
        if (value) memcpy(value, &v, sizeof v);
        if (length) *length = sizeof v;
    }
}

} // namespace

// Decides from the table alone, without a connection, so asking does not set off a catalog lookup.
// An unlisted type counts as not text; SQLGetInfoW then passes it to _SQLGetInfo, which posts the
// error.
bool info_type_is_text(SQLUSMALLINT type) {
    const InfoRow *row = find_row(type);
    if (!row) return false;
    switch (row->kind) {
    case InfoKind::u16:
    case InfoKind::u32:
    case InfoKind::unchanged: return false;
    // Covers the fixed texts and the three read from the connection. A new kind that is not text
    // must be added to the cases above, or the wide call will treat its answer as a string.
    default: return true;
    }
}

// Posts nothing itself, and on false leaves *answer as it was, so callers must test the result
// before reading it.
bool find_info_answer(ConnHandle *dbc, SQLUSMALLINT type, InfoAnswer *answer) {
    const InfoRow *row = find_row(type);
    if (!row) return false;
    *answer = {};
    switch (row->kind) {
    case InfoKind::u16: answer->width = InfoWidth::u16; break;
    case InfoKind::u32: answer->width = InfoWidth::u32; break;
    case InfoKind::unchanged: answer->width = InfoWidth::unchanged; break;
    case InfoKind::text: answer->text = row->text; break;
    case InfoKind::data_source: answer->text = attribute_or_empty(dbc, "DSN"); break;
    case InfoKind::user: answer->text = attribute_or_empty(dbc, "UID"); break;
    // May do more than read a field: the catalog is looked up when the application has not set
    // one.
    case InfoKind::catalog: answer->text = current_catalog_answer(dbc); break;
    }
    // The four text kinds set only the pointer above, leaving the width at its zero value, u16.
    // This line corrects it for all of them; the numeric and unchanged kinds still have the null
    // text from the reset and keep their width.
    if (answer->text) answer->width = InfoWidth::text;
    answer->number = row->number;
    return true;
}

SQLRETURN _SQLGetInfo(ConnHandle *dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT buffer_length,
                      SQLSMALLINT *length) {
    // Checked before the type is looked up, so a negative length is refused even for numeric
    // answers, which make no other use of it.
    if (buffer_length < 0) return post_condition(dbc->diag, Condition::buffer_length);
    InfoAnswer answer;
    if (!find_info_answer(dbc, type, &answer)) return post_condition(dbc->diag, Condition::info_type_range);
    switch (answer.width) {
    case InfoWidth::unchanged:
        // Reports four bytes although value is not written: whatever the caller had put in the
        // buffer is left there.
        if (length) *length = sizeof(SQLUINTEGER);
        return SQL_SUCCESS;
    case InfoWidth::u16:
    case InfoWidth::u32: write_number(value, length, answer.width, answer.number); return SQL_SUCCESS;
    // Text leaves the switch for the copy below; the other widths have returned by now.
    case InfoWidth::text: break;
    }
    const int cut = copy_str_buffer(static_cast<char *>(value), buffer_length, length, answer.text);
    // With a null value pointer the caller is only asking for the length, so a cut is not reported
    // as truncation and the call succeeds.
    return (cut && value) ? post_condition(dbc->diag, Condition::truncated) : SQL_SUCCESS;
}
