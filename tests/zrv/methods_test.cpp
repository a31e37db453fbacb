// The SOAP request envelopes, byte for byte, with the escaping of every
// value and the refusal of field names that are not XML names.
#include <gtest/gtest.h>

#include "zrv/sf_soap_internal.h"
#include "zrv_test_support.h"

using namespace zrv_test;

namespace {

const std::string kStart =
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:ns2=\"urn:sobject.partner.soap.sforce.com\" xmlns:ns3=\"urn:fault.partner.soap.sforce.com\" "
    "xmlns:ns1=\"urn:partner.soap.sforce.com\">";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kEnd = "</SOAP-ENV:Body></SOAP-ENV:Envelope>\n";

std::string session(const char *id, int batch = -1) {
    std::string s = "<SOAP-ENV:Header><ns1:SessionHeader SOAP-ENV:mustUnderstand=\"1\"><ns1:sessionId>" +
                    std::string(id) + "</ns1:sessionId></ns1:SessionHeader>";
    if (batch >= 0)
        s += "<ns1:QueryOptions><ns1:batchSize>" + std::to_string(batch) + "</ns1:batchSize></ns1:QueryOptions>";
    return s + "</SOAP-ENV:Header>";
}

std::string body_of(SFREQUEST *request) {
    EXPECT_NE(request, nullptr);
    if (!request) return "";
    std::string body = request->body;
    sf_release_request(request);
    return body;
}

}  // namespace

TEST(Envelopes, AllEightCalls) {
    Driver driver;
    SFCONTEXT *c = driver.context;
    const char *url = "https://na1.example.com/services/Soap/u/27", *host = "na1.example.com";
    const char *names[] = {"Name", "Phone", "Description__c"};
    const char *values[] = {"Tom & Jerry's", nullptr, "a<b>c\"d"};
    const char *all_null[] = {nullptr, nullptr, nullptr};
    struct Case {
        const char *call;
        SFREQUEST *request;
        std::string want;
    } cases[] = {
        {"login", sf_new_request_login(c, "https://login.example.com/services/Soap/u/27", "u@x.com", "p<w&", "T'k"),
         kDecl + "\n\r" + kStart +
             "<SOAP-ENV:Body><ns1:login><ns1:username>u@x.com</ns1:username><ns1:password>p&lt;w&amp;T&apos;k"
             "</ns1:password></ns1:login>" + kEnd},
        {"login without token", sf_new_request_login(c, "https://login.example.com/", "u", "pw", ""),
         kDecl + "\n\r" + kStart +
             "<SOAP-ENV:Body><ns1:login><ns1:username>u</ns1:username><ns1:password>pw</ns1:password></ns1:login>" + kEnd},
        {"describeGlobal", sf_new_request_describeGlobal(c, url, host, "00D!a&b"),
         kDecl + kStart + session("00D!a&amp;b") + "<SOAP-ENV:Body><ns1:describeGlobal></ns1:describeGlobal>" + kEnd},
        {"describeSObjects", sf_new_request_describeSObject(c, url, host, "S", "Account"),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:describeSObjects><ns1:sObjectType>Account</ns1:sObjectType></ns1:describeSObjects>" + kEnd},
        {"query", sf_new_request_query(c, url, host, "S", "SELECT Id FROM Account WHERE Name < 'M&M'", 2000),
         kDecl + kStart + session("S", 2000) +
             "<SOAP-ENV:Body><ns1:query><ns1:queryString>SELECT Id FROM Account WHERE Name &lt; &apos;M&amp;M&apos;"
             "</ns1:queryString></ns1:query>" + kEnd},
        {"queryMore", sf_new_request_queryMore(c, url, host, "S", "01gD0000002-200", 200),
         kDecl + kStart + session("S", 200) +
             "<SOAP-ENV:Body><ns1:queryMore><ns1:queryLocator>01gD0000002-200</ns1:queryLocator></ns1:queryMore>" + kEnd},
        {"create", sf_new_request_create(c, url, host, "S", "Account", names, values, 3),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:create><ns1:sObjects><ns1:type>Account</ns1:type><Name>Tom &amp; Jerry&apos;s</Name>"
             "<Description__c>a&lt;b&gt;c&quot;d</Description__c></ns1:sObjects></ns1:create>" + kEnd},
        {"create all null", sf_new_request_create(c, url, host, "S", "Account", names, all_null, 3),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:create><ns1:sObjects><ns1:type>Account</ns1:type></ns1:sObjects></ns1:create>" + kEnd},
        {"update", sf_new_request_update(c, url, host, "S", "Account", "001A&", names, values, 3),
         kDecl + kStart + session("S") +
             "<SOAP-ENV:Body><ns1:update><ns1:sObjects><ns1:type>Account</ns1:type>"
             "<ns1:fieldsToNull>Phone</ns1:fieldsToNull><ns1:Id>001A&amp;</ns1:Id>"
             "<Name>Tom &amp; Jerry&apos;s</Name><Description__c>a&lt;b&gt;c&quot;d</Description__c>"
             "</ns1:sObjects></ns1:update>" + kEnd},
        {"delete", sf_new_request_delete(c, url, host, "S", "001<x>"),
         kDecl + kStart + session("S") + "<SOAP-ENV:Body><ns1:delete><ns1:Ids>001&lt;x&gt;</ns1:Ids></ns1:delete>" + kEnd},
    };
    for (Case &c2 : cases) {
        ASSERT_NE(c2.request, nullptr) << c2.call;
        if (std::string(c2.call).rfind("login", 0) != 0) {
            EXPECT_STREQ(c2.request->uri, url);
            EXPECT_STREQ(c2.request->host, host);
        }
        EXPECT_EQ(body_of(c2.request), c2.want) << c2.call;
    }
}

TEST(Envelopes, LoginHostComesFromTheUrl) {
    Driver driver;
    SFREQUEST *request = sf_new_request_login(driver.context, "https://login.example.com:8443/services/Soap/u/27", "u", "p", "");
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
    EXPECT_GT(strlen(query->body), soql.size());
    sf_release_request(query);

    std::vector<std::string> names, values;
    for (int i = 0; i < 300; ++i) {
        names.push_back("F" + std::to_string(i) + "__c");
        values.push_back(std::string(40000, 'v'));
    }
    std::vector<const char *> name_ptrs, value_ptrs;
    for (int i = 0; i < 300; ++i) {
        name_ptrs.push_back(names[i].c_str());
        value_ptrs.push_back(values[i].c_str());
    }
    SFREQUEST *create = sf_new_request_create(driver.context, "https://h/", "h", "S", "Big__c", name_ptrs.data(),
                                              value_ptrs.data(), 300);
    ASSERT_NE(create, nullptr);
    EXPECT_NE(strstr(create->body, "<F299__c>"), nullptr);
    EXPECT_GT(strlen(create->body), 300u * 40000u);
    sf_release_request(create);
}

TEST(Envelopes, FieldNamesMustBeXmlNames) {
    Driver driver;
    const char *value[] = {"v"};
    for (const char *bad : {"a b", "1abc", "x><y", "", "a&b", "ns:x"}) {
        const char *names[] = {bad};
        posted().clear();
        EXPECT_EQ(sf_new_request_create(driver.context, "https://h/", "h", "S", "A", names, value, 1), nullptr) << bad;
        EXPECT_EQ(sf_new_request_update(driver.context, "https://h/", "h", "S", "A", "1", names, value, 1), nullptr) << bad;
        EXPECT_TRUE(any_message("is not a valid XML name")) << bad;
    }
    for (const char *good : {"Name", "_x", "Custom__c", "a.b-c1"}) EXPECT_TRUE(sf_valid_xml_name(good)) << good;
}

TEST(Envelopes, EscapingHelper) {
    char *escaped = process_xml_string("\"&'<>plain");
    EXPECT_STREQ(escaped, "&quot;&amp;&apos;&lt;&gt;plain");
    free(escaped);
}

TEST(Envelopes, LoginSecretsAreRemembered) {
    Driver driver;
    sf_release_request(sf_new_request_login(driver.context, "https://h/", "user", "p<w&rd", "T0KEN"));
    char line[] = "user p<w&rd p&lt;w&amp;rd T0KEN";
    sf_mask_secrets(driver.context, line, strlen(line));
    EXPECT_STREQ(line, "user ****** ************* *****");
}
