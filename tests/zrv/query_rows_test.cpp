// The query mode over a reply captured in the service's shape, without the
// network: each field type through each C type the engine reads, text and
// bytes in pieces, the row identifier, NULLs, malformed dates and times, and
// the failures (a column outside the select list, no current record, an
// unexpected C type, a reply that is neither done nor has a locator), and
// numbers under a decimal-comma locale.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include "common/decimal_comma_locale.h"
#include "qvsf/value_record.h"
#include "zrv/sf_soap_internal.h"
#include "zrv/soql_internal.h"
#include "zrv/zrv.h"
#include "zrv/zrv_calls_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

// Writes one record whose fields pair by position with the names below, so at most nine may be
// given. A shorter list simply leaves the later elements out. Nothing is escaped, so the values
// must already be valid XML text.
std::string record(const std::string &id, const std::vector<std::string> &fields) {
    std::string out = "<records xsi:type=\"sf:sObject\"><sf:type>Everything__c</sf:type><sf:Id>" + id + "</sf:Id>";
    const char *names[] = {"Name",     "Checkbox__c", "Count__c", "Ratio__c", "Day__c",
                           "Clock__c", "Stamp__c",    "Blob__c",  "Big__c"};
    for (size_t i = 0; i < fields.size(); i++) {
        // The word "nil" stands for a null field and so cannot be used as a text value. An empty
        // string writes an empty element instead, which is a different case for the reader.
        if (fields[i] == "nil")
            out += std::string("<sf:") + names[i] + " xsi:nil=\"true\"/>";
        else
            out += std::string("<sf:") + names[i] + ">" + fields[i] + "</sf:" + names[i] + ">";
    }
    return out + "</records>";
}

// Wraps the records in a query reply. An empty locator is written as a nil element, which is how a
// reply with nothing further to fetch looks. The size is fixed at 3 however many records are
// passed, so the tests that load one or seven records also show that fetching goes by the records
// themselves.
std::string reply_body(const std::string &records, bool done, const std::string &locator) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
           "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns=\"urn:partner.soap.sforce.com\" "
           "xmlns:sf=\"urn:sobject.partner.soap.sforce.com\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body><queryResponse>"
           "<result xsi:type=\"QueryResult\"><done>" +
           std::string(done ? "true" : "false") + "</done>" +
           (locator.empty() ? "<queryLocator xsi:nil=\"true\"/>" : "<queryLocator>" + locator + "</queryLocator>") +
           records + "<size>3</size></result></queryResponse></soapenv:Body></soapenv:Envelope>";
}

// Nine selected columns (table columns 1-9) and a tenth the query does not read.
constexpr int32_t kColumns = 10;
// Entry i describes table column i + 1, since columns are numbered from 1 in the reads below.
const char *const kLocal[kColumns] = {"xsd:string", "xsd:boolean",  "xsd:int",          "xsd:double", "xsd:date",
                                      "xsd:time",   "xsd:dateTime", "xsd:base64Binary", "xsd:string", "xsd:string"};

// Sets up an iterator by hand, as if a query had just been answered, so that fetches and reads run
// without a connection. A test calls load once and then ZRVFetch before each record's reads. In
// the checks below a fetch answers 0 for a record, 2 at the end and 3 for an error. A read answers
// 0, 1 for a value that was cut, or 3 for an error.
class QueryRows : public ::testing::Test {
protected:
    Driver driver;
    // Only the address matters: it acts as the statement handle, so a test can check that an error
    // was posted on the statement and not on some other handle.
    char statement_tag = 0;
    StmtHandle *statement = reinterpret_cast<StmtHandle *>(&statement_tag);
    ZrvIterator *it = nullptr;

    void load(const std::string &body) {
        SFRESPONSE response{};
        response.kind = SF_KIND_RESPONSE;
        response.context = driver.context;
        response.status = 200;
        // The body is const and the response is given a writable pointer, so it gets a copy, which
        // lives until load returns.
        std::string copy = body;
        response.body = copy.data();
        response.body_length = static_cast<int32_t>(copy.size());
        query_reply *reply = nullptr;
        ASSERT_EQ(sf_response_decode_query_reply(&response, &reply), 0);
        it = static_cast<ZrvIterator *>(ZRVOpenIterator(statement, &driver.handle));
        // From here on the iterator receives the fields the reads depend on, without any query
        // being started. The soql text is only a placeholder, and no test that uses load sends it.
        it->mode = ZRV_MODE_QUERY;
        it->reply = reply;
        it->soql = strdup("SELECT ..."); // the iterator owns the reply
        it->column_count = kColumns;
        // These arrays have one entry per table column, not per selected column, and calloc starts
        // them at 0, so every column's piece offset begins at the start of its value.
        it->column_map = static_cast<int32_t *>(calloc(kColumns, sizeof(int32_t)));
        it->boolean_columns = static_cast<int32_t *>(calloc(kColumns, sizeof(int32_t)));
        it->binary_columns = static_cast<int32_t *>(calloc(kColumns, sizeof(int32_t)));
        it->piece_offsets = static_cast<int32_t *>(calloc(kColumns, sizeof(int32_t)));
        for (int32_t i = 0; i < kColumns; i++) {
            // Maps a zero-based table column to its place in the reply's records. The tenth gets
            // -1, which marks it as not selected, so that reading it must fail even though its
            // number is within the table.
            it->column_map[i] = i < kColumns - 1 ? i : -1;
            it->boolean_columns[i] = strcmp(kLocal[i], "xsd:boolean") == 0;
            it->binary_columns[i] = strcmp(kLocal[i], "xsd:base64Binary") == 0;
        }
    }
    void TearDown() override { ZRVCloseIterator(it); }

    int32_t get(int32_t column, int32_t c_type, void *buffer, int64_t size, int64_t *length) {
        return ZRVGetData(it, column, c_type, buffer, size, length);
    }
    // Any answer but 0 gives "(error)", and that includes a cut value, so this suits only texts of
    // up to 255 characters. A negative length is how a null is reported.
    std::string text(int32_t column) {
        char buffer[256];
        int64_t length = 0;
        if (get(column, SQL_C_CHAR, buffer, sizeof buffer, &length) != 0) return "(error)";
        return length < 0 ? "(null)" : std::string(buffer);
    }
    // Joins state and message, so that one comparison covers both.
    std::string last_posting() const {
        return posted().empty() ? "" : posted().back().sqlstate + " " + posted().back().message;
    }
};

// The first record has a plain value in every field, the second has nulls from the third field on,
// and the third holds edge values: negative numbers, one-digit fractions, an early date and an
// empty base64 element. The tests fetch them in this order.
const std::string kRecords =
    record("a01E000000EVR01IAH", {"0123456789", "true", "42", "1.5E7", "2012-03-04", "05:06:07.000Z",
                                  "2012-03-04T05:06:07.890Z", "SGVsbG8gYmluYXJ5AAE=", "9007199254740993"}) +
    record("a01E000000EVR02IAH", {"Every null", "false", "nil", "nil", "nil", "nil", "nil", "nil", "nil"}) +
    record("a01E000000EVR03IAH", {"Edge", "false", "-2147483647", "-0.0001", "1900-01-01", "23:59:59.5Z",
                                  "1999-12-31T23:59:59.5Z", "", "-1"});

} // namespace

TEST_F(QueryRows, EveryFieldTypeThroughTheCTypesTheEngineReads) {
    load(reply_body(kRecords, true, ""));
    ASSERT_EQ(ZRVFetch(it), 0);
    int64_t length = 0;
    // The flag starts at -1, so a read that wrote nothing could not be taken for either truth
    // value.
    int32_t flag = -1, count = 0;
    double ratio = 0;
    int64_t big = 0;
    ASSERT_EQ(get(2, SQL_C_LONG, &flag, 4, &length), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(length, 4);
    ASSERT_EQ(get(3, SQL_C_LONG, &count, 4, &length), 0);
    EXPECT_EQ(count, 42);
    ASSERT_EQ(get(4, SQL_C_DOUBLE, &ratio, 8, &length), 0);
    EXPECT_EQ(ratio, 1.5e7); // Java's exponent form
    ASSERT_EQ(get(9, SQL_C_SBIGINT, &big, 8, &length), 0);
    // This number is 2^53 + 1. A conversion by way of double would round it to ...992, so the
    // check fails unless the digits are read as an integer.
    EXPECT_EQ(big, 9007199254740993LL); // beyond a double's integers
    EXPECT_EQ(text(2), "true");

    DATE_STRUCT day{};
    ASSERT_EQ(get(5, SQL_C_TYPE_DATE, &day, 6, &length), 0);
    EXPECT_EQ(length, 6);
    // Packing the parts into one number lets a single check cover all three: 2012 x 10000 + 3 x
    // 100 + 4 = 20120304. The times below are packed the same way, 05:06:07 becoming 50607.
    EXPECT_EQ(day.year * 10000 + day.month * 100 + day.day, 20120304);
    TIME_STRUCT clock{};
    // This is the older ODBC code for a time, where the date above uses the newer SQL_C_TYPE form.
    // The timestamp is likewise read under both codes, here and in the third record.
    ASSERT_EQ(get(6, SQL_C_TIME, &clock, 6, &length), 0);
    EXPECT_EQ(clock.hour * 10000 + clock.minute * 100 + clock.second, 50607);
    TIMESTAMP_STRUCT stamp{};
    ASSERT_EQ(get(7, SQL_C_TYPE_TIMESTAMP, &stamp, 16, &length), 0);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(stamp.year * 10000 + stamp.month * 100 + stamp.day, 20120304);
    EXPECT_EQ(stamp.hour * 10000 + stamp.minute * 100 + stamp.second, 50607);
    // The fraction counts nanoseconds, so .890 becomes 890000000.
    EXPECT_EQ(stamp.fraction, 890000000u);

    // base64 is read as its bytes, without a terminator.
    unsigned char bytes[32];
    // The fill value reveals writes past the data: the byte after the last decoded one must still
    // be 0xEE, whereas a text read would have put a terminator there.
    memset(bytes, 0xEE, sizeof bytes);
    ASSERT_EQ(get(8, SQL_C_BINARY, bytes, sizeof bytes, &length), 0);
    ASSERT_EQ(length, 14);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), 12), "Hello binary");
    EXPECT_EQ(bytes[12], 0);
    EXPECT_EQ(bytes[13], 1);
    EXPECT_EQ(bytes[14], 0xEE);

    // The row identifier.
    char id[32];
    // Column -2 asks for the row identifier, which is no table column and does not go through the
    // column map. The length leaves out the terminator.
    ASSERT_EQ(get(-2, SQL_C_CHAR, id, sizeof id, &length), 0);
    EXPECT_STREQ(id, "a01E000000EVR01IAH");
    EXPECT_EQ(length, 18);
    EXPECT_TRUE(posted().empty()) << last_posting();

    // NULLs, then a fraction of one digit and negative numbers.
    ASSERT_EQ(ZRVFetch(it), 0);
    EXPECT_EQ(text(1), "Every null");
    // A null is reported whatever C type is asked for: dates, times and base64 read as a long
    // answer 0 with length -1 instead of a conversion error.
    for (int32_t column : {3, 4, 5, 6, 7, 8, 9}) {
        EXPECT_EQ(get(column, SQL_C_LONG, &count, 4, &length), 0);
        EXPECT_EQ(length, -1) << column;
    }
    ASSERT_EQ(ZRVFetch(it), 0);
    ASSERT_EQ(get(7, SQL_C_TIMESTAMP, &stamp, 16, &length), 0);
    EXPECT_EQ(stamp.fraction, 500000000u); // ".5" is half a second
    ASSERT_EQ(get(3, SQL_C_LONG, &count, 4, &length), 0);
    EXPECT_EQ(count, -2147483647);
    ASSERT_EQ(get(4, SQL_C_DOUBLE, &ratio, 8, &length), 0);
    EXPECT_EQ(ratio, -0.0001);
    ASSERT_EQ(get(8, SQL_C_BINARY, bytes, sizeof bytes, &length), 0);
    EXPECT_EQ(length, -1); // an empty base64 element carries no value
    EXPECT_EQ(ZRVFetch(it), 2);
}

// A timestamp's fraction in nanoseconds whatever its digit count: scaled
// up when shorter than nine digits, the digits past the ninth dropped.
TEST_F(QueryRows, TimestampFractionsOfEveryLength) {
    // Pairs a fraction as written, its point included, with the nanoseconds it must give. ".05" is
    // 5 scaled up by 10^7, that is 50000000, so the leading zero counts. ".99999999999999" stays
    // at 999999999, since rounding up would have to carry into the seconds.
    struct Row {
        const char *fraction;
        SQLUINTEGER nanos;
    };
    const Row rows[] = {{".1", 100000000},
                        {".05", 50000000},
                        {".000000001", 1},
                        {".123456789", 123456789},
                        {".1234567891", 123456789},
                        {".99999999999999", 999999999},
                        {"", 0}};
    std::string records;
    // One record per row, in the same order as the fetches below, so row and record stay in step.
    for (const Row &r : rows)
        records += record("a01E000000EVR01IAH", {"x", "false", "1", "1", "2012-03-04", "05:06:07Z",
                                                 std::string("2012-03-04T05:06:07") + r.fraction + "Z", "", "1"});
    load(reply_body(records, true, ""));
    for (const Row &r : rows) {
        ASSERT_EQ(ZRVFetch(it), 0);
        TIMESTAMP_STRUCT stamp{};
        int64_t length = 0;
        ASSERT_EQ(get(7, SQL_C_TYPE_TIMESTAMP, &stamp, 16, &length), 0) << r.fraction << " " << last_posting();
        EXPECT_EQ(stamp.fraction, r.nanos) << r.fraction;
        EXPECT_EQ(stamp.hour * 10000 + stamp.minute * 100 + stamp.second, 50607) << r.fraction;
    }
}

TEST_F(QueryRows, TextAndBytesInPieces) {
    load(reply_body(kRecords, true, ""));
    ASSERT_EQ(ZRVFetch(it), 0);
    // Ten characters through a buffer of four: three cut pieces, then the last.
    char piece[4];
    int64_t length = 0;
    std::string joined;
    std::vector<int32_t> answers;
    for (int i = 0; i < 4; i++) {
        int32_t rc = get(1, SQL_C_CHAR, piece, sizeof piece, &length);
        answers.push_back(rc);
        // Appending this way relies on every piece being terminated, cut ones included.
        joined += piece;
    }
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(joined, "0123456789");
    // On the last piece the length is what was left to read, one character, and not the length of
    // the whole value.
    EXPECT_EQ(length, 1);
    // Read again from its start once the last piece went.
    EXPECT_EQ(text(1), "0123456789");

    // Bytes fill the whole buffer, with no terminator.
    unsigned char bytes[5];
    std::string all;
    int32_t rc;
    do {
        rc = get(8, SQL_C_BINARY, bytes, sizeof bytes, &length);
        ASSERT_NE(rc, 3) << last_posting();
        // After a cut the buffer is full and the length does not say how much was copied, so the
        // buffer's size is used. Only the final piece goes by the length. The 14 bytes arrive as
        // 5, 5 and 4.
        all.append(reinterpret_cast<char *>(bytes), rc == 1 ? sizeof bytes : static_cast<size_t>(length));
    } while (rc == 1);
    // The length is given explicitly because the value contains a zero byte, which would otherwise
    // end the string early.
    EXPECT_EQ(all, std::string("Hello binary\0\1", 14));

    // A buffer of length 0 takes nothing and reports what remains.
    char untouched = 'U';
    EXPECT_EQ(get(1, SQL_C_CHAR, &untouched, 0, &length), 1);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(untouched, 'U');
    // The row identifier differs from a column here: with no room at all it still answers 0, not
    // 1, and reports its full 18 characters. The cut read below answers 0 too, so a caller cannot
    // recognise a cut identifier by the return code.
    EXPECT_EQ(get(-2, SQL_C_CHAR, &untouched, 0, &length), 0);
    EXPECT_EQ(length, 18);
    EXPECT_EQ(untouched, 'U');
    // A short buffer cuts the row identifier with its terminator.
    char id[6];
    EXPECT_EQ(get(-2, SQL_C_CHAR, id, sizeof id, &length), 0);
    EXPECT_STREQ(id, "a01E0");
}

TEST_F(QueryRows, MalformedValuesAndRefusedReadsPostOnTheStatement) {
    // Each value breaks one rule: trailing letters, a decimal comma, a month and an hour of one
    // digit, a day February does not have, a character outside base64, and twenty digits where a
    // 64-bit integer holds nineteen at most.
    std::string bad = record("a01E000000EVR09IAH", {"x", "true", "12abc", "1,5", "2012-3-04", "5:06:07",
                                                    "2012-02-30T00:00:00Z", "not*base64", "99999999999999999999"});
    load(reply_body(bad, true, ""));
    int64_t length = 0;
    char buffer[32];
    // No current record before the first fetch.
    EXPECT_EQ(get(1, SQL_C_CHAR, buffer, sizeof buffer, &length), 3);
    EXPECT_EQ(last_posting(), "HY000 The query has no current record");
    EXPECT_EQ(posted().back().handle, statement);
    ASSERT_EQ(ZRVFetch(it), 0);
    struct Case {
        int32_t column;
        int32_t c_type;
        const char *posting;
    } cases[] = {
        {3, SQL_C_LONG, "22018 Invalid character value for cast specification"},
        {4, SQL_C_DOUBLE, "22018 Invalid character value for cast specification"},
        {9, SQL_C_SBIGINT, "22003 Numeric value out of range"},
        {5, SQL_C_TYPE_DATE, "22007 Invalid datetime format"},
        {6, SQL_C_TYPE_TIME, "22007 Invalid datetime format"},
        {7, SQL_C_TYPE_TIMESTAMP, "22007 Invalid datetime format"},
        {8, SQL_C_BINARY, "22018 Invalid character value for cast specification"},
        {1, SQL_C_NUMERIC, "HY000 Unexpected type in getdata"},
        {10, SQL_C_CHAR, "HY000 Column 10 is not in the query's select list"},
        {0, SQL_C_CHAR, "HY000 Column 0 is not in the query's select list"},
        {11, SQL_C_CHAR, "HY000 Column 11 is not in the query's select list"},
    };
    for (const Case &c : cases) {
        // Without this a read that failed silently would be judged by the posting of the case
        // before.
        posted().clear();
        unsigned char out[32];
        EXPECT_EQ(get(c.column, c.c_type, out, sizeof out, &length), 3) << c.column;
        EXPECT_EQ(last_posting(), c.posting) << c.column;
        EXPECT_EQ(posted().back().handle, statement);
    }
    // This is the posting of the last case, column 11. Its native code is 0, while for an
    // unexpected C type, checked next, the native code is that type.
    EXPECT_EQ(posted().back().native, 0);
    posted().clear();
    get(1, SQL_C_NUMERIC, buffer, sizeof buffer, &length);
    EXPECT_EQ(posted().back().native, SQL_C_NUMERIC);
    // The failed reads have not moved the record: the next fetch finds the end, as it would after
    // successful ones.
    EXPECT_EQ(ZRVFetch(it), 2);
    EXPECT_EQ(get(1, SQL_C_CHAR, buffer, sizeof buffer, &length), 3); // past the last record
}

TEST_F(QueryRows, AReplyNeitherDoneNorWithALocatorFailsOnTheStatement) {
    // With done false and no locator there is nothing to ask for the remaining records with. The
    // record that did arrive is still delivered, and the error comes only when the fetch after it
    // needs more.
    load(reply_body(record("a01E000000EVR01IAH", {"only"}), false, ""));
    ASSERT_EQ(ZRVFetch(it), 0);
    EXPECT_EQ(ZRVFetch(it), 3);
    EXPECT_EQ(last_posting(), "HY000 Incomplete data without queryLocator");
    EXPECT_EQ(posted().back().handle, statement);
    // The error is reported once. After it the iterator is at its end, so a caller that keeps
    // fetching gets 2 and does not loop on 3.
    EXPECT_EQ(ZRVFetch(it), 2);
}

TEST_F(QueryRows, ASelectListLongerThanAQueryMayBeIsRefusedBeforeAnyRequest) {
    // 800 used columns of 127-character names: past the 100,000 characters of a query.
    std::vector<ColumnInfo> columns(800);
    for (size_t i = 0; i < columns.size(); i++) {
        // 126 zero-padded digits and a letter make 127 characters, each name different through its
        // number. 800 x 127 = 101,600 already passes the limit before any separator is counted.
        snprintf(columns[i].column, sizeof columns[i].column, "%0126zuc", i);
        columns[i].used = 1;
    }
    TableInfo table{};
    snprintf(table.table, sizeof table.table, "Wide__c");
    table.column_count = static_cast<int32_t>(columns.size());
    it = static_cast<ZrvIterator *>(ZRVOpenIterator(statement, &driver.handle));
    // There is no connection here either, yet the length is what gets reported, so the length
    // check must come before the connection is looked at.
    EXPECT_EQ(ZRVStartQuery(it, &table, columns.data(), nullptr, 0, nullptr), 3);
    EXPECT_EQ(last_posting(), "HY000 The select list is longer than a SOQL query may be");
    EXPECT_EQ(posted().back().handle, statement);
    // After a refused start the iterator can still be fetched from, and simply has no records.
    EXPECT_EQ(ZRVFetch(it), 2);
    // 770 of them fit, and only then the network is wanted (none here).
    table.column_count = 770;
    posted().clear();
    EXPECT_EQ(ZRVStartQuery(it, &table, columns.data(), nullptr, 0, nullptr), 3);
    EXPECT_EQ(last_posting(), "08003 Connection not open");
}

TEST_F(QueryRows, NumbersReadAndWriteTheSameUnderADecimalCommaLocale) {
    // The C library's number functions follow the locale: under a decimal comma strtod would stop
    // at the point in "1.5E7" and give 1, and printf would write 2,5. The service uses the point
    // in both directions.
    WITH_DECIMAL_COMMA_LOCALE(comma);
    load(reply_body(kRecords, true, ""));
    ASSERT_EQ(ZRVFetch(it), 0);
    double ratio = 0;
    int64_t length = 0;
    ASSERT_EQ(get(4, SQL_C_DOUBLE, &ratio, 8, &length), 0) << last_posting();
    EXPECT_EQ(ratio, 1.5e7);
    // The second record's ratio is null, so two fetches lead to the third, which has the negative
    // one.
    ASSERT_EQ(ZRVFetch(it), 0);
    ASSERT_EQ(ZRVFetch(it), 0);
    ASSERT_EQ(get(4, SQL_C_DOUBLE, &ratio, 8, &length), 0) << last_posting();
    EXPECT_EQ(ratio, -0.0001);

    ColumnInfo column{};
    snprintf(column.column, sizeof column.column, "Ratio__c");
    column.type.concise_type = 8;
    column.type.searchable = 3;
    Value v{};
    v.node_type = VALUE_NODE_TYPE;
    v.type = VT_DOUBLE;
    v.data.dbl = 2.5;
    Restriction r{};
    r.column = &column;
    // The condition expected below shows that this operator is written as ">".
    r.op = 8;
    // Both members point to the same local value, which therefore has to outlive the
    // soql_condition call.
    r.value = &v;
    r.value_node = &v;
    std::string condition;
    ASSERT_TRUE(soql_condition(r, condition));
    // The writing direction: a comma here would give "Ratio__c > 2,5", which is no longer a single
    // number in the query.
    EXPECT_EQ(condition, "Ratio__c > 2.5");
}
