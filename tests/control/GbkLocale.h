// Runs a test with LC_CTYPE set to the double-byte locale zh_CN.GBK (made by
// scripts/setup.d/locales.sh) and puts the previous locale back afterwards;
// on Windows the test needs the ANSI code page 936.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace testsupport {

class GbkLocale {
public:
    GbkLocale() {
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        m_previous = current ? current : "C";
#ifdef _WIN32
        // The ANSI code page is the process's own, fixed when it starts
        // (under Wine by LANG=zh_CN.UTF-8): 936 is GBK.
        m_active = ::GetACP() == 936;
#else
        m_active = std::setlocale(LC_CTYPE, "zh_CN.GBK") != nullptr;
#endif
    }
    ~GbkLocale() { std::setlocale(LC_CTYPE, m_previous.c_str()); }
    GbkLocale(const GbkLocale&) = delete;
    GbkLocale& operator=(const GbkLocale&) = delete;

    bool Active() const { return m_active; }

private:
    std::string m_previous;
    bool m_active = false;
};

}  // namespace testsupport

// Skips the test when the locale cannot be set.
#define REQUIRE_GBK_LOCALE(guard)                                                        \
    if (!(guard).Active())                                                               \
    GTEST_SKIP() << "locale zh_CN.GBK is not installed (run scripts/setup.d/locales.sh)"
