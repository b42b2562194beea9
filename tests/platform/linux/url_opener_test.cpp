// Opening addresses with the desktop handler: only web and mail addresses,
// handed over as one argument with no shell in between.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/UrlOpener.h"

namespace {

TEST(UrlOpener, only_http_https_and_mailto_addresses_are_opened) {
    struct Case { const char* url; bool openable; };
    const Case cases[] = {
        {"http://example.com/", true},
        {"https://example.com/a?b=c&d=e", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"JavaScript:alert(1)", false},
        {"ftp://example.com", false},
        {"--help", false},
        {"", false},
        {"http://", false},
        {" http://example.com", false},
        {"http://example.com/\nfile:///etc/passwd", false},
        {"/usr/bin/xterm", false},
    };
    for (const Case& c : cases) EXPECT_EQ(korrin::isOpenableUrl(c.url), c.openable) << c.url;
}

TEST(UrlOpener, refused_addresses_start_nothing) {
    EXPECT_FALSE(korrin::openUrlWithDesktop("file:///etc/passwd"));
    EXPECT_FALSE(korrin::openUrlWithDesktop("javascript:alert(document.cookie)"));
}

// A stand-in "xdg-open" first on PATH that records its arguments.
class FakeDesktopHandler : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/korrin_url_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        record = folder + "/arguments";
        std::ofstream script(folder + "/xdg-open");
        // Each argument is put in its own brackets, so two arguments "a" and "b" would show as
        // "[a][b]". The text goes to a ".tmp" file that is renamed when complete, so a reader
        // polling for the final name never finds a half-written record.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" << record << ".tmp\"\n"
               << "mv \"" << record << ".tmp\" \"" << record << "\"\n";
        // The script has to be flushed and closed before anything tries to run it.
        script.close();
        chmod((folder + "/xdg-open").c_str(), 0755);
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        // The old PATH stays behind the new folder because the script itself still needs to find
        // mv.
        setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unlink(record.c_str());
        unlink((folder + "/xdg-open").c_str());
        // rmdir removes only an empty folder, so both files have to go first.
        rmdir(folder.c_str());
    }
    std::string recordedArguments() {
        // The handler runs as a separate process and may finish after the opening call returns, so
        // the record is awaited for about 5 seconds (500 tries of 10 ms).
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(record);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "(handler never ran)";
    }
    std::string folder, record, savedPath;
};

TEST_F(FakeDesktopHandler, address_with_shell_characters_arrives_as_one_argument) {
    // A shell would split this at the space, end the command at ";" and run the two substitutions.
    // One pair of brackets around the unchanged text shows that none of this happened.
    const std::string url = "https://example.com/a b;$(touch /tmp/x)`id`'\"&|*";
    ASSERT_TRUE(korrin::openUrlWithDesktop(url));
    EXPECT_EQ(recordedArguments(), "[" + url + "]");
}

TEST(UrlOpener, missing_handler_reports_failure) {
    const std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    // PATH is replaced, not extended, so that an xdg-open installed on the machine cannot be found
    // either.
    setenv("PATH", "/nonexistent", 1);
    EXPECT_FALSE(korrin::openUrlWithDesktop("https://example.com/"));
    setenv("PATH", savedPath.c_str(), 1);
}

}  // namespace
