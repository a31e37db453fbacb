// Expression typing as data: the columns of the table `t` every case reads,
// the type record each select expression gets, and the exact diagnostic
// each mistyped statement gets. The unit tests run them through the type
// walk with hand-made columns; once statements prepare, the same rows can be
// run through the driver manager (SQLPrepare, SQLDescribeCol, SQLColAttribute,
// SQLGetDiagRec) against a table with these columns.
#pragma once
#include <sql.h>
#include <sqlext.h>

// One column of `t`: SQL type, length (character and binary), precision and
// scale (NUMERIC).
struct ExpressionColumn {
    const char *name;
    int sql_type;
    int length;
    int precision;
    int scale;
};

inline constexpr ExpressionColumn expression_columns[] = {
    {"i", SQL_INTEGER, 0, 0, 0},
    {"s", SQL_SMALLINT, 0, 0, 0},
    {"ti", SQL_TINYINT, 0, 0, 0},
    {"bt", SQL_BIT, 0, 0, 0},
    {"bi", SQL_BIGINT, 0, 0, 0},
    {"n", SQL_NUMERIC, 0, 10, 2},
    {"f", SQL_DOUBLE, 0, 0, 0},
    {"c", SQL_VARCHAR, 10, 0, 0},
    {"ch", SQL_CHAR, 5, 0, 0},
    {"lc", SQL_LONGVARCHAR, 0, 0, 0},
    {"bn", SQL_BINARY, 8, 0, 0},
    {"d", SQL_TYPE_DATE, 0, 0, 0},
    {"tm", SQL_TYPE_TIME, 0, 0, 0},
    {"ts", SQL_TYPE_TIMESTAMP, 0, 0, 0},
    {"huge", SQL_VARCHAR, 2000000000, 0, 0},
    {"iv", SQL_INTERVAL_DAY_TO_SECOND, 0, 0, 0},
};

// "SELECT <expression> FROM t": the type walk's SQL type of the item, and the
// item's record (what SQLDescribeCol and SQLColAttribute report).
struct TypeCase {
    const char *sql;
    int sql_type;
    int concise_type;
    int octet_length;
    int display_size;
    int precision;
    int scale;
};

inline constexpr TypeCase type_cases[] = {
    // Literals: a character literal is VARCHAR to the checks, CHAR(n) as a record.
    {"SELECT 'abc' FROM t", SQL_VARCHAR, SQL_CHAR, 3, 3, 0, 0},
    {"SELECT 12345678.90 FROM t", SQL_NUMERIC, SQL_NUMERIC, 14, 14, 12,
     2}, // the literal has room for a sign and a point
    {"SELECT {d '2024-01-31'} FROM t", SQL_TYPE_DATE, SQL_TYPE_DATE, 6, 10, 0, 0},
    // A timestamp holds milliseconds; a literal written finer is as wide as its text.
    {"SELECT {ts '2024-01-31 10:11:12'} FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 23, 3, 0},
    {"SELECT {ts '2024-01-31 10:11:12.123456'} FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 26, 6, 0},
    // An interval literal that is not negative needs no room for a sign.
    {"SELECT INTERVAL '1 02:03:04' DAY TO SECOND FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 28,
     18, 0, 6},
    {"SELECT INTERVAL -'1 02:03:04' DAY TO SECOND FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 28,
     19, 0, 6},
    {"SELECT INTERVAL '5' DAY FROM t", SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, 28, 2, 0, 0},
    {"SELECT INTERVAL '1234' DAY(4) FROM t", SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, 28, 4, 0, 0},
    {"SELECT INTERVAL '12:30' HOUR TO MINUTE FROM t", SQL_INTERVAL_HOUR_TO_MINUTE, SQL_INTERVAL_HOUR_TO_MINUTE, 28, 5,
     0, 0},
    {"SELECT INTERVAL '3:04' MINUTE TO SECOND FROM t", SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND, 28,
     12, 0, 6},
    // Columns keep their own records.
    {"SELECT c FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT n FROM t", SQL_NUMERIC, SQL_NUMERIC, 12, 12, 10, 2},
    // A sub-query as an item has its one item's record.
    {"SELECT (SELECT MAX(c) FROM t) FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT (SELECT n FROM t x WHERE x.i = t.i) FROM t", SQL_NUMERIC, SQL_NUMERIC, 12, 12, 10, 2},
    // Concatenation: the VARCHAR operand's record, the lengths summed.
    {"SELECT 'ab' || c FROM t", SQL_VARCHAR, SQL_VARCHAR, 12, 12, 0, 0},
    {"SELECT c || 'ab' FROM t", SQL_VARCHAR, SQL_VARCHAR, 12, 12, 0, 0},
    {"SELECT c || ch || c FROM t", SQL_VARCHAR, SQL_VARCHAR, 25, 25, 0, 0},
    {"SELECT huge || huge FROM t", SQL_VARCHAR, SQL_VARCHAR, 2147483647, 2147483647, 0, 0},
    // CAST: the target's record with the declared sizes; NUMERIC has room
    // for a sign and a point.
    {"SELECT CAST(i AS NUMERIC(10,2)) FROM t", SQL_NUMERIC, SQL_NUMERIC, 12, 12, 10, 2},
    {"SELECT CAST(i AS DECIMAL(5,1)) FROM t", SQL_DECIMAL, SQL_DECIMAL, 7, 7, 5, 1},
    {"SELECT CAST(i AS VARCHAR(20)) FROM t", SQL_VARCHAR, SQL_VARCHAR, 20, 20, 0, 0},
    {"SELECT CAST(i AS CHAR(7)) FROM t", SQL_CHAR, SQL_CHAR, 7, 7, 0, 0},
    {"SELECT CAST(c AS VARBINARY(4)) FROM t", SQL_VARBINARY, SQL_VARBINARY, 4, 8, 0, 0},
    {"SELECT CAST(ts AS TIMESTAMP(3)) FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 23, 3, 0},
    {"SELECT CAST(d AS INTEGER) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT CAST(i AS INTERVAL DAY(5) TO SECOND(3)) FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND,
     28, 19, 0, 3},
    // Arithmetic: the left operand first, as the type checks take it, so
    // DATE + INTERVAL is a DATE and INTERVAL + DATE a TIMESTAMP.
    {"SELECT d + INTERVAL '1' DAY FROM t", SQL_TYPE_DATE, SQL_TYPE_DATE, 6, 10, 0, 0},
    {"SELECT {d '2001-01-01'} - INTERVAL '1' DAY FROM t", SQL_TYPE_DATE, SQL_TYPE_DATE, 6, 10, 0, 0},
    {"SELECT INTERVAL '1' DAY + {d '2001-01-01'} FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 23, 3, 0},
    // Interval sums take the left operand's rule (HOUR + MINUTE is DAY TO
    // SECOND, MINUTE + HOUR MINUTE TO SECOND), one leading digit more than
    // the wider operand, and the fraction digits of the operands' seconds.
    {"SELECT INTERVAL '1' HOUR + INTERVAL '30' MINUTE FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND,
     28, 13, 0, 0},
    {"SELECT INTERVAL '30' MINUTE + INTERVAL '1' HOUR FROM t", SQL_INTERVAL_MINUTE_TO_SECOND,
     SQL_INTERVAL_MINUTE_TO_SECOND, 28, 7, 0, 0},
    {"SELECT INTERVAL '2' DAY + INTERVAL '1' DAY FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 28,
     13, 0, 0},
    {"SELECT INTERVAL '1' HOUR + INTERVAL '1.5' SECOND FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND,
     28, 20, 0, 6},
    {"SELECT INTERVAL '1' YEAR + INTERVAL '3' MONTH FROM t", SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, 28,
     7, 0, 0},
    // An interval with an integer is the interval; after an interval a
    // DOUBLE makes a DOUBLE; joined to text it is text.
    {"SELECT INTERVAL '2' DAY + 1 FROM t", SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, 28, 4, 0, 0},
    {"SELECT 1 + INTERVAL '2' DAY FROM t", SQL_INTERVAL_DAY, SQL_INTERVAL_DAY, 28, 4, 0, 0},
    {"SELECT INTERVAL '6' DAY * f FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT INTERVAL '6' DAY / CAST(1.5 AS DOUBLE) FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT INTERVAL '2' DAY || 'x' FROM t", SQL_VARCHAR, SQL_VARCHAR, 3, 3, 0, 0},
    {"SELECT INTERVAL '2' DAY || c FROM t", SQL_VARCHAR, SQL_VARCHAR, 12, 12, 0, 0},
    // A written seconds precision, 0 among them, is the type's.
    {"SELECT INTERVAL '5' SECOND(3,0) FROM t", SQL_INTERVAL_SECOND, SQL_INTERVAL_SECOND, 28, 3, 0, 0},
    {"SELECT INTERVAL '12345.5' SECOND(5,1) FROM t", SQL_INTERVAL_SECOND, SQL_INTERVAL_SECOND, 28, 7, 0, 1},
    {"SELECT CAST(i AS INTERVAL SECOND(5,1)) FROM t", SQL_INTERVAL_SECOND, SQL_INTERVAL_SECOND, 28, 8, 0, 1},
    {"SELECT CAST(i AS INTERVAL DAY TO SECOND(0)) FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 28,
     12, 0, 0},
    {"SELECT INTERVAL '1 02:03:04' DAY TO SECOND(0) FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 28,
     11, 0, 0},
    {"SELECT d + 1 FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 23, 3, 0},
    {"SELECT i + n FROM t", SQL_NUMERIC, SQL_NUMERIC, 19, 22, 10, 2},
    {"SELECT n * n FROM t", SQL_NUMERIC, SQL_NUMERIC, 19, 22, 20, 4},
    {"SELECT s * i FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT i * (s + n) FROM t", SQL_NUMERIC, SQL_NUMERIC, 19, 22, 20, 2},
    {"SELECT (c || ch) || (ch || c) FROM t", SQL_VARCHAR, SQL_VARCHAR, 30, 30, 0, 0},
    {"SELECT -s FROM t", SQL_SMALLINT, SQL_SMALLINT, 2, 6, 5, 0},
    // Scalar functions.
    {"SELECT UPPER(lc) FROM t", SQL_VARCHAR, SQL_VARCHAR, 255, 255, 0, 0},
    {"SELECT LOWER(c) FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT TRIM(BOTH 'x' FROM c) FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT CHAR_LENGTH(c) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT {fn UCASE(c)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT {fn RIGHT(c, 2)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 255, 255, 0, 0},
    {"SELECT {fn LEFT(bn, 2)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 8, 8, 0, 0},
    {"SELECT {fn CONCAT(c, ch)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 15, 15, 0, 0},
    {"SELECT {fn CONCAT(lc, c)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 2147483647, 2147483647, 0, 0},
    {"SELECT {fn REPEAT('ab', 3)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 6, 6, 0, 0},
    {"SELECT {fn REPEAT(c, 300000000)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 2147483647, 2147483647, 0, 0},
    {"SELECT {fn SPACE(5)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 5, 5, 0, 0},
    {"SELECT {fn SOUNDEX(c)} FROM t", SQL_VARCHAR, SQL_VARCHAR, 4, 4, 0, 0},
    {"SELECT {fn ABS(i)} FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT {fn ABS(n)} FROM t", SQL_DOUBLE, SQL_NUMERIC, 19, 22, 16, 0},
    {"SELECT {fn HOUR(d)} FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT {fn NOW()} FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 23, 3, 0},
    {"SELECT {fn IFNULL(c, 'x')} FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    // TIMESTAMPADD answers, and is described as, the type it keeps: the
    // value it delivers has that type.
    {"SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, d)} FROM t", SQL_TYPE_DATE, SQL_TYPE_DATE, 6, 10, 0, 0},
    {"SELECT {fn TIMESTAMPADD(sql_tsi_week, 1, d)} FROM t", SQL_TYPE_DATE, SQL_TYPE_DATE, 6, 10, 0, 0},
    {"SELECT {fn TIMESTAMPADD(SQL_TSI_HOUR, 1, tm)} FROM t", SQL_TYPE_TIME, SQL_TYPE_TIME, 6, 8, 0, 0},
    {"SELECT {fn TIMESTAMPADD(SQL_TSI_HOUR, 1, d)} FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 23, 3, 0},
    {"SELECT {fn TIMESTAMPADD(SQL_TSI_DAY, 1, ts)} FROM t", SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, 23, 3, 0},
    // Set functions: SUM of a small integer accumulates as INTEGER.
    {"SELECT AVG(i) FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT SUM(s) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT SUM(ti) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT SUM(bt) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT SUM(bi) FROM t", SQL_BIGINT, SQL_BIGINT, 20, 20, 19, 0},
    {"SELECT SUM(n) FROM t", SQL_NUMERIC, SQL_NUMERIC, 12, 12, 10, 2},
    {"SELECT SUM(iv) FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 28, 19, 0, 6},
    {"SELECT AVG(iv) FROM t", SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND, 28, 19, 0, 6},
    {"SELECT MAX(c) FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT COUNT(DISTINCT c) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT COUNT(*) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    // CASE, IIF, COALESCE and IFNULL: the type their values are delivered
    // as, SQL-92's for a choice among them: a number of a type that holds
    // each result's (DOUBLE when one is approximate, else NUMERIC with room
    // for the most digits each side of the point, else the widest integer);
    // text or bytes as long as the longest result, varying when one is.
    {"SELECT CASE WHEN i = 1 THEN 'a' WHEN i = 2 THEN 'abcd' ELSE 'ab' END FROM t", SQL_VARCHAR, SQL_CHAR, 4, 4, 0, 0},
    {"SELECT CASE WHEN i = 1 THEN 1 ELSE 2.5 END FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT CASE WHEN i = 1 THEN bi ELSE f END FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT CASE WHEN i = 1 THEN n ELSE f END FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT CASE WHEN i = 1 THEN i ELSE n END FROM t", SQL_NUMERIC, SQL_NUMERIC, 14, 14, 12, 2},
    {"SELECT CASE WHEN i = 1 THEN s ELSE bi END FROM t", SQL_BIGINT, SQL_BIGINT, 20, 20, 19, 0},
    {"SELECT IIF(i > 1, ti, 2.5) FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT CASE i WHEN 1 THEN c ELSE ch END FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT CASE i WHEN 1 THEN ch ELSE c END FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT NULLIF(c, 'x') FROM t", SQL_VARCHAR, SQL_VARCHAR, 10, 10, 0, 0},
    {"SELECT NULLIF(i, 2.5) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT COALESCE(s, i) FROM t", SQL_INTEGER, SQL_INTEGER, 4, 11, 10, 0},
    {"SELECT COALESCE(i, 2.5) FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT COALESCE(ch, c, 'abcdefghijkl') FROM t", SQL_CHAR, SQL_VARCHAR, 12, 12, 0, 0},
    {"SELECT {fn IFNULL(i, 2.5)} FROM t", SQL_DOUBLE, SQL_DOUBLE, 8, 24, 15, 0},
    {"SELECT {fn IFNULL(n, i)} FROM t", SQL_NUMERIC, SQL_NUMERIC, 14, 14, 12, 2},
    // A LONG result in any place makes the choice LONG, of a LONG's size, as a
    // CAST to LONG is.
    {"SELECT CASE WHEN i = 1 THEN lc ELSE c END FROM t", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483647, 2147483647, 0,
     0},
    {"SELECT CASE WHEN i = 1 THEN c ELSE lc END FROM t", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483647, 2147483647, 0,
     0},
    {"SELECT CASE i WHEN 1 THEN ch WHEN 2 THEN lc ELSE c END FROM t", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483647,
     2147483647, 0, 0},
    {"SELECT COALESCE(c, ch, lc) FROM t", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483647, 2147483647, 0, 0},
    {"SELECT {fn IFNULL(c, lc)} FROM t", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483647, 2147483647, 0, 0},
    {"SELECT CAST(c AS LONG VARCHAR) FROM t", SQL_LONGVARCHAR, SQL_LONGVARCHAR, 2147483647, 2147483647, 0, 0},
    {"SELECT COALESCE(CAST(bn AS LONG VARBINARY), bn) FROM t", SQL_LONGVARBINARY, SQL_LONGVARBINARY, 2147483647,
     2147483647, 0, 0},
};

// Statements whose conditions type as truth values: they prepare.
inline constexpr const char *accepted_statements[] = {
    "SELECT * FROM t WHERE 'a' + 1 = 'a1'", // character + number is VARCHAR
    "SELECT * FROM t WHERE d + 1 > d",
    "SELECT * FROM t WHERE i = s + (i * ?) AND (? - n) * (f + ?) < 0",
    "SELECT * FROM t WHERE c = d", // text compares with dates in either order
    "SELECT * FROM t WHERE d = c",
    "SELECT * FROM t WHERE UPPER(c) LIKE 'A%'",
    "SELECT * FROM t WHERE c LIKE 'a' ESCAPE '!' AND ch NOT LIKE ?",
    "SELECT * FROM t WHERE CAST(d AS INTEGER) = 1",
    "SELECT * FROM t WHERE {fn LEFT(bn, 2)} = 'x'",
    "SELECT * FROM t WHERE {fn HOUR(d)} = 1",
    "SELECT * FROM t WHERE i IN (1, 2.5, s) AND c NOT IN ('a', ch)",
    "SELECT * FROM t WHERE i IN (SELECT s FROM t) AND f > ALL (SELECT n FROM t)",
    "SELECT * FROM t WHERE EXISTS (SELECT c FROM t) OR ? IS NULL",
    "SELECT * FROM t WHERE (i, c) OVERLAPS (?, ?)",
    "SELECT * FROM t WHERE iv > INTERVAL '1' DAY AND d + iv < ts",
    "SELECT * FROM t WHERE CASE i WHEN 1 THEN 'a' ELSE c END = ?",
    "SELECT i FROM t GROUP BY i HAVING COUNT(*) > 1 AND MAX(?) IS NULL",
};

// A statement refused at prepare: SQLSTATE S1000 and this exact message.
struct ErrorCase {
    const char *sql;
    const char *message;
};

inline constexpr ErrorCase error_cases[] = {
    // Operators.
    {"SELECT * FROM t WHERE ? = ?", "General error can't have dynamic parameters on both sides"},
    {"SELECT * FROM t WHERE -? = i", "General error expression type conflict"},
    {"SELECT * FROM t WHERE i = d", "General error expression type conflict"},
    {"SELECT * FROM t WHERE d = i", "General error expression type conflict"},
    {"SELECT * FROM t WHERE c || lc = 'x'", "General error expression type conflict"},
    {"SELECT * FROM t WHERE (NULL, 1) OVERLAPS (i, i)", "General error expression type conflict"},
    {"SELECT i FROM t GROUP BY i HAVING MAX(?) = 1", "General error expression type conflict"},
    // What the promotion rules refuse of intervals: a DOUBLE or NUMERIC
    // before one, NUMERIC after one, text before one, two families.
    {"SELECT f * INTERVAL '2' DAY FROM t", "General error expression type conflict"},
    {"SELECT INTERVAL '2' DAY + n FROM t", "General error expression type conflict"},
    {"SELECT n * INTERVAL '2' DAY FROM t", "General error expression type conflict"},
    {"SELECT 'x' || INTERVAL '2' DAY FROM t", "General error expression type conflict"},
    {"SELECT INTERVAL '2' DAY + INTERVAL '1' MONTH FROM t", "General error expression type conflict"},
    {"SELECT * FROM t WHERE i = (SELECT i, c FROM t)", "General error op ( sub_query ) degree not one"},
    // NULLIF, COALESCE, CASE.
    {"SELECT * FROM t WHERE NULLIF(?, ?) = 1", "General error can't have dynamic parameters on both sides of a NULLIF"},
    {"SELECT * FROM t WHERE NULLIF(1, 'x') = 1", "General error Unmatched types in NULLIF"},
    {"SELECT * FROM t WHERE COALESCE(?, ?) = 1",
     "General error can't have dynamic parameters in all parts of a COALESCE"},
    {"SELECT * FROM t WHERE COALESCE(i, 'x') = 1", "General error Unmatched types in COALESCE"},
    {"SELECT * FROM t WHERE CASE ? WHEN 1 THEN 2 END = 2",
     "General error can't have dynamic parameters in CASE operand"},
    {"SELECT CASE i WHEN 1 THEN 'x' WHEN 'b' THEN 'y' END FROM t",
     "General error type mismatch between operand and when clause in CASE"},
    {"SELECT CASE i WHEN i > 1 THEN 1 END FROM t", "General error can't have search_condition in CASE with operand"},
    {"SELECT CASE WHEN 1 THEN 2 END FROM t", "General error can't have non search_condition in CASE without operand"},
    {"SELECT CASE WHEN i = 1 THEN 1 WHEN i = 2 THEN 'x' END FROM t",
     "General error type mismatch between then clauses in CASE"},
    {"SELECT CASE WHEN i = 1 THEN 'x' ELSE 1 END FROM t",
     "General error type mismatch between then and else clauses in CASE"},
    {"SELECT * FROM t WHERE CASE WHEN i = 1 THEN d END = d", "General error expression type conflict"},
    // Predicates.
    {"SELECT * FROM t WHERE i IN (1, 2, 'x')", "General error type mismatch across IN predicate"},
    {"SELECT * FROM t WHERE i IN (1, ?)", "General error type mismatch across IN predicate"},
    {"SELECT * FROM t WHERE i IN (SELECT i, c FROM t)", "General error IN ( sub_query ) degree not one"},
    {"SELECT * FROM t WHERE i IN (SELECT c FROM t)", "General error type mismatch across IN predicate"},
    {"SELECT * FROM t WHERE i = ANY (SELECT i, c FROM t)", "General error Quantified predicate, degree not one"},
    {"SELECT * FROM t WHERE i = ANY (SELECT c FROM t)", "General error type mismatch across Quantified predicate"},
    {"SELECT * FROM t WHERE i LIKE 'x%'", "General error LIKE only applies to 'string' expressions"},
    {"SELECT * FROM t WHERE ? LIKE 'x%'", "General error LIKE only applies to 'string' expressions"},
    {"SELECT CASE WHEN c LIKE ? THEN 1 END FROM t", "General error parameter not allowed in select list"},
    {"SELECT TRIM(? FROM c) FROM t", "General error parameter not allowed in select list"},
    // Scalar functions.
    {"SELECT UPPER(5) FROM t", "General error argument to UPPER must be of type 'string'"},
    {"SELECT LOWER(i) FROM t", "General error argument to LOWER must be of type 'string'"},
    {"SELECT BIT_LENGTH(d) FROM t", "General error argument to BIT_LENGTH must be of type 'string'"},
    {"SELECT OCTET_LENGTH(5) FROM t", "General error argument to OCTET_LENGTH must be of type 'string'"},
    {"SELECT CHAR_LENGTH(5) FROM t", "General error argument to CHARACTER_LENGTH must be of type 'string'"},
    {"SELECT TRIM(i) FROM t", "General error argument to TRIM must be of type 'string'"},
    {"SELECT SUBSTRING(5 FROM 1) FROM t", "General error first argument to SUBSTR must be of type 'string'"},
    {"SELECT SUBSTRING(c FROM 'x') FROM t", "General error second argument to SUBSTR must be of type 'number'"},
    {"SELECT SUBSTRING(c FROM 2 FOR 'x') FROM t", "General error third argument to SUBSTR must be of type 'number'"},
    {"SELECT POSITION(5 IN c) FROM t", "General error first argument to POSITION must be of type 'string'"},
    {"SELECT POSITION('a' IN 5) FROM t", "General error second argument to POSITION must be of type 'string'"},
    {"SELECT {fn IFNULL(i, 'x')} FROM t", "General error incompatible types across ISNULL()"},
    {"SELECT * FROM t WHERE {fn IFNULL(?, i)} = 1", "General error incompatible types across ISNULL()"},
    {"SELECT {fn LEFT(c, 'x')} FROM t", "General error argument 2 to LEFT() invalid type"},
    {"SELECT {fn LCASE(i)} FROM t", "General error argument 1 to LCASE() invalid type"},
    {"SELECT {fn DATEDIFF(t.*, d, d)} FROM t", "General error argument 1 to DATEDIFF() invalid type"},
    {"SELECT {fn TIMESTAMPADD(SQL_TSI_DECADE, 1, d)} FROM t",
     "General error First argument to TIMESTAPADD must be a interval specifier not 'SQL_TSI_DECADE'"},
    {"SELECT {fn TIMESTAMPADD(\"%s%n\", 1, d)} FROM t",
     "General error First argument to TIMESTAPADD must be a interval specifier not '%s%n'"},
    {"SELECT {fn TIMESTAMPADD('x', 1, d)} FROM t",
     "General error First argument to TIMESTAPADD must be a interval specifier"},
    {"SELECT {fn TIMESTAMPADD(t.*, 1, d)} FROM t",
     "General error First argument to TIMESTAPADD must be a interval specifier"},
    // Set functions.
    {"SELECT SUM(c) FROM t", "General error SUM() requires numeric argument"},
    {"SELECT AVG(d) FROM t", "General error AVG() requires numeric argument"},
    {"SELECT i FROM t GROUP BY i HAVING SUM(?) > 1", "General error SUM() requires numeric argument"},
};
