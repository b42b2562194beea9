// The user's language from the locale environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Application.h"
#include "platform/linux/Locale.h"

namespace {

using L = korrin::Application::LanguageType;

// Null removes the variable, while "" leaves it set but empty. The table needs both states, as an
// empty LC_ALL has to be passed over just like an absent one.
void setOrClear(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

TEST(Locale, language_follows_lc_all_then_lc_messages_then_lang) {
    struct Case { const char* lcAll; const char* lcMessages; const char* lang; L language; const char* code; };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG. "POSIX" in LC_ALL therefore gives
    // English although LANG says "de_DE". Whatever follows the language, such as "_CN.GB18030" or
    // "_UA@euro", does not change the result.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", L::GERMAN, "de"},
        {nullptr, nullptr, "sv_SE", L::ENGLISH, "sv"},            // Swedish: no script language
        {"fr_FR.UTF-8", "ja_JP.UTF-8", "de_DE", L::FRENCH, "fr"},
        {nullptr, "ja_JP.UTF-8", "de_DE", L::JAPANESE, "ja"},
        {"", "", "pt_BR.UTF-8", L::PORTUGUESE, "pt"},             // empty variables are skipped
        {nullptr, nullptr, "zh_CN.GB18030", L::CHINESE, "zh"},
        {nullptr, nullptr, "nb_NO.UTF-8", L::NORWEGIAN, "nb"},
        {nullptr, nullptr, "uk_UA@euro", L::UKRAINIAN, "uk"},
        {nullptr, nullptr, "C", L::ENGLISH, "en"},
        {nullptr, nullptr, "C.UTF-8", L::ENGLISH, "en"},
        {"POSIX", nullptr, "de_DE", L::ENGLISH, "en"},
        {nullptr, nullptr, nullptr, L::ENGLISH, "en"},
    };
    for (const Case& c : cases) {
        // All three variables are set or cleared in every pass, so no row sees values from the row
        // before or from the environment of the test run.
        setOrClear("LC_ALL", c.lcAll);
        setOrClear("LC_MESSAGES", c.lcMessages);
        setOrClear("LANG", c.lang);
        const std::string locale = korrin::userLocaleName();
        // The enum value is reached through the numeric id, the code straight from the locale
        // name. That is why "sv_SE" can give ENGLISH here and still "sv" below.
        EXPECT_EQ(korrin::Application::languageFromPrimaryId(korrin::primaryLanguageIdOfLocale(locale)), c.language)
            << "locale '" << locale << "'";
        EXPECT_EQ(korrin::languageCodeOfLocale(locale), c.code) << "locale '" << locale << "'";
    }
}

TEST(Locale, primary_language_ids_are_the_windows_ones) {
    EXPECT_EQ(korrin::primaryLanguageIdOfLocale("de_AT"), 0x07);
    EXPECT_EQ(korrin::primaryLanguageIdOfLocale("sv_SE"), 0x1D);
    EXPECT_EQ(korrin::primaryLanguageIdOfLocale("EN_us"), 0x09);
    // An empty name counts as English, whereas an unknown language gives 0, so callers can tell
    // the two apart.
    EXPECT_EQ(korrin::primaryLanguageIdOfLocale(""), 0x09);
    EXPECT_EQ(korrin::primaryLanguageIdOfLocale("xx_YY"), 0);
}

}  // namespace
