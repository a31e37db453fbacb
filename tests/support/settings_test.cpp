// Data-source settings through a configuration handle: the mode chooses the
// file and section, defaults fill what is absent, outputs stay bounded.
#include <gtest/gtest.h>

#include <string>

#include "support/settings.h"

namespace {

int reader(const char *section, const char *entry, const char *def, char *buffer, int size, const char *file) {
    std::string value = def;
    if (std::string(file) == "odbc.ini" && std::string(section) == "sales" && std::string(entry) == "user")
        value = "bob@example.com";
    if (std::string(file) == "odbcinst.ini" && std::string(section) == "zrv" && std::string(entry) == "count")
        value = "2";
    snprintf(buffer, static_cast<size_t>(size), "%s", value.c_str());
    return static_cast<int>(strlen(buffer));
}

} // namespace

TEST(Settings, ModesDefaultsAndBounds) {
    ConfigHandle *config = open_registry();
    ASSERT_NE(config, nullptr);
    char out[64];
    // Without a reader every answer is the default.
    EXPECT_EQ(get_profile_string(config, SETTINGS_DATA_SOURCE, "sales", "user", "0", out, sizeof out), 1);
    EXPECT_STREQ(out, "0");
    set_ini_function(config, reader);
    get_profile_string(config, SETTINGS_DATA_SOURCE, "sales", "user", "0", out, sizeof out);
    EXPECT_STREQ(out, "bob@example.com");
    get_profile_string(config, SETTINGS_ENGINE, ENGINE_SECTION, "count", "0", out, sizeof out);
    EXPECT_STREQ(out, "2");
    get_profile_string(config, SETTINGS_ENGINE, "sales", "user", "none", out, sizeof out);
    EXPECT_STREQ(out, "none");
    get_profile_string(config, 7, "sales", "user", "dflt", out, sizeof out);
    EXPECT_STREQ(out, "dflt");
    char small[4];
    get_profile_string(config, SETTINGS_DATA_SOURCE, "sales", "user", "", small, sizeof small);
    EXPECT_STREQ(small, "bob");

    // get_default reads the data source that set_dsn chose, or nothing.
    EXPECT_EQ(get_default(config, "user", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    set_dsn(config, "sales");
    get_default(config, "user", out, sizeof out);
    EXPECT_STREQ(out, "bob@example.com");
    close_registry(config);
}
