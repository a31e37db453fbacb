// SQLGetInfo, SQLGetInfoW and SQLGetFunctions through the driver's exports:
// each answer written at its width and never past it, the values the driver
// manager and applications act on, cuts in both forms, unanswered types, an
// unconnected connection; the function bitmaps; the reported-function table
// against the library's dynamic symbols, both ways; and every other name
// the library exports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"
#include "reported_functions.h"

namespace {

// Calls the driver's information and function-reporting entry points directly, with no data source
// behind the connection. The fixture looks the functions up by name in the loaded library and
// marks its connection record connected before each test. Width checks fill the buffer with the
// 0xA5 sentinel first, so that a byte written too far shows up as a changed one. The last two
// tests use no handle at all: they run nm on the built library and compare the names it exports
// with the tables of reported and unreported functions and with a fixed list of extras.
constexpr unsigned char kSentinel = 0xA5;
// Must stay above the longest text the driver answers: the keyword list alone takes 962 characters
// and a terminator, and a cut would turn SQL_SUCCESS into SQL_SUCCESS_WITH_INFO.
constexpr int kBuffer = 2048;

// Member order matters here. The handles and the function pointers are initialised from driver, so
// it is declared first, and it is destroyed last, after the handles that were made through it.
class Information : public ::testing::Test {
protected:
    DriverLibrary driver;
    DriverHandles h{driver, false};
    decltype(&SQLGetInfo) get_info = driver.fn<decltype(&SQLGetInfo)>("SQLGetInfo");
    decltype(&SQLGetInfoW) get_info_w = driver.fn<decltype(&SQLGetInfoW)>("SQLGetInfoW");
    decltype(&SQLGetFunctions) get_functions = driver.fn<decltype(&SQLGetFunctions)>("SQLGetFunctions");

    // Relies on the driver's connection handle being the address of its ConnHandle. Tests can
    // therefore set the state directly instead of making a real connection.
    ConnHandle *conn() { return static_cast<ConnHandle *>(h.dbc); }
    // The answers need a connection: the record is marked connected, and
    // marked back so that it can be freed.
    void SetUp() override { conn()->state = DBC_CONNECTED; }
    // GoogleTest runs this even after a fatal assertion in the test body, and before the fixture's
    // members are destroyed, so the handles are freed in the allocated state.
    void TearDown() override { conn()->state = DBC_ALLOCATED; }
    std::string state() { return driver.sqlstate(SQL_HANDLE_DBC, h.dbc); }

    // Reads a narrow text answer that must fit whole. The checks are EXPECT because fatal
    // assertions cannot be used in a function that returns a value. The length starts at -1, which
    // as a size_t matches no real text, so a length the driver leaves unwritten fails.
    std::string text(SQLUSMALLINT type) {
        char buffer[kBuffer] = {};
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQL_SUCCESS, get_info(h.dbc, type, buffer, sizeof buffer, &length)) << type;
        EXPECT_EQ(static_cast<size_t>(length), strlen(buffer)) << type;
        return buffer;
    }
    // Reads a numeric answer as T and checks that it has exactly that width. For a 2-byte T the
    // buffer has 6 bytes, the reported length must be 2 and byte 2 must still be the sentinel. The
    // copy through memcpy avoids reading a T from a byte buffer that may not be aligned for it.
    template <typename T> T number(SQLUSMALLINT type) {
        unsigned char buffer[sizeof(T) + 4];
        memset(buffer, kSentinel, sizeof buffer);
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQL_SUCCESS, get_info(h.dbc, type, buffer, sizeof buffer, &length)) << type;
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(sizeof(T))) << type;
        EXPECT_EQ(buffer[sizeof(T)], kSentinel) << type;
        T v;
        memcpy(&v, buffer, sizeof v);
        return v;
    }
};

// Every information type the driver answers: a number fills exactly its 2
// or 4 bytes, a text its characters and terminator, and nothing past them.
TEST_F(Information, EveryAnswerStaysWithinItsWidth) {
    int answered = 0, texts = 0;
    // The counter is wider than SQLUSMALLINT on purpose: a 16-bit one would wrap from 65535 to 0
    // and the loop would not end.
    for (unsigned type = 0; type <= 65535; type++) {
        // Together the two skips leave 0 to 300, 10000 to 10100 and 65000 to 65535 to be asked,
        // 938 types in all.
        if (type > 300 && type < 10000) continue;
        if (type > 10100 && type < 65000) continue;
        unsigned char buffer[kBuffer];
        memset(buffer, kSentinel, sizeof buffer);
        SQLSMALLINT length = -1;
        const SQLRETURN rc = get_info(h.dbc, static_cast<SQLUSMALLINT>(type), buffer, sizeof buffer, &length);
        // A type may be refused, but only as an unknown information type; an error with another
        // state fails the test.
        if (rc == SQL_ERROR) {
            EXPECT_EQ(state(), "HY096") << type;
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << type;
        answered++;
        // The width is the number of bytes the driver may have written. The reported length is
        // right for a number, while a text needs one more for its terminator, which the length
        // leaves out.
        SQLSMALLINT width = length;
        // For this type the buffer is also an input, holding the statement handle to translate.
        // The length must be 4, yet with a width of 0 the scan below requires every sentinel byte
        // to be unchanged.
        if (type == SQL_DRIVER_HSTMT) {
            EXPECT_EQ(length, 4);
            width = 0; // the buffer's own bits stay
        } else if (length == 2 || length == 4) {
            // A number; a text of 2 or 4 characters would carry its terminator.
            if (buffer[length] == 0 && strlen(reinterpret_cast<char *>(buffer)) == static_cast<size_t>(length))
                width = static_cast<SQLSMALLINT>(length + 1), texts++;
        } else {
            // Lengths other than 2 and 4 can only be texts, the empty one included: its length is
            // 0 and its width 1.
            ASSERT_EQ(static_cast<size_t>(length), strlen(reinterpret_cast<char *>(buffer))) << type;
            width = static_cast<SQLSMALLINT>(length + 1);
            texts++;
        }
        // Checks the whole rest of the buffer, not just the next byte. For "03.51" the length is 5
        // and the width 6, so bytes 6 to 2047 must still be sentinels.
        for (int i = width; i < kBuffer; i++) ASSERT_EQ(buffer[i], kSentinel) << type << " byte " << i;
    }
    // The loop accepts HY096 for any type, so a driver that refused them all would pass it. These
    // floors make that fail.
    EXPECT_GT(answered, 150);
    EXPECT_GT(texts, 30);
}

TEST_F(Information, TheValuesApplicationsActOn) {
    EXPECT_EQ(text(SQL_DRIVER_ODBC_VER), "03.51");
    EXPECT_EQ(text(SQL_DBMS_NAME), "Tarnwick Skyfold Driver");
    EXPECT_EQ(text(SQL_DRIVER_NAME), "libqvsf.so");
    EXPECT_EQ(text(SQL_NEED_LONG_DATA_LEN), "N");
    EXPECT_EQ(text(SQL_SEARCH_PATTERN_ESCAPE), "\\");
    EXPECT_EQ(text(SQL_SPECIAL_CHARACTERS), " $");
    // Made without a data source or a user: empty answers.
    EXPECT_EQ(text(SQL_DATA_SOURCE_NAME), "");
    EXPECT_EQ(text(SQL_USER_NAME), "");
    EXPECT_NE(number<SQLUINTEGER>(SQL_STATIC_CURSOR_ATTRIBUTES1) & SQL_CA1_ABSOLUTE, 0u);
    EXPECT_EQ(number<SQLUINTEGER>(SQL_STATIC_CURSOR_ATTRIBUTES1), 4687u);
    // Keyset-driven cursors see others' updates and deletions, not additions.
    const SQLUINTEGER keyset = number<SQLUINTEGER>(SQL_KEYSET_CURSOR_ATTRIBUTES2);
    // The mask keeps the three sensitivity bits alone, so the driver may change its other
    // attribute bits without failing here.
    EXPECT_EQ(keyset & (SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_SENSITIVITY_DELETIONS | SQL_CA2_SENSITIVITY_ADDITIONS),
              static_cast<SQLUINTEGER>(SQL_CA2_SENSITIVITY_UPDATES | SQL_CA2_SENSITIVITY_DELETIONS));
    EXPECT_EQ(number<SQLUINTEGER>(SQL_CONVERT_DATE), 15109889u);
    EXPECT_EQ(number<SQLUINTEGER>(65003), 127u);
    EXPECT_EQ(number<SQLUSMALLINT>(SQL_TXN_CAPABLE), 3);
    EXPECT_EQ(number<SQLUSMALLINT>(SQL_MAX_CURSOR_NAME_LEN), 18);
    EXPECT_EQ(number<SQLUSMALLINT>(SQL_MAX_CONCURRENT_ACTIVITIES), 0);

    // A two-byte buffer for a one-character text.
    char two[3] = {'x', 'x', 'x'};
    SQLSMALLINT length = 0;
    // The text and its terminator fill the two bytes exactly, so this is a plain success and not a
    // cut. The third byte lies outside the stated size and must keep its 'x'.
    EXPECT_EQ(SQL_SUCCESS, get_info(h.dbc, SQL_DESCRIBE_PARAMETER, two, 2, &length));
    EXPECT_STREQ(two, "Y");
    EXPECT_EQ(two[2], 'x');

    const std::string keywords = text(SQL_KEYWORDS);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The space before AUTO_INCREMENT is part of the expected answer.
    EXPECT_EQ(keywords.rfind("ADD,ALL,ALTER,AND,ANY,AS,ASC,AUTHORIZATION, AUTO_INCREMENT,AVG,", 0), 0u);
    EXPECT_NE(keywords.find(",MIDDLEINT,MIN,"), std::string::npos);
    // The expected ending is 15 characters long, three times a comma and a four-letter word.
    // Change the number and the text together.
    EXPECT_EQ(keywords.substr(keywords.size() - 15), ",WITH,WORK,YEAR");
    EXPECT_EQ(keywords.size(), 962u);
}

TEST_F(Information, TheCurrentCatalogTheApplicationSet) {
    auto set = driver.fn<decltype(&SQLSetConnectAttr)>("SQLSetConnectAttr");
    // The attribute is set by one entry point and read back by another, which shows that both use
    // the same stored catalog.
    ASSERT_EQ(SQL_SUCCESS, set(h.dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "CAT1", SQL_NTS));
    EXPECT_EQ(text(SQL_DATABASE_NAME), "CAT1");
}

TEST_F(Information, CutsRefusalsAndTheUnconnected) {
    char ten[10];
    SQLSMALLINT length = 0;
    // Ten bytes take nine characters and the terminator, so the text ends after the space in
    // "Tarnwick ". The length still reports all 23 characters, which tells the caller how large a
    // buffer to bring.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get_info(h.dbc, SQL_DBMS_NAME, ten, sizeof ten, &length));
    EXPECT_STREQ(ten, "Tarnwick ");
    EXPECT_EQ(length, 23);
    EXPECT_EQ(state(), "01004");

    // No buffer: the length alone.
    length = 0;
    EXPECT_EQ(SQL_SUCCESS, get_info(h.dbc, SQL_DBMS_NAME, nullptr, 0, &length));
    EXPECT_EQ(length, 23);
    // A negative buffer length is refused with HY090, although the same type was answered just
    // before with no buffer.
    EXPECT_EQ(SQL_ERROR, get_info(h.dbc, SQL_DBMS_NAME, ten, -1, &length));
    EXPECT_EQ(state(), "HY090");

    // In ODBC the driver manager answers the driver handle types and SQL_DM_VER itself, so the
    // driver has to refuse them even while connected.
    for (int type : {SQL_DRIVER_HDBC, SQL_DRIVER_HENV, SQL_DRIVER_HDESC, SQL_DM_VER, 10006}) {
        EXPECT_EQ(SQL_ERROR, get_info(h.dbc, static_cast<SQLUSMALLINT>(type), ten, sizeof ten, &length)) << type;
        EXPECT_EQ(state(), "HY096") << type;
    }

    // Undoes the fixture's connected mark. From here the DBMS name is refused with 08003, while
    // the two ODBC version types are still answered, and without a length pointer.
    conn()->state = DBC_ALLOCATED;
    EXPECT_EQ(SQL_ERROR, get_info(h.dbc, SQL_DBMS_NAME, ten, sizeof ten, &length));
    EXPECT_EQ(state(), "08003");
    char version[16];
    EXPECT_EQ(SQL_SUCCESS, get_info(h.dbc, SQL_ODBC_VER, version, sizeof version, nullptr));
    EXPECT_EQ(SQL_SUCCESS, get_info(h.dbc, SQL_DRIVER_ODBC_VER, version, sizeof version, nullptr));
    EXPECT_STREQ(version, "03.51");
    // A live handle of the wrong kind is an invalid handle, which is checked apart from the
    // missing connection.
    EXPECT_EQ(SQL_INVALID_HANDLE, get_info(h.env, SQL_DBMS_NAME, ten, sizeof ten, &length));
}

TEST_F(Information, WideAnswersCountBytes) {
    SQLWCHAR wide[64];
    SQLSMALLINT length = 0;
    // The wide form takes and reports sizes in bytes: 23 characters make 46, the last one is in
    // unit 22 and the terminator in unit 23.
    ASSERT_EQ(SQL_SUCCESS, get_info_w(h.dbc, SQL_DBMS_NAME, wide, sizeof wide, &length));
    EXPECT_EQ(length, 46);
    EXPECT_EQ(wide[0], u'T');
    EXPECT_EQ(wide[22], u'r');
    EXPECT_EQ(wide[23], 0);

    SQLWCHAR twenty[12];
    memset(twenty, kSentinel, sizeof twenty);
    // Twenty bytes are ten units, so nine characters and the terminator fit. The array has 24
    // bytes, and byte 20 is the first that the driver may not touch.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get_info_w(h.dbc, SQL_DBMS_NAME, twenty, 20, &length));
    EXPECT_EQ(length, 46);
    EXPECT_EQ(twenty[8], u' ');
    EXPECT_EQ(twenty[9], 0);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(twenty)[20], kSentinel);

    // An odd byte count cannot hold whole UTF-16 units, so a text is refused even though 21 bytes
    // would have room for part of it.
    EXPECT_EQ(SQL_ERROR, get_info_w(h.dbc, SQL_DBMS_NAME, wide, 21, &length));
    EXPECT_EQ(state(), "HY090");
    EXPECT_EQ(SQL_SUCCESS, get_info_w(h.dbc, SQL_DBMS_NAME, nullptr, 0, &length));
    EXPECT_EQ(length, 46);

    // Non-ASCII text goes out as UTF-16, cut only between whole characters.
    auto set = driver.fn<decltype(&SQLSetConnectAttr)>("SQLSetConnectAttr");
    // The UTF-8 text has three characters. In UTF-16 they become 0xE9, 't' and the surrogate pair
    // 0xD83D 0xDE00, that is four units or 8 bytes.
    ASSERT_EQ(SQL_SUCCESS, set(h.dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "\xC3\xA9t\xF0\x9F\x98\x80", SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, get_info_w(h.dbc, SQL_DATABASE_NAME, wide, sizeof wide, &length));
    EXPECT_EQ(length, 8);
    EXPECT_EQ(wide[0], 0xE9);
    EXPECT_EQ(wide[2], 0xD83D);
    SQLWCHAR three[3];
    // Six bytes are three units: the first two characters and the terminator. The length still
    // counts the full 8 bytes.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get_info_w(h.dbc, SQL_DATABASE_NAME, three, sizeof three, &length));
    EXPECT_EQ(length, 8);
    EXPECT_EQ(three[1], u't');
    EXPECT_EQ(three[2], 0); // the surrogate pair does not fit whole

    // Numbers are the narrow answers; an odd buffer does not matter to them.
    SQLUSMALLINT n = 0;
    EXPECT_EQ(SQL_SUCCESS, get_info_w(h.dbc, SQL_MAX_CURSOR_NAME_LEN, &n, 3, &length));
    EXPECT_EQ(n, 18);
    EXPECT_EQ(length, 2);
}

// Each word covers 16 function numbers: the upper bits of the number choose the word, the lowest
// four the bit. Number 24 gives word 1, bit 8. The number must be below 4000 to stay within the
// 250 words.
bool has_bit(const SQLUSMALLINT *words, int api) { return (words[api >> 4] >> (api & 0xF)) & 1; }

TEST_F(Information, FunctionBitmaps) {
    SQLUSMALLINT words[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE + 1];
    // Starting with every bit set makes the driver clear the functions it lacks, since merely
    // setting the supported ones would leave SQLBulkOperations reported.
    memset(words, 0xFF, sizeof words);
    ASSERT_EQ(SQL_SUCCESS, get_functions(h.dbc, SQL_API_ODBC3_ALL_FUNCTIONS, words));
    EXPECT_TRUE(has_bit(words, SQL_API_SQLDESCRIBECOL));     // bit 8 of word 0
    EXPECT_TRUE(has_bit(words, SQL_API_SQLGETDESCREC));      // bit 1 of word 63
    EXPECT_FALSE(has_bit(words, SQL_API_SQLBULKOPERATIONS)); // bit 8 of word 1
    // The same three answers are read again with the word and bit written out, so that a mistake
    // in has_bit cannot hide one in the driver.
    EXPECT_EQ(words[0] >> 8 & 1, 1);
    EXPECT_EQ(words[63] >> 1 & 1, 1);
    EXPECT_EQ(words[1] >> 8 & 1, 0);
    for (int api : {SQL_API_SQLBROWSECONNECT, SQL_API_SQLGETINFO, SQL_API_SQLCOPYDESC, SQL_API_SQLGETFUNCTIONS})
        EXPECT_TRUE(has_bit(words, api)) << api;
    EXPECT_EQ(words[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE], 0xFFFF); // 250 words, no more

    SQLUSMALLINT hundred[101];
    memset(hundred, 0xFF, sizeof hundred);
    // The older form gives one whole element per function number, indexed by the number itself,
    // for numbers 0 to 99. Element 100 is there to show a write past the end.
    ASSERT_EQ(SQL_SUCCESS, get_functions(h.dbc, SQL_API_ALL_FUNCTIONS, hundred));
    EXPECT_EQ(hundred[SQL_API_SQLDESCRIBECOL], SQL_TRUE);
    EXPECT_EQ(hundred[SQL_API_SQLBULKOPERATIONS], SQL_FALSE);
    EXPECT_EQ(hundred[SQL_API_SQLEXECDIRECT], SQL_TRUE);
    EXPECT_EQ(hundred[SQL_API_SQLFETCH], SQL_TRUE);
    EXPECT_EQ(hundred[100], 0xFFFF);

    struct Single {
        SQLUSMALLINT api;
        SQLUSMALLINT answer;
    };
    for (Single c : {Single{SQL_API_SQLBROWSECONNECT, SQL_TRUE}, Single{SQL_API_SQLGETDESCREC, SQL_TRUE},
                     Single{SQL_API_SQLBULKOPERATIONS, SQL_FALSE}, Single{SQL_API_SQLEXECUTE, SQL_TRUE},
                     Single{SQL_API_SQLFETCH, SQL_TRUE}, Single{12345, SQL_FALSE}}) {
        // 7 is neither SQL_TRUE nor SQL_FALSE, so an answer that was not written fails. The
        // unknown number 12345 must still succeed and answer SQL_FALSE.
        SQLUSMALLINT one = 7;
        ASSERT_EQ(SQL_SUCCESS, get_functions(h.dbc, c.api, &one));
        EXPECT_EQ(one, c.answer) << c.api;
    }
    conn()->state = DBC_ALLOCATED;
    SQLUSMALLINT one = 0;
    // The missing connection is a sequence error here, HY010, whereas SQLGetInfo answers 08003 in
    // the same state.
    EXPECT_EQ(SQL_ERROR, get_functions(h.dbc, SQL_API_SQLGETINFO, &one));
    EXPECT_EQ(state(), "HY010");
}

// Every name the built library exports, with nm's letter for its kind.
std::map<std::string, char> exported_names() {
    std::map<std::string, char> names;
    const std::string command = std::string("nm -D --defined-only ") + QVSF_LIBRARY_PATH;
    FILE *pipe = popen(command.c_str(), "r");
    // An empty map stands for failure, also when the shell starts but nm does not run. Both tests
    // below fail on an empty map, so a broken tool is not taken for a match.
    if (!pipe) return names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        char address[64], kind[8], name[256];
        // Each field width is one less than its array, leaving room for the terminator. A line
        // without all three fields is passed over.
        if (sscanf(line, "%63s %7s %255s", address, kind, name) == 3) names[name] = kind[0];
    }
    pclose(pipe);
    return names;
}

// The exported ODBC functions of the built library, W forms folded onto
// their narrow names.
std::set<std::string> exported_functions() {
    std::set<std::string> names;
    for (const auto &[n, kind] : exported_names())
        if (n.rfind("SQL", 0) == 0 && (kind == 'T' || kind == 't')) names.insert(n);
    std::set<std::string> folded;
    for (const std::string &n : names) {
        // A W name is dropped only if its narrow form is exported too: SQLGetInfoW folds onto
        // SQLGetInfo. A function that exists only in the wide form keeps its name and must be
        // listed under it.
        if (n.back() == 'W' && names.count(n.substr(0, n.size() - 1))) continue;
        folded.insert(n);
    }
    return folded;
}

TEST(ReportedFunctions, MatchTheLibrarysExports) {
    const std::set<std::string> exported = exported_functions();
    // With too few names the second loop would have little or nothing to check, so a failed
    // listing stops the test here.
    ASSERT_GT(exported.size(), 30u);
    std::set<std::string> table;
    for (const ReportedFunction &f : kReportedFunctions) {
        table.insert(f.name);
        EXPECT_TRUE(exported.count(f.name)) << f.name << " is reported but not exported";
    }
    // Exports that SQLGetFunctions deliberately leaves out join the table only after the first
    // loop, so they satisfy the check below without counting as reported.
    for (const char *name : kUnreportedExports) table.insert(name);
    for (const std::string &name : exported)
        EXPECT_TRUE(table.count(name)) << name << " is exported but SQLGetFunctions does not report it";
}

// Beside the ODBC functions the library exports its documented extras and
// nothing more: the counts tests and benchmarks read are the test build's.
TEST(Exports, AreTheODBCFunctionsAndTheDocumentedExtras) {
    // The letter is part of the comparison: 'R' is read-only data and 'T' is code. Exporting
    // another symbol, or dropping one of these, needs a change here.
    const std::map<std::string, char> extras = {
        {"qvsf_version", 'R'},    {"SetHashTimeOrder", 'T'}, {"driver_test", 'T'},      {"ZRVSetTimeout", 'T'},
        {"ZRVGetProcInfo", 'T'},  {"ZRVGetArgInfo", 'T'},    {"ZRVCallProcedure", 'T'}, {"xxfake_string", 'T'},
        {"xxunfake_string", 'T'}, {"fake_string", 'T'},      {"unfake_string", 'T'},    {"fake_binary", 'T'},
        {"unfake_binary", 'T'},
    };
    std::map<std::string, char> others;
    // A name that starts with SQL but is not global code is not excused. It lands among the others
    // and fails the comparison.
    for (const auto &[name, kind] : exported_names())
        if (!(name.rfind("SQL", 0) == 0 && kind == 'T')) others[name] = kind;
    EXPECT_EQ(others, extras);
}

} // namespace
