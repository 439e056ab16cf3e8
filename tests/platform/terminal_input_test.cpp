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
    std::chrono::microseconds after{};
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
        {"X10MouseClick", {{"\x1b[M #%"}, {"\x1b[M##%", 50ms}}, true, ""},
        {"SgrMouseClick", {{"\x1b[<0;5;3M"}, {"\x1b[<0;5;3m", 50ms}}, true, ""},
        {"UrxvtMouseClick", {{"\x1b[32;5;3M"}, {"\x1b[35;5;3M", 50ms}}, true, ""},
        {"MotionWithAKeyAmongIt",
         {{"\x1b[<35;5;3M"}, {"\x1b[<35;6;3M", 20ms}, {"x", 20ms}, {"\x1b[<35;7;3M", 20ms}},
         false,
         "\x1b[<35;7;3M"},
        {"X10MotionInOneWrite", {{"\x1b[MC%#\x1b[MC&#\x1b[MC(#"}}, true, ""},
        {"FocusInAndOut", {{"\x1b[I"}, {"\x1b[O", 50ms}}, true, ""},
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

} // namespace
