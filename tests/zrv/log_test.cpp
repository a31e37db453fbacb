// The driver log: which lines each mask writes, the two-line entry form,
// packet dump layout, masking of secrets, how log files are opened, and the
// memory ring with its dumps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "common/eventually.h"
#include "zrv_test_support.h"

using namespace zrv_test;

static constexpr const char *SF_UNIT = "sf_zrv";

namespace {

// Writes one line of each kind and one packet through a context.
std::string write_all_kinds(uint32_t mask) {
    std::string path = scratch_dir() + "/driver.log";
    Driver driver(mask);
    sf_logging_file(driver.context, path.c_str());
    SF_LOG(driver.context, SF_LOG_ENTRY, "entry %d", 1);
    SF_LOG(driver.context, SF_LOG_EXIT, "exit %d", 2);
    SF_LOG(driver.context, SF_LOG_DETAIL, "detail %s", "three");
    SF_LOG(driver.context, SF_LOG_CONTINUE, "continued");
    SF_LOG(driver.context, SF_LOG_ERROR, "error");
    SF_PKT(driver.context, SF_LOG_DETAIL, "abc", 3, "Send Request");
    return read_file(path);
}

} // namespace

TEST(Log, MaskSelectsLines) {
    struct Case {
        uint32_t mask;
        bool entry, exit, detail, continued, error, packet;
    } cases[] = {
        {31, true, true, true, true, true, true},      {4, false, false, true, true, false, false},
        {16, false, false, false, false, false, true}, {8, false, false, false, false, true, false},
        {0, false, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        std::string log = write_all_kinds(c.mask);
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(log.find("ENTRY:\t entry 1") != std::string::npos, c.entry);
        EXPECT_EQ(log.find("EXIT:\t exit 2") != std::string::npos, c.exit);
        EXPECT_EQ(log.find("DETAIL:\t detail three") != std::string::npos, c.detail);
        EXPECT_EQ(log.find("\t\t+\t continued\n") != std::string::npos, c.continued);
        EXPECT_EQ(log.find("ERROR:\t error") != std::string::npos, c.error);
        EXPECT_EQ(log.find("Send Request") != std::string::npos, c.packet);
    }
}

TEST(Log, EntryIsHeaderLineThenIndentedMessage) {
    std::string log = write_all_kinds(SF_LOG_DETAIL);
    std::string first = log.substr(0, log.find('\n'));
    EXPECT_EQ(first.rfind("DADADAVI:[TID=", 0), 0u) << first;
    EXPECT_NE(first.find("][sf_zrv:"), std::string::npos);
    EXPECT_NE(first.find("(SFCONTEXT)]"), std::string::npos);
    std::string second = log.substr(first.size() + 1, log.find('\n', first.size() + 1) - first.size() - 1);
    EXPECT_EQ(second, "\t\tDETAIL:\t detail three");
}

TEST(Log, PacketRowsArePadded) {
    std::string path = scratch_dir() + "/pkt.log";
    Driver driver(SF_LOG_PKTDUMP);
    sf_logging_file(driver.context, path.c_str());
    std::string twenty = "ABCDEFGHIJKLMNOPQRST";
    SF_PKT(driver.context, SF_LOG_DETAIL, twenty.data(), 20, "Sent %d bytes", 20);
    std::string log = read_file(path);
    std::string full = "          41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50   ABCDEFGHIJKLMNOP\n";
    std::string partial = "          51 52 53 54 " + std::string(36, ' ') + "  QRST\n\n";
    EXPECT_NE(log.find("Sent 20 bytes\n" + full + partial), std::string::npos) << log;

    std::string path32 = scratch_dir() + "/pkt32.log";
    sf_logging_file(driver.context, path32.c_str());
    std::string bytes(32, '\x01');
    SF_PKT(driver.context, SF_LOG_DETAIL, bytes.data(), 32, "Respose Body");
    std::string log32 = read_file(path32);
    EXPECT_EQ(log32.substr(log32.size() - 28), "................\n          \n");
}

TEST(Log, SecretsAreMaskedInDumpsAndLines) {
    std::string path = scratch_dir() + "/secret.log";
    Driver driver(31);
    sf_logging_file(driver.context, path.c_str());
    sf_add_secret(driver.context, "tok3nVALUE");
    std::string packet = "POST /x HTTP/1.1\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n"
                         "<ns1:password>p&lt;ss!tok3nVALUE</ns1:password><ns1:sessionId>00Dxx!AQ</ns1:sessionId>"
                         "<sessionId/><sf:Name>visible</sf:Name>";
    SF_PKT(driver.context, SF_LOG_DETAIL, packet.data(), static_cast<int>(packet.size()), "Send Request");
    SF_LOG(driver.context, SF_LOG_DETAIL, "token is %s", "tok3nVALUE");
    std::string log = read_file(path);
    for (const char *secret : {"dXNlcjpwYXNz", "p&lt;ss", "tok3nVALUE", "00Dxx!AQ"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_NE(log.find("visible"), std::string::npos);
    // One asterisk per byte: the dumped characters keep their layout.
    std::string masked = packet;
    sf_mask_packet(masked.data(), masked.size());
    sf_mask_secrets(driver.context, masked.data(), masked.size());
    EXPECT_EQ(masked, "POST /x HTTP/1.1\r\nProxy-Authorization: Basic ************\r\n\r\n"
                      "<ns1:password>******************</ns1:password><ns1:sessionId>********</ns1:sessionId>"
                      "<sessionId/><sf:Name>visible</sf:Name>");
    EXPECT_NE(log.find("token is **********"), std::string::npos);
}

// The whole content of a secret element is masked up to its end tag, CDATA
// sections and comments included, and a broken tag does not hide the one
// after it.
TEST(Log, SecretElementsAreMaskedToTheirEndTag) {
    // Each packet is the start, the content that must go and the rest.
    struct Case {
        const char *start, *content, *rest;
    } cases[] = {
        {"<sessionId>", "<![CDATA[00D!secret]]>", "</sessionId>"},
        {"<password>", "a<!-- x -->b", "</password><n>v</n>"},
        {"<sf:password>", "p<![CDATA[</password>]]>q", "</sf:password>"},
        {"<x <password>", "abc", "</password>"},
        {"<password>", "never closed", ""},
        {"<password/>shown<b>ok</b>", "", ""},
    };
    for (const Case &c : cases) {
        std::string packet = std::string(c.start) + c.content + c.rest;
        std::string masked = packet;
        sf_mask_packet(masked.data(), masked.size());
        EXPECT_EQ(masked, c.start + std::string(strlen(c.content), '*') + c.rest) << packet;
    }
}

// A session id is a secret from the moment its reply is dumped: lines
// written before the reply is decoded hide it too.
TEST(Log, ASessionIdIsASecretOnceItsReplyIsDumped) {
    std::string path = scratch_dir() + "/session.log";
    Driver driver(31);
    sf_logging_file(driver.context, path.c_str());
    std::string reply = "<loginResponse><result><sessionId><![CDATA[00DSESSION!x]]></sessionId></result>";
    SF_PKT(driver.context, SF_LOG_DETAIL, reply.data(), static_cast<int>(reply.size()), "Respose Body");
    SF_LOG(driver.context, SF_LOG_DETAIL, "session %s", "00DSESSION!x");
    std::string log = read_file(path);
    EXPECT_EQ(log.find("00DSESSION"), std::string::npos) << log;
    EXPECT_NE(log.find("session ************"), std::string::npos) << log;
}

// Every occurrence of every secret goes, even where secrets overlap each
// other or themselves: masking a shorter one first must not leave the rest
// of a longer one shown.
TEST(Log, OverlappingSecretsAreMaskedWhole) {
    struct Case {
        std::vector<std::string> secrets;
        std::string text, masked;
    } cases[] = {
        {{"5D!AQs", "005D!AQs=e"}, "id 005D!AQs=e.", "id **********."},
        {{"pass", "password+token"}, "[password+token]", "[**************]"},
        {{"aXa"}, "aXaXa b", "***** b"},
        {{"ab", "bc"}, "abc", "***"},
    };
    for (const Case &c : cases) {
        Driver driver;
        for (const std::string &secret : c.secrets) sf_add_secret(driver.context, secret.c_str());
        std::string text = c.text;
        sf_mask_secrets(driver.context, text.data(), text.size());
        EXPECT_EQ(text, c.masked) << c.text;
    }
}

// Lines are masked before the formatter escapes high bytes or cuts the line,
// and the context keeps every secret it is given.
TEST(Log, SecretsAreMaskedBeforeEscapingAndCutting) {
    std::string path = scratch_dir() + "/escape.log";
    Driver driver(31);
    sf_logging_file(driver.context, path.c_str());
    const std::string accented = "p\xC3\xA4ssw\xC3\xB6rd";
    sf_add_secret(driver.context, accented.c_str());
    SF_LOG(driver.context, SF_LOG_DETAIL, "password %s", accented.c_str());
    const std::string long_secret = "S" + std::string(400, 'k') + "E";
    sf_add_secret(driver.context, long_secret.c_str());
    SF_LOG(driver.context, SF_LOG_DETAIL, "%s%s", std::string(1900, '.').c_str(), long_secret.c_str());
    for (int i = 0; i < 40; ++i) sf_add_secret(driver.context, ("secret-" + std::to_string(i)).c_str());
    SF_LOG(driver.context, SF_LOG_DETAIL, "first %s last %s", "secret-0", "secret-39");
    std::string log = read_file(path);
    EXPECT_EQ(log.find("\\xC3"), std::string::npos) << log;
    EXPECT_NE(log.find("password " + std::string(accented.size(), '*') + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Skkk"), std::string::npos);
    EXPECT_EQ(log.find("kkkk"), std::string::npos);
    EXPECT_EQ(log.find("secret-"), std::string::npos) << log;
}

TEST(Log, FilesArePrivateAndNeverFollowLinks) {
    std::string dir = scratch_dir();
    std::string path = dir + "/private.log";
    {
        Driver driver(SF_LOG_DETAIL);
        sf_logging_file(driver.context, path.c_str());
        SF_LOG(driver.context, SF_LOG_DETAIL, "hello");
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::string target = dir + "/target", link = dir + "/link.log";
    { std::ofstream(target) << "untouched"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    Driver driver(SF_LOG_DETAIL);
    sf_logging_file(driver.context, link.c_str());
    SF_LOG(driver.context, SF_LOG_DETAIL, "must not arrive");
    EXPECT_EQ(read_file(target), "untouched");

    // A FIFO (whose open would wait for a reader) and a device are refused
    // at once; only a regular file is written.
    std::string fifo = dir + "/log.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &name : {fifo, std::string("/dev/null")}) {
        EXPECT_EQ(sf_log_open(name.c_str()), nullptr) << name;
        sf_logging_file(driver.context, name.c_str());
        SF_LOG(driver.context, SF_LOG_DETAIL, "must not block");
    }

    // With the per-process bit the process id is appended twice.
    sf_logging_state(driver.context, SF_LOG_DETAIL | SF_LOG_PER_PROCESS);
    sf_logging_file(driver.context, path.c_str());
    SF_LOG(driver.context, SF_LOG_DETAIL, "per process");
    char name[512];
    snprintf(name, sizeof name, "%s.%08X.%08X", path.c_str(), static_cast<unsigned>(getpid()),
             static_cast<unsigned>(getpid()));
    EXPECT_NE(read_file(name).find("per process"), std::string::npos);
}

// The ring is process-wide (CTest runs each case in a process of its own).
TEST(LogRing, DumpsOnErrorAndOnSignal) {
    std::string path = scratch_dir() + "/ring.log";
    Driver driver(95 & ~SF_LOG_PER_PROCESS);
    sf_logging_file(driver.context, path.c_str());
    SF_LOG(driver.context, SF_LOG_DETAIL, "first detail");
    SF_PKT(driver.context, SF_LOG_DETAIL, "<password>hunter2</password>", 28, "Send Request");
    EXPECT_EQ(read_file(path), "");
    EXPECT_GT(sf_log_mem_count(), 3u);

    SF_LOG(driver.context, SF_LOG_ERROR, "the failure");
    std::string log = read_file(path);
    EXPECT_EQ(sf_log_mem_count(), 0u);
    size_t start = log.find("*   Start of log dump"), detail = log.find("first detail"),
           packet = log.find("DIZOZIDER:"), error = log.find("the failure"), end = log.find("*   End of log dump");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LT(start, detail);
    EXPECT_LT(detail, packet);
    EXPECT_LT(packet, error);
    EXPECT_LT(error, end);
    EXPECT_EQ(log.find("hunter2"), std::string::npos);
    EXPECT_EQ(log.find(std::string(100, '*') + "\n*" + std::string(98, ' ') + "*\n"), 0u);
    EXPECT_NE(log.find("[TIME="), std::string::npos);

    // SIGUSR1 wakes the driver's watcher, which writes the ring.
    struct sigaction current {};
    sigaction(SIGUSR1, nullptr, &current);
    ASSERT_NE(current.sa_handler, SIG_DFL);
    for (int round = 1; round <= 2; ++round) {
        SF_LOG(driver.context, SF_LOG_DETAIL, "round %d", round);
        raise(SIGUSR1);
        EXPECT_TRUE(
            testing_wait::eventually([&] { return count_of(read_file(path), "End of log dump") >= 1u + round; }));
        EXPECT_EQ(count_of(read_file(path), "End of log dump"), 1u + round);
        EXPECT_EQ(count_of(read_file(path), "round " + std::to_string(round)), 1u);
    }
}

// Each connection's entries go to its own file, whichever connection came
// first and whether or not the first one's file could be used.
TEST(LogRing, EachConnectionDumpsToItsOwnFile) {
    std::string dir = scratch_dir();
    Driver refused(95 & ~SF_LOG_PER_PROCESS), first(95 & ~SF_LOG_PER_PROCESS), second(95 & ~SF_LOG_PER_PROCESS);
    sf_logging_file(refused.context, std::string(400, 'x').c_str());
    sf_logging_file(first.context, (dir + "/first.log").c_str());
    sf_logging_file(second.context, (dir + "/second.log").c_str());
    SF_LOG(refused.context, SF_LOG_DETAIL, "from the refused one");
    SF_LOG(first.context, SF_LOG_DETAIL, "from the first");
    SF_LOG(second.context, SF_LOG_DETAIL, "from the second");
    SF_LOG(second.context, SF_LOG_ERROR, "second fails");
    std::string one = read_file(dir + "/first.log"), two = read_file(dir + "/second.log");
    EXPECT_NE(one.find("from the first"), std::string::npos);
    EXPECT_EQ(one.find("second"), std::string::npos) << one;
    EXPECT_NE(two.find("from the second"), std::string::npos);
    EXPECT_NE(two.find("second fails"), std::string::npos);
    EXPECT_EQ(two.find("first"), std::string::npos) << two;
    EXPECT_EQ(two.find("refused"), std::string::npos) << two;
    EXPECT_EQ(count_of(one, "End of log dump"), 1u);
}

TEST(LogRing, ApplicationHandlerIsLeftAlone) {
    // Run in a child so that the parent's signal state stays as it was.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction own {};
        own.sa_handler = [](int) {};
        sigaction(SIGUSR1, &own, nullptr);
        Driver driver(95 & ~SF_LOG_PER_PROCESS);
        sf_logging_file(driver.context, (scratch_dir() + "/r.log").c_str());
        SF_LOG(driver.context, SF_LOG_DETAIL, "x");
        struct sigaction now {};
        sigaction(SIGUSR1, nullptr, &now);
        _exit(now.sa_handler == own.sa_handler ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
