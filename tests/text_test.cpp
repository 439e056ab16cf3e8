// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/label_cases.h"
#include "text.h"

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

TEST(SampleSentence, IsItsWindows1251BytesWithTheTerminator)
{
    // The length is given because the literal holds a zero byte: 23 bytes of text and the
    // terminator make 24, and a bare pointer would stop the string before the terminator.
    const std::string expected("\xDD\xF2\xEE\x20\xEE\xF7\xE5\xED\xFC\x20\xEF\xF0"
                               "\xEE\xF1\xF2\xEE\xE9\x20\xF2\xE5\xF1\xF2\x2E\x00",
                               24);
    const std::string sentence(text::kSampleSentence.data(), text::kSampleSentence.size());
    EXPECT_EQ(sentence, expected);
}

class Label : public ::testing::TestWithParam<support::LabelCase> {};

TEST_P(Label, HasItsLengthAndEndsInColonAndSpace)
{
    const std::string_view label = GetParam().label;
    EXPECT_EQ(label.size(), GetParam().length);
    EXPECT_TRUE(label.ends_with(": "));
}

INSTANTIATE_TEST_SUITE_P(Text, Label, support::LabelCases(), support::CaseName());

// The parameterised tests run as Text/Label, so a plain TEST can use the name Label without mixing
// two fixtures in one suite.
TEST(Label, SpellsItsRussianWordsInWindows1251)
{
    // "Входная" and "'т'" of the labels, byte for byte.
    EXPECT_EQ(std::string_view(text::kInputLabel).substr(0, 7), "\xC2\xF5\xEE\xE4\xED\xE0\xFF");
    EXPECT_EQ(std::string_view(text::kRemovalLabel).substr(20, 3), "'\xF2'");
}

TEST(CopyLetters, AreTheBytesOfTheirCharacters)
{
    // Where char is signed, 0xF2 reads as -14 and would not equal 242 without the cast.
    EXPECT_EQ(static_cast<unsigned char>(text::kRemovedLetter), 0xF2);
    EXPECT_EQ(static_cast<unsigned char>(text::kReplacedLetter), 0xEE);
    EXPECT_EQ(static_cast<unsigned char>(text::kReplacementLetter), 0x58);
}

TEST(Cp1251Encoding, CoversTheEdgesOfTheRussianAlphabetAndAscii)
{
    // Ё and ё lie apart from the unbroken run А to я (0xC0 to 0xFF), at 0xA8 and 0xB8. Nine
    // characters and the terminator give ten bytes.
    const auto encoded = text::kCp1251<u8"АЯаяЁё !~">;
    EXPECT_EQ(std::string(encoded.data(), encoded.size()),
              std::string("\xC0\xDF\xE0\xFF\xA8\xB8 !~\0", 10));
}

} // namespace
