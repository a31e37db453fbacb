// Text values reach Salesforce whole or not at all, through libodbc against
// an emulator instance of the test's own. A character parameter holding a
// NUL, bytes that are not UTF-8, a character XML cannot carry, or wide text
// with a lone or reversed surrogate is refused with 22018 before anything is
// sent, in a query, an UPDATE, a DELETE and an INSERT alike, and changes
// nothing; a value sent in pieces is judged once it is whole. Text written
// in the statement that the service cannot hold is refused the same way by
// INSERT and UPDATE.
#include <cstring>
#include <string>
#include <vector>

#include "emulator_odbc.h"

namespace {

class TextValues : public EmulatorOdbc {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EmulatorOdbc::SetUp());
        load("Everything__c", R"([{"Name": "Target", "Text__c": "kept"}])");
    }

    // Runs the statement with one character parameter: `bytes` of text,
    // narrow or wide, given with its length.
    SQLRETURN run(const std::string &statement, SQLSMALLINT c_type, const std::string &bytes) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
        buffer = bytes;
        length = static_cast<SQLLEN>(bytes.size());
        const SQLSMALLINT sql_type = c_type == SQL_C_WCHAR ? SQL_WVARCHAR : SQL_VARCHAR;
        EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c_type, sql_type, 40, 0, buffer.data(), length, &length),
                  SQL_SUCCESS);
        return exec(statement);
    }

    // Names of the records the query finds.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        while (SQLFetch(stmt) == SQL_SUCCESS) {
            char name[64] = {};
            SQLLEN got = 0;
            SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &got);
            out.emplace_back(name);
        }
        return out;
    }

    std::string buffer;
    SQLLEN length = 0;
};

std::string wide(std::initializer_list<SQLWCHAR> units) {
    std::string bytes(units.size() * sizeof(SQLWCHAR), '\0');
    std::memcpy(bytes.data(), std::data(units), bytes.size());
    return bytes;
}

const char *const kStatements[] = {
    "SELECT Name FROM Everything__c WHERE Name = ?",
    "UPDATE Everything__c SET Text__c = 'changed' WHERE Name = ?",
    "DELETE FROM Everything__c WHERE Name = ?",
    "UPDATE Everything__c SET Text__c = ? WHERE Name = 'Target'",
    "INSERT INTO Everything__c (Name, Text__c) VALUES ('new', ?)",
};

TEST_F(TextValues, ParametersTheServiceCannotHoldAreRefusedBeforeAnythingIsSent) {
    const struct {
        const char *what;
        SQLSMALLINT c_type;
        std::string bytes;
    } cases[] = {
        {"a NUL inside", SQL_C_CHAR, std::string("Target\0X", 8)},
        {"a NUL inside wide text", SQL_C_WCHAR, wide({'T', 'a', 'r', 'g', 'e', 't', 0, 'X'})},
        {"a stray byte", SQL_C_CHAR, "Tar\xffget"},
        {"an encoded surrogate", SQL_C_CHAR, "Target\xED\xA0\x80"},
        {"Latin-1", SQL_C_CHAR, "caf\xe9"},
        {"U+FFFE", SQL_C_CHAR, "Target\xEF\xBF\xBE"},
        {"U+FFFF", SQL_C_WCHAR, wide({'T', 0xFFFF})},
        {"a control character", SQL_C_CHAR, "Tar\x01get"},
        {"a lone high surrogate", SQL_C_WCHAR, wide({'a', 0xD800, 'b'})},
        {"a lone low surrogate", SQL_C_WCHAR, wide({0xDC00})},
        {"a reversed pair", SQL_C_WCHAR, wide({0xDE00, 0xD83D})},
    };
    forget_requests();
    for (const auto &c : cases) {
        for (const char *statement : kStatements) {
            SCOPED_TRACE(std::string(c.what) + ": " + statement);
            EXPECT_EQ(run(statement, c.c_type, c.bytes), SQL_ERROR);
            EXPECT_EQ(diags(), "22018 Invalid character value for cast specification\n");
        }
    }
    EXPECT_EQ(requests_with("<ns1:query>"), 0u);
    EXPECT_EQ(changes(), "[]");
    for (const sfemu::Record &r : records("Everything__c"))
        if (r.at("Name") == std::string("Target")) {
            EXPECT_EQ(r.at("Text__c"), std::string("kept"));
        }

    // What the service can hold goes: blanks of every kind, and a pair.
    ASSERT_EQ(run(kStatements[4], SQL_C_WCHAR, wide({'t', '\t', 'a', '\r', '\n', 0xD83D, 0xDE00})), SQL_SUCCESS)
        << diags();
    ASSERT_EQ(run(kStatements[0], SQL_C_CHAR, "Target"), SQL_SUCCESS) << diags();
    EXPECT_EQ(names(), std::vector<std::string>{"Target"});
    EXPECT_EQ(record("Everything__c", created().at(0))["Text__c"], std::string("t\ta\r\n\xF0\x9F\x98\x80"));
}

TEST_F(TextValues, TextSentInPiecesIsJudgedWhole) {
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR *)"INSERT INTO Everything__c (Name, Text__c) VALUES ('pieces', ?)", SQL_NTS),
              SQL_SUCCESS);
    SQLLEN at_exec = SQL_DATA_AT_EXEC;
    const struct {
        std::vector<std::string> pieces;
        const char *stored; // null: refused with 22018
    } cases[] = {
        {{"caf\xC3", "\xA9 ok"}, "caf\xC3\xA9 ok"}, // a character cut between two pieces
        {{"Tar", std::string("get\0X", 5)}, nullptr},
        {{"caf", "\xe9"}, nullptr},
        {{"ends cut \xC3"}, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pieces[0]);
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                   reinterpret_cast<SQLPOINTER>(1), 0, &at_exec),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA) << diags();
        SQLPOINTER token = nullptr;
        ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA) << diags();
        for (const std::string &piece : c.pieces)
            ASSERT_EQ(SQLPutData(stmt, const_cast<char *>(piece.data()), static_cast<SQLLEN>(piece.size())),
                      SQL_SUCCESS)
                << diags();
        const size_t before = created().size();
        if (c.stored) {
            ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << diags();
            ASSERT_EQ(created().size(), before + 1);
            EXPECT_EQ(record("Everything__c", created().back())["Text__c"], std::string(c.stored));
        } else {
            EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
            EXPECT_EQ(diags(), "22018 Invalid character value for cast specification\n");
            EXPECT_EQ(created().size(), before);
        }
    }
}

TEST_F(TextValues, WrittenTextTheServiceCannotHoldIsRefusedByInsertAndUpdate) {
    const std::string nul(1, '\0');
    const struct {
        std::string statement;
        const char *diagnostic;
    } cases[] = {
        {"INSERT INTO Everything__c (Name, Text__c) VALUES ('new', 'a\x01z')",
         "22018 Text with the control character 0x01 cannot be sent"},
        {"UPDATE Everything__c SET Text__c = 'a' || {fn CHAR(200)} WHERE Name = 'Target'",
         "22018 Text that is not UTF-8 cannot be sent"},
        {"UPDATE Everything__c SET Notes__c = 'a\xEF\xBF\xBF' WHERE Name = 'Target'",
         "22018 Text with the character U+FFFF cannot be sent"},
        // Given with its length, the statement holds a NUL in a literal.
        {"INSERT INTO Everything__c (Name) VALUES ('nul" + nul + "after')",
         "22018 Invalid character value for cast specification"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR *)c.statement.data(), static_cast<SQLINTEGER>(c.statement.size())),
                  SQL_ERROR);
        const std::string all = diags();
        EXPECT_EQ(all.substr(0, all.find('\n')), c.diagnostic) << all;
    }
    EXPECT_EQ(requests_with("<ns1:create>") + requests_with("<ns1:update>"), 0u);
    EXPECT_EQ(changes(), "[]");
}

} // namespace
