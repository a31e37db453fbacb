// Puts the C locale to one whose decimal point is a comma (de_DE.UTF-8,
// which scripts/setup.sh generates) for one test, and back to "C" after it,
// so a test can show that numbers are written and read by their own rules.
#pragma once
#include <gtest/gtest.h>

#include <clocale>

struct DecimalCommaLocale {
    bool active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    DecimalCommaLocale() = default;
    DecimalCommaLocale(const DecimalCommaLocale &) = delete;
    DecimalCommaLocale &operator=(const DecimalCommaLocale &) = delete;
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, "C"); }
};

// Use at the top of a test body: fails the test when the locale is missing.
#define WITH_DECIMAL_COMMA_LOCALE(guard) \
    DecimalCommaLocale guard;            \
    ASSERT_TRUE(guard.active) << "locale de_DE.UTF-8 missing: scripts/setup.sh generates it"
