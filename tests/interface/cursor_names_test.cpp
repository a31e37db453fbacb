// SQLSetCursorName and SQLGetCursorName through the driver's exports: the
// names refused and accepted, duplicates within a connection (in any letter
// case) and across connections, generated names, cuts, the wide forms, a
// freed statement's name, the state refusal, and two threads naming two
// statements of one connection alike at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "interface/driver_loader.h"
#include "qvsf/handles.h"
#include "support/cursor_names.h"

namespace {

// Calls the driver's exported cursor-name functions on live handles and checks the return code,
// the SQLSTATE and the name read back afterwards. The fixture looks up the exports once per test,
// and gtest builds a new fixture for each test, so names and states don't carry over from one to
// the next. Where the exports can't reach, tests cast the handle to StmtHandle, either to force a
// statement state or to run the connection-wide name lookup directly. The last test adds two
// threads that meet the main thread in rounds through a pair of atomics.
class CursorNames : public ::testing::Test {
protected:
    // Must stay first: h and the function pointers below are initialised from driver, and members
    // are destroyed in reverse order, so the library outlives them.
    DriverLibrary driver;
    DriverHandles h{driver};
    decltype(&SQLSetCursorName) set_name = driver.fn<decltype(&SQLSetCursorName)>("SQLSetCursorName");
    decltype(&SQLGetCursorName) get_name = driver.fn<decltype(&SQLGetCursorName)>("SQLGetCursorName");
    decltype(&SQLSetCursorNameW) set_name_w = driver.fn<decltype(&SQLSetCursorNameW)>("SQLSetCursorNameW");
    decltype(&SQLGetCursorNameW) get_name_w = driver.fn<decltype(&SQLGetCursorNameW)>("SQLGetCursorNameW");

    std::string state(SQLHSTMT s) { return driver.sqlstate(SQL_HANDLE_STMT, s); }
    SQLHSTMT statement(SQLHDBC dbc) {
        SQLHSTMT s = SQL_NULL_HSTMT;
        EXPECT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_STMT, dbc, &s));
        return s;
    }
    // Also checks the reported length against the text. Length starts at -1, so a call that leaves
    // it unwritten fails the comparison. The longest name accepted by these tests in narrow form
    // is 36 bytes, well within the 64.
    std::string name_of(SQLHSTMT s) {
        char buffer[64] = {};
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQL_SUCCESS, get_name(s, reinterpret_cast<SQLCHAR *>(buffer), sizeof buffer, &length));
        EXPECT_EQ(static_cast<size_t>(length), strlen(buffer));
        return buffer;
    }
    SQLRETURN set(SQLHSTMT s, const char *name, SQLSMALLINT length = SQL_NTS) {
        return set_name(s, reinterpret_cast<SQLCHAR *>(const_cast<char *>(name)), length);
    }
};

TEST_F(CursorNames, WhichNamesAreTaken) {
    struct Case {
        const char *name;
        SQLSMALLINT length;
        const char *sqlstate; // "" when accepted
        const char *kept;     // the name then held, when accepted
    };
    const std::string eighteen(18, 'n'), nineteen(19, 'n');
    // Shows that the limit counts characters and not bytes: 18 accents take 36 bytes and pass,
    // while one more makes 19 characters and is refused.
    std::string accents; // 18 characters of two bytes each
    for (int i = 0; i < 18; i++) accents += "\xC3\xA9";
    const std::string too_many_accents = accents + "\xC3\xA9";
    // The reserved prefixes are matched in upper case only and as whole prefixes: SQLCUR alone is
    // refused, while sqlcur1 and the shorter SQLCU are taken.
    const Case cases[] = {
        {eighteen.c_str(), SQL_NTS, "", eighteen.c_str()},
        {nineteen.c_str(), SQL_NTS, "34000", nullptr},
        {nineteen.c_str(), 18, "", eighteen.c_str()}, // the length given counts
        {accents.c_str(), SQL_NTS, "", accents.c_str()},
        {too_many_accents.c_str(), SQL_NTS, "34000", nullptr},
        {"SQLCURSOR1", SQL_NTS, "34000", nullptr},
        {"SQL_CUR1", SQL_NTS, "34000", nullptr},
        {"SQLCUR", SQL_NTS, "34000", nullptr},
        {"sqlcur1", SQL_NTS, "", "sqlcur1"},
        {"SQLCU", SQL_NTS, "", "SQLCU"},
        {"Orders", -5, "HY090", nullptr},
        {nullptr, SQL_NTS, "HY009", nullptr},
    };
    // All cases run on the same statement, so each accepted name replaces the one before it.
    for (const Case &c : cases) {
        const SQLRETURN rc = c.name ? set(h.stmt, c.name, c.length) : set_name(h.stmt, nullptr, SQL_NTS);
        const std::string label = c.name ? c.name : "(null)";
        if (*c.sqlstate) {
            EXPECT_EQ(SQL_ERROR, rc) << label;
            EXPECT_EQ(c.sqlstate, state(h.stmt)) << label;
        } else {
            EXPECT_EQ(SQL_SUCCESS, rc) << label;
            EXPECT_EQ(c.kept, name_of(h.stmt)) << label;
        }
    }
}

TEST_F(CursorNames, DuplicatesWithinAConnectionOnly) {
    SQLHSTMT other = statement(h.dbc);
    ASSERT_EQ(SQL_SUCCESS, set(h.stmt, "Orders"));
    // Gives the second statement a name of its own, so that the loop can show a refused call
    // leaves the old name in place.
    ASSERT_EQ(SQL_SUCCESS, set(other, "Former"));
    for (const char *name : {"Orders", "ORDERS", "orders"}) {
        EXPECT_EQ(SQL_ERROR, set(other, name)) << name;
        EXPECT_EQ("3C000", state(other));
        EXPECT_EQ("Former", name_of(other));
    }
    EXPECT_EQ(SQL_SUCCESS, set(h.stmt, "Orders")); // its own name again
    EXPECT_EQ(SQL_SUCCESS, set(h.stmt, "ORDERS")); // and in another case
    EXPECT_EQ("ORDERS", name_of(h.stmt));

    // Another connection's statement may hold the same name; each
    // connection's lookup finds its own statement.
    SQLHDBC second = SQL_NULL_HDBC;
    ASSERT_EQ(SQL_SUCCESS, driver.alloc(SQL_HANDLE_DBC, h.env, &second));
    SQLHSTMT elsewhere = statement(second);
    EXPECT_EQ(SQL_SUCCESS, set(elsewhere, "Orders"));
    // The search starts from a statement that isn't the holder and uses a third spelling: h.stmt
    // now holds "ORDERS", so a match proves that the whole connection is searched without regard
    // to case.
    EXPECT_EQ(get_stmt_by_cursor(static_cast<StmtHandle *>(other), "orders"), h.stmt);
    EXPECT_EQ(get_stmt_by_cursor(static_cast<StmtHandle *>(elsewhere), "orders"), elsewhere);

    // A freed statement's name is free again.
    EXPECT_EQ(SQL_SUCCESS, driver.free(SQL_HANDLE_STMT, h.stmt));
    // h outlives this test body and must not keep a handle that has been freed.
    h.stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQL_SUCCESS, set(other, "Orders"));
    driver.free(SQL_HANDLE_STMT, other);
    driver.free(SQL_HANDLE_STMT, elsewhere);
    driver.free(SQL_HANDLE_DBC, second);
}

TEST_F(CursorNames, GeneratedNamesCutsAndWideForms) {
    // No name has been set yet, so this first read yields a generated one. The second read below
    // must return the same text, not a newly made name.
    const std::string generated = name_of(h.stmt);
    EXPECT_EQ(0u, generated.rfind("SQL_CUR", 0));
    EXPECT_EQ(generated, name_of(h.stmt));

    // Four bytes leave room for three characters and the terminator. The length reported is still
    // that of the whole name, which tells the caller how large a buffer to bring.
    char small[4];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get_name(h.stmt, reinterpret_cast<SQLCHAR *>(small), sizeof small, &length));
    EXPECT_EQ(static_cast<size_t>(length), generated.size());
    EXPECT_EQ("01004", state(h.stmt));
    EXPECT_EQ(generated.substr(0, 3), small);
    EXPECT_EQ(SQL_ERROR, get_name(h.stmt, reinterpret_cast<SQLCHAR *>(small), -1, &length));
    EXPECT_EQ("HY090", state(h.stmt));

    // The last letter is one unit here but two bytes, C3 A9, when read through the narrow form, so
    // this checks the conversion between the two.
    const SQLWCHAR caf[] = {u'c', u'a', u'f', 0xE9, 0};
    ASSERT_EQ(SQL_SUCCESS, set_name_w(h.stmt, const_cast<SQLWCHAR *>(caf), SQL_NTS));
    EXPECT_EQ("caf\xC3\xA9", name_of(h.stmt));
    SQLWCHAR wide[16] = {};
    // The wide form takes its buffer size in characters, hence 16 and not sizeof wide. The memcmp
    // below covers five units, terminator included.
    ASSERT_EQ(SQL_SUCCESS, get_name_w(h.stmt, wide, 16, &length));
    EXPECT_EQ(4, length); // characters
    EXPECT_EQ(0, memcmp(wide, caf, sizeof caf));
    SQLWCHAR three[3];
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, get_name_w(h.stmt, three, 3, &length));
    EXPECT_EQ(4, length);
    EXPECT_EQ(0, three[2]);
    // Without a buffer the call is a plain length query and isn't reported as a cut.
    EXPECT_EQ(SQL_SUCCESS, get_name_w(h.stmt, nullptr, 0, &length));
    EXPECT_EQ(4, length);

    // Eighteen characters in the wide form, some of them beyond Latin-1.
    std::u16string eighteen(17, u'x');
    // This character is a single UTF-16 unit but three bytes in UTF-8. With the 17 before it the
    // name is exactly at the limit of 18, and the 'y' added later makes 19.
    eighteen += u'\u6f22';
    ASSERT_EQ(SQL_SUCCESS, set_name_w(h.stmt, reinterpret_cast<SQLWCHAR *>(eighteen.data()), SQL_NTS));
    eighteen += u'y';
    EXPECT_EQ(SQL_ERROR, set_name_w(h.stmt, reinterpret_cast<SQLWCHAR *>(eighteen.data()), SQL_NTS));
    EXPECT_EQ("34000", state(h.stmt));
}

TEST_F(CursorNames, RefusedWhileACursorIsOpen) {
    auto *s = static_cast<StmtHandle *>(h.stmt);
    ASSERT_EQ(SQL_SUCCESS, set(h.stmt, "Before"));
    // Sets the state by hand, so no query has to run to get an open cursor.
    s->state = STMT_CURSOR_OPEN;
    EXPECT_EQ(SQL_ERROR, set(h.stmt, "During"));
    EXPECT_EQ("24000", state(h.stmt));
    s->state = STMT_ALLOCATED;
    EXPECT_EQ("Before", name_of(h.stmt));
}

// Two threads give one name to two statements of a connection at the same
// moment, round after round: exactly one of them gets it, every time.
TEST_F(CursorNames, OneNameOneStatementUnderRacingCalls) {
    SQLHSTMT other = statement(h.dbc);
    constexpr int kRounds = 3000;
    // Round starts at -1 so the racers hold back until round 0 is published; arrived counts the
    // racers whose call in the current round has returned.
    std::atomic<int> round{-1}, arrived{0};
    // A plain array is enough: each thread writes its own row, and the main thread reads entry r
    // only after both increments of arrived have made the writes visible.
    SQLRETURN results[2][kRounds];
    auto racer = [&](int which, SQLHSTMT s) {
        for (int r = 0; r < kRounds; r++) {
            while (round.load() < r) std::this_thread::yield(); // both leave together
            results[which][r] = set(s, "Shared");
            arrived.fetch_add(1);
        }
    };
    std::thread one(racer, 0, h.stmt), two(racer, 1, other);
    int failures = 0;
    // Renaming both statements first releases "Shared", so either racer can win. The racers are
    // idle meanwhile, waiting for the next round number.
    for (int r = 0; r < kRounds; r++) {
        set(h.stmt, "First");
        set(other, "Second");
        // Must come before the round is published. Cleared afterwards, it could wipe out an
        // increment already made, and the wait below would never end.
        arrived.store(0);
        round.store(r);
        while (arrived.load() < 2) std::this_thread::yield();
        // Counts both kinds of failure: a sum of 2 means a duplicate got in, a sum of 0 means
        // neither call got the free name.
        if ((results[0][r] == SQL_SUCCESS) + (results[1][r] == SQL_SUCCESS) != 1) failures++;
    }
    one.join();
    two.join();
    EXPECT_EQ(0, failures);
    driver.free(SQL_HANDLE_STMT, other);
}

} // namespace
