// Connection-string lists: parsing with {...} quoting, duplicate and
// case-blind keys, malformed texts, regeneration and secret masking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/connstr.h"
#include "support/settings.h"

namespace {

// A list and the memory handle its pairs are allocated from. The handle is released with the
// fixture, so values read from the list must not be used after that.
struct ListFixture {
    MemHandle *memory = qv_mem_alloc_handle(nullptr);
    AttrList list;
    ListFixture() { init_con_str(&list); }
    ~ListFixture() { qv_mem_release_handle(memory); }
    std::string generated() {
        // Enough for the short lists of these tests; a longer one would come back cut, as
        // generate_connection_string fills no more than the size it is given.
        char buffer[512];
        generate_connection_string(&list, buffer, sizeof buffer);
        return buffer;
    }
};

} // namespace

// Each row parses one text into an empty list and looks up a single key, often spelled in another
// case than in the text. Of two equal keys in one text the first wins. A malformed text returns -1
// but keeps the pairs read before the fault: "UID=x;justakey;PWD=p" never gets to PWD, while
// "UID=x;PWD=a}b" still yields UID.
TEST(ConnectionString, ParseCases) {
    struct Case {
        const char *text;
        int result;
        const char *key;
        const char *expected; // null: absent
    };
    // Inside braces a semicolon is plain text, "}}" stands for one "}" and "{" needs no doubling,
    // so {a;b}}c{d} reads as a;b}c{d.
    const Case cases[] = {
        {"DSN=sales;UID=bob;PWD=secret", 0, "pwd", "secret"},
        {"  dsn = sales ; uid=bob;", 0, "DSN", "sales"},
        {"PWD={a;b}}c{d};UID=x", 0, "PWD", "a;b}c{d"},
        {"PWD={};UID=x", 0, "PWD", ""},
        {"UID=first;uid=second", 0, "UID", "first"},
        {";;UID=x;;", 0, "uid", "x"},
        {"PWD={open;UID=x", -1, "UID", nullptr},
        {"UID=x;PWD=a}b", -1, "UID", "x"},
        {"UID=x;justakey;PWD=p", -1, "PWD", nullptr},
        {"=value", -1, "", nullptr},
        {"", 0, "DSN", nullptr},
    };
    for (const Case &c : cases) {
        ListFixture f;
        EXPECT_EQ(parse_connection_string(&f.list, f.memory, c.text, SQL_NTS, 0, nullptr), c.result) << c.text;
        const char *value = get_attribute_value(&f.list, c.key);
        if (c.expected) {
            // An empty value is not an absent one: PWD={} must give a pointer to "", not null. The
            // ASSERT also keeps the string comparison from running on a null.
            ASSERT_NE(value, nullptr) << c.text;
            EXPECT_STREQ(value, c.expected) << c.text;
        } else {
            EXPECT_EQ(value, nullptr) << c.text;
        }
    }
}

TEST(ConnectionString, ExplicitLengthStopsTheText) {
    ListFixture f;
    const char text[] = "UID=abc;PWD=hidden";
    // Seven characters cover just "UID=abc"; the rest of the array must not be read as pairs.
    ASSERT_EQ(parse_connection_string(&f.list, f.memory, text, 7, 0, nullptr), 0);
    EXPECT_STREQ(get_attribute_value(&f.list, "UID"), "abc");
    EXPECT_EQ(get_attribute_value(&f.list, "PWD"), nullptr);
}

TEST(ConnectionString, LaterParseReplacesEarlierValues) {
    ListFixture f;
    ASSERT_EQ(parse_connection_string(&f.list, f.memory, "UID=a;DSN=d", SQL_NTS, 0, nullptr), 0);
    // Between two parses the later value wins, the reverse of duplicates inside one text. The pair
    // keeps its place and its first spelling, so "uid=b" comes out as "UID=b" ahead of DSN.
    ASSERT_EQ(parse_connection_string(&f.list, f.memory, "uid=b", SQL_NTS, 0, nullptr), 0);
    EXPECT_EQ(f.generated(), "UID=b;DSN=d;");
}

TEST(ConnectionString, GenerateQuotesAndRoundTrips) {
    ListFixture f;
    const std::vector<std::pair<const char *, const char *>> pairs = {
        {"DSN", "plain"}, {"PWD", "semi;colon"}, {"X", "br{ace}s"}, {"Y", " padded "}, {"Z", ""}};
    for (auto &[k, v] : pairs) ASSERT_EQ(append_pair(&f.list, k, v, f.memory), 0);
    std::string text = f.generated();
    // Braces are added for a semicolon, a brace or blanks at the edges, and left out for plain and
    // empty values. Only the closing brace is doubled inside them.
    EXPECT_EQ(text, "DSN=plain;PWD={semi;colon};X={br{ace}}s};Y={ padded };Z=;");
    ListFixture back;
    ASSERT_EQ(parse_connection_string(&back.list, back.memory, text.c_str(), SQL_NTS, 0, nullptr), 0);
    for (auto &[k, v] : pairs) EXPECT_STREQ(get_attribute_value(&back.list, k), v) << k;
}

TEST(ConnectionString, GenerateReportsFullLengthWhenCut) {
    ListFixture f;
    append_pair(&f.list, "UID", "someone", f.memory);
    char small[6];
    // The result is the length of the full text, "UID=someone;" with 12 characters, not what
    // fitted. Six bytes hold five characters and the NUL, so a caller can see the cut and size a
    // larger buffer.
    EXPECT_EQ(generate_connection_string(&f.list, small, sizeof small), 12);
    EXPECT_STREQ(small, "UID=s");
}

TEST(ConnectionString, Edits) {
    ListFixture f;
    ASSERT_EQ(parse_connection_string(&f.list, f.memory, "DSN=a;TARGETDSN=b;LKNAME=c", SQL_NTS, 0, nullptr), 0);
    // Renaming onto a key that is already there must not leave two: TARGETDSN's value takes over
    // and DSN=a is gone.
    EXPECT_EQ(change_connection_string(&f.list, "targetdsn", "DSN"), 0);
    EXPECT_EQ(f.generated(), "DSN=b;LKNAME=c;");
    EXPECT_EQ(delete_connection_string(&f.list, "lkname"), 0);
    // 0 means the key was found and 1 that it was not; a miss leaves the list as it was.
    EXPECT_EQ(delete_connection_string(&f.list, "lkname"), 1);
    EXPECT_EQ(change_connection_string(&f.list, "missing", "X"), 1);
    // Keys named in the first text are skipped when the second is merged. ZRVTarget1 therefore
    // stays out, DSN is overwritten in place and uid is appended.
    ASSERT_EQ(modify_connection_string(&f.list, "ZRVTarget1=Dummy;", "ZRVTarget1=x;uid=u;DSN=n", f.memory), 0);
    EXPECT_EQ(f.generated(), "DSN=n;uid=u;");
}

namespace {
// Answers like an ini file with one entry, LKNAME in section sfdsn of odbc.ini, and gives the
// default for anything else. The default must not be null, since a std::string is made from it.
// The result counts the characters stored, after any cut to the buffer size.
int fake_reader(const char *section, const char *entry, const char *def, char *buffer, int size, const char *file) {
    std::string value = def;
    if (std::string(file) == "odbc.ini" && std::string(section) == "sfdsn" && std::string(entry) == "LKNAME")
        value = "fromdsn";
    snprintf(buffer, size, "%s", value.c_str());
    return static_cast<int>(strlen(buffer));
}
} // namespace

TEST(ConnectionString, FlagOneSuppliesOwnKeysFromStringThenDataSource) {
    ListFixture own;
    ASSERT_EQ(parse_connection_string(&own.list, own.memory, "DSN=sfdsn;targetdsn=t;DISABLEPT=1", SQL_NTS, 0, nullptr),
              0);
    ConfigHandle *config = open_registry();
    set_ini_function(config, fake_reader);
    // The keys only point at the list and the registry, so both must outlive the parses that use
    // them.
    ConnectionKeys keys{&own.list, config};
    ListFixture f;
    ASSERT_EQ(parse_connection_string(&f.list, f.memory, "ZRVTarget1=Dummy;", SQL_NTS, 1, &keys), 0);
    // TARGETDSN and DISABLEPT come from the connection's own list, the former in the parser's
    // spelling rather than as "targetdsn". LKNAME is not in that list, so it is read from the
    // section named by the list's DSN. The DSN itself is not carried over.
    EXPECT_EQ(f.generated(), "ZRVTarget1=Dummy;TARGETDSN=t;DISABLEPT=1;LKNAME=fromdsn;");
    ListFixture plain;
    // With flag 0 the same keys are passed and must add nothing.
    ASSERT_EQ(parse_connection_string(&plain.list, plain.memory, "ZRVTarget1=Dummy;", SQL_NTS, 0, &keys), 0);
    EXPECT_EQ(plain.generated(), "ZRVTarget1=Dummy;");
    close_registry(config);
}

// A value is hidden when its key merely contains a secret word in any case, as in MyPwdKey. The
// mask has five stars whatever the value's length, so the length does not show either. A quoted
// value is hidden up to its real closing brace: in {x;y}};z} neither the semicolons nor "}}" end
// it.
TEST(ConnectionString, MaskingSecrets) {
    const std::pair<const char *, const char *> cases[] = {
        {"DSN=a;UID=b;PWD=c", "DSN=a;UID=b;PWD=*****"},
        {"password={x;y}};z};token=t;proxy_pass=p;", "password=*****;token=*****;proxy_pass=*****;"},
        {"MyPwdKey=1;passphrase=2;securitytoken=3;user=ok",
         "MyPwdKey=*****;passphrase=*****;securitytoken=*****;user=ok"},
        {"no pairs here", "no pairs here"},
        // A brace never closed must not hide the secrets that follow it.
        {"UID={abc;PWD=secret;x=1", "UID={abc;PWD=*****;x=1"},
        {"PWD={abc;UID=u", "PWD=*****;UID=u"},
    };
    for (auto &[in, out] : cases) {
        char buffer[256];
        mask_connection_string(in, strlen(in), buffer, sizeof buffer);
        EXPECT_STREQ(buffer, out) << in;
    }
}

// Long texts: a hundred thousand pairs, each key repeated in another case,
// parse and merge with the same rules as short ones (the work grows with
// the text, not with its square), and a long run of unclosed braces still
// lets the masking find the secret after it.
TEST(ConnectionString, LongTextsKeepTheRules) {
    constexpr int PAIRS = 100000;
    std::string text;
    for (int i = 0; i < PAIRS; ++i) text += "K" + std::to_string(i) + "=first" + std::to_string(i) + ";";
    for (int i = 0; i < PAIRS; ++i) text += "k" + std::to_string(i) + "={second;" + std::to_string(i) + "};";
    ListFixture f;
    ASSERT_EQ(parse_connection_string(&f.list, f.memory, text.c_str(), SQL_NTS, 0, nullptr), 0);
    // 200000 pairs were given, but the second half repeats the keys of the first in lower case, so
    // half remain with their first values.
    EXPECT_EQ(f.list.pairs->count, PAIRS);
    EXPECT_STREQ(get_attribute_value(&f.list, "k99999"), "first99999");
    // Merging differs from parsing here: the later duplicate wins, so K99999 ends as the second
    // value. K5 is named in the first text, is skipped, and keeps what the parse gave it.
    ASSERT_EQ(modify_connection_string(&f.list, "K5=x;", text.c_str(), f.memory), 0);
    EXPECT_EQ(f.list.pairs->count, PAIRS);
    EXPECT_STREQ(get_attribute_value(&f.list, "K99999"), "second;99999");
    EXPECT_STREQ(get_attribute_value(&f.list, "K5"), "first5");

    std::string braces;
    for (int i = 0; i < PAIRS; ++i) braces += "a={;";
    braces += "PWD=secret";
    std::vector<char> masked(braces.size() + 1);
    mask_connection_string(braces.c_str(), braces.size(), masked.data(), masked.size());
    // "PWD=secret" is the last ten characters of the input. The runs before it come through at the
    // same length, so the masked pair starts at that offset, and it is nine characters long.
    EXPECT_EQ(std::string(masked.data()).substr(braces.size() - 10), "PWD=*****");
}
