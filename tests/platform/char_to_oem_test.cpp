// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <array>
#include <iomanip>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using namespace std::string_view_literals;

// The code page 866 byte that the conversion gives for one Windows-1251 byte.
unsigned char OemOf(unsigned char ansi)
{
    // The conversion takes a terminated string, so the byte goes in with a terminator after it and
    // is converted in place. A zero byte would be an empty string.
    std::array<char, 2> text{static_cast<char>(ansi), '\0'};
    platform::CharToOemA(text.data(), text.data());
    return static_cast<unsigned char>(text[0]);
}

struct ByteCase {
    unsigned char ansi;
    unsigned char oem;
};

// GoogleTest finds this by the argument's type and prints a failing case with it, {0xF2, 0xE2} as
// F2->E2. The casts to int matter, since an unsigned char would be streamed as a character. The
// width holds for one output only and is set again, while the fill and base stay.
void PrintTo(const ByteCase& byteCase, std::ostream* out)
{
    *out << std::hex << std::uppercase << std::setfill('0') << std::setw(2)
         << static_cast<int>(byteCase.ansi) << "->" << std::setw(2)
         << static_cast<int>(byteCase.oem);
}

class Conversion : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Conversion, GivesTheByteWindowsGives)
{
    EXPECT_EQ(OemOf(GetParam().ansi), GetParam().oem);
}

// From 0xC0 to 0xEF a letter's byte drops by 0x40 (0xEF gives 0xAF), from 0xF0 on by 0x10 (0xF0
// gives 0xE0), so the cases sit at both ends of each run. The last four letters lie outside these
// runs and follow neither shift.
INSTANTIATE_TEST_SUITE_P(Letters, Conversion,
                         ::testing::Values(ByteCase{0xDD, 0x9D}, // Э
                                           ByteCase{0xF2, 0xE2}, // т
                                           ByteCase{0xEE, 0xAE}, // о
                                           ByteCase{0xC0, 0x80}, // А, first capital
                                           ByteCase{0xDF, 0x9F}, // Я, last capital
                                           ByteCase{0xE0, 0xA0}, // а, first small
                                           ByteCase{0xEF, 0xAF}, // п, last small before 866's gap
                                           ByteCase{0xF0, 0xE0}, // р, first small after the gap
                                           ByteCase{0xFF, 0xEF}, // я
                                           ByteCase{0xA8, 0xF0}, // Ё
                                           ByteCase{0xB8, 0xF1}, // ё
                                           ByteCase{0xAA, 0xF2}, // Є
                                           ByteCase{0xA1, 0xF6})); // Ў

// Code page 866 lacks the first seven, which become a similar character or a question mark. It has
// the last two, at other places.
INSTANTIATE_TEST_SUITE_P(LookAlikes, Conversion,
                         ::testing::Values(ByteCase{0x84, 0x22},   // „ as "
                                           ByteCase{0x96, 0x2D},   // – as -
                                           ByteCase{0x99, 0x54},   // ™ as T
                                           ByteCase{0xA6, 0xB3},   // ¦ as │
                                           ByteCase{0xA9, 0x63},   // © as c
                                           ByteCase{0x80, 0x3F},   // Ђ, none: ?
                                           ByteCase{0x98, 0x3F},   // unassigned: ?
                                           ByteCase{0xA0, 0xFF},   // no-break space
                                           ByteCase{0xB9, 0xFC})); // №

TEST(Conversion, LeavesEveryAsciiByteAsItIs)
{
    // Zero is left out because it ends the string.
    for (unsigned char byte = 1; byte < 0x80; ++byte) {
        EXPECT_EQ(OemOf(byte), byte) << "byte " << static_cast<int>(byte);
    }
}

TEST(Conversion, WritesTheTerminatorAndNothingAfterIt)
{
    const std::string source = "\xDD\xF2\xEE."; // "Это."
    // Four characters, the terminator and two fillers that must survive.
    std::array<char, 7> destination{'#', '#', '#', '#', '#', '#', '#'};
    EXPECT_TRUE(platform::CharToOemA(source.c_str(), destination.data()));
    // The sv literal keeps its length past the embedded zero, so the fillers are compared too.
    EXPECT_EQ(std::string_view(destination.data(), destination.size()), "\x9D\xE2\xAE.\0##"sv);
}

TEST(Conversion, InPlaceGivesWhatASeparateDestinationGets)
{
    const std::string source = "\xC2\xF5\xEE\xE4 \xF2\xE5\xF1\xF2";
    // The extra place is for the terminator; its filler lets the last check tell that one was
    // written.
    std::string apart(source.size() + 1, '#');
    std::string inPlace = source;
    ASSERT_TRUE(platform::CharToOemA(source.c_str(), apart.data()));
    // Here the terminator lands on the string's own, at size(), where writing a zero is allowed.
    ASSERT_TRUE(platform::CharToOemA(inPlace.c_str(), inPlace.data()));
    EXPECT_EQ(inPlace, apart.substr(0, source.size()));
    EXPECT_EQ(apart.back(), '\0');
}

TEST(Conversion, OfAnEmptyStringWritesOnlyTheTerminator)
{
    std::array<char, 2> destination{'#', '#'};
    EXPECT_TRUE(platform::CharToOemA("", destination.data()));
    EXPECT_EQ(destination[0], '\0');
    EXPECT_EQ(destination[1], '#');
}

TEST(Conversion, RefusesANullSourceOrDestinationAndWritesNothing)
{
    std::array<char, 2> destination{'#', '#'};
    EXPECT_FALSE(platform::CharToOemA(nullptr, destination.data()));
    EXPECT_EQ(destination[0], '#');
    EXPECT_FALSE(platform::CharToOemA("\xF2", nullptr));
}

} // namespace
