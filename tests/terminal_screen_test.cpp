// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/program_in_terminal.h"
#include "support/terminal.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// What a terminal shows of the program, run from a shell in it as a user runs it: the six lines in
// the terminal's own character set, as the locale names it, each before the key; to a pipe or a
// file, the program's own bytes; and the program's own status at the end.
namespace {

using support::CharacterSet;
using support::ExitedWith;

// Where the program's streams go, in the terminal it is run from.
enum class Streams {
    kTerminal,
    kInputFromNothing, // `sequence-demo </dev/null`: no wait, and the screen the same
    kOutputToAFile,    // `sequence-demo >file`: the file gets the program's own bytes
    kOutputToAPipe,    // `sequence-demo | cat`: the terminal is shown those bytes, once
    kErrorsToAFile,    // `sequence-demo 2>file`: where nothing must go
    kOutputReadOnly,   // `sequence-demo 1</dev/tty`: a terminal that takes no write
};

struct ScreenCase {
    const char* name;
    const char* locale; // LANG; LC_ALL and LC_CTYPE are unset, and none of it need be installed
    CharacterSet shownIn;
    Streams streams = Streams::kTerminal;
    std::string_view typed = "x"; // the key, none where the program must not wait
    int status = 0;               // the exit status; a negative one: ended by that signal
    friend std::ostream& operator<<(std::ostream& out, const ScreenCase& c)
    {
        return out << c.name;
    }
};

// Whether a wait status is the one a case expects: an exit status, or (negative) a signal.
bool EndedAs(const std::optional<int>& status, int expected)
{
    if (expected >= 0) {
        return ExitedWith(status, expected);
    }
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == -expected;
}

// The file that a case's stream goes to where it goes to one: of this process's own, as the
// suites of two builds may run the test at once.
std::string ScratchFile(const ScreenCase& run)
{
    return ::testing::TempDir() + "screen-" + run.name + "-" + std::to_string(getpid()) + ".out";
}

// How bash starts the program for each way its streams go: "$0" is the program, "$1" the case's
// file.
constexpr std::array<std::pair<Streams, std::string_view>, 6> kStartedAs{{
    {Streams::kTerminal, R"(exec "$0")"},
    {Streams::kInputFromNothing, R"(exec "$0" </dev/null)"},
    {Streams::kOutputToAFile, R"(exec "$0" >"$1")"},
    {Streams::kOutputToAPipe, R"(set -o pipefail; "$0" | cat)"},
    {Streams::kErrorsToAFile, R"(exec "$0" 2>"$1")"},
    {Streams::kOutputReadOnly, R"(exec "$0" 1</dev/tty)"},
}};

// The command that runs the program for `run` in bash, as a shell in the terminal would.
std::vector<std::string> ShellCommand(const ScreenCase& run)
{
    const auto* started =
        std::ranges::find(kStartedAs, run.streams, &decltype(kStartedAs)::value_type::first);
    return {"/usr/bin/env",
            "-u",
            "LC_ALL",
            "-u",
            "LC_CTYPE",
            std::string("LANG=") + run.locale,
            "/bin/bash",
            "-c",
            std::string(started->second),
            SEQUENCE_DEMO_PROGRAM,
            ScratchFile(run)};
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// What the terminal must show of the whole run: the text in its set, every line ended by "\r\n"
// on its way there, and nothing of the program's own besides; the program's bytes where they
// pass through a pipe; and only the failure where the output cannot be written.
std::string ExpectedScreen(const ScreenCase& run)
{
    switch (run.streams) {
    case Streams::kOutputToAFile:
        return "";
    case Streams::kOutputToAPipe:
        return support::ExpectedOutput("\r\n");
    case Streams::kOutputReadOnly:
        return std::string("sequence-demo: cannot write the output: ") + std::strerror(EBADF) +
               "\r\n";
    case Streams::kTerminal:
    case Streams::kInputFromNothing:
    case Streams::kErrorsToAFile:
        break;
    }
    return support::ExpectedOutputIn(run.shownIn, "\r\n");
}

class ProgramOnTheScreen : public ::testing::TestWithParam<ScreenCase> {
protected:
    void TearDown() override
    {
        static_cast<void>(std::remove(ScratchFile(GetParam()).c_str()));
    }
};

// The screen of the whole run, held to what it must show before the key and after it.
std::string ScreenOfTheRun(support::Terminal& terminal, const ScreenCase& run)
{
    std::string screen;
    if (!run.typed.empty()) {
        EXPECT_TRUE(terminal.WaitsForAKey());
        screen = terminal.Screen();
        const bool failing = run.streams == Streams::kOutputReadOnly;
        EXPECT_EQ(screen, failing ? "" : ExpectedScreen(run)) << "not as it must be before the key";
        terminal.Type(run.typed);
    }
    return screen;
}

// What went to a file: the program's own bytes where its output goes there, and nothing where its
// errors do.
void ExpectTheFilesBytes(const ScreenCase& run)
{
    if (run.streams == Streams::kOutputToAFile) {
        EXPECT_EQ(Contents(ScratchFile(run)), support::kExpectedOutput);
    }
    if (run.streams == Streams::kErrorsToAFile) {
        EXPECT_EQ(Contents(ScratchFile(run)), "") << "the program said more than its text";
    }
}

TEST_P(ProgramOnTheScreen, ShowsTheTextInTheTerminalsSetBeforeTheKey)
{
    const ScreenCase& run = GetParam();
    support::Terminal terminal(ShellCommand(run));
    std::string screen = ScreenOfTheRun(terminal, run);
    const std::optional<int> status = terminal.Ended();
    screen += terminal.Screen();
    EXPECT_EQ(screen, ExpectedScreen(run));
    EXPECT_TRUE(EndedAs(status, run.status)) << "status " << status.value_or(-1);
    EXPECT_TRUE(support::SameSettings(terminal.Settings(), terminal.SettingsAtStart()));
    ExpectTheFilesBytes(run);
}

constexpr auto kUtf8 = CharacterSet::kUtf8;

INSTANTIATE_TEST_SUITE_P(
    Locales, ProgramOnTheScreen,
    ::testing::Values(
        ScreenCase{"Utf8", "ru_RU.UTF-8", kUtf8}, ScreenCase{"CUtf8", "C.UTF-8", kUtf8},
        ScreenCase{"Koi8R", "ru_RU.KOI8-R", CharacterSet::kKoi8R},
        ScreenCase{"Iso88595", "ru_RU.ISO-8859-5", CharacterSet::kIso88595},
        ScreenCase{"Cp1251", "ru_RU.CP1251", CharacterSet::kCp1251},
        ScreenCase{"Cp866", "ru_RU.CP866", CharacterSet::kCp866},
        // A set without the Russian alphabet gets UTF-8, and nothing else is said of it.
        ScreenCase{"C", "C", kUtf8}, ScreenCase{"Latin1", "en_US.ISO-8859-1", kUtf8},
        ScreenCase{"CWithErrorsToAFile", "C", kUtf8, Streams::kErrorsToAFile},
        ScreenCase{"CtrlC", "C.UTF-8", kUtf8, Streams::kTerminal, "\x03", -SIGINT},
        // Without a terminal for its input the program does not wait, and the screen is the
        // same; output elsewhere gets the program's own bytes, whatever the locale.
        ScreenCase{"InputFromNothing", "C.UTF-8", kUtf8, Streams::kInputFromNothing, ""},
        ScreenCase{"Koi8RInputFromNothing", "ru_RU.KOI8-R", CharacterSet::kKoi8R,
                   Streams::kInputFromNothing, ""},
        ScreenCase{"OutputToAFile", "C.UTF-8", kUtf8, Streams::kOutputToAFile},
        ScreenCase{"Koi8ROutputToAPipe", "ru_RU.KOI8-R", kUtf8, Streams::kOutputToAPipe},
        ScreenCase{"OutputToAPipe", "C.UTF-8", kUtf8, Streams::kOutputToAPipe},
        // A terminal that takes no write: the program still waits, then says why, status 1.
        ScreenCase{"OutputNotWritable", "C.UTF-8", kUtf8, Streams::kOutputReadOnly, "x", 1}),
    support::CaseName());

// A terminal hung up before the program writes, with SIGHUP ignored (as nohup leaves it): every
// write fails, and the program says so with status 1 rather than end as if all went well. The
// shell starts the program once its read of the terminal ends, which only the hangup ends.
TEST(HungUpTerminal, FailsTheWritesWithStatusOneAndSaysWhy)
{
    const std::string errors =
        ::testing::TempDir() + "screen-hung-up-" + std::to_string(getpid()) + ".err";
    support::Terminal terminal({"/bin/bash", "-c",
                                R"(trap '' HUP; echo ready; read -r; exec "$0" 2>"$1")",
                                SEQUENCE_DEMO_PROGRAM, errors});
    ASSERT_NE(terminal.ScreenUntil("ready").find("ready"), std::string::npos);
    terminal.HangUp();
    const std::optional<int> status = terminal.Ended();
    const std::string said = Contents(errors);
    static_cast<void>(std::remove(errors.c_str()));
    EXPECT_TRUE(ExitedWith(status, 1)) << "status " << status.value_or(-1);
    EXPECT_EQ(said,
              std::string("sequence-demo: cannot write the output: ") + std::strerror(EIO) + "\n");
}

} // namespace
