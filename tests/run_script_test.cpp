// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/expected_output.h"
#include "support/program_in_terminal.h"
#include "support/terminal.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

// `make run`'s script in a terminal: the text readable as the program writes it, before the key,
// and the program's own exit status at the end.
namespace {

using support::ExitedWith;

// The first line as a UTF-8 terminal must show it, and the first line's end before the next.
constexpr std::string_view kFirstLineInUtf8 = "Входная последовательность: Это очень простой тест.";
constexpr std::string_view kFirstLineEndInUtf8 = "тест.\r\nПосле удаления";

// Where the script's streams go, in the terminal it is run from.
enum class Streams {
    kTerminal,
    kInputFromNothing, // `make run </dev/null`
    kOutputToAFile,    // `make run >file`: the file must get the program's raw bytes
    kOutputToAPipe,    // `make run | cat`: the terminal must show the raw bytes, once
    kErrorsToNothing,  // `make run 2>/dev/null`
};

struct RunCase {
    const char* name;
    const char* locale;     // LANG; LC_ALL and LC_CTYPE are unset
    const char* program;    // the program, or a stand-in that fails
    std::string_view shown; // what the terminal must show before the key
    std::string_view typed; // the key
    int status;             // the exit status; a negative one: ended by that signal
    Streams streams = Streams::kTerminal;
    const char* charmap = nullptr; // the locale's character set, where a stand-in for locale(1)
                                   // gives it
    std::string_view hidden = {};  // what the terminal must not show
    friend std::ostream& operator<<(std::ostream& out, const RunCase& c)
    {
        return out << c.name;
    }
};

class RunScriptInTerminal : public ::testing::TestWithParam<RunCase> {};

// Whether a wait status is the one a case expects: an exit status, or (negative) a signal.
bool EndedAs(const std::optional<int>& status, int expected)
{
    if (expected >= 0) {
        return ExitedWith(status, expected);
    }
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == -expected;
}

// The file that a case's output goes to where it goes to one: of this process's own, as the
// suites of two builds may run the test at once.
std::string OutputFile(const RunCase& run)
{
    return ::testing::TempDir() + "run-" + run.name + "-" + std::to_string(getpid()) + ".out";
}

// The command that runs the script for `run`, a shell's redirection around it where it has one.
std::vector<std::string> ScriptCommand(const RunCase& run)
{
    std::vector<std::string> command{"/usr/bin/env", "-u", "LC_ALL", "-u", "LC_CTYPE"};
    command.push_back(std::string("LANG=") + run.locale);
    if (run.charmap != nullptr) {
        const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): one thread
        command.push_back(std::string("PATH=") + SEQUENCE_DEMO_LOCALE_STAND_IN + ":" +
                          (path != nullptr ? path : "/usr/bin:/bin"));
        command.push_back(std::string("SEQUENCE_DEMO_CHARMAP=") + run.charmap);
    }
    switch (run.streams) {
    case Streams::kTerminal:
        break;
    case Streams::kInputFromNothing:
        command.insert(command.end(), {"/bin/bash", "-c", R"(exec "$@" </dev/null)", "bash"});
        break;
    case Streams::kOutputToAFile:
        command.insert(command.end(),
                       {"/bin/bash", "-c", R"(exec "${@:2}" >"$1")", "bash", OutputFile(run)});
        break;
    case Streams::kOutputToAPipe:
        command.insert(command.end(),
                       {"/bin/bash", "-c", R"(set -o pipefail; "$@" | cat)", "bash"});
        break;
    case Streams::kErrorsToNothing:
        command.insert(command.end(), {"/bin/bash", "-c", R"(exec "$@" 2>/dev/null)", "bash"});
        break;
    }
    command.insert(command.end(), {"/bin/bash", SEQUENCE_DEMO_RUN_SCRIPT, run.program});
    return command;
}

std::string Contents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Output to a file or a pipe gets the program's bytes as it wrote them, once: the file holds
// them, and the terminal shows what cat wrote, every line ended by "\r\n" on its way there.
void ExpectTheProgramsOwnBytes(const RunCase& run, const std::string& screen)
{
    if (run.streams == Streams::kOutputToAFile) {
        EXPECT_EQ(Contents(OutputFile(run)), support::kExpectedOutput);
        static_cast<void>(std::remove(OutputFile(run).c_str()));
    }
    if (run.streams == Streams::kOutputToAPipe) {
        EXPECT_EQ(screen, support::ExpectedOutput("\r\n"));
    }
}

// The whole screen, to the run's end, holds no complaint of the converter's, at any time of the
// run, and nothing that the case hides.
void ExpectNotShown(const RunCase& run, const std::string& screen)
{
    EXPECT_EQ(screen.find("iconv:"), std::string::npos) << screen;
    if (!run.hidden.empty()) {
        EXPECT_EQ(screen.find(run.hidden), std::string::npos) << screen;
    }
}

TEST_P(RunScriptInTerminal, ShowsTheTextReadablyAndEndsWithTheProgramsStatus)
{
    const RunCase& run = GetParam();
    support::Terminal terminal(ScriptCommand(run));
    std::string screen = terminal.ScreenUntil(run.shown);
    EXPECT_NE(screen.find(run.shown), std::string::npos) << screen;
    if (!run.typed.empty()) {
        ASSERT_TRUE(terminal.WaitsForAKey());
        terminal.Type(run.typed);
    }
    const std::optional<int> status = terminal.Ended();
    screen += terminal.Screen();
    ExpectNotShown(run, screen);
    EXPECT_TRUE(EndedAs(status, run.status)) << "status " << status.value_or(-1);
    EXPECT_TRUE(support::SameSettings(terminal.Settings(), terminal.SettingsAtStart()));
    ExpectTheProgramsOwnBytes(run, screen);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, RunScriptInTerminal,
    ::testing::Values(
        RunCase{"Utf8Key", "C.UTF-8", SEQUENCE_DEMO_PROGRAM, kFirstLineInUtf8, "x", 0},
        RunCase{"Utf8CtrlC", "C.UTF-8", SEQUENCE_DEMO_PROGRAM, kFirstLineInUtf8, "\x03", -SIGINT},
        // The C locale's ASCII has no Cyrillic: UTF-8 then, with a hint.
        RunCase{"CLocaleShowsUtf8WithAHint", "C", SEQUENCE_DEMO_PROGRAM, kFirstLineInUtf8, "x", 0},
        RunCase{"CLocaleHint", "C", SEQUENCE_DEMO_PROGRAM, "LANG=C.UTF-8", "x", 0},
        // The hint goes to standard error, which may go elsewhere.
        RunCase{"CLocaleHintOnStandardError", "C", SEQUENCE_DEMO_PROGRAM, kFirstLineInUtf8, "x", 0,
                Streams::kErrorsToNothing, nullptr, "LANG=C.UTF-8"},
        // Each line converted as it comes, and ended as the program ended it.
        RunCase{"Utf8LinesEachOnItsOwn", "C.UTF-8", SEQUENCE_DEMO_PROGRAM, kFirstLineEndInUtf8, "x",
                0},
        // An 8-bit set without Cyrillic letters gets UTF-8 too; a CP866 terminal gets the
        // program's own bytes, from the program run once.
        RunCase{"Latin1LocaleShowsUtf8", "C.UTF-8", SEQUENCE_DEMO_PROGRAM, kFirstLineInUtf8, "x", 0,
                Streams::kTerminal, "ISO-8859-1"},
        RunCase{"Cp866LocaleShowsTheProgramsOwnBytes", "C.UTF-8", SEQUENCE_DEMO_PROGRAM,
                support::ExpectedLine(0), "x", 0, Streams::kTerminal, "CP866"},
        // A program that fails gives its status, not the converter's.
        RunCase{"FailingProgram", "C.UTF-8", "/bin/false", "", "", 1},
        // Without a terminal for its input the program does not wait, and the text is still
        // converted for the terminal; output to a file or a pipe gets the program's own bytes.
        RunCase{"InputFromNothing", "C.UTF-8", SEQUENCE_DEMO_PROGRAM, kFirstLineInUtf8, "", 0,
                Streams::kInputFromNothing},
        RunCase{"OutputToAFile", "C.UTF-8", SEQUENCE_DEMO_PROGRAM, "", "x", 0,
                Streams::kOutputToAFile},
        RunCase{"OutputToAPipe", "C.UTF-8", SEQUENCE_DEMO_PROGRAM, "", "x", 0,
                Streams::kOutputToAPipe}),
    support::CaseName());

} // namespace
