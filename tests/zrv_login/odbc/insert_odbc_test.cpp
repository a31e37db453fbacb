// INSERT into Salesforce objects through libodbc, each case on an emulator
// instance of its own: every field type written from a literal and from each
// bound C type as the service stores it, a create of every writable field of
// a wide object, the refusals with their exact records and nothing changed,
// INSERT ... SELECT stopping at a refused row, parameter arrays with a
// refused set, and the end of the auto-commit transaction of a refused
// statement.
#include <cstring>
#include <functional>

#include "emulator_odbc.h"

namespace {

using Insert = EmulatorOdbc;

// Turns a C string into the optional form a record's fields are read in, so that an expected null
// compares equal to a field with no value and a real string compares by content.
std::optional<std::string> text(const char *t) { return t ? std::optional<std::string>(t) : std::nullopt; }

TEST_F(Insert, EachFieldTypeFromALiteralIsStoredAsTheServiceReadsIt) {
    // One character more than a signed 16-bit length can hold, so a length kept in a short would
    // show up as a cut or rejected value.
    const std::string notes(32768, 'n');
    // The stored column is the service's text form, which may differ from the literal: X'00FF10'
    // is the bytes 00 FF 10, whose base64 is AP8Q, and a checkbox written as 1 reads back as true.
    const struct {
        const char *field;
        std::string literal;
        const char *stored; // null: left out of the record
    } cases[] = {
        {"Checkbox__c", "1", "true"},
        {"Checkbox__c", "0", "false"},
        {"Count__c", "-42", "-42"},
        {"Ratio__c", "2.5", "2.5"},
        {"Price__c", "19.99", "19.99"},
        {"Share__c", "12.5", "12.5"},
        {"Blob__c", "X'00FF10'", "AP8Q"},
        {"Day__c", "{d '2024-02-29'}", "2024-02-29"},
        {"Clock__c", "{t '13:14:15'}", "13:14:15.000Z"},
        {"Stamp__c", "{ts '2020-01-02 03:04:05.123'}", "2020-01-02T03:04:05.123Z"},
        {"Stamp__c", "{ts '2020-01-02 03:04:05'}", "2020-01-02T03:04:05.000Z"},
        {"Text__c", "'O''Brien & <co>'", "O'Brien & <co>"},
        {"Notes__c", "'" + notes + "'", nullptr},
        {"Pick__c", "'Green'", "Green"},
        {"Mail__c", "'a@b.example'", "a@b.example"},
        {"Text__c", "NULL", nullptr},
    };
    for (const auto &c : cases) {
        // The literal is cut to 40 characters in the trace because the one for Notes__c runs to
        // more than 32768.
        SCOPED_TRACE(std::string(c.field) + " " + c.literal.substr(0, 40));
        // The cases share one emulator instance and its list of changes grows from case to case,
        // so each looks for exactly one new Id and takes the last one as its own.
        const size_t before = created().size();
        ASSERT_EQ(
            exec(std::string("INSERT INTO Everything__c (Name, ") + c.field + ") VALUES ('kinds', " + c.literal + ")"),
            SQL_SUCCESS)
            << diags();
        EXPECT_EQ(row_count(), 1);
        const std::vector<std::string> ids = created();
        // This has to stop the test on a mismatch, since ids.back() on an empty list would be
        // undefined.
        ASSERT_EQ(ids.size(), before + 1);
        sfemu::Record r = record("Everything__c", ids.back());
        EXPECT_EQ(r["Name"], text("kinds"));
        // The null beside Notes__c in the table does not mean an absent field: its long value is
        // compared here with the string the literal was built from.
        if (std::string(c.field) == "Notes__c")
            EXPECT_EQ(r[c.field], notes);
        else
            EXPECT_EQ(r[c.field], text(c.stored));
    }
    // NULL is left out of the request, not sent as a value.
    EXPECT_EQ(requests_with("<Text__c>NULL"), 0u);
}

} // namespace

namespace {

// Runs each refused statement on the same connection and statement handle, so a refusal must also
// leave the handle fit for the next case. Some texts are refused with the service's own words
// inside "fails to create <...>", others with the driver's message alone.
TEST_F(Insert, RefusalsCarryTheirRecordAndChangeNothing) {
    const std::string long_name(128, 'T');
    const struct {
        std::string text;
        const char *diagnostic; // the first record, exactly
    } cases[] = {
        {"INSERT INTO Everything__c (Name, Nope__c) VALUES ('x', 1)",
         "HY000 General error column 'NOPE__C' not found in specified tables"},
        {"INSERT INTO Everything__c (Name, Any__c) VALUES ('x', 'y')",
         "HY000 fails to create <INVALID_FIELD_FOR_INSERT_UPDATE:Unable to create/update fields: Any__c. Please check "
         "the security settings of this field and verify that it is read/write for your profile or permission set.>"},
        {"INSERT INTO Everything__c (Name, Account__c) VALUES ('x', 'bogus')",
         "HY000 fails to create <MALFORMED_ID:Account: id value of incorrect type: bogus>"},
        {"INSERT INTO Everything__c (Name, Pick__c) VALUES ('x', 'Purple')",
         "HY000 fails to create <INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST:Pick: bad value for restricted picklist "
         "field: Purple>"},
        {"INSERT INTO Everything__c (Name, Text__c) VALUES ('x')",
         "21S01 Insert value list does not match column list"},
        {"INSERT INTO Everything__c (Name, Checkbox__c) VALUES ('x', CASE WHEN EXISTS (SELECT Name FROM "
         "Everything__c) THEN 1 ELSE 0 END)",
         "HY000 General error Sub query not allowed in value list"},
        {"INSERT INTO Everything__c (Name, Count__c) VALUES ('x', CASE WHEN 1 = (SELECT MAX(Count__c) FROM "
         "Everything__c) THEN 1 ELSE 0 END)",
         "HY000 General error Sub query not allowed in value list"},
        {"INSERT INTO Everything__c (Name, Count__c) VALUES ('x', COUNT(*))",
         "HY000 General error Set function not allowed in value list"},
        {"INSERT INTO Everything__c (Name, Count__c) VALUES ('x', Count__c + 1)",
         "HY000 Unexpected column name found in Value list"},
        {"INSERT INTO Everything__c (Name, Count__c) VALUES ('x', ? + ?)",
         "HY000 General error can't have dynamic parameters on both sides"},
        {"INSERT INTO Everything__c (Name, Count__c) VALUES ('x', {d '2020-01-01'})",
         "HY000 General error Insert value list type does not match column list"},
        {"INSERT INTO Nosuch__c (Name) VALUES ('x')", "42S02 Base table or view NOSUCH__C not found"},
        {"INSERT INTO " + long_name + " (Name) VALUES ('x')", nullptr}, // 42S02 naming the table, checked below
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 100));
        EXPECT_EQ(exec(c.text), SQL_ERROR);
        const std::string all = diags();
        // diags() ends each record with a newline, so the text before the first newline is the
        // first record. Further records may follow it and appear only in the failure output.
        const std::string first = all.substr(0, all.find('\n'));
        // The long name's message is compared over 32 characters only: 25 up to the end of "view "
        // and then seven of the T's. How much of the 128-character name the message repeats is
        // left open.
        if (c.diagnostic)
            EXPECT_EQ(first, c.diagnostic) << all;
        else
            EXPECT_EQ(first.substr(0, 32), "42S02 Base table or view TTTTTTT") << all;
        // The change list starts empty on the test's own instance and is checked after each case,
        // so a record made by mistake is reported first under the statement that made it.
        EXPECT_EQ(changes(), "[]");
    }
}

// With no columns named there is nothing for the driver to check against a value list, so the
// create does go out, once, and the refusal for the missing Name comes back from the service.
TEST_F(Insert, DefaultValuesSendsTheCreateAndTheServiceNamesWhatIsMissing) {
    forget_requests();
    EXPECT_EQ(exec("INSERT INTO Everything__c DEFAULT VALUES"), SQL_ERROR);
    EXPECT_EQ(diags(), "HY000 fails to create <REQUIRED_FIELD_MISSING:Required fields are missing: [Name]>\n");
    EXPECT_EQ(requests_with("<ns1:create>"), 1u);
    EXPECT_EQ(changes(), "[]");
}

// The failed statement is followed by a disconnect with no COMMIT or ROLLBACK between them. ODBC
// refuses SQLDisconnect with state 25000 while a transaction is open, so its success shows that
// the refusal ended the one the INSERT began.
TEST_F(Insert, ARefusedInsertUnderAutoCommitLeavesNoTransactionOpen) {
    EXPECT_EQ(exec("INSERT INTO Everything__c (Name, Pick__c) VALUES ('x', 'Purple')"), SQL_ERROR);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    // Cleared so that the freed handle is not used again by whatever still looks at stmt.
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
}

} // namespace

namespace {

// Five source records whose third carries a value the target field refuses.
const char *const kSources = R"([
  {"Name": "src1", "Text__c": "Red"},
  {"Name": "src2", "Text__c": "Green"},
  {"Name": "src3", "Text__c": "Purple"},
  {"Name": "src4", "Text__c": "Blue"},
  {"Name": "src5", "Text__c": "Red"}
])";

// The five rows go in one create; the service refuses the third alone and
// makes the others, so the statement fails saying four rows stay changed.
TEST_F(Insert, FromASelectARefusedRowFailsAloneAndTheStatementSaysWhatStaysChanged) {
    // Loaded records are not listed as changes, so created() below returns only what the INSERT
    // made and not these five.
    load("Everything__c", kSources);
    forget_requests();
    // Text__c feeds both target columns. The new records are therefore named Red, Green and so on,
    // and do not match the 'src%' condition themselves.
    EXPECT_EQ(exec("INSERT INTO Everything__c (Name, Pick__c) SELECT Text__c, Text__c FROM Everything__c "
                   "WHERE Name LIKE 'src%'"),
              SQL_ERROR);
    // The whole text is compared, so the order counts too: the service's reason comes first, then
    // the summary. Row 3 is counted from 1 in the source, where src3 holds Purple.
    EXPECT_EQ(diags(), "HY000 fails to create <INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST:Pick: bad value for restricted "
                       "picklist field: Purple>\n"
                       "HY000 General error: 4 of 5 rows were changed and stay changed; row 3 was refused\n");
    EXPECT_EQ(requests_with("<ns1:create>"), 1u);
    const std::vector<std::string> ids = created();
    ASSERT_EQ(ids.size(), 4u);
    // The source values in order with the refused Purple taken out, so the fourth source row is
    // the third record created.
    const char *picks[] = {"Red", "Green", "Blue", "Red"};
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(record("Everything__c", ids[i])["Pick__c"], text(picks[i])) << i;
    // The auto-commit transaction the statement started has ended.
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
    stmt = SQL_NULL_HSTMT;
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS) << diags(SQL_HANDLE_DBC, dbc);
}

// Covers three outcomes of INSERT ... SELECT: rows copied, no source rows, and a select list
// shorter than the column list.
TEST_F(Insert, FromASelectInsertsEachSourceRowOnceAndAnEmptySourceGivesNoData) {
    load("Everything__c", R"([{"Name": "copy", "Count__c": 1}, {"Name": "copy", "Count__c": 2}])");
    // The new rows match the source's condition too: they are not read back.
    ASSERT_EQ(exec("INSERT INTO Everything__c (Name, Count__c) SELECT Name, Count__c + 10 FROM Everything__c "
                   "WHERE Name = 'copy'"),
              SQL_SUCCESS)
        << diags();
    EXPECT_EQ(row_count(), 2);
    std::vector<std::string> counts;
    // Counts 1 and 2 become 11 and 12. Had the new rows been read as source rows as well, there
    // would be further records with 21 and 22 and the row count would exceed 2.
    for (const std::string &id : created()) counts.push_back(*record("Everything__c", id)["Count__c"]);
    EXPECT_EQ(counts, (std::vector<std::string>{"11", "12"}));
    // Drops the create of the first INSERT from the request record, so the zero below speaks for
    // the empty SELECT alone.
    forget_requests();
    EXPECT_EQ(exec("INSERT INTO Everything__c (Name) SELECT Name FROM Everything__c WHERE Name = 'none'"), SQL_NO_DATA);
    EXPECT_EQ(requests_with("<ns1:create>"), 0u);
    // Two target columns against one selected column.
    EXPECT_EQ(exec("INSERT INTO Everything__c (Name, Count__c) SELECT Name FROM Everything__c"), SQL_ERROR);
    EXPECT_EQ(diags(), "21S01 Insert value list does not match column list\n");
}

// One INSERT is run with five parameter sets, of which the third is refused. The result is then
// read in four places: the return code, the status array, the created records and the row number
// on the diagnostic.
TEST_F(Insert, AParameterArrayWithARefusedSetSucceedsWithInformation) {
    const char *picks[5] = {"Red", "Green", "Purple", "Blue", "Red"};
    char names[5][16];
    SQLLEN lengths[5];
    // Column-wise binding: set i takes its text from names[i] and its length from lengths[i]. The
    // driver steps from one text to the next by the buffer length given to SQLBindParameter, which
    // must therefore be sizeof names[0], 16 bytes, and not the length of the string.
    for (int i = 0; i < 5; ++i) {
        std::snprintf(names[i], sizeof names[i], "%s", picks[i]);
        lengths[i] = SQL_NTS;
    }
    SQLUSMALLINT statuses[5] = {};
    SQLULEN processed = 0;
    // The set size and both result pointers stay on the statement until changed. The driver writes
    // to statuses and processed during each execution, so they must outlive the last one.
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, names, sizeof names[0], lengths),
        SQL_SUCCESS);
    EXPECT_EQ(exec("INSERT INTO Everything__c (Name, Pick__c) VALUES ('arr', ?)"), SQL_SUCCESS_WITH_INFO) << diags();
    EXPECT_EQ(processed, 5u);
    EXPECT_EQ(statuses[2], SQL_PARAM_ERROR);
    for (int i : {0, 1, 3, 4}) EXPECT_EQ(statuses[i], SQL_PARAM_SUCCESS) << i;
    EXPECT_EQ(created().size(), 4u);
    EXPECT_NE(diags().find("INVALID_OR_NULL_FOR_RESTRICTED_PICKLIST"), std::string::npos) << diags();
    SQLLEN set = 0;
    // The row number counts sets from 1, so the refused set at index 2 is reported as 3.
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &set, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(set, 3) << "the record names the refused set";
    // Every set refused: the statement fails.
    for (auto &n : names) std::snprintf(n, sizeof n, "Purple");
    // The binding and the set size are still in force and the buffers are read at execution, so
    // overwriting the texts is enough to run five new sets. The count of created records stays at
    // the four from before.
    EXPECT_EQ(exec("INSERT INTO Everything__c (Name, Pick__c) VALUES ('arr', ?)"), SQL_ERROR);
    EXPECT_EQ(created().size(), 4u);
}

} // namespace

namespace {

// Copies a value's bytes as they lie in memory, for the table of bound buffers below. An array is
// taken by reference and keeps its full size, so a wide string brings its terminator along. Only
// trivially copyable types may be passed.
template <class T> std::vector<unsigned char> bytes_of(const T &v) {
    std::vector<unsigned char> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

TEST_F(Insert, EachBoundCTypeIsConvertedToItsField) {
    // 12.34 as an ODBC numeric: the unscaled integer 1234 with scale 2 and sign 1 for positive.
    // The value is stored low byte first, and 1234 is 0x04D2, so val[0] is 0xD2 and val[1] is
    // 0x04.
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 4;
    numeric.scale = 2;
    numeric.sign = 1;
    numeric.val[0] = 1234 & 0xFF;
    numeric.val[1] = 1234 >> 8;
    // 0xE9 is é, which must arrive as the two UTF-8 bytes C3 A9.
    const SQLWCHAR wide[] = {'h', 0xE9, 'l', 'l', 'o', 0};
    const struct {
        const char *field;
        SQLSMALLINT c_type, sql_type;
        SQLULEN size;
        SQLSMALLINT digits;
        std::vector<unsigned char> data;
        SQLLEN indicator;    // SQL_NTS, a length, or SQL_NULL_DATA
        const char *stored;  // null: left out of the record
        // Checked where the stored text alone would not show what was sent: 1e-7 leaves the driver
        // as 1e-07, though the service reads it back as 0.0.
        const char *request; // the field's element in the create, when checked
    } cases[] = {
        {"Text__c", SQL_C_CHAR, SQL_VARCHAR, 40, 0, {'h', 'i', 0}, SQL_NTS, "hi", nullptr},
        {"Text__c", SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, bytes_of(wide), SQL_NTS, "h\xC3\xA9llo", nullptr},
        {"Count__c", SQL_C_SLONG, SQL_INTEGER, 0, 0, bytes_of(SQLINTEGER{-7}), 0, "-7", nullptr},
        {"Count__c", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, bytes_of(SQLBIGINT{123456789}), 0, "123456789", nullptr},
        {"Ratio__c", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, bytes_of(1e-7), 0, "0.0", "<Ratio__c>1e-07</Ratio__c>"},
        {"Ratio__c", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, bytes_of(0.1), 0, "0.1", "<Ratio__c>0.1</Ratio__c>"},
        {"Price__c", SQL_C_NUMERIC, SQL_NUMERIC, 4, 2, bytes_of(numeric), 0, "12.34", nullptr},
        {"Checkbox__c", SQL_C_BIT, SQL_BIT, 0, 0, {1}, 0, "true", "<Checkbox__c>true</Checkbox__c>"},
        {"Day__c", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, bytes_of(SQL_DATE_STRUCT{2024, 2, 29}), 0, "2024-02-29",
         nullptr},
        {"Clock__c", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, bytes_of(SQL_TIME_STRUCT{13, 14, 15}), 0, "13:14:15.000Z",
         nullptr},
        {"Stamp__c", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
         bytes_of(SQL_TIMESTAMP_STRUCT{2020, 1, 2, 3, 4, 5, 123000000}), 0, "2020-01-02T03:04:05.123Z", nullptr},
        {"Blob__c", SQL_C_BINARY, SQL_VARBINARY, 3, 0, {0x00, 0xFF, 0x10}, 3, "AP8Q", "<Blob__c>AP8Q</Blob__c>"},
        {"Text__c", SQL_C_CHAR, SQL_VARCHAR, 40, 0, {'x', 0}, SQL_NULL_DATA, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " C type " + std::to_string(c.c_type));
        std::vector<unsigned char> buffer = c.data;
        // A zero in the table stands for the size of the buffer, for instance 4 for an SQLINTEGER.
        // The table therefore cannot describe an empty value by a length of zero.
        SQLLEN indicator = c.indicator != 0 ? c.indicator : static_cast<SQLLEN>(buffer.size());
        // Only the addresses are bound here; the driver reads buffer and indicator when the
        // statement runs, so both must stay alive and in place until exec() returns.
        ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, c.size, c.digits, buffer.data(),
                                   static_cast<SQLLEN>(buffer.size()), &indicator),
                  SQL_SUCCESS);
        // The counts of request elements below are exact, so requests from earlier cases have to
        // go first.
        forget_requests();
        const size_t before = created().size();
        ASSERT_EQ(exec(std::string("INSERT INTO Everything__c (Name, ") + c.field + ") VALUES ('bound', ?)"),
                  SQL_SUCCESS)
            << diags();
        const std::vector<std::string> ids = created();
        ASSERT_EQ(ids.size(), before + 1);
        EXPECT_EQ(record("Everything__c", ids.back())[c.field], text(c.stored));
        if (c.request) {
            EXPECT_EQ(requests_with(c.request), 1u);
        }
        // A null must leave no element for the field at all in the request, not an empty one.
        if (!c.stored) {
            EXPECT_EQ(requests_with(std::string("<") + c.field + ">"), 0u);
        }
        // The bound buffer and indicator go out of scope with this pass, so the binding is removed
        // before they do.
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
}

// Walks the ODBC data-at-execution sequence: exec() stops with SQL_NEED_DATA, the first
// SQLParamData asks for the parameter, SQLPutData delivers it in pieces, and the second
// SQLParamData ends the value and runs the INSERT.
TEST_F(Insert, ALongValueSentAtExecutionArrivesWhole) {
    SQLLEN indicator = SQL_LEN_DATA_AT_EXEC(0);
    // The value pointer is no address here. For a data-at-execution parameter it is a token that
    // SQLParamData hands back to tell the application which parameter is wanted, and 1 serves as
    // well as any other.
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 32768, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(exec("INSERT INTO Everything__c (Name, Notes__c) VALUES ('long', ?)"), SQL_NEED_DATA) << diags();
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
    std::string expected;
    for (char piece : {'a', 'b', 'c'}) {
        // Each piece has a letter of its own, so a piece that is lost, repeated or out of order
        // changes the 30000 characters compared at the end.
        std::string part(10000, piece);
        expected += part;
        ASSERT_EQ(SQLPutData(stmt, part.data(), static_cast<SQLLEN>(part.size())), SQL_SUCCESS) << diags();
    }
    ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << diags();
    const std::vector<std::string> ids = created();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(record("Everything__c", ids[0])["Notes__c"], expected);
}

// Every writable field of Wide__c: Name, then Column_001__c to
// Column_230__c, typed in turn double, date, boolean, picklist, text.
TEST_F(Insert, EveryWritableFieldOfAWideObjectGoesInOneCreate) {
    std::string names = "Name", values = "'wide'";
    std::vector<std::pair<std::string, std::string>> expected = {{"Name", "wide"}};
    for (int i = 1; i <= 230; ++i) {
        char field[32];
        std::snprintf(field, sizeof field, "Column_%03d__c", i);
        // The two tables run in parallel and follow the order of the field types, chosen by (i -
        // 1) % 5: field 1 is a double, field 5 a text and field 6 a double again. Changing one
        // table without the other breaks the comparison.
        static const char *const literals[] = {"1.5", "{d '2021-03-04'}", "1", "'Two'", "'t'"};
        static const char *const stored[] = {"1.5", "2021-03-04", "true", "Two", "t"};
        names += std::string(", ") + field;
        values += std::string(", ") + literals[(i - 1) % 5];
        expected.emplace_back(field, stored[(i - 1) % 5]);
    }
    forget_requests();
    ASSERT_EQ(exec("INSERT INTO Wide__c (" + names + ") VALUES (" + values + ")"), SQL_SUCCESS) << diags();
    EXPECT_EQ(requests_with("<ns1:create>"), 1u);
    const std::vector<std::string> ids = created();
    ASSERT_EQ(ids.size(), 1u);
    sfemu::Record r = record("Wide__c", ids[0]);
    // Compares 231 fields, each named on failure.
    for (const auto &[field, value] : expected) EXPECT_EQ(r[field], text(value.c_str())) << field;
}

} // namespace
