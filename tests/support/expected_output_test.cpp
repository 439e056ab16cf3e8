// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/iconv.h"

#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SetCase {
    const char* name;
    support::CharacterSet set;
    const char* codeset; // as iconv names it
    friend std::ostream& operator<<(std::ostream& out, const SetCase& c)
    {
        return out << c.name;
    }
};

class ExpectedOutputIn : public ::testing::TestWithParam<SetCase> {};

// The expected text and the expected bytes of each set are written apart: the C library's
// converter must make the one of the other, so that neither can be wrong alone.
TEST_P(ExpectedOutputIn, IsTheTextAsIconvConvertsIt)
{
    support::Iconv reference(GetParam().codeset, "UTF-8");
    if (!reference.available()) {
        GTEST_SKIP() << "this C library converts no UTF-8 to " << GetParam().codeset;
    }
    const std::optional<std::string> converted = reference.Convert(support::kExpectedText);
    ASSERT_TRUE(converted);
    EXPECT_EQ(support::ExpectedOutputIn(GetParam().set), *converted);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ExpectedOutputIn,
    ::testing::Values(SetCase{"Utf8", support::CharacterSet::kUtf8, "UTF-8"},
                      SetCase{"Koi8R", support::CharacterSet::kKoi8R, "KOI8-R"},
                      SetCase{"Iso88595", support::CharacterSet::kIso88595, "ISO-8859-5"},
                      SetCase{"Cp1251", support::CharacterSet::kCp1251, "CP1251"},
                      SetCase{"Cp866", support::CharacterSet::kCp866, "CP866"}),
    support::CaseName());

// Each label, then its sentence: 23 characters, 19 without its four 'т', and a line end.
TEST(ExpectedOutput, LinesAreWhatEachFlushHandsOn)
{
    EXPECT_EQ(support::LineLengths(support::kExpectedOutput),
              (std::vector<std::size_t>{28 + 23 + 1, 25 + 19 + 1, 1, 28 + 23 + 1, 35 + 23 + 1, 1}))
        << "each label, its sentence and the line end";
    EXPECT_EQ(support::LineLengths("a\nbc"), (std::vector<std::size_t>{2, 2}));
}

} // namespace
