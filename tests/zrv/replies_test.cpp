// Decoding of SOAP replies captured in the partner API's shapes: every
// reply kind, text in pieces, NULL columns, replies larger than the first
// allocation, faults with and without detail, bodies that are not XML, and
// the Salesforce field type mapping.
#include <gtest/gtest.h>
#include <malloc.h>

#include "support/large_bytes.h"
#include "zrv/sf_soap_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

// Every prefix the test bodies use is declared here: the default namespace for the API's own
// elements, sf for record fields and fault details, xsi for nil and type. A fragment can therefore
// stand between kOpen and kClose as it is.
const std::string kOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
    "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns=\"urn:partner.soap.sforce.com\" "
    "xmlns:sf=\"urn:sobject.partner.soap.sforce.com\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<soapenv:Body>";
const std::string kClose = "</soapenv:Body></soapenv:Envelope>";

// A reply record holding `body`, bound to the driver's context.
struct Reply {
    SFRESPONSE response{};
    std::string body;
    // The body is copied and response points into that copy, so a Reply must stay where it was
    // built: a copied Reply would still point at the first one's bytes. The status defaults to
    // 200, and fault tests pass 500.
    Reply(SFCONTEXT *context, const std::string &text, int status = 200) : body(text) {
        response.kind = SF_KIND_RESPONSE;
        response.context = context;
        response.status = status;
        response.body = body.data();
        response.body_length = static_cast<int32_t>(body.size());
    }
};

// Building a std::string from a null pointer is undefined, so a NULL value is turned into text
// that a failed comparison can print. A value that really reads "(null)" would look the same, so
// tests where the difference matters compare with nullptr directly.
std::string str(const char *text) { return text ? text : "(null)"; }

} // namespace

// The reply is flat on one side and nested on the other: organizationName and userFullName sit
// inside userInfo, yet land in the same login_reply as the fields directly under result.
TEST(Replies, Login) {
    Driver driver;
    Reply reply(
        driver.context,
        kOpen +
            "<loginResponse><result><metadataServerUrl>https://na1.example.com/services/Soap/m/27</metadataServerUrl>"
            "<passwordExpired>false</passwordExpired><sandbox>false</sandbox>"
            "<serverUrl>https://na1.example.com/services/Soap/u/27/00D</serverUrl><sessionId>00D!SESSION</sessionId>"
            "<userId>005</userId><userInfo><organizationName>Acme &amp; Co</organizationName>"
            "<userFullName>Ann Smith</userFullName></userInfo></result></loginResponse>" +
            kClose);
    login_reply *login = nullptr;
    ASSERT_EQ(sf_response_decode_login_reply(&reply.response, &login), 0);
    EXPECT_EQ(str(login->serverUrl), "https://na1.example.com/services/Soap/u/27/00D");
    EXPECT_EQ(str(login->metadataServerUrl), "https://na1.example.com/services/Soap/m/27");
    EXPECT_EQ(str(login->sessionId), "00D!SESSION");
    // The wire text is "Acme &amp; Co"; the entity must come out as one character, with the text
    // on both sides of it kept.
    EXPECT_EQ(str(login->organizationName), "Acme & Co");
    EXPECT_EQ(str(login->userFullName), "Ann Smith");
    EXPECT_EQ(login->passwordExpired, 0);
    release_login_reply(login);
    // The session id is now one of the values the log never shows.
    char line[] = "sid=00D!SESSION";
    // The login reply is already released here, so masking can't lean on its sessionId and the
    // context must hold the value itself. The line is a writable array because it is masked in
    // place, its length unchanged: "sid=" stays and the 11 characters of the session id become 11
    // asterisks.
    sf_mask_secrets(driver.context, line, strlen(line));
    EXPECT_STREQ(line, "sid=***********");
}

TEST(Replies, Faults) {
    Driver driver;
    // The same failure is described twice in different words, in faultstring and in the detail.
    // The expected values match only the detail's sf: elements, so a decoder that copied faultcode
    // or faultstring into the exception fields would fail here.
    Reply detailed(
        driver.context,
        kOpen +
            "<soapenv:Fault><faultcode>sf:INVALID_LOGIN</faultcode><faultstring>INVALID_LOGIN: bad</faultstring>"
            "<detail><sf:LoginFault xsi:type=\"sf:LoginFault\"><sf:exceptionCode>INVALID_LOGIN</sf:exceptionCode>"
            "<sf:exceptionMessage>Invalid username, password, security token; or user locked out.</sf:exceptionMessage>"
            "</sf:LoginFault></detail></soapenv:Fault>" +
            kClose,
        500);
    fault_reply *fault = nullptr;
    ASSERT_EQ(sf_response_decode_fault_reply(&detailed.response, &fault), 0);
    EXPECT_EQ(str(fault->exceptionCode), "INVALID_LOGIN");
    EXPECT_EQ(str(fault->exceptionMessage), "Invalid username, password, security token; or user locked out.");
    release_fault_reply(fault);

    // Without a detail element the exception fields stay null instead of borrowing from faultcode
    // or faultstring, and a caller has to fall back on faultstring itself.
    Reply bare(
        driver.context,
        kOpen + "<soapenv:Fault><faultcode>soapenv:Server</faultcode><faultstring>boom</faultstring></soapenv:Fault>" +
            kClose,
        500);
    // The same pointer is used again after its release; the decoder overwrites it with a new
    // reply, which needs its own release.
    ASSERT_EQ(sf_response_decode_fault_reply(&bare.response, &fault), 0);
    EXPECT_EQ(fault->exceptionCode, nullptr);
    EXPECT_EQ(fault->exceptionMessage, nullptr);
    EXPECT_EQ(str(fault->faultstring), "boom");
    release_fault_reply(fault);
}

// Each body must give -1 and a null reply. They fail in different ways: the html element is never
// closed, the empty body has no root, the text has no markup, and the last is well formed but
// carries a document type with an entity, which is refused as well.
TEST(Replies, NotXmlIsRefusedAndLogged) {
    std::string path = scratch_dir() + "/xml.log";
    Driver driver(SF_LOG_ERROR);
    // The log goes to a file so that the parser's message can be read back after the loop. The
    // driver is created at the error level, which is enough for these messages to be written.
    sf_logging_file(driver.context, path.c_str());
    struct Case {
        const char *name;
        std::string body;
    } cases[] = {
        {"html", "<html><body>Service Unavailable</body>"},
        {"empty", ""},
        {"text", "Internal Server Error"},
        {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaa\">]><x>&a;</x>"},
    };
    for (const Case &c : cases) {
        Reply reply(driver.context, c.body, 500);
        // The pointer starts as a non-null dummy, so the null check below passes only if the
        // decoder itself clears it on failure. Left at null, it would pass even if the decoder
        // never touched it.
        fault_reply *fault = reinterpret_cast<fault_reply *>(1);
        EXPECT_EQ(sf_response_decode_fault_reply(&reply.response, &fault), -1) << c.name;
        EXPECT_EQ(fault, nullptr);
    }
    // One message with a position anywhere in the file satisfies this; it does not ask for one
    // from each of the four cases.
    EXPECT_NE(read_file(path).find(" at line "), std::string::npos);
}

TEST(Replies, Dml) {
    Driver driver;
    Reply ok(driver.context, kOpen +
                                 "<createResponse><result><id>001000000000001</id><success>true</success>"
                                 "</result></createResponse>" +
                                 kClose);
    dml_reply *dml = nullptr;
    ASSERT_EQ(sf_response_decode_create_reply(&ok.response, &dml), 0);
    EXPECT_EQ(dml->success, 1);
    EXPECT_EQ(str(dml->id), "001000000000001");
    release_create_reply(dml);

    // An updateResponse goes through the create decoder on purpose: both replies carry the same
    // result element, and the name of the element around it makes no difference.
    Reply failed(driver.context,
                 kOpen +
                     "<updateResponse><result><errors><message>first</message><statusCode>A</statusCode></errors>"
                     "<errors><message>second</message><statusCode>B</statusCode></errors><id xsi:nil=\"true\"/>"
                     "<success>false</success></result></updateResponse>" +
                     kClose);
    ASSERT_EQ(sf_response_decode_create_reply(&failed.response, &dml), 0);
    EXPECT_EQ(dml->success, 0);
    // One dml_reply has room for a single error, so with several the last one read wins, and
    // message and statusCode come from the same error: "second" goes with "B", not with "A".
    EXPECT_EQ(str(dml->message), "second");
    EXPECT_EQ(str(dml->statusCode), "B");
    release_create_reply(dml);
}

// The results of a call of several records, one entry per result in order,
// past the first 200 too.
TEST(Replies, DmlOfSeveralRecords) {
    Driver driver;
    std::string results;
    // Only result 1 fails. With successful neighbours on both sides, an error or a missing id that
    // leaked into another entry, or a result that was skipped, would shift or spoil the values
    // checked below.
    for (int i = 0; i < 450; ++i)
        results += i == 1 ? "<result><errors><message>first</message><statusCode>A</statusCode></errors>"
                            "<errors><message>second</message><statusCode>B</statusCode></errors>"
                            "<id xsi:nil=\"true\"/><success>false</success></result>"
                          : "<result><id>001" + std::to_string(i) + "</id><success>true</success></result>";
    Reply reply(driver.context, kOpen + "<createResponse>" + results + "</createResponse>" + kClose);
    dml_reply *dml = nullptr;
    int32_t count = 0;
    // The replies come back as one array with its length in count. The release call needs that
    // same count, since the array does not carry it.
    ASSERT_EQ(sf_response_decode_dml_replies(&reply.response, &dml, &count), 0);
    ASSERT_EQ(count, 450);
    EXPECT_EQ(dml[0].success, 1);
    EXPECT_EQ(str(dml[0].id), "0010");
    EXPECT_EQ(dml[1].success, 0);
    EXPECT_EQ(str(dml[1].message), "second");
    EXPECT_EQ(str(dml[1].statusCode), "B");
    // An id marked xsi:nil reads as a null pointer, not as an empty string.
    EXPECT_EQ(dml[1].id, nullptr);
    // Ids are "001" followed by the index, so entry 449 must read "001449". It lies well past 200
    // entries, and the earlier entries must have survived any growth on the way there.
    EXPECT_EQ(str(dml[449].id), "001449");
    release_dml_replies(dml, count);

    Reply empty(driver.context, kOpen + "<deleteResponse></deleteResponse>" + kClose);
    // A response with no result element is a success with zero entries, not an error, and its
    // release with a count of 0 must be accepted.
    ASSERT_EQ(sf_response_decode_dml_replies(&empty.response, &dml, &count), 0);
    EXPECT_EQ(count, 0);
    release_dml_replies(dml, count);
}

TEST(Replies, DescribeGlobalGrows) {
    Driver driver;
    std::string body =
        kOpen + "<describeGlobalResponse><result><encoding>UTF-8</encoding><maxBatchSize>200</maxBatchSize>";
    // Odd entries are custom and even ones are not, so neighbouring entries differ and a flag
    // stored in the wrong entry shows up: 449 must give 1 and 448 must give 0.
    for (int i = 0; i < 450; ++i)
        body += "<sobjects><custom>" + std::string(i % 2 ? "true" : "false") + "</custom><label>L" + std::to_string(i) +
                "</label><name>Obj" + std::to_string(i) +
                "</name><queryable>true</queryable><updateable>false</updateable></sobjects>";
    body += "</result></describeGlobalResponse>" + kClose;
    Reply reply(driver.context, body);
    describeGlobal_reply *global = nullptr;
    ASSERT_EQ(sf_response_decode_describeGlobal_reply(&reply.response, &global), 0);
    EXPECT_EQ(global->count, 450);
    // 600 is the first multiple of 200 that holds 450 entries. Doubling from 200 would have gone
    // through 400 to 800, so this pins the growth to fixed steps.
    EXPECT_EQ(global->capacity, 600);
    EXPECT_EQ(global->maxBatchSize, 200);
    EXPECT_EQ(str(global->encoding), "UTF-8");
    EXPECT_EQ(str(global->entries[449].name), "Obj449");
    EXPECT_EQ(global->entries[449].custom, 1);
    EXPECT_EQ(global->entries[448].custom, 0);
    EXPECT_EQ(global->entries[3].queryable, 1);
    release_describeGlobal_reply(global);
}

TEST(Replies, DescribeObjectWithManyFields) {
    Driver driver;
    // The same element names occur at several depths: label and name belong to the object and to
    // each field, and label to a picklist value too. Values must be filed by where they stand, not
    // by name alone.
    std::string body = kOpen + "<describeSObjectsResponse><result><childRelationships><field>AccountId</field>"
                               "<relationshipName>Contacts</relationshipName></childRelationships>"
                               "<custom>false</custom><label>Account</label>";
    for (int i = 0; i < 250; ++i) {
        // The numbers are derived from the index so that each field can be told from the others:
        // field 100 has length 100 and byteLength 300. The nested picklist label "deep" comes
        // after the field's own label and must not replace it.
        body += "<fields><byteLength>" + std::to_string(i * 3) + "</byteLength><label>A &amp; B " + std::to_string(i) +
                "</label><length>" + std::to_string(i) + "</length><name>F" + std::to_string(i) +
                "</name>"
                "<nillable>true</nillable><picklistValues><label>deep</label><value>v</value></picklistValues>"
                "<soapType>xsd:string</soapType><type>" +
                (i == 7   ? "currency"
                 : i == 8 ? "Currency"
                          : "string") +
                "</type><updateable>true</updateable></fields>";
    }
    // The object's own name arrives after all 250 fields, each with a name of its own, so it must
    // still reach the object and not the last field.
    body += "<name>Account</name><queryable>true</queryable></result></describeSObjectsResponse>" + kClose;
    Reply reply(driver.context, body);
    describeSObject_reply *object = nullptr;
    ASSERT_EQ(sf_response_decode_describeSObject_reply(&reply.response, &object), 0);
    EXPECT_EQ(object->count, 250);
    EXPECT_EQ(str(object->name), "Account");
    EXPECT_EQ(str(object->label), "Account");
    EXPECT_EQ(object->queryable, 1);
    EXPECT_EQ(str(object->fields[249].name), "F249");
    EXPECT_EQ(str(object->fields[12].label), "A & B 12");
    EXPECT_EQ(object->fields[100].byteLength, 300);
    EXPECT_EQ(object->fields[100].length, 100);
    EXPECT_EQ(object->fields[100].nillable, 1);
    EXPECT_EQ(str(object->fields[0].soapType), "xsd:string");
    // Type names are matched with their case: "currency" in field 7 maps to 8, while "Currency" in
    // field 8 is unknown and falls back to 12, the same as "string".
    EXPECT_EQ(object->fields[7].type, 8);
    EXPECT_EQ(object->fields[8].type, 12);
    release_describeSObject_reply(object);
}

TEST(Replies, QueryRecords) {
    Driver driver;
    std::string body = kOpen + "<queryResponse><result xsi:type=\"QueryResult\"><done>false</done>"
                               "<queryLocator>01gD0000000001-2000</queryLocator>";
    // Values are kept by position, not by name: sf:type is 0, the two Ids are 1 and 2, the nil
    // Phone is 3, Name is 4, Empty is 5 and the whole Account is 6. Dropping the repeated Id or
    // the nil Phone would shift each later column.
    body += "<records xsi:type=\"sf:sObject\"><sf:type>Contact</sf:type><sf:Id>003A</sf:Id><sf:Id>003A</sf:Id>"
            "<sf:Phone xsi:nil=\"true\"/><sf:Name>O&apos;Brien &amp; Sons</sf:Name><sf:Empty></sf:Empty>"
            "<sf:Account xsi:type=\"sf:sObject\"><sf:type>Account</sf:type><sf:Id xsi:nil=\"true\"/>"
            "<sf:Name>Acme</sf:Name></sf:Account></records>";
    body += "<records xsi:type=\"sf:sObject\"><sf:type>Contact</sf:type><sf:Id>003B</sf:Id></records>";
    for (int i = 2; i < 450; ++i)
        body += "<records xsi:type=\"sf:sObject\"><sf:type>Contact</sf:type><sf:Id>id" + std::to_string(i) +
                "</sf:Id></records>";
    body += "<size>450</size></result></queryResponse>" + kClose;
    Reply reply(driver.context, body);
    query_reply *query = nullptr;
    ASSERT_EQ(sf_response_decode_query_reply(&reply.response, &query), 0);
    EXPECT_EQ(query->done, 0);
    EXPECT_EQ(str(query->queryLocator), "01gD0000000001-2000");
    EXPECT_EQ(query->count, 450);
    EXPECT_EQ(query->capacity, 600);
    record_entry &first = query->records[0];
    ASSERT_EQ(first.count, 7);
    // A nil element and an empty one both read as null. The related Account takes one place, made
    // of its type and name run together; its nil Id adds nothing.
    const char *want[] = {"Contact", "003A", "003A", nullptr, "O'Brien & Sons", nullptr, "AccountAcme"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(str(first.values[i]), str(want[i])) << i;
    EXPECT_EQ(query->records[1].count, 2);
    EXPECT_EQ(str(record_value(query->records[1], 1)), "003B");
    // Record 1 holds two values, so index 2 is the first past its end. record_value answers null
    // for any such index, however large, which lets a short record be read with the column numbers
    // of a longer one.
    for (int32_t past : {2, 199, 5000}) EXPECT_EQ(record_value(query->records[1], past), nullptr) << past;
    EXPECT_EQ(str(query->records[449].values[1]), "id449");
    release_query_reply(query);

    Reply done(driver.context, kOpen +
                                   "<queryResponse><result><done>true</done><queryLocator xsi:nil=\"true\"/>"
                                   "<size>0</size></result></queryResponse>" +
                                   kClose);
    ASSERT_EQ(sf_response_decode_query_reply(&done.response, &query), 0);
    EXPECT_EQ(query->done, 1);
    EXPECT_EQ(query->queryLocator, nullptr);
    EXPECT_EQ(query->count, 0);
    // A reply without records still starts with room for 200, so a capacity above 0 says nothing
    // about how many records arrived; only count does.
    EXPECT_EQ(query->capacity, 200);
    release_query_reply(query);
}

// A compound value (a location) reads as its parts joined by commas, a
// missing part as nothing between them; a related record's fields run
// together as before, and the columns after either keep their own values.
TEST(Replies, CompoundValuesKeepTheirPartsApart) {
    Driver driver;
    const struct {
        const char *column, *value;
    } cases[] = {
        {"<sf:Place__c><latitude>37.7937</latitude><longitude>-122.3965</longitude></sf:Place__c>",
         "37.7937,-122.3965"},
        {"<sf:Place__c><latitude xsi:nil=\"true\"/><longitude>1.0E-5</longitude></sf:Place__c>", ",1.0E-5"},
        {"<sf:Place__c xsi:type=\"Location\"><latitude>-90.0</latitude><longitude>180.0</longitude></sf:Place__c>",
         "-90.0,180.0"},
        {"<sf:Account xsi:type=\"sf:sObject\"><sf:type>Account</sf:type><sf:Name>Acme</sf:Name></sf:Account>",
         "AccountAcme"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        // The column under test is always at index 2, after the type and Id, and sf:After is at
        // index 3. Were latitude and longitude stored as two values, "after" would move to index 4
        // and the last check would fail.
        Reply reply(driver.context, kOpen + "<queryResponse><result><done>true</done><records><sf:type>T</sf:type>" +
                                        "<sf:Id>1</sf:Id>" + c.column + "<sf:After>after</sf:After></records>" +
                                        "<size>1</size></result></queryResponse>" + kClose);
        query_reply *query = nullptr;
        ASSERT_EQ(sf_response_decode_query_reply(&reply.response, &query), 0);
        ASSERT_EQ(query->count, 1);
        // The parts keep their text as sent: 1.0E-5 is not rewritten as a decimal. With a nil
        // latitude the comma still stands first, as in ",1.0E-5", so the longitude can't be taken
        // for a latitude.
        EXPECT_EQ(str(record_value(query->records[0], 2)), c.value);
        EXPECT_EQ(str(record_value(query->records[0], 3)), "after");
        release_query_reply(query);
    }
}

// Memory follows the reply: records without fields hold no value arrays,
// and a record's array is never far larger than its fields.
TEST(Replies, RecordsTakeRoomOnlyForTheFieldsThatArrive) {
    Driver driver;
    std::string body = kOpen + "<queryResponse><result><done>true</done>";
    // The empty records come first and the one with fields last, so its three values must land in
    // record 100000 without any room having been set aside for those before it.
    for (int i = 0; i < 100000; ++i) body += "<records/>";
    body += "<records><sf:type>T</sf:type><sf:Id>1</sf:Id><sf:A>a</sf:A></records>";
    body += "</result></queryResponse>" + kClose;
    Reply reply(driver.context, body);
    query_reply *query = nullptr;
    ASSERT_EQ(sf_response_decode_query_reply(&reply.response, &query), 0);
    ASSERT_EQ(query->count, 100001);
    int64_t room = 0;
    for (int32_t i = 0; i < query->count; ++i) room += query->records[i].capacity;
    // The limit is on the sum over all 100001 records. Even one reserved place in each empty
    // record would bring it to 100000, so they must hold none, and the last record may take at
    // most 8 places for its 3 fields.
    EXPECT_LE(room, 8);
    EXPECT_EQ(str(record_value(query->records[100000], 2)), "a");
    // Reading a record that has no value array at all must also give null, not touch the missing
    // array.
    EXPECT_EQ(record_value(query->records[0], 0), nullptr);
    release_query_reply(query);
}

// A later batch appended to the first keeps its values readable after the
// batch itself is gone: values of every size, one far larger than the
// rest, across batches of many records.
TEST(Replies, AppendedBatchesKeepTheirValues) {
    Driver driver;
    auto batch = [&](int first, int count, bool done) {
        std::string body = kOpen + "<queryResponse><result><done>" + (done ? "true" : "false") + "</done>";
        for (int i = first; i < first + count; ++i) {
            // The eighth record of each batch gets 200000 characters, the others i % 97. Record 96
            // thus has 96 characters and record 97 has none, which decodes as null.
            std::string value = i == first + 7 ? std::string(200000, 'w') : std::string(size_t(i % 97), 'v');
            body += "<records><sf:type>T</sf:type><sf:Id>" + std::to_string(i) + "</sf:Id><sf:V>" + value +
                    "</sf:V><sf:N xsi:nil=\"true\"/></records>";
        }
        body += "</result></queryResponse>" + kClose;
        // The Reply and its body text are gone when this lambda returns, while the query is read
        // much later, so the decoded values must not point into the body.
        Reply reply(driver.context, body);
        query_reply *query = nullptr;
        // An ASSERT macro can't be used here, because it returns without a value and the lambda
        // returns a pointer. The callers check for null instead.
        EXPECT_EQ(sf_response_decode_query_reply(&reply.response, &query), 0);
        return query;
    };
    query_reply *all = batch(0, 1500, false);
    ASSERT_NE(all, nullptr);
    for (int first : {1500, 3000}) {
        query_reply *next = batch(first, 1500, first == 3000);
        ASSERT_NE(next, nullptr);
        // On success the batch has been taken over by the first reply, so next must be neither
        // used nor released afterwards; the single release at the end covers all three batches.
        ASSERT_EQ(append_query_reply(all, next), 0);
    }
    ASSERT_EQ(all->count, 4500);
    // The done flag is taken from the batch appended last. Only the one starting at 3000 says
    // true, so a flag kept from the first batch would still read 0.
    EXPECT_EQ(all->done, 1);
    for (int i = 0; i < all->count; ++i) {
        const record_entry &record = all->records[i];
        ASSERT_EQ(str(record_value(record, 1)), std::to_string(i)) << i;
        // Batches hold 1500 records, so the large values are at 7, 1507 and 3007, and the
        // remainder finds them in the joined reply.
        size_t want = i % 1500 == 7 ? 200000 : size_t(i % 97);
        ASSERT_EQ(str(record_value(record, 2)), want ? std::string(want, want == 200000 ? 'w' : 'v') : "(null)") << i;
        ASSERT_EQ(record_value(record, 3), nullptr) << i;
    }
    release_query_reply(all);
}

// What a reply is counted to hold (query_reply_bytes, by which the query
// cache keeps within its budget) is the memory it takes, of the heap and
// mapped for it: the reply, its records' array, the blocks of their values
// and texts, and its locator,
// for replies of few and many records, large values and appended batches.
TEST(Replies, CountedBytesAreTheHeapAReplyHolds) {
    // The memory in use: the arenas' chunks, those mapped apart, and the
    // large bytes mapped for themselves.
    auto in_use = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd + large_bytes_mapped_now();
    };
    {
        const size_t at = in_use();
        // The volatile pointer and the write through it keep the compiler from dropping an
        // allocation that is otherwise unused, which would make the probe report a missing count.
        auto *volatile probe = static_cast<char *>(malloc(1 << 20));
        probe[0] = 1;
        const bool counted = in_use() >= at + (1 << 20);
        free(probe);
        // Some allocators replace malloc without filling in these figures. Held bytes would then
        // come out as nothing or nonsense, so the test is skipped rather than failed.
        if (!counted) GTEST_SKIP() << "the allocator in use does not report to mallinfo2";
    }
    Driver driver;
    auto body_of = [](int first, int count, size_t width, bool done) {
        std::string body = kOpen + "<queryResponse><result><done>" + (done ? "true" : "false") + "</done>";
        if (!done) body += "<queryLocator>01gD0000000001-" + std::to_string(first + count) + "</queryLocator>";
        for (int i = first; i < first + count; ++i)
            body += "<records><sf:type>T</sf:type><sf:Id>" + std::to_string(i) + "</sf:Id><sf:V>" +
                    std::string(width + size_t(i % 7), 'v') + "</sf:V><sf:N xsi:nil=\"true\"/></records>";
        return body + "<size>" + std::to_string(first + count) + "</size></result></queryResponse>" + kClose;
    };
    auto decode = [&](const std::string &body) {
        // The wire body's copy dies with this Reply, so after decode returns only the query itself
        // is left to be measured.
        Reply reply(driver.context, body);
        query_reply *query = nullptr;
        EXPECT_EQ(sf_response_decode_query_reply(&reply.response, &query), 0);
        return query;
    };
    const struct {
        const char *what;
        int count;
        size_t width;
        int batches;
    } cases[] = {
        {"no record", 0, 0, 1},          {"a few records", 3, 10, 1},       {"many small records", 2000, 8, 1},
        {"large values", 40, 100000, 1}, {"appended batches", 1500, 40, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The body is built before the first measurement and lives past the last one, so its own
        // memory cancels out of the difference.
        const std::string first = body_of(0, c.count, c.width, c.batches == 1);
        release_query_reply(decode(first)); // the decoder's own first use
        const size_t before = in_use();
        query_reply *reply = decode(first);
        ASSERT_NE(reply, nullptr);
        for (int b = 1; b < c.batches; ++b) {
            // Batch b starts at record b * count, so the appended case decodes records from 0,
            // 1500 and 3000, and only the last batch is marked done. The temporary body is freed
            // at the end of this statement, before anything is measured.
            query_reply *next = decode(body_of(b * c.count, c.count, c.width, b == c.batches - 1));
            ASSERT_NE(next, nullptr);
            ASSERT_EQ(append_query_reply(reply, next), 0);
        }
        const size_t held = in_use() - before, counted = query_reply_bytes(reply);
        // Each chunk's header is the allocator's, not the reply's. mallinfo2
        // counts the small chunks a thread keeps for reuse as in use, so the
        // decoder's passing allocations taken from there and freed past it
        // can make the heap look a few hundred bytes smaller than before.
        EXPECT_LE(counted, held + 1024) << counted << " counted, " << held << " held";
        // The count may fall short by 2 percent plus 4096 bytes. For 40 values of 100000
        // characters that is about 84000 bytes in some 4 million; for the reply with no records
        // the fixed part is nearly all of the allowance.
        EXPECT_GE(counted + counted / 50 + 4096, held) << counted << " counted, " << held << " held";
        release_query_reply(reply);
    }
}

TEST(Replies, RecordWithManyColumns) {
    Driver driver;
    std::string body =
        kOpen + "<queryResponse><result><done>true</done><records><sf:type>Wide__c</sf:type><sf:Id>a01</sf:Id>";
    for (int i = 0; i < 250; ++i)
        body += "<sf:C" + std::to_string(i) + "__c>" + std::to_string(i) + "</sf:C" + std::to_string(i) + "__c>";
    body += "</records></result></queryResponse>" + kClose;
    Reply reply(driver.context, body);
    query_reply *query = nullptr;
    ASSERT_EQ(sf_response_decode_query_reply(&reply.response, &query), 0);
    // The 250 columns follow the type and the Id, which makes 252 values: C0__c is at index 2 and
    // C249__c at index 251. A record may therefore hold more than 200 values, and early ones must
    // survive its growth.
    ASSERT_EQ(query->records[0].count, 252);
    EXPECT_EQ(str(query->records[0].values[251]), "249");
    EXPECT_EQ(str(query->records[0].values[2]), "0");
    release_query_reply(query);
}

TEST(Types, SalesforceTypesToSql) {
    struct Case {
        const char *name;
        int sql;
    } cases[] = {
        {"string", 12},   {"boolean", -6},  {"int", 4},       {"double", 8},    {"date", 91},         {"time", 92},
        {"datetime", 93}, {"base64", -2},   {"id", 1},        {"reference", 1}, {"currency", 8},      {"textarea", -1},
        {"percent", 8},   {"picklist", 12}, {"Currency", 12}, {"anyType", 12},  {"somethingNew", 12},
    };
    // A name that is not known, such as "somethingNew", gets 12 like "string" instead of an error,
    // so a field of a new type is still described as text.
    for (const Case &c : cases) EXPECT_EQ(sf_type(c.name), c.sql) << c.name;
    EXPECT_EQ(sf_boolean("true"), 1);
    // Only the exact lower-case "true" counts as true here; "True" gives 0 and is not reported as
    // an error.
    EXPECT_EQ(sf_boolean("True"), 0);
}
