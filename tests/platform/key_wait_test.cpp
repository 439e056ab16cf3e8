// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/in_terminal.h"
#include "support/program.h"
#include "support/terminal.h"

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::ExitedWith;
using support::InKeyMode;
using support::InTerminal;

// The wait's gap for the rest of a key, as the program keeps it. A complete key must end the
// wait well inside it; a key that only the gap can end (a lone Escape) takes at least that.
constexpr auto kKeyGap = 100ms;
constexpr auto kWellInsideTheGap = kKeyGap / 2;
// What the gap may take at most on a machine with every core busy.
constexpr auto kGapAtMost = kKeyGap + 400ms;

TEST_F(InTerminal, WaitsForAKeyWithoutEchoingItThenRestoresTheTerminal)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    EXPECT_EQ(terminal().Screen(), support::ExpectedOutput("\r\n"));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "the program ended without a key";

    terminal().Type("x");
    const std::optional<int> status = terminal().Ended();
    ASSERT_TRUE(status) << "a key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    EXPECT_EQ(terminal().Screen(), "") << "the key was echoed";
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
    EXPECT_EQ(terminal().UnreadInput(), "");
}

// How a key ends the wait: the moment it is whole, or after the gap, when the bytes cannot
// tell whether more of the key is coming.
enum class Ends { kAtOnce, kAfterTheGap };

// How the terminal sends characters beyond ASCII.
enum class Charset { kUtf8, kEightBit };

struct KeyCase {
    const char* name;
    std::string_view firstPart;
    std::string_view rest; // sent a moment later, as over a slow link
    Ends ends;
    Charset charset = Charset::kUtf8;
    friend std::ostream& operator<<(std::ostream& out, const KeyCase& c)
    {
        return out << c.name;
    }
};

class KeyInTerminal : public InTerminal, public ::testing::WithParamInterface<KeyCase> {
protected:
    KeyInTerminal()
        : InTerminal(
              [utf8 = GetParam().charset == Charset::kUtf8](int fd) { support::SetUtf8(fd, utf8); })
    {
    }
};

// How long a key ended the wait after its last byte was sent (the clock started before the
// write, so the gap cannot look shorter than it was), against how it should end.
void ExpectEndedInTime(Clock::duration took, Ends ends)
{
    if (ends == Ends::kAtOnce) {
        EXPECT_LT(took, kWellInsideTheGap) << "a whole key waited for more";
    } else {
        EXPECT_GE(took, kKeyGap) << "the wait did not give the rest of the key its time";
        EXPECT_LT(took, kGapAtMost) << "the wait for the rest of a key is too long";
    }
}

TEST_P(KeyInTerminal, EndsTheWaitInTimeAndLeavesNoByteOfItBehind)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    auto lastByte = Clock::now();
    terminal().Type(GetParam().firstPart);
    if (!GetParam().rest.empty()) {
        std::this_thread::sleep_for(30ms);
        lastByte = Clock::now();
        terminal().Type(GetParam().rest);
    }
    const std::optional<int> status = terminal().Ended();
    const auto took = Clock::now() - lastByte;
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    ExpectEndedInTime(took, GetParam().ends);
    EXPECT_EQ(terminal().UnreadInput(), "");
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
    EXPECT_EQ(terminal().Screen(), support::ExpectedOutput("\r\n")) << "the key was echoed";
}

constexpr auto kEightBit = Charset::kEightBit;

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyInTerminal,
    ::testing::Values(
        KeyCase{"Letter", "a", "", Ends::kAtOnce}, KeyCase{"Enter", "\r", "", Ends::kAtOnce},
        KeyCase{"CtrlS", "\x13", "", Ends::kAtOnce}, KeyCase{"CtrlQ", "\x11", "", Ends::kAtOnce},
        // A paste: its first key ends the wait, and the rest is dropped, not left for the shell.
        KeyCase{"PasteInOneWrite", "ab", "", Ends::kAtOnce},
        KeyCase{"Escape", "\x1b", "", Ends::kAfterTheGap},
        KeyCase{"Up", "\x1b[A", "", Ends::kAtOnce},
        KeyCase{"UpOverASlowLink", "\x1b", "[A", Ends::kAtOnce},
        KeyCase{"F5", "\x1b[15~", "", Ends::kAtOnce}, KeyCase{"F1", "\x1bOP", "", Ends::kAtOnce},
        KeyCase{"LinuxConsoleF1", "\x1b[[A", "", Ends::kAtOnce},
        KeyCase{"AltX", "\x1bx", "", Ends::kAtOnce},
        // rxvt's Shift+Delete and Shift+F11.
        KeyCase{"RxvtShiftDelete", "\x1b[3$", "", Ends::kAtOnce},
        KeyCase{"RxvtShiftF11", "\x1b[23$", "", Ends::kAtOnce},
        // An X10 mouse report left on by an earlier program, whole and in two writes.
        KeyCase{"MouseReport", "\x1b[M !!", "", Ends::kAtOnce},
        KeyCase{"MouseReportInTwoWrites", "\x1b[M", " !!", Ends::kAtOnce},
        KeyCase{"CyrillicLetterInUtf8", "\xd0\xb6", "", Ends::kAtOnce},
        KeyCase{"CyrillicLetterSplit", "\xd0", "\xb6", Ends::kAtOnce},
        KeyCase{"EuroSign", "\xe2\x82\xac", "", Ends::kAtOnce},
        KeyCase{"Emoji", "\xf0\x9f\x98\x80", "", Ends::kAtOnce},
        // In a UTF-8 terminal a byte that leads a character waits for the rest of it.
        KeyCase{"LeadByteAloneInUtf8", "\xd6", "", Ends::kAfterTheGap},
        // Letters of 8-bit terminals, where every byte is a character: CP866 'а', 'р' and 'я',
        // and KOI8-R 'ж' and 'Я', most of which look like UTF-8 lead bytes.
        KeyCase{"Cp866SmallA", "\xa0", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Cp866SmallEr", "\xe0", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Cp866SmallYa", "\xef", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Koi8SmallZhe", "\xd6", "", Ends::kAtOnce, kEightBit},
        KeyCase{"Koi8CapitalYa", "\xf1", "", Ends::kAtOnce, kEightBit},
        KeyCase{"EightBitAltLetter", "\x1b\xd6", "", Ends::kAtOnce, kEightBit},
        KeyCase{"EightBitUp", "\x1b[A", "", Ends::kAtOnce, kEightBit}),
    support::CaseName());

// A terminal whose settings drop or turn Enter before a program sees it.
class WithEnterTranslated : public InTerminal {
protected:
    WithEnterTranslated()
        : InTerminal([](int fd) {
              termios settings{};
              tcgetattr(fd, &settings);
              settings.c_iflag |= IGNCR | INLCR;
              tcsetattr(fd, TCSANOW, &settings);
          })
    {
    }
};

TEST_F(WithEnterTranslated, StillEndsTheWaitOnEnterAndKeepsTheTranslations)
{
    ASSERT_NE(before().c_iflag & IGNCR, 0U);
    ASSERT_TRUE(terminal().WaitsForAKey());
    terminal().Type("\r");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0)) << "Enter did not end the wait";
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

void SetNonBlocking(int fd)
{
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): fcntl is how the flag is set
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// A terminal whose file description a program run earlier left non-blocking.
class NonBlocking : public InTerminal {
protected:
    NonBlocking() : InTerminal(SetNonBlocking) {}
};

TEST_F(NonBlocking, StillWaitsForAKeyAndLeavesTheFlagAlone)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "the program ended without a key";
    // A signal that interrupts the wait for input (SIGCONT, which it catches) does not end it.
    kill(terminal().child(), SIGCONT);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(terminal().StillRunning()) << "an interrupted wait ended the program";
    EXPECT_TRUE(InKeyMode(terminal()));
    terminal().Type("x");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0));
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

// The program on a non-blocking pipe with nothing in it yet, which gets a byte (or, without
// one, its end) after a while: whether the program was still waiting then, and how it ended.
struct PipeRun {
    bool waited = false;
    std::optional<int> status;
};

PipeRun RunOnANonBlockingPipe(bool withAByte)
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    SetNonBlocking(ends[0]);
    const pid_t pid = support::Start({SEQUENCE_DEMO_PROGRAM}, ends[0]);
    close(ends[0]);
    std::this_thread::sleep_for(300ms);
    PipeRun run{false, support::WaitForExit(pid, 0ms)};
    run.waited = !run.status;
    if (run.waited && withAByte) {
        [[maybe_unused]] const ssize_t written = write(ends[1], "x", 1);
    }
    close(ends[1]);
    if (run.waited) {
        run.status = support::WaitForExit(pid, 5s);
    }
    if (!run.status) {
        kill(pid, SIGKILL);
        static_cast<void>(support::WaitForExit(pid, 5s));
    }
    return run;
}

TEST(NonBlockingPipe, WaitsForItsByteOrItsEnd)
{
    for (const bool withAByte : {true, false}) {
        SCOPED_TRACE(withAByte ? "a byte" : "the end");
        const PipeRun run = RunOnANonBlockingPipe(withAByte);
        EXPECT_TRUE(run.waited) << "the program did not wait";
        EXPECT_TRUE(ExitedWith(run.status, 0));
    }
}

// The program on a terminal that is not its controlling terminal, started under setsid: there
// the keys that would signal (some other job) are keys like any other.
class OnAnotherSessionsTerminal : public InTerminal, public ::testing::WithParamInterface<KeyCase> {
protected:
    OnAnotherSessionsTerminal() : InTerminal({}, {"/usr/bin/setsid", "-w", SEQUENCE_DEMO_PROGRAM})
    {
    }
};

TEST_P(OnAnotherSessionsTerminal, TakesTheSignalKeysAsKeys)
{
    if (access("/usr/bin/setsid", X_OK) != 0) {
        GTEST_SKIP() << "no setsid";
    }
    ASSERT_TRUE(terminal().WaitsForAKey());
    terminal().Type(GetParam().firstPart);
    const std::optional<int> status = terminal().Ended();
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(ExitedWith(status, 0)) << "status " << *status;
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

INSTANTIATE_TEST_SUITE_P(Keys, OnAnotherSessionsTerminal,
                         ::testing::Values(KeyCase{"CtrlC", "\x03", "", Ends::kAtOnce},
                                           KeyCase{"CtrlBackslash", "\x1c", "", Ends::kAtOnce},
                                           KeyCase{"CtrlZ", "\x1a", "", Ends::kAtOnce}),
                         support::CaseName());

} // namespace
