// SQLNativeSql and SQLNativeSqlW through the unixODBC driver manager: the
// statement comes back as SQL the driver reads again, cut to the buffer
// between whole characters with its full length, and the refusals an
// application meets.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc_calls/rules_connection.h"

namespace {

class NativeSql : public RulesConnection {
protected:
    // "SQLSTATE message" of the connection's first record.
    std::string diagnostic() { return diag_text(SQL_HANDLE_DBC, dbc); }
    std::string sqlstate() { return diagnostic().substr(0, 5); }
    // The whole native text of a statement.
    std::string native(const std::string &text) {
        std::vector<SQLCHAR> out(4096);
        SQLINTEGER length = -7;
        SQLRETURN rc = SQLNativeSql(dbc, (SQLCHAR *)text.c_str(), SQL_NTS, out.data(), SQLINTEGER(out.size()), &length);
        EXPECT_EQ(SQL_SUCCESS, rc) << text << ": " << diagnostic();
        std::string answer(reinterpret_cast<char *>(out.data()));
        EXPECT_EQ(SQLINTEGER(answer.size()), length);
        return answer;
    }
};

std::vector<SQLWCHAR> utf16(const std::u16string &text) {
    std::vector<SQLWCHAR> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}

TEST_F(NativeSql, TheTextReadsBackAsItself) {
    connect();
    const char *statements[] = {
        "SELECT a, {fn SUBSTRING(b, 1, 2)} FROM t WHERE c LIKE 'x%' ORDER BY 1",
        "SELECT DISTINCT t.a, COUNT(*) FROM s.t t LEFT JOIN u ON t.k = u.k GROUP BY t.a HAVING COUNT(*) > 1",
        "INSERT INTO t (a, b) VALUES (1.5, {ts '2001-02-03 04:05:06.25'}); DELETE FROM t WHERE a IN (1, 2)",
    };
    for (const char *text : statements) {
        std::string once = native(text);
        EXPECT_FALSE(once.empty()) << text;
        EXPECT_EQ(native(once), once) << text;
    }
    EXPECT_NE(native(statements[0]).find("'x%'"), std::string::npos);
}

TEST_F(NativeSql, ASyntaxErrorAnswersTheParsersText) {
    connect();
    SQLCHAR out[64];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(dbc, (SQLCHAR *)"SELECT FROM", SQL_NTS, out, sizeof out, &length));
    std::string error = diagnostic();
    EXPECT_EQ("42000", error.substr(0, 5));
    EXPECT_NE(std::string::npos, error.find("Syntax error or access violation \"parse error near 'FROM'\"")) << error;
}

// An escape clause with a date that is none is the datetime error ODBC
// names for it, not a syntax error.
TEST_F(NativeSql, AnImpossibleDateIsAnInvalidDatetime) {
    connect();
    SQLCHAR out[64];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(dbc, (SQLCHAR *)"SELECT {d '2023-02-29'}", SQL_NTS, out, sizeof out, &length));
    EXPECT_EQ(diagnostic(), "22007 Invalid datetime format");
}

TEST_F(NativeSql, ShortBuffersTakeWholeCharactersAndLearnTheFullLength) {
    connect();
    const char *text = "SELECT 'd\xC3\xA9j\xC3\xA0' FROM t";
    std::string whole = native(text);
    ASSERT_EQ(0u, whole.find(" SELECT 'd\xC3\xA9"));

    struct Cut {
        SQLINTEGER buffer;
        size_t kept; // bytes written before the terminator
    };
    // " SELECT 'd" is 10 bytes, then a two-byte character.
    const Cut cuts[] = {{10, 9}, {11, 10}, {12, 10}, {13, 12}};
    for (const Cut &c : cuts) {
        std::vector<SQLCHAR> out(size_t(c.buffer) + 4, 0xA5);
        SQLINTEGER length = 0;
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLNativeSql(dbc, (SQLCHAR *)text, SQL_NTS, out.data(), c.buffer, &length));
        EXPECT_EQ("01004", sqlstate());
        EXPECT_EQ(SQLINTEGER(whole.size()), length);
        EXPECT_EQ(whole.substr(0, c.kept), reinterpret_cast<char *>(out.data())) << c.buffer;
        EXPECT_EQ(0xA5, out[size_t(c.buffer)]) << "wrote past the buffer";
    }

    // No buffer: the length alone.
    SQLINTEGER length = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(dbc, (SQLCHAR *)text, SQL_NTS, nullptr, 0, &length));
    EXPECT_EQ(SQLINTEGER(whole.size()), length);
    // A counted text: only its first bytes are the statement.
    std::string counted = "SELECT 1 garbage";
    EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(dbc, (SQLCHAR *)counted.c_str(), 8, nullptr, 0, &length));
    EXPECT_EQ(SQLINTEGER(native("SELECT 1").size()), length);
}

TEST_F(NativeSql, Refusals) {
    SQLCHAR out[64];
    SQLINTEGER length = 0;
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(dbc, (SQLCHAR *)"SELECT 1", SQL_NTS, out, sizeof out, &length));
    EXPECT_EQ("08003", sqlstate());
    connect();
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(dbc, nullptr, SQL_NTS, out, sizeof out, &length));
    EXPECT_EQ("HY009", sqlstate());
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(dbc, (SQLCHAR *)"SELECT 1", -5, out, sizeof out, &length));
    EXPECT_EQ("HY090", sqlstate());
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(dbc, (SQLCHAR *)"SELECT 1", SQL_NTS, out, 0, &length));
    EXPECT_EQ("HY090", sqlstate());
}

TEST_F(NativeSql, WideFormCountsCharactersAndKeepsPairsWhole) {
    connect();
    // é and 漢 are one UTF-16 unit each, the emoji a surrogate pair.
    std::vector<SQLWCHAR> text = utf16(u"SELECT 'é漢😀' FROM t");
    std::string narrow = native("SELECT '\xC3\xA9\xE6\xBC\xA2\xF0\x9F\x98\x80' FROM t");
    size_t quote = narrow.find('\'');
    ASSERT_NE(std::string::npos, quote);
    // Units: the bytes before the quote are ASCII, then ', é, 漢, two for the
    // emoji, then the ASCII rest.
    SQLINTEGER units = SQLINTEGER(narrow.size() - 5); // é 2 bytes, 1 unit; 漢 3, 1; the emoji 4, 2

    std::vector<SQLWCHAR> out(256, 0);
    SQLINTEGER length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNativeSqlW(dbc, text.data(), SQL_NTS, out.data(), SQLINTEGER(out.size()), &length))
        << diagnostic();
    EXPECT_EQ(units, length);
    std::u16string expected = u" SELECT 'é漢😀'";
    EXPECT_EQ(expected, std::u16string(out.begin(), out.begin() + SQLINTEGER(expected.size())));

    // Room for the quote, é and 漢 and one more unit: the pair does not fit
    // whole, so neither half is written.
    SQLINTEGER room = SQLINTEGER(quote + 1 + 2 + 1 + 1);
    std::vector<SQLWCHAR> small(size_t(room) + 2, 0xA5A5);
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLNativeSqlW(dbc, text.data(), SQL_NTS, small.data(), room, &length));
    EXPECT_EQ("01004", sqlstate());
    EXPECT_EQ(units, length);
    std::u16string kept(small.begin(),
                        small.begin() + std::u16string(reinterpret_cast<char16_t *>(small.data())).size());
    EXPECT_EQ(u" SELECT 'é漢", kept);
}

} // namespace
