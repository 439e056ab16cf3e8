// SPDX-License-Identifier: MIT
#include "platform/posix/encoding.h"
#include "platform/posix/terminal_text.h"
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/iconv.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::posix::CharacterSet;
using Kind = CharacterSet::Kind;

// What a terminal in `set` is sent for `text`, code page 866, written through a stream as the
// program writes.
std::string Shown(const CharacterSet& set, const std::string& text)
{
    std::stringbuf terminal;
    const std::unique_ptr<std::streambuf> shown = platform::posix::TerminalText(set, terminal);
    if (!shown) {
        return text;
    }
    std::ostream stream(shown.get());
    stream << text << std::flush;
    return terminal.str();
}

struct SetCase {
    const char* name;
    CharacterSet set;
    support::CharacterSet shownIn; // the set whose bytes the terminal must be sent
    friend std::ostream& operator<<(std::ostream& out, const SetCase& c)
    {
        return out << c.name;
    }
};

class TerminalText : public ::testing::TestWithParam<SetCase> {};

// The whole block, against the bytes that the tests lay out for each set by themselves.
TEST_P(TerminalText, SendsTheTextInTheSetThatShowsItsLetters)
{
    EXPECT_EQ(Shown(GetParam().set, support::ExpectedOutput()),
              support::ExpectedOutputIn(GetParam().shownIn));
}

TEST_P(TerminalText, LeavesAsciiAsItIs)
{
    std::string ascii;
    for (char byte = 1; byte < 0x7F; ++byte) {
        ascii += byte;
    }
    EXPECT_EQ(Shown(GetParam().set, ascii), ascii);
}

constexpr auto kUtf8 = support::CharacterSet::kUtf8;

INSTANTIATE_TEST_SUITE_P(
    Sets, TerminalText,
    ::testing::Values(
        SetCase{"Utf8", {Kind::kUtf8, "UTF-8"}, kUtf8},
        SetCase{"Koi8R", {Kind::kOther, "KOI8-R"}, support::CharacterSet::kKoi8R},
        SetCase{"Koi8RSpeltAsLocalesDo", {Kind::kOther, "koi8r"}, support::CharacterSet::kKoi8R},
        SetCase{"Iso88595", {Kind::kOther, "ISO-8859-5"}, support::CharacterSet::kIso88595},
        SetCase{"Cp1251", {Kind::kOther, "CP1251"}, support::CharacterSet::kCp1251},
        SetCase{"Cp866", {Kind::kCodePage866, "CP866"}, support::CharacterSet::kCp866},
        // Sets that cannot show the Russian alphabet, or that nothing converts to,
        // get UTF-8.
        SetCase{"NoLocale", {Kind::kNone, ""}, kUtf8},
        SetCase{"Ascii", {Kind::kOther, "ANSI_X3.4-1968"}, kUtf8},
        SetCase{"Latin1", {Kind::kOther, "ISO-8859-1"}, kUtf8},
        SetCase{"UnknownSet", {Kind::kOther, "NO-SUCH-SET"}, kUtf8},
        SetCase{"UnnamedSet", {Kind::kOther, ""}, kUtf8}),
    support::CaseName());

struct ReferenceCase {
    const char* name;
    const char* codeset;
    Kind kind;
    friend std::ostream& operator<<(std::ostream& out, const ReferenceCase& c)
    {
        return out << c.name;
    }
};

class EveryCharacter : public ::testing::TestWithParam<ReferenceCase> {};

// Each of code page 866's characters beyond ASCII as the C library converts it, or '?' where the
// set lacks it, as Windows shows a character that a code page lacks.
TEST_P(EveryCharacter, IsWhatIconvMakesOfItOrAQuestionMark)
{
    support::Iconv reference(GetParam().codeset, "CP866");
    if (!reference.available()) {
        GTEST_SKIP() << "this C library converts no CP866 to " << GetParam().codeset;
    }
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string character(1, static_cast<char>(byte));
        EXPECT_EQ(Shown({GetParam().kind, GetParam().codeset}, character),
                  reference.Convert(character).value_or("?"))
            << "byte " << byte;
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, EveryCharacter,
                         ::testing::Values(ReferenceCase{"Utf8", "UTF-8", Kind::kUtf8},
                                           ReferenceCase{"Koi8R", "KOI8-R", Kind::kOther},
                                           ReferenceCase{"Iso88595", "ISO-8859-5", Kind::kOther},
                                           ReferenceCase{"Cp1251", "CP1251", Kind::kOther}),
                         support::CaseName());

// A terminal's buffer that takes `room` bytes and then no more, and counts the flushes that reach
// it. It has no buffer of its own, so that every byte reaches overflow.
class ShortTerminal : public std::streambuf {
public:
    explicit ShortTerminal(std::size_t room) : room_(room) {}

    [[nodiscard]] const std::string& str() const
    {
        return taken_;
    }
    [[nodiscard]] int flushes() const
    {
        return flushes_;
    }

protected:
    int_type overflow(int_type byte) override
    {
        if (taken_.size() == room_) {
            return traits_type::eof();
        }
        taken_ += traits_type::to_char_type(byte);
        return byte;
    }
    int sync() override
    {
        ++flushes_;
        return 0;
    }

private:
    std::size_t room_;
    std::string taken_;
    int flushes_ = 0;
};

// A flush reaches the terminal's buffer, so that each line goes out as it ends.
TEST(TerminalTextOnAStream, HandsEachFlushOn)
{
    ShortTerminal terminal(1000);
    const auto shown = platform::posix::TerminalText({Kind::kUtf8, "UTF-8"}, terminal);
    std::ostream stream(shown.get());
    stream << support::ExpectedLine(0) << '\n' << std::flush;
    EXPECT_EQ(terminal.flushes(), 1);
    EXPECT_EQ(terminal.str(), support::ExpectedOutputIn(kUtf8).substr(0, terminal.str().size()));
    EXPECT_EQ(terminal.str().back(), '\n');
}

// A terminal that takes less than it is given fails the stream, as a failed write does, so that
// the program reports it.
TEST(TerminalTextOnAStream, FailsWhereTheTerminalTakesLess)
{
    ShortTerminal terminal(10);
    const auto shown = platform::posix::TerminalText({Kind::kUtf8, "UTF-8"}, terminal);
    std::ostream stream(shown.get());
    stream << support::ExpectedLine(0);
    EXPECT_TRUE(stream.bad());
    EXPECT_EQ(terminal.str(), support::ExpectedOutputIn(kUtf8).substr(0, 10));
    stream.clear();
    stream << '\n';
    EXPECT_TRUE(stream.bad()) << "a byte written alone went on";
}

} // namespace
