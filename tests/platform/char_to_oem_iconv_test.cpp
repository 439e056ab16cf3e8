// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "support/iconv.h"

#include <array>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(Conversion, AgreesWithIconvOnEveryCharacterBothCodePagesHave)
{
    // The C library's own Windows-1251 to code page 866 converter, a second opinion on the table.
    support::Iconv reference("CP866", "CP1251");
    if (!reference.available()) {
        GTEST_SKIP() << "this C library converts no CP1251 to CP866";
    }
    int compared = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
        std::array<char, 2> text{static_cast<char>(byte), '\0'};
        const std::optional<std::string> expected = reference.Convert({text.data(), 1});
        if (!expected) {
            continue;
        }
        platform::CharToOemA(text.data(), text.data());
        EXPECT_EQ(std::string(1, text[0]), *expected) << "byte " << byte;
        ++compared;
    }
    // All of ASCII and the Russian alphabet at the least, or iconv was not the converter we meant.
    EXPECT_GE(compared, 127 + 66);
}

} // namespace
