#include "platform/platform.h"

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

namespace {

// Every other Windows test depends on this: with other code pages Windows converts otherwise.
TEST(CodePages, AreRussianWindows1251AndOem866)
{
    EXPECT_EQ(GetACP(), 1251U) << "the ANSI code page must be Windows-1251: run Wine with a "
                                  "Russian locale, such as LANG=ru_RU.UTF-8 (make test-windows does)";
    EXPECT_EQ(GetOEMCP(), 866U) << "the OEM code page must be 866: run Wine with a Russian "
                                   "locale, such as LANG=ru_RU.UTF-8 (make test-windows does)";
}

// The project's own table, used where Windows is absent, must give Windows' byte for every byte.
TEST(PortableConversion, GivesWhatWindowsGivesForEveryNonZeroByte)
{
    std::string differences;
    for (unsigned byte = 1; byte < 256; ++byte) {
        std::array<char, 2> windows{static_cast<char>(byte), '\0'};
        std::array<char, 2> portable = windows;
        ::CharToOemA(windows.data(), windows.data());
        platform::CharToOemA(portable.data(), portable.data());
        if (windows != portable) {
            std::array<char, 32> line{};
            std::snprintf(line.data(), line.size(), "%02X: Windows %02X, ours %02X\n", byte,
                          static_cast<unsigned char>(windows[0]),
                          static_cast<unsigned char>(portable[0]));
            differences += line.data();
        }
    }
    EXPECT_EQ(differences, "");
}

} // namespace
