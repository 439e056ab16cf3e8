// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <array>
#include <iconv.h>
#include <optional>

#include <gtest/gtest.h>

namespace {

// The C library's own Windows-1251 to code page 866 converter, a second opinion on the table.
class Iconv {
public:
    Iconv() : handle_(iconv_open("CP866", "CP1251")) {}
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    Iconv(Iconv&&) = delete;
    Iconv& operator=(Iconv&&) = delete;
    ~Iconv()
    {
        if (available()) {
            iconv_close(handle_);
        }
    }

    // iconv_open reports failure as (iconv_t)-1, a pointer made from an integer.
    [[nodiscard]] bool available() const
    {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
        return handle_ != reinterpret_cast<iconv_t>(-1);
    }

    // The one byte iconv gives for `ansi`, or nothing where code page 866 lacks the character.
    std::optional<unsigned char> Convert(unsigned char ansi)
    {
        char in = static_cast<char>(ansi);
        char out = 0;
        char* inPointer = &in;
        char* outPointer = &out;
        std::size_t inLeft = 1;
        std::size_t outLeft = 1;
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(handle_, &inPointer, &inLeft, &outPointer, &outLeft) != 0 || outLeft != 0) {
            return std::nullopt;
        }
        return static_cast<unsigned char>(out);
    }

private:
    iconv_t handle_;
};

TEST(Conversion, AgreesWithIconvOnEveryCharacterBothCodePagesHave)
{
    Iconv reference;
    if (!reference.available()) {
        GTEST_SKIP() << "this C library converts no CP1251 to CP866";
    }
    int compared = 0;
    for (unsigned byte = 1; byte < 256; ++byte) {
        const std::optional<unsigned char> expected =
            reference.Convert(static_cast<unsigned char>(byte));
        if (!expected) {
            continue;
        }
        std::array<char, 2> text{static_cast<char>(byte), '\0'};
        platform::CharToOemA(text.data(), text.data());
        EXPECT_EQ(static_cast<unsigned char>(text[0]), *expected) << "byte " << byte;
        ++compared;
    }
    // All of ASCII and the Russian alphabet at the least, or iconv was not the converter we meant.
    EXPECT_GE(compared, 127 + 66);
}

} // namespace
