// SPDX-License-Identifier: MIT
#include "platform/posix/console_output.h"
#include "platform/posix/encoding.h"
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/iconv.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using platform::posix::CharacterSet;
using Kind = CharacterSet::Kind;

// The two ends of a pipe, closed when they go: the write end stands for the terminal, and the
// read end tells what it was sent.
class Pipe {
public:
    Pipe()
    {
        if (pipe(ends_.data()) != 0) {
            throw std::runtime_error("no pipe");
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    Pipe(Pipe&&) = delete;
    Pipe& operator=(Pipe&&) = delete;
    ~Pipe()
    {
        close(ends_[0]);
        close(ends_[1]);
    }

    [[nodiscard]] int terminal() const
    {
        return ends_[1];
    }
    // What has come through so far, without waiting for more.
    [[nodiscard]] std::string Sent() const
    {
        std::string sent;
        std::array<char, 4096> chunk{};
        pollfd readable{ends_[0], POLLIN, 0};
        while (poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN) != 0) {
            const ssize_t count = read(ends_[0], chunk.data(), chunk.size());
            if (count <= 0) {
                break;
            }
            sent.append(chunk.data(), static_cast<std::size_t>(count));
        }
        return sent;
    }

private:
    std::array<int, 2> ends_{-1, -1};
};

// What a terminal in `set` is sent for `text`, code page 866, written through a stream as the
// program writes and then flushed.
std::string Shown(const CharacterSet& set, const std::string& text)
{
    const Pipe pipe;
    const std::unique_ptr<std::streambuf> shown =
        platform::posix::ConsoleOutput(set, pipe.terminal());
    std::ostream stream(shown.get());
    stream << text << std::flush;
    return pipe.Sent();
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

class ConsoleOutput : public ::testing::TestWithParam<SetCase> {};

// The whole block, against the bytes that the tests lay out for each set by themselves.
TEST_P(ConsoleOutput, SendsTheTextInTheSetThatShowsItsLetters)
{
    EXPECT_EQ(Shown(GetParam().set, support::ExpectedOutput()),
              support::ExpectedOutputIn(GetParam().shownIn));
}

TEST_P(ConsoleOutput, LeavesAsciiAsItIs)
{
    std::string ascii;
    for (char byte = 1; byte < 0x7F; ++byte) {
        ascii += byte;
    }
    EXPECT_EQ(Shown(GetParam().set, ascii), ascii);
}

constexpr auto kUtf8 = support::CharacterSet::kUtf8;

INSTANTIATE_TEST_SUITE_P(
    Sets, ConsoleOutput,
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
                                           ReferenceCase{"Cp1251", "CP1251", Kind::kOther},
                                           ReferenceCase{"Cp866", "CP866", Kind::kCodePage866}),
                         support::CaseName());

// Nothing goes before the stream is flushed, and then all of it in one write: a line at a time,
// which is each line shown as soon as it is complete.
TEST(ConsoleOutputOnAStream, WritesWhatWasPutAtEachFlush)
{
    const Pipe pipe;
    const auto shown = platform::posix::ConsoleOutput({Kind::kUtf8, "UTF-8"}, pipe.terminal());
    std::ostream stream(shown.get());
    const std::string text = support::ExpectedOutputIn(kUtf8);
    const std::string line = text.substr(0, text.find('\n') + 1);
    stream << support::ExpectedLine(0);
    EXPECT_EQ(pipe.Sent(), "") << "written before the flush";
    stream << '\n' << std::flush;
    EXPECT_EQ(pipe.Sent(), line);
    EXPECT_TRUE(stream.good());
}

// More than the stream buffer holds at once still goes whole, in order.
TEST(ConsoleOutputOnAStream, WritesTextLongerThanItsRoom)
{
    std::string text;
    std::string expected;
    for (int copy = 0; copy < 20; ++copy) {
        text += support::ExpectedOutput();
        expected += support::ExpectedOutputIn(kUtf8);
    }
    EXPECT_EQ(Shown({Kind::kUtf8, "UTF-8"}, text), expected);
}

// A write that fails fails the stream, with errno saying why, so that the program reports it.
TEST(ConsoleOutputOnAStream, FailsWhereTheWriteFails)
{
    const int full =
        open("/dev/full", O_WRONLY | O_CLOEXEC); // NOLINT(cppcoreguidelines-pro-type-vararg)
    ASSERT_GE(full, 0);
    const auto shown = platform::posix::ConsoleOutput({Kind::kUtf8, "UTF-8"}, full);
    std::ostream stream(shown.get());
    errno = 0;
    stream << support::ExpectedLine(0) << '\n' << std::flush;
    const int error = errno;
    close(full);
    EXPECT_TRUE(stream.bad());
    EXPECT_EQ(error, ENOSPC);
}

} // namespace
