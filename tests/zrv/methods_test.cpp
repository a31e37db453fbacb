// The SOAP request envelopes, byte for byte, with the escaping of every
// value and the refusal of field names that are not XML names.
#include <expat.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zrv/sf_soap_internal.h"
#include "zrv/zrv_calls_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

// Every expected body is compared as one string, so the order of these namespace declarations and
// the single spaces between them count as much as the names. Swapping two of them would still be
// the same XML but would fail the tests.
const std::string kStart =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns2=\"urn:sobject.partner.soap.sforce.com\" xmlns:ns3=\"urn:fault.partner.soap.sforce.com\" "
    "xmlns:ns1=\"urn:partner.soap.sforce.com\">";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The newline after the closing tag is part of the expected body.
const std::string kEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";

// Builds the header expected for a call made inside a session. The id goes in as given, so a test
// must pass it already escaped: the request made with "00D!a&b" is compared with
// session("00D!a&amp;b"). A negative batch, the default, leaves out the QueryOptions element,
// while 0 would still write one.
std::string session(const char *id, int batch = -1) {
    std::string s = "<SOAP-ENV:Header><ns1:SessionHeader SOAP-ENV:mustUnderstand=\"1\"><ns1:sessionId>" +
                    std::string(id) + "</ns1:sessionId></ns1:SessionHeader>";
    if (batch >= 0)
        s += "<ns1:QueryOptions><ns1:batchSize>" + std::to_string(batch) + "</ns1:batchSize></ns1:QueryOptions>";
    return s + "</SOAP-ENV:Header>";
}

// Takes over the request: it copies the body and then releases the request, so the pointer must
// not be used afterwards and can be passed only once. A null request is recorded as a failure and
// gives an empty string, which lets the caller's comparison go on and fail without a crash.
std::string body_of(SFREQUEST *request) {
    EXPECT_NE(request, nullptr);
    if (!request) return "";
    // The copy has to be made before the release, because the body belongs to the request.
    std::string body = request->body;
    sf_release_request(request);
    return body;
}

} // namespace

// All requests are built on one context while the table is initialised, and checked afterwards. A
// call that disturbed a request made earlier would therefore show up in the comparison.
TEST(Envelopes, AllEightCalls) {
    Driver driver;
    SFCONTEXT *c = driver.context;
    const char *url = "https://na1.example.com/services/Soap/u/27", *host = "na1.example.com";
    // These names pair with the values by index. The null value for Phone separates the two
    // writing calls: create leaves the field out altogether, while update lists it under
    // fieldsToNull, ahead of the Id and the fields that have values.
    const char *names[] = {"Name", "Phone", "Description__c"};
    const char *values[] = {"Tom & Jerry's", nullptr, "a<b>c\"d"};
    // With every value null, create still writes the record, holding nothing but its type.
    const char *all_null[] = {nullptr, nullptr, nullptr};
    struct Case {
        // The call text labels failures and also decides in the loop below whether the uri and
        // host are compared, so a login case has to begin with "login".
        const char *call;
        SFREQUEST *request;
        // Login bodies carry "\n\r" between the declaration and the envelope and have no header.
        // The other calls join the two directly and put the session header first. In login the
        // token follows the password inside the same element, and an empty token adds nothing.
        std::string want;
    } cases[] = {
        {"login", sf_new_request_login(c, "https://login.example.com/services/Soap/u/27", "u@x.com", "p<w&", "T'k"),
         kDecl + "\n\r" + kStart +
             "<SOAP-ENV:Body><ns1:login><ns1:username>u@x.com</ns1:username><ns1:password>p&lt;w&amp;T&apos;k"
             "</ns1:password></ns1:login>" +
             kEnd},
        {"login without token", sf_new_request_login(c, "https://login.example.com/", "u", "pw", ""),
         kDecl + "\n\r" + kStart +
             "<SOAP-ENV:Body><ns1:login><ns1:username>u</ns1:username><ns1:password>pw</ns1:password></ns1:login>" +
             kEnd},
        {"describeGlobal", sf_new_request_describeGlobal(c, url, host, "00D!a&b"),
         kDecl + kStart + session("00D!a&amp;b") + "<SOAP-ENV:Body><ns1:describeGlobal></ns1:describeGlobal>" + kEnd},
        {"describeSObjects", sf_new_request_describeSObject(c, url, host, "S", "Account"),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:describeSObjects><ns1:sObjectType>Account</ns1:sObjectType></ns1:describeSObjects>" +
             kEnd},
        {"query", sf_new_request_query(c, url, host, "S", "SELECT Id FROM Account WHERE Name < 'M&M'", 2000),
         kDecl + kStart + session("S", 2000) +
             "<SOAP-ENV:Body><ns1:query><ns1:queryString>SELECT Id FROM Account WHERE Name &lt; &apos;M&amp;M&apos;"
             "</ns1:queryString></ns1:query>" +
             kEnd},
        {"queryMore", sf_new_request_queryMore(c, url, host, "S", "01gD0000002-200", 200),
         kDecl + kStart + session("S", 200) +
             "<SOAP-ENV:Body><ns1:queryMore><ns1:queryLocator>01gD0000002-200</ns1:queryLocator></ns1:queryMore>" +
             kEnd},
        {"create", sf_new_request_create(c, url, host, "S", "Account", names, values, 3),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:create><ns1:sObjects><ns1:type>Account</ns1:type><Name>Tom &amp; Jerry&apos;s</Name>"
             "<Description__c>a&lt;b&gt;c&quot;d</Description__c></ns1:sObjects></ns1:create>" +
             kEnd},
        {"create all null", sf_new_request_create(c, url, host, "S", "Account", names, all_null, 3),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:create><ns1:sObjects><ns1:type>Account</ns1:type></ns1:sObjects></ns1:create>" +
             kEnd},
        {"update", sf_new_request_update(c, url, host, "S", "Account", "001A&", names, values, 3),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:update><ns1:sObjects><ns1:type>Account</ns1:type>"
             "<ns1:fieldsToNull>Phone</ns1:fieldsToNull><ns1:Id>001A&amp;</ns1:Id>"
             "<Name>Tom &amp; Jerry&apos;s</Name><Description__c>a&lt;b&gt;c&quot;d</Description__c>"
             "</ns1:sObjects></ns1:update>" +
             kEnd},
        {"delete", sf_new_request_delete(c, url, host, "S", "001<x>"),
         kDecl + kStart + session("S") + "<SOAP-ENV:Body><ns1:delete><ns1:Ids>001&lt;x&gt;</ns1:Ids></ns1:delete>" +
             kEnd},
    };
    for (Case &c2 : cases) {
        ASSERT_NE(c2.request, nullptr) << c2.call;
        // rfind with position 0 matches only at the start, so this is a prefix test that skips
        // both login cases. They take no host argument and use other addresses than the shared
        // url.
        if (std::string(c2.call).rfind("login", 0) != 0) {
            EXPECT_STREQ(c2.request->uri, url);
            EXPECT_STREQ(c2.request->host, host);
        }
        // This comes last because body_of releases the request whose uri and host were read above.
        EXPECT_EQ(body_of(c2.request), c2.want) << c2.call;
    }
}

TEST(Envelopes, LoginHostComesFromTheUrl) {
    Driver driver;
    SFREQUEST *request =
        sf_new_request_login(driver.context, "https://login.example.com:8443/services/Soap/u/27", "u", "p", "");
    EXPECT_STREQ(request->host, "login.example.com");
    EXPECT_STREQ(request->uri, "https://login.example.com:8443/services/Soap/u/27");
    sf_release_request(request);
}

TEST(Envelopes, LongTextsAndManyFields) {
    Driver driver;
    std::string soql = "SELECT Id FROM Account WHERE Name IN (";
    while (soql.size() < 100000) soql += "'n" + std::to_string(soql.size()) + "',";
    soql += "'x')";
    SFREQUEST *query = sf_new_request_query(driver.context, "https://h/", "h", "S", soql.c_str(), 2000);
    ASSERT_NE(query, nullptr);
    // Only a lower bound: the envelope adds its own text and each quote grows from one character
    // to the six of &apos;, so a body no longer than the query must have lost part of it.
    EXPECT_GT(query->body.size(), soql.size());
    sf_release_request(query);

    std::vector<std::string> names, values;
    for (int i = 0; i < 300; ++i) {
        names.push_back("F" + std::to_string(i) + "__c");
        values.push_back(std::string(40000, 'v'));
    }
    // The pointers are collected in a second pass, once both string vectors have stopped growing.
    // Taken during the first loop they could dangle, since push_back may move the strings, and
    // short ones such as "F0__c" may keep their characters inside the string object itself.
    std::vector<const char *> name_ptrs, value_ptrs;
    for (int i = 0; i < 300; ++i) {
        name_ptrs.push_back(names[i].c_str());
        value_ptrs.push_back(values[i].c_str());
    }
    SFREQUEST *create = sf_new_request_create(driver.context, "https://h/", "h", "S", "Big__c", name_ptrs.data(),
                                              value_ptrs.data(), 300);
    ASSERT_NE(create, nullptr);
    // Finding the last of the 300 fields shows that the list was not cut short. The size check
    // below adds that the values, 300 x 40000 = 12,000,000 characters, are there too.
    EXPECT_NE(create->body.find("<F299__c>"), std::string::npos);
    EXPECT_GT(create->body.size(), 300u * 40000u);
    sf_release_request(create);
}

// A field name becomes an element name and cannot be escaped there, so a bad one has to refuse the
// whole request. A name like "x><y" would otherwise change the structure of the envelope. A colon
// is refused as well, although XML itself allows it for prefixes, while dots, hyphens and a
// leading underscore pass.
TEST(Envelopes, FieldNamesMustBeXmlNames) {
    Driver driver;
    const char *value[] = {"v"};
    for (const char *bad : {"a b", "1abc", "x><y", "", "a&b", "ns:x"}) {
        const char *names[] = {bad};
        // Cleared for each name, so that the message looked for below cannot be left over from the
        // name before.
        posted().clear();
        EXPECT_EQ(sf_new_request_create(driver.context, "https://h/", "h", "S", "A", names, value, 1), nullptr) << bad;
        EXPECT_EQ(sf_new_request_update(driver.context, "https://h/", "h", "S", "A", "1", names, value, 1), nullptr)
            << bad;
        EXPECT_TRUE(any_message("is not a valid XML name")) << bad;
    }
    for (const char *good : {"Name", "_x", "Custom__c", "a.b-c1"}) EXPECT_TRUE(sf_valid_xml_name(good)) << good;
}

TEST(Envelopes, EscapingHelper) {
    // The result is a newly allocated string that the caller frees. An ampersand that belongs to
    // an inserted entity must not be escaped again: '"' becomes "&quot;" and not "&amp;quot;".
    char *escaped = process_xml_string("\"&'<>plain");
    EXPECT_STREQ(escaped, "&quot;&amp;&apos;&lt;&gt;plain");
    free(escaped);
}

// Text is scanned eight bytes at a time while nothing in it needs escaping:
// each character that does is found wherever it falls in a block, beside
// bytes that only look like it (0x20, UTF-8's high bytes) and a refused
// control character is refused at every place.
TEST(Envelopes, EveryEscapeIsFoundAtEveryPlaceInABlock) {
    const struct {
        char c;
        const char *entity; // null: refused
    } cases[] = {{'"', "&quot;"}, {'&', "&amp;"},  {'\'', "&apos;"}, {'<', "&lt;"},     {'>', "&gt;"},
                 {'\t', "&#9;"},  {'\n', "&#10;"}, {'\r', "&#13;"},  {'\x1f', nullptr}, {'\x01', nullptr}};
    // The filler mixes harmless bytes close to the ones searched for, such as '!' next to '"' and
    // '=' between '<' and '>', so a block test that is too coarse would change or refuse them.
    const std::string filler = " \xC3\xA9!=?;%/^_xxxxxxxxxx"; // 18 bytes that go as they are
    for (const auto &k : cases) {
        // Positions 0 to 17 put the character at each offset of the first two blocks of eight and
        // at the first two of a third. With before = 9, for example, it is the second byte of the
        // second block.
        for (size_t before = 0; before <= 17; ++before) {
            const std::string head = filler.substr(0, before), tail = filler.substr(before);
            char *escaped = process_xml_string((head + k.c + tail).c_str());
            if (!k.entity)
                EXPECT_EQ(escaped, nullptr) << int(k.c) << " after " << before;
            else
                EXPECT_STREQ(escaped, (head + k.entity + tail).c_str()) << int(k.c) << " after " << before;
            // A refused text gives null, and free accepts null, so both outcomes can share this
            // line.
            free(escaped);
        }
    }
}

namespace {

// The text of the first element named `name`, as an XML parser reads it.
std::string parsed_text(const std::string &xml, const std::string &name) {
    // Shared by the three parser callbacks. Once done is set, a later element of the same name can
    // no longer add to the text.
    struct State {
        std::string name, text;
        int inside = 0, done = 0;
    } state{name, "", 0, 0};
    // Created without namespace handling, so element names arrive with their prefix as written,
    // and callers ask for "ns1:password".
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(
        parser,
        [](void *d, const XML_Char *element, const XML_Char **) {
            auto *st = static_cast<State *>(d);
            if (!st->done && st->name == element) st->inside = 1;
        },
        [](void *d, const XML_Char *element) {
            auto *st = static_cast<State *>(d);
            if (st->inside && st->name == element) st->inside = 0, st->done = 1;
        });
    // The parser may deliver one text in several calls, for instance around a character reference
    // such as &#13;, so the pieces are appended. The text is not null-terminated, and only its
    // length tells where it ends.
    XML_SetCharacterDataHandler(parser, [](void *d, const XML_Char *text, int length) {
        auto *st = static_cast<State *>(d);
        if (st->inside) st->text.append(text, static_cast<size_t>(length));
    });
    EXPECT_EQ(XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1), XML_STATUS_OK) << xml;
    XML_ParserFree(parser);
    return state.text;
}

} // namespace

// Blanks in a password reach the service as written: an XML parser would
// turn a raw CR into LF.
TEST(Envelopes, BlanksInValuesSurviveTheServicesParser) {
    Driver driver;
    std::string body = body_of(sf_new_request_login(driver.context, "https://h/", "u", "a\r\nb\tc\rd", "T\rK"));
    // The search starts at the Body element because a login request has a raw CR of its own
    // between the declaration and the envelope.
    EXPECT_EQ(body.find('\r', body.find("<SOAP-ENV:Body>")), std::string::npos);
    // The password and the token come back as one text, with CR, LF and tab each in place. Parsing
    // starts at the envelope, so the declaration and the line break after it are not fed to the
    // parser.
    EXPECT_EQ(parsed_text(body.substr(body.find("<SOAP-ENV:Envelope")), "ns1:password"), "a\r\nb\tc\rdT\rK");
}

// Control characters XML cannot carry refuse the request, and the refusal
// does not show the text.
TEST(Envelopes, ControlCharactersAreRefused) {
    Driver driver;
    SFCONTEXT *c = driver.context;
    const char *url = "https://h/";
    struct Case {
        const char *what;
        // Each request is built inside the loop and not in the table, so the messages can be
        // cleared first and those found belong to that case alone.
        std::function<SFREQUEST *()> build;
    } cases[] = {
        {"user", [&] { return sf_new_request_login(c, url, "u\x01", "pw", ""); }},
        {"password", [&] { return sf_new_request_login(c, url, "u", "sec\x1bret", ""); }},
        {"token", [&] { return sf_new_request_login(c, url, "u", "pw", "tok\x7\x0c"); }},
        {"query", [&] { return sf_new_request_query(c, url, "h", "S", "SELECT Id FROM A WHERE N = '\x0b'", 200); }},
        {"field value",
         [&] {
             const char *names[] = {"Name"};
             const char *values[] = {"a\x1f"};
             return sf_new_request_create(c, url, "h", "S", "A", names, values, 1);
         }},
    };
    for (const Case &k : cases) {
        posted().clear();
        EXPECT_EQ(k.build(), nullptr) << k.what;
        EXPECT_TRUE(any_message("control character")) << k.what;
        // "sec" is the part of the password in front of its control character, so a message that
        // quoted even the beginning of the value would be caught.
        for (const Posted &p : posted()) EXPECT_EQ(p.message.find("sec"), std::string::npos) << p.message;
    }
}

TEST(Envelopes, LoginSecretsAreRemembered) {
    Driver driver;
    // The request is gone before the masking below, so the context must keep the secrets itself
    // and not rely on the request's memory.
    sf_release_request(sf_new_request_login(driver.context, "https://h/", "user", "p<w&rd", "T0KEN"));
    // A writable array, since the masking works in place. It holds the password both raw and as
    // escaped for the envelope, because either form can turn up in logged text. Each secret is
    // replaced by as many asterisks as it has characters: 6 for the raw password, 13 for the
    // escaped one and 5 for the token. The user name stays.
    char line[] = "user p<w&rd p&lt;w&amp;rd T0KEN";
    sf_mask_secrets(driver.context, line, strlen(line));
    EXPECT_STREQ(line, "user ****** ************* *****");
}

// A call of several records is the one-record call's element repeated:
// one record gives the one-record request byte for byte, and the envelope
// adds to its records' elements exactly the overhead the driver counts.
TEST(Envelopes, ACallOfSeveralRecordsRepeatsTheOneRecordElements) {
    Driver driver;
    SFCONTEXT *c = driver.context;
    const char *url = "https://h/", *host = "h";
    const char *names[] = {"Name", "Phone"};
    const char *first[] = {"A & B", nullptr};
    const char *second[] = {"C", "555"};
    // Every call gets the same records, though not every call uses all of a record. The one-record
    // create is given no id and the one-record delete no fields, so the comparison below also
    // shows that the elements leave these out.
    const SfRecord records[] = {{"001A", names, first, 2}, {"001B", names, second, 2}};
    const struct {
        const char *call;
        SFREQUEST *one;
    } cases[] = {
        {"create", sf_new_request_create(c, url, host, "S", "Account", names, first, 2)},
        {"update", sf_new_request_update(c, url, host, "S", "Account", "001A", names, first, 2)},
        {"delete", sf_new_request_delete(c, url, host, "S", "001A")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.call);
        std::string elements[2];
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(sf_change_element(c, k.call, "Account", records[i], &elements[i]));
        // Both elements are passed with a count of 1, so the second must be ignored. body_of
        // releases the one-record request here, its only use.
        EXPECT_EQ(body_of(sf_new_request_changes(c, url, host, "S", k.call, elements, 1)), body_of(k.one));
        const std::string both = body_of(sf_new_request_changes(c, url, host, "S", k.call, elements, 2));
        const std::string start = std::string("<SOAP-ENV:Body><ns1:") + k.call + ">";
        EXPECT_EQ(both,
                  kDecl + kStart + session("S") + start + elements[0] + elements[1] + "</ns1:" + k.call + ">" + kEnd);
        // The overhead depends on the session id but not on the call's name. One figure fits all
        // three calls because "create", "update" and "delete" are equally long, so their opening
        // and closing tags take the same room.
        EXPECT_EQ(both.size(), sf_change_call_overhead("S") + elements[0].size() + elements[1].size());
    }
    // A field name that is no XML name refuses that record's element.
    const char *bad[] = {"1st"};
    // The name starts with a digit. The refusal is reported through the false return, before any
    // request exists.
    const SfRecord refused{"001A", bad, first, 1};
    std::string element;
    EXPECT_FALSE(sf_change_element(c, "create", "Account", refused, &element));
}

// The calls a batch of changes is cut into: 200 records at most, fewer
// where the envelope would grow past the limit, a record too large for any
// call alone; a cut never leaves a call empty. When more records follow,
// the records of a last call not yet full wait for them, so that calls are
// filled across batches.
TEST(Envelopes, ABatchIsCutIntoCallsBy200RecordsAndByTheEnvelopesSize) {
    const struct {
        const char *what;
        std::vector<size_t> sizes;
        size_t limit;
        bool more;
        // Each end is the index just past a call's last record, so {200, 400, 450} means records
        // 0-199, 200-399 and 400-449. An empty batch has no ends.
        std::vector<size_t> ends;
    } cases[] = {
        {"450 small", std::vector<size_t>(450, 10), 1u << 20, false, {200, 400, 450}},
        {"exactly 200", std::vector<size_t>(200, 10), 1u << 20, false, {200}},
        {"none", {}, 1u << 20, false, {}},
        // 100 overhead: 100 + 4 x 200 fits 900 exactly, a fifth would not.
        {"by size", std::vector<size_t>(10, 200), 900, false, {4, 8, 10}},
        {"one too large alone", {100, 5000, 100, 100}, 1000, false, {1, 2, 4}},
        {"the first too large", {5000, 100}, 1000, false, {1, 2}},
        {"450 small, more to follow", std::vector<size_t>(450, 10), 1u << 20, true, {200, 400}},
        {"exactly 200, more to follow", std::vector<size_t>(200, 10), 1u << 20, true, {200}},
        {"by size, more to follow", std::vector<size_t>(10, 200), 900, true, {4, 8}},
        {"by size exactly, more to follow", std::vector<size_t>(8, 200), 900, true, {4}},
        {"199, more to follow", std::vector<size_t>(199, 10), 1u << 20, true, {}},
    };
    // The arguments are an overhead of 100 per call and at most 200 records. In {100, 5000, 100,
    // 100} with limit 1000, the second record would bring the first call to 5200, so the cut falls
    // at 1. That record then goes alone up to 2, and the last two share a call of 300. With more
    // to follow, 200 records close a call at once, but eight records of 200 bytes give only {4}:
    // by size, a call closes when a next record fails to fit.
    for (const auto &c : cases) EXPECT_EQ(zrv_change_call_ends(c.sizes, 100, c.limit, 200, c.more), c.ends) << c.what;
}
