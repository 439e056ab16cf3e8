// SPDX-License-Identifier: MIT
#include "support/case_name.h"
#include "support/program_in_terminal.h"
#include "support/terminal.h"

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// Input as terminal emulators send it, which is more than one key: pastes in pieces, bracketed
// pastes, mouse and focus reports, and what the user types once the wait is over.
namespace {

using namespace std::chrono_literals;
using support::ExitedWith;
using support::InKeyMode;
using support::ProgramInTerminal;

// One write of a case, with bytes of its own.
struct Piece {
    std::string bytes;
    support::Delay after{};
};

struct InputCase {
    const char* name;
    std::vector<Piece> pieces;
    bool goesOn;             // the wait must still go on after them, until a key
    std::string forTheShell; // what must be left to read afterwards
    friend std::ostream& operator<<(std::ostream& out, const InputCase& c)
    {
        return out << c.name;
    }
};

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The text of a paste: at least 524 bytes of lines of commands that must never run.
std::string PastedText()
{
    std::string text;
    for (int line = 0; text.size() < 524; ++line) {
        text += "echo LEAK" + std::to_string(line) + ";" + (line % 8 == 7 ? "\r" : " ");
    }
    return text;
}

// `text` as xterm and rxvt-unicode write a paste: in pieces of `pieceSize` bytes 1 to 5 ms apart.
std::vector<Piece> InPieces(const std::string& text, std::size_t pieceSize)
{
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        const auto apart = std::chrono::milliseconds(1 + pieces.size() % 5);
        pieces.push_back({text.substr(at, pieceSize), pieces.empty() ? 0ms : apart});
    }
    return pieces;
}

// The text between a bracketed paste's markers.
std::string Bracketed(const std::string& text)
{
    return std::string(kPasteStart) + text + std::string(kPasteEnd);
}

// The same pieces, and then `typed` a quarter of a second later.
std::vector<Piece> Then(std::vector<Piece> pieces, std::string typed)
{
    pieces.push_back({std::move(typed), 250ms});
    return pieces;
}

const std::vector<InputCase>& Cases()
{
    static const std::vector<InputCase> cases{
        {"PasteIn128ByteWrites", InPieces(PastedText(), 128), false, ""},
        {"PasteIn256ByteWrites", InPieces(PastedText(), 256), false, ""},
        {"BracketedPasteInPieces", InPieces(Bracketed(PastedText()), 128), false, ""},
        {"BracketedPasteMarkersApart",
         {{std::string(kPasteStart)}, {"echo LEAK\r", 3ms}, {"\x1b[20", 3ms}, {"1~", 3ms}},
         false,
         ""},
        {"BracketedPasteThenACommand", Then({{Bracketed("echo LEAK\r")}}, "ls\r"), false, "ls\n"},
        // A paste whose text ends in an Escape: the closing marker's Escape follows it.
        {"BracketedPasteEndingInAnEscapeThenACommand", Then({{Bracketed("echo LEAK\x1b")}}, "ls\r"),
         false, "ls\n"},
        // A key with a paste's opening marker behind it is a paste's first key.
        {"KeyWithAPasteBehindIt",
         {{"a" + std::string(kPasteStart)}, {"echo LEAK\r" + std::string(kPasteEnd), 10ms}},
         false,
         ""},
        // The closing marker over three reads: its start, its last digit, and its '~'.
        {"BracketedPasteEndSplitThenACommand",
         Then({{std::string(kPasteStart) + "echo LEAK\r"},
               {"\x1b[20", 20ms},
               {"1", 20ms},
               {"~", 20ms}},
              "ls\r"),
         false, "ls\n"},
        {"X10MouseClick", {{"\x1b[M #%"}, {"\x1b[M##%", 50ms}}, true, ""},
        {"SgrMouseClick", {{"\x1b[<0;5;3M"}, {"\x1b[<0;5;3m", 50ms}}, true, ""},
        {"UrxvtMouseClick", {{"\x1b[32;5;3M"}, {"\x1b[35;5;3M", 50ms}}, true, ""},
        {"MotionWithAKeyAmongIt",
         {{"\x1b[<35;5;3M"}, {"\x1b[<35;6;3M", 20ms}, {"x", 20ms}, {"\x1b[<35;7;3M", 20ms}},
         false,
         "\x1b[<35;7;3M"},
        {"X10MotionInOneWrite", {{"\x1b[MC%#\x1b[MC&#\x1b[MC(#"}}, true, ""},
        {"FocusInAndOut", {{"\x1b[I"}, {"\x1b[O", 50ms}}, true, ""},
        // Terminals' answers to queries that a program asked just before this one started:
        // each of xterm's, rxvt-unicode's, konsole's and tmux's kinds, and long ones.
        {"CursorPositionReport", {{"\x1b[2;1R"}}, true, ""},
        {"DeviceAttributes", {{"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}}, true, ""},
        {"SecondaryDeviceAttributes", {{"\x1b[>41;379;0c"}}, true, ""},
        {"ColourEndedByBell", {{"\x1b]11;rgb:ffff/ffff/ffff\x07"}}, true, ""},
        {"ColourEndedByStringTerminator", {{"\x1b]10;rgb:0000/0000/0000\x1b\\"}}, true, ""},
        {"XtermVersion", {{"\x1bP>|XTerm(379)\x1b\\"}}, true, ""},
        {"ModeReport", {{"\x1b[?2004;2$y"}}, true, ""},
        {"WindowSizeReport", {{"\x1b[8;30;120t"}}, true, ""},
        {"TmuxVersion", {{"\x1bP>|tmux 3.3a\x1b\\"}}, true, ""},
        {"KittyGraphicsReply", {{"\x1b_Gi=1;OK\x1b\\"}}, true, ""},
        {"AnswersInOneWrite", {{"\x1b[?6c\x1b[2;1R\x1b]11;rgb:ffff/ffff/ffff\x07"}}, true, ""},
        {"AnswerOfFourKibibytes", {{"\x1b]" + std::string(4093, 'f') + "\x07"}}, true, ""},
        {"AnswerTooLongToReadWhole", {{"\x1b]" + std::string(20000, 'f') + "\x07"}}, true, ""},
        {"AnswerThatNeverEnds", {{"\x1b]11;rgb:ffff/ff"}}, true, ""},
        // Alt with the bytes that begin an answer is a key, and what is typed later the shell's.
        {"AltRightBracketThenACommand", Then({{"\x1b]"}}, "echo typed\r"), false, "echo typed\n"},
        {"AltShiftPThenACommand", Then({{"\x1bP"}}, "echo typed\r"), false, "echo typed\n"},
        // Mouse mode 1005 in a UTF-8 terminal: xterm's click and motion at column 102.
        {"Utf8MouseClickAtColumn102",
         {{"\x1b[M \xc2\x86"
           "0"},
          {"\x1b[M#\xc2\x86"
           "0",
           50ms}},
         true,
         ""},
        {"Utf8MouseMotionInOneWrite",
         {{"\x1b[MC\xc2\x81"
           "0\x1b[MC\xc2\x82"
           "0\x1b[MC\xc2\x83"
           "0"}},
         true,
         ""},
        // kitty's keyboard protocol: a key let go, and Left Ctrl pressed and let go alone.
        {"KittyRelease", {{"\x1b[120;1:3u"}}, true, ""},
        {"KittyCtrlAlone", {{"\x1b[57442;5u"}, {"\x1b[57442;5:3u", 50ms}}, true, ""},
        // A report and a key in one write: the key ends the wait without another byte.
        {"ReportAndAKeyInOneWrite", {{"\x1b[Ix"}}, false, ""},
        {"KeyThenACommand", Then({{"x"}}, "echo typed\r"), false, "echo typed\n"},
        {"PasteThenACommand", Then(InPieces(PastedText(), 128), "echo typed\r"), false,
         "echo typed\n"},
    };
    return cases;
}

class InputInTerminal : public ProgramInTerminal,
                        public ::testing::WithParamInterface<InputCase> {};

// Sends a case's pieces. Where the wait must go on after them, it must still be waiting in key
// mode a while later; a key then ends it.
void SendAll(support::Terminal& terminal, const InputCase& input)
{
    std::vector<support::Write> writes;
    for (const Piece& piece : input.pieces) {
        writes.push_back({piece.bytes, piece.after});
    }
    static_cast<void>(terminal.Send(writes));
    if (input.goesOn) {
        std::this_thread::sleep_for(150ms);
        EXPECT_TRUE(terminal.StillRunning() && InKeyMode(terminal))
            << "what is no key ended the wait";
        terminal.Type("x");
    }
}

TEST_P(InputInTerminal, EndsTheWaitOnlyAtAKeyAndLeavesTheShellOnlyWhatCameAfter)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    SendAll(terminal(), GetParam());
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0)) << "the wait did not end as it should";
    EXPECT_EQ(terminal().UnreadInput(), GetParam().forTheShell);
    EXPECT_TRUE(support::SameSettings(terminal().Settings(), before()));
}

INSTANTIATE_TEST_SUITE_P(TerminalInput, InputInTerminal, ::testing::ValuesIn(Cases()),
                         support::CaseName());

// The most of a paste that the wait drops, as the program keeps it.
constexpr std::size_t kPasteByteBound = std::size_t{1} << 20U;

// A bracketed paste that never ends, three times as long as that: the wait ends once it has
// dropped that much, and reads no more of it.
TEST_F(ProgramInTerminal, DropsAnUnendedPasteOnlyUpToItsBound)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    const std::string paste = std::string(kPasteStart) + std::string(3 * kPasteByteBound, 'x');
    const std::size_t taken = terminal().TypeWhileRunning(paste, 5s);
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0)) << "the paste did not end the wait";
    EXPECT_LT(taken, 2 * kPasteByteBound) << "the terminal took " << taken << " bytes of it";
}

} // namespace
