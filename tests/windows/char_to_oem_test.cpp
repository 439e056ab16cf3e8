// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <array>
#include <iomanip>
#include <sstream>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Every other Windows test depends on this: with other code pages Windows converts otherwise.
TEST(CodePages, AreRussianWindows1251AndOem866)
{
    EXPECT_EQ(GetACP(), 1251U)
        << "the ANSI code page must be Windows-1251: run Wine with a "
           "Russian locale, such as LANG=ru_RU.UTF-8 (make test-windows does)";
    EXPECT_EQ(GetOEMCP(), 866U) << "the OEM code page must be 866: run Wine with a Russian "
                                   "locale, such as LANG=ru_RU.UTF-8 (make test-windows does)";
}

// The project's own table, used where Windows is absent, must give Windows' byte for every byte.
TEST(PortableConversion, GivesWhatWindowsGivesForEveryNonZeroByte)
{
    std::ostringstream differences;
    differences << std::hex << std::uppercase << std::setfill('0');
    for (unsigned byte = 1; byte < 256; ++byte) {
        std::array<char, 2> windows{static_cast<char>(byte), '\0'};
        std::array<char, 2> portable = windows;
        ::CharToOemA(windows.data(), windows.data());
        platform::CharToOemA(portable.data(), portable.data());
        if (windows != portable) {
            differences << std::setw(2) << byte << ": Windows " << std::setw(2)
                        << static_cast<unsigned>(static_cast<unsigned char>(windows[0]))
                        << ", ours " << std::setw(2)
                        << static_cast<unsigned>(static_cast<unsigned char>(portable[0])) << '\n';
        }
    }
    EXPECT_EQ(differences.str(), "");
}

} // namespace
