// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"
#include "platform/posix/key_wait.h"
#include "support/case_name.h"
#include "support/program.h"
#include "support/program_in_terminal.h"
#include "support/terminal.h"
#include "support/terminals.h"

#include <chrono>
#include <cstddef>
#include <optional>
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

using platform::posix::kKeyGap;
using platform::posix::kLongestAnswer;
using platform::posix::kPasteByteLimit;
using platform::posix::kQuietGap;
using support::kPasteEnd;
using support::kPasteStart;

// When a person types after a paste.
constexpr auto kTypedLater = support::kTypedAfterAPaste;
// How long after the last piece a wait that must go on is still checked to be waiting: beyond
// both of the wait's gaps, by when a wait that took what came for a key or a paste would have
// ended.
constexpr auto kStillWaiting = kKeyGap + kQuietGap;

// The closing marker from byte `from` up to byte `to`: its pieces, as a terminal may split it.
std::string EndMarkerPart(std::size_t from, std::size_t to = kPasteEnd.size())
{
    return std::string(kPasteEnd.substr(from, to - from));
}

// The text of a paste: at least `size` bytes of lines of commands that must never run.
std::string PastedText(std::size_t size = 524)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line) {
        text += "echo LEAK" + std::to_string(line) + ";" + (line % 8 == 7 ? "\r" : " ");
    }
    return text;
}

// `text` as xterm and rxvt-unicode write a paste: in pieces of `pieceSize` bytes 1 to 5 ms apart,
// or all `apart`.
std::vector<Piece> InPieces(const std::string& text, std::size_t pieceSize,
                            std::optional<support::Delay> apart = std::nullopt)
{
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        const support::Delay after =
            apart.value_or(std::chrono::milliseconds(1 + pieces.size() % 5));
        pieces.push_back({text.substr(at, pieceSize), pieces.empty() ? 0ms : after});
    }
    return pieces;
}

// The text between a bracketed paste's markers.
std::string Bracketed(const std::string& text)
{
    return std::string(kPasteStart) + text + std::string(kPasteEnd);
}

// `text` as st and mlterm send a selection that its owner hands over in parts: bracketed pieces
// of `pieceSize` bytes, each in markers of its own and one write, 4 ms apart.
std::vector<Piece> InBracketedPieces(const std::string& text, std::size_t pieceSize)
{
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < text.size(); at += pieceSize) {
        pieces.push_back({Bracketed(text.substr(at, pieceSize)), pieces.empty() ? 0ms : 4ms});
    }
    return pieces;
}

// The same pieces, each cut within both of its markers (its first three bytes and its last three
// a millisecond apart from the rest), as a slow link splits them.
std::vector<Piece> CutInTheirMarkers(const std::vector<Piece>& pieces)
{
    constexpr std::size_t kCut = 3;
    std::vector<Piece> cut;
    for (const Piece& piece : pieces) {
        const std::size_t middle = piece.bytes.size() - 2 * kCut;
        cut.push_back({piece.bytes.substr(0, kCut), piece.after});
        cut.push_back({piece.bytes.substr(kCut, middle), 1ms});
        cut.push_back({piece.bytes.substr(kCut + middle), 1ms});
    }
    return cut;
}

// `bytes` in two writes, the second `at` bytes in and as late as a slow link brings it.
std::vector<Piece> SplitAt(const std::string& bytes, std::size_t at)
{
    return {{bytes.substr(0, at)}, {bytes.substr(at), support::kSlowLinkLag}};
}

// The same pieces, and then `typed` as a person types it afterwards.
std::vector<Piece> Then(std::vector<Piece> pieces, std::string typed)
{
    pieces.push_back({std::move(typed), kTypedLater});
    return pieces;
}

const std::vector<InputCase>& Cases()
{
    static const std::vector<InputCase> cases{
        {"PasteIn128ByteWrites", InPieces(PastedText(), 128), false, ""},
        {"PasteIn256ByteWrites", InPieces(PastedText(), 256), false, ""},
        // Pieces as far apart as xterm's go for a third of a second: one paste all the same.
        {"PasteInPiecesAsFarApartAsXtermsForAThirdOfASecond",
         InPieces(PastedText(std::size_t{30} * 128), 128, support::kPiecesApart), false, ""},
        {"BracketedPasteInPieces", InPieces(Bracketed(PastedText()), 128), false, ""},
        {"BracketedPasteMarkersApart",
         {{std::string(kPasteStart)},
          {"echo LEAK\r", 3ms},
          {EndMarkerPart(0, 4), 3ms},
          {EndMarkerPart(4), 3ms}},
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
               {EndMarkerPart(0, 4), 20ms},
               {EndMarkerPart(4, 5), 20ms},
               {EndMarkerPart(5), 20ms}},
              "ls\r"),
         false, "ls\n"},
        // A large selection in st and mlterm: bracketed pieces a few milliseconds apart, whole or
        // cut within their markers, all of which the wait drops.
        {"BracketedPieces", InBracketedPieces(PastedText(4000), 1000), false, ""},
        {"BracketedPiecesCutInTheirMarkers",
         CutInTheirMarkers(InBracketedPieces(PastedText(4000), 1000)), false, ""},
        {"BracketedPiecesThenACommand", Then(InBracketedPieces(PastedText(4000), 1000), "ls\r"),
         false, "ls\n"},
        // A paste that pauses within its markers, as screen's do, and a later piece whose text
        // comes that long after its opening marker: within markers it is paste, however late.
        {"BracketedPasteWithScreensPauses",
         Then({{std::string(kPasteStart) + "echo LEAK1\r"},
               {"echo LEAK2\r", support::kScreensPause},
               {"echo LEAK3\r" + std::string(kPasteEnd), support::kScreensPause}},
              "ls\r"),
         false, "ls\n"},
        {"BracketedPieceWhoseTextLagsItsMarker",
         Then({{Bracketed("echo LEAK1\r")},
               {std::string(kPasteStart), 4ms},
               {"echo LEAK2\r" + std::string(kPasteEnd), support::kScreensPause}},
              "ls\r"),
         false, "ls\n"},
        {"X10MouseClick", {{"\x1b[M #%"}, {"\x1b[M##%", 50ms}}, true, ""},
        // An X10 click split wherever a slow link splits it is still a report: its start alone
        // waits the key gap for the rest, in UTF-8 mode 1005 too.
        {"X10ClickSplitAfterItsEscape", SplitAt("\x1b[M #%", 1), true, ""},
        {"X10ClickSplitAfterItsBracket", SplitAt("\x1b[M #%", 2), true, ""},
        {"X10ClickSplitAfterItsM", SplitAt("\x1b[M #%", 3), true, ""},
        {"X10ClickSplitAfterItsButton", SplitAt("\x1b[M #%", 4), true, ""},
        {"X10ClickSplitAfterItsColumn", SplitAt("\x1b[M #%", 5), true, ""},
        {"Utf8ClickSplitWithinItsColumn",
         SplitAt("\x1b[M \xc2\x86"
                 "0",
                 5),
         true, ""},
        // st's Ctrl+Delete and the SCO consoles' F1, ESC [ M with nothing after it, is a key once
        // the key gap has passed; what is typed later is the shell's.
        {"CtrlDeleteThenACommand", Then({{"\x1b[M"}}, "echo typed\r"), false, "echo typed\n"},
        {"SgrMouseClick", {{"\x1b[<0;5;3M"}, {"\x1b[<0;5;3m", 50ms}}, true, ""},
        // An SGR report broken off by the next one, as a terminal that drops bytes sends it:
        // still a report.
        {"SgrMouseReportBrokenOff", {{"\x1b[<0;5\x1b[<0;5;3M"}}, true, ""},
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
        {"AnswerAsLongAsReadWhole",
         {{"\x1b]" + std::string(kLongestAnswer - 3, 'f') + "\x07"}},
         true,
         ""},
        {"AnswerTooLongToReadWhole",
         {{"\x1b]" + std::string(5 * kLongestAnswer, 'f') + "\x07"}},
         true,
         ""},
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
        std::this_thread::sleep_for(kStillWaiting);
        EXPECT_TRUE(terminal.StillRunning() && InKeyMode(terminal))
            << "what is no key ended the wait within " << support::Said(kStillWaiting)
            << ", the key gap and the quiet gap";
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

// Bracketed pieces that go on, 20 ms apart, for as long as the program goes on, up to what a
// person lets a stream hold it: the paste's time bound holds for the paste as a whole, so the
// wait ends within that, and a piece after it reaches the shell.
TEST_F(ProgramInTerminal, BracketedPiecesAreDroppedWithinThePastesBound)
{
    constexpr auto kApart = 20ms;
    ASSERT_TRUE(terminal().WaitsForAKey());
    const std::string piece = Bracketed("ls;");
    const auto start = std::chrono::steady_clock::now();
    while (terminal().StillRunning() &&
           std::chrono::steady_clock::now() - start < support::kEndlessStreamLimit) {
        terminal().Type(piece);
        std::this_thread::sleep_for(kApart);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ExitedWith(terminal().Ended(0ms), 0))
        << "pieces were still dropped after " << support::Said(took) << ", beyond the "
        << support::Said(support::kEndlessStreamLimit) << " that a person lets a stream hold it";
    terminal().Type(piece);
    // The loop's last piece may have come after the wait had ended and before the program had,
    // and is the shell's then too.
    const std::string unread = terminal().UnreadInput();
    EXPECT_TRUE(unread == piece || unread == piece + piece) << "the shell got " << unread;
}

// A bracketed paste whose closing marker never comes, its text trickling in until shortly before
// the paste's time bound: the wait ends at that bound, not a bound after the last piece, and a
// command typed a moment later reaches the shell.
TEST_F(ProgramInTerminal, EndsAnUnclosedPasteAtItsBoundAndLeavesTheShellWhatComesAfter)
{
    using platform::posix::kPasteTimeLimit;
    constexpr auto kApart = 20ms;
    constexpr auto kTrickle = kPasteTimeLimit - 20 * kApart;
    ASSERT_TRUE(terminal().WaitsForAKey());
    std::vector<support::Write> writes{{kPasteStart}};
    writes.insert(writes.end(), static_cast<std::size_t>(kTrickle / kApart),
                  support::Write{"echo LEAK;", kApart});
    const auto start = std::chrono::steady_clock::now();
    static_cast<void>(terminal().Send(writes));
    std::this_thread::sleep_until(start + kPasteTimeLimit + kTypedLater);
    terminal().Type("ls\r");
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0)) << "the wait did not end";
    EXPECT_EQ(terminal().UnreadInput(), "ls\n")
        << "a command typed " << support::Said(kTypedLater) << " after the paste's bound of "
        << support::Said(kPasteTimeLimit) << " was dropped";
}

// A large paste as a terminal delivers it, then a command typed a moment later: all of the
// paste is dropped, however slow the terminal, and the command reaches the shell.
class PasteAtARate : public ProgramInTerminal,
                     public ::testing::WithParamInterface<support::PasteRate> {};

TEST_P(PasteAtARate, IsDroppedWholeAndWhatIsTypedAfterReachesTheShell)
{
    const support::PasteRate& rate = GetParam();
    const std::string text = PastedText(rate.size);
    const std::string whole = rate.eachPieceBracketed ? text : Bracketed(text);
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < whole.size(); at += rate.pieceSize) {
        const std::string piece = whole.substr(at, rate.pieceSize);
        pieces.push_back(rate.eachPieceBracketed ? Bracketed(piece) : piece);
    }
    std::vector<support::Write> writes;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const bool pause = i > 0 && i % rate.piecesBetweenPauses == 0;
        writes.push_back({pieces[i], i == 0 ? support::Delay{} : pause ? rate.pause : rate.apart});
    }
    writes.push_back({"ls\r", kTypedLater});
    ASSERT_TRUE(terminal().WaitsForAKey());
    const auto start = std::chrono::steady_clock::now();
    static_cast<void>(terminal().Send(writes));
    EXPECT_TRUE(ExitedWith(terminal().Ended(), 0)) << "the wait did not end";
    EXPECT_EQ(terminal().UnreadInput(), "ls\n")
        << "the paste took " << support::Said(std::chrono::steady_clock::now() - start);
}

INSTANTIATE_TEST_SUITE_P(Terminals, PasteAtARate, ::testing::ValuesIn(support::kPasteRates),
                         support::CaseName());

// A bracketed paste that never ends, three times as long as that: the wait ends once it has
// dropped that much, and reads no more of it, within what a person lets a stream hold it.
TEST_F(ProgramInTerminal, DropsAnUnendedPasteOnlyUpToItsBound)
{
    ASSERT_TRUE(terminal().WaitsForAKey());
    const std::string paste = std::string(kPasteStart) + std::string(3 * kPasteByteLimit, 'x');
    const std::size_t taken = terminal().TypeWhileRunning(paste, support::kEndlessStreamLimit);
    EXPECT_TRUE(ExitedWith(terminal().Ended(0ms), 0))
        << "the wait did not end within " << support::Said(support::kEndlessStreamLimit)
        << " of an endless paste";
    EXPECT_LT(taken, 2 * kPasteByteLimit)
        << "the terminal took " << taken
        << " bytes of it, not less than twice the paste's bound of " << kPasteByteLimit << " bytes";
}

} // namespace
