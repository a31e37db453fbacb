// The keyword table of the SQL scanner: every reserved word with its token,
// sorted by the lower-cased text so that a word is found by bisection.
// Words that are not in it are identifiers.

#include "parser/keywords.h"

#include <cstring>

#include "sql_grammar.hpp"

namespace {

struct ReservedWord {
    const char *text;
    int token;
};

constexpr ReservedWord reserved_words[] = {
    {"@@IDENTITY", K_AT_IDENTITY},
    {"ADD", K_ADD},
    {"ALL", K_ALL},
    {"ALTER", K_ALTER},
    {"AND", K_AND},
    {"ANY", K_ANY},
    {"AS", K_AS},
    {"ASC", K_ASC},
    {"AUTHORIZATION", K_AUTHORIZATION},
    {"AUTO_INCREMENT", K_AUTO_INCREMENT},
    {"AUTOINCREMENT", K_AUTOINCREMENT},
    {"AUTONUMBER", K_AUTONUMBER},
    {"AVG", K_AVG},
    {"BETWEEN", K_BETWEEN},
    {"BIGINT", K_BIGINT},
    {"BINARY", K_BINARY},
    {"BIT", K_BIT},
    {"BIT_LENGTH", K_BIT_LENGTH},
    {"BOTH", K_BOTH},
    {"BY", K_BY},
    {"BYTE", K_BYTE},
    {"CASCADE", K_CASCADE},
    {"CASE", K_CASE},
    {"CAST", K_CAST},
    {"CHAR", K_CHAR},
    {"CHAR_LENGTH", K_CHAR_LENGTH},
    {"CHARACTER", K_CHARACTER},
    {"CHARACTER_LENGTH", K_CHARACTER_LENGTH},
    {"CHECK", K_CHECK},
    {"COALESCE", K_COALESCE},
    {"COLUMN", K_COLUMN},
    {"COMMIT", K_COMMIT},
    {"CONSTRAINT", K_CONSTRAINT},
    {"COUNT", K_COUNT},
    {"COUNTER", K_COUNTER},
    {"CREATE", K_CREATE},
    {"CURRENT", K_CURRENT},
    {"CURRENT_DATE", K_CURRENT_DATE},
    {"CURRENT_TIME", K_CURRENT_TIME},
    {"CURRENT_TIMESTAMP", K_CURRENT_TIMESTAMP},
    {"CURRENT_USER", K_CURRENT_USER},
    {"DATE", K_DATE},
    {"DATETIME", K_DATETIME},
    {"DAY", K_DAY},
    {"DEC", K_DEC},
    {"DECIMAL", K_DECIMAL},
    {"DEFAULT", K_DEFAULT},
    {"DELETE", K_DELETE},
    {"DESC", K_DESC},
    {"DISTINCT", K_DISTINCT},
    {"DOUBLE", K_DOUBLE},
    {"DROP", K_DROP},
    {"ELSE", K_ELSE},
    {"END", K_END},
    {"ESCAPE", K_ESCAPE},
    {"EXISTS", K_EXISTS},
    {"FALSE", K_FALSE},
    {"FIRST", K_FIRST},
    {"FLOAT", K_FLOAT},
    {"FOR", K_FOR},
    {"FOREIGN", K_FOREIGN},
    {"FROM", K_FROM},
    {"FULL", K_FULL},
    {"GRANT", K_GRANT},
    {"GROUP", K_GROUP},
    {"HAVING", K_HAVING},
    {"HOUR", K_HOUR},
    {"IDENTITY", K_IDENTITY},
    {"IIF", K_IIF},
    {"IMAGE", K_IMAGE},
    {"IN", K_IN},
    {"INDEX", K_INDEX},
    {"INNER", K_INNER},
    {"INSERT", K_INSERT},
    {"INT", K_INTEGER},
    {"INTEGER", K_INTEGER},
    {"INTERVAL", K_INTERVAL},
    {"INTO", K_INTO},
    {"IS", K_IS},
    {"JOIN", K_JOIN},
    {"KEY", K_KEY},
    {"LAST", K_LAST},
    {"LEADING", K_LEADING},
    {"LEFT", K_LEFT},
    {"LIKE", K_LIKE},
    {"LONG", K_LONG},
    {"LONGBLOB", K_LONGBLOB},
    {"LONGCHAR", K_LONGCHAR},
    {"LOWER", K_LOWER},
    {"MAX", K_MAX},
    {"MEDIUMBLOB", K_MEDIUMBLOB},
    {"MEMO", K_MEMO},
    {"MIDDLEINT", K_MIDDLEINT},
    {"MIN", K_MIN},
    {"MINUTE", K_MINUTE},
    {"MONTH", K_MONTH},
    {"NATURAL", K_NATURAL},
    {"NO", K_NO},
    {"NOT", K_NOT},
    {"NULL", K_NULL},
    {"NULLIF", K_NULLIF},
    {"NUMERIC", K_NUMERIC},
    {"OCTET_LENGTH", K_OCTET_LENGTH},
    {"OF", K_OF},
    {"ON", K_ON},
    {"OPTION", K_OPTION},
    {"OR", K_OR},
    {"ORDER", K_ORDER},
    {"OUTER", K_OUTER},
    {"OVERLAPS", K_OVERLAPS},
    {"POSITION", K_POSITION},
    {"PRECISION", K_PRECISION},
    {"PRIMARY", K_PRIMARY},
    {"PRIVILEGES", K_PRIVILEGES},
    {"PUBLIC", K_PUBLIC},
    {"REAL", K_REAL},
    {"REFERENCES", K_REFERENCES},
    {"RESTRICT", K_RESTRICT},
    {"REVOKE", K_REVOKE},
    {"RIGHT", K_RIGHT},
    {"ROLLBACK", K_ROLLBACK},
    {"SECOND", K_SECOND},
    {"SELECT", K_SELECT},
    {"SET", K_SET},
    {"SIGNED", K_SIGNED},
    {"SMALLINT", K_SMALLINT},
    {"SOME", K_SOME},
    {"SUBSTRING", K_SUBSTRING},
    {"SUM", K_SUM},
    {"TABLE", K_TABLE},
    {"TEXT", K_TEXT},
    {"THEN", K_THEN},
    {"TIME", K_TIME},
    {"TIMESTAMP", K_TIMESTAMP},
    {"TINYBLOB", K_TINYBLOB},
    {"TINYINT", K_TINYINT},
    {"TO", K_TO},
    {"TOP", K_TOP},
    {"TRAILING", K_TRAILING},
    {"TRIM", K_TRIM},
    {"TRUE", K_TRUE},
    {"UNION", K_UNION},
    {"UNIQUE", K_UNIQUE},
    {"UNSIGNED", K_UNSIGNED},
    {"UPDATE", K_UPDATE},
    {"UPPER", K_UPPER},
    {"USER", K_USER},
    {"USING", K_USING},
    {"VALUE", K_VALUE},
    {"VALUES", K_VALUES},
    {"VARBINARY", K_VARBINARY},
    {"VARCHAR", K_VARCHAR},
    {"VARYING", K_VARYING},
    {"VIEW", K_VIEW},
    {"WHEN", K_WHEN},
    {"WHERE", K_WHERE},
    {"WITH", K_WITH},
    {"WORK", K_WORK},
    {"YEAR", K_YEAR},
    {"YES", K_YES},
};

constexpr size_t text_length(const char *s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

constexpr int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Compares a word of `length` bytes with a table text, both lower-cased.
constexpr int compare_word(const char *word, size_t length, const char *text) {
    for (size_t i = 0;; ++i) {
        int a = i < length ? lower((unsigned char)word[i]) : 0;
        int b = lower((unsigned char)text[i]);
        if (a != b) return a - b;
        if (a == 0) return 0;
    }
}

template <size_t N> constexpr bool sorted(const ReservedWord (&rows)[N]) {
    for (size_t i = 1; i < N; ++i)
        if (compare_word(rows[i - 1].text, text_length(rows[i - 1].text), rows[i].text) >= 0) return false;
    return true;
}
static_assert(sizeof(reserved_words) / sizeof(reserved_words[0]) == 160);
static_assert(sorted(reserved_words));

} // namespace

int sql92_keyword_token(const char *word, size_t length) {
    size_t low = 0, high = sizeof(reserved_words) / sizeof(reserved_words[0]);
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        int c = compare_word(word, length, reserved_words[mid].text);
        if (c == 0) return reserved_words[mid].token;
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return 0;
}

bool sql92_is_reserved_word(const char *word) { return sql92_keyword_token(word, strlen(word)) != 0; }
