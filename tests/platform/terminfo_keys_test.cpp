// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"
#include "support/bytes.h"
#include "support/case_name.h"
#include "support/program.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// The keys that the terminfo database lists for the terminals users run, each of which must be
// one key of exactly its bytes to the decoder: keys from outside data, not from the decoder's
// own idea of them.
namespace {

using platform::posix::Encoding;
using platform::posix::Input;
using platform::posix::InputKind;

constexpr std::string_view kInfocmp = "/usr/bin/infocmp";

// A key capability: its name, and the bytes that the terminal sends for the key.
struct Capability {
    std::string name;
    std::string bytes;
};

// The capabilities named among the keys whose values are no key press: the program reads them as
// reports and passes over them, and each is held to that instead of to being a key.
struct NoKey {
    std::string_view name;
    std::string_view why;
};
constexpr std::array kNoKeys{
    // The start of a mouse report (ESC [ M, or ESC [ < in some entries); ESC [ M alone becomes a
    // key only once the key gap has passed with nothing after it.
    NoKey{"kmous", "the start of a mouse report"},
    // The focus reports (ESC [ I, ESC [ O) that a terminal sends with focus events on; newer
    // terminfo lists them among the keys.
    NoKey{"kxIN", "the report of the focus coming in"},
    NoKey{"kxOUT", "the report of the focus going out"},
};

// The capability's entry in kNoKeys, or none where it is a key.
const NoKey* NoKeyNamed(std::string_view name)
{
    const auto* found = std::ranges::find(kNoKeys, name, &NoKey::name);
    return found == kNoKeys.end() ? nullptr : found;
}

// Whether the bytes are all ASCII; a key beyond it (putty's Print, Scroll Lock and Pause are
// characters of Unicode's private use area) is one character, and so one key, only where the
// terminal writes UTF-8: in an 8-bit terminal the same bytes are three letters.
bool IsAscii(std::string_view bytes)
{
    return std::ranges::all_of(bytes, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The value of a terminfo string capability as infocmp writes it, as bytes: \E for Escape, ^X
// for a control character, \ and three octal digits, \0 for a zero byte, and the escapes of
// single characters.
std::string Unescaped(std::string_view text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '^' && i + 1 < text.size()) {
            const char control = text[++i];
            bytes += control == '?' ? '\x7f' : static_cast<char>(control & 0x1F);
        } else if (c != '\\' || i + 1 == text.size()) {
            bytes += c;
        } else if (const char escaped = text[++i]; escaped >= '0' && escaped <= '7') {
            int value = 0;
            for (int digits = 0; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7';
                 ++digits, ++i) {
                value = value * 8 + (text[i] - '0');
            }
            --i;
            bytes += static_cast<char>(value == 0 ? 0x80 : value); // \0 stands for a zero byte
        } else {
            const std::string_view from = "EenlrtbfsR";
            const std::string_view to = "\x1b\x1b\n\n\r\t\b\f R";
            const std::size_t at = from.find(escaped);
            bytes += at == std::string_view::npos ? escaped : to[at];
        }
    }
    return bytes;
}

// `bytes` as terminfo writes them, for a failure's message.
std::string Printable(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        text += c == '\x1b' ? std::string("\\E")
                : static_cast<unsigned char>(c) < 0x20
                    ? std::string{'^', static_cast<char>(c + 0x40)}
                    : std::string(1, c);
    }
    return text;
}

// The key capabilities of the terminfo entry `terminal` (extended ones too), as infocmp lists
// them one a line, or nothing where the database has no such entry.
std::optional<std::vector<Capability>> KeyCapabilities(const std::string& terminal)
{
    const support::Finished run = support::Run({std::string(kInfocmp), "-1", "-x", terminal},
                                               support::Stdin::kDevNull, support::Stdout::kPipe);
    if (run.status != 0) {
        return std::nullopt;
    }
    std::vector<Capability> keys;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (line.size() < 3 || line.front() != '\t' || line[1] != 'k' || line.back() != ',' ||
            equals == std::string::npos) {
            continue;
        }
        std::string name = line.substr(1, equals - 1);
        // An empty capability is a key the terminal does not have.
        if (line.size() > equals + 2) {
            keys.push_back({std::move(name), Unescaped(std::string_view(line)
                                                           .substr(equals + 1)
                                                           .substr(0, line.size() - equals - 2))});
        }
    }
    return keys;
}

// A terminal's entry in the terminfo database, and which of its keys are tried, and when.
struct Entry {
    const char* name;
    const char* terminal;
    // The one key capability tried, where the entry's others follow conventions that the program
    // does not read; every one where none is named.
    const char* only = nullptr;
    // When each key must be whole: the moment its bytes have come in one piece, as a terminal
    // writes a key, or only once the key gap has passed with nothing after them.
    platform::posix::Following following = platform::posix::Following::kNoneYet;
    friend std::ostream& operator<<(std::ostream& out, const Entry& entry)
    {
        return out << entry.terminal;
    }
};

constexpr auto kGapPassed = platform::posix::Following::kNoneComing;

// What is wrong with the program's reading of `key` in `encoding`, or nothing: a key must be one
// key of exactly its bytes, and a capability of kNoKeys no key at all, but a report or an
// answer, or unfinished until the key gap has passed.
std::optional<std::string> Misreading(const Capability& key, Encoding encoding,
                                      platform::posix::Following following)
{
    const std::span<const unsigned char> bytes = support::Bytes(key.bytes);
    const std::optional<Input> input = platform::posix::FirstInput(bytes, encoding, following);
    const NoKey* no_key = NoKeyNamed(key.name);
    const bool right = no_key != nullptr ? !input || input->kind == InputKind::kReport ||
                                               input->kind == InputKind::kAnswer
                                         : input == (Input{InputKind::kKey, bytes.size()});
    if (right) {
        return std::nullopt;
    }
    return key.name + " (" + Printable(key.bytes) + ")" +
           (no_key != nullptr ? ", " + std::string(no_key->why) + "," : std::string()) +
           " in encoding " + std::to_string(static_cast<int>(encoding)) + " is " +
           (input ? "of kind " + std::to_string(static_cast<int>(input->kind)) + ", " +
                        std::to_string(input->length) + " bytes"
                  : std::string("unfinished"));
}

class TerminfoKeys : public ::testing::TestWithParam<Entry> {};

// Each key must be read as its entry says (Misreading) when its entry says: in a UTF-8 terminal,
// an 8-bit one (where the key is ASCII), and one that may be either.
TEST_P(TerminfoKeys, AreEachOneKeyOfExactlyItsBytes)
{
    if (access(kInfocmp.data(), X_OK) != 0) {
        GTEST_SKIP() << "no " << kInfocmp << " (Debian's ncurses-bin)";
    }
    std::optional<std::vector<Capability>> keys = KeyCapabilities(GetParam().terminal);
    if (!keys) {
        GTEST_SKIP() << "the terminfo database here has no entry " << GetParam().terminal
                     << " (Debian's ncurses-base, ncurses-term and kitty-terminfo hold them)";
    }
    if (GetParam().only != nullptr) {
        std::erase_if(*keys, [only = std::string_view(GetParam().only)](const Capability& key) {
            return key.name != only;
        });
    }
    ASSERT_FALSE(keys->empty()) << "no key capabilities read";
    for (const Capability& key : *keys) {
        for (const Encoding encoding :
             {Encoding::kUtf8, Encoding::kEightBit, Encoding::kUtf8InOnePiece}) {
            if (encoding == Encoding::kEightBit && !IsAscii(key.bytes)) {
                continue;
            }
            if (const std::optional<std::string> wrong =
                    Misreading(key, encoding, GetParam().following)) {
                ADD_FAILURE() << *wrong;
            }
        }
    }
}

// The entries of the terminals that users run. Left out on purpose, as they use other
// conventions than the ones the program reads: xterm-8bit (its keys are 8-bit controls, CSI as
// the one byte 0x9B, which in an 8-bit terminal is a letter) and xterm-vt52 (VT52's keys, ESC A
// for an arrow, which the program reads as Alt with a letter). Of the SCO consoles' entries only
// F1 is tried, ESC [ M, which begins an X10 mouse report too and so is a key once the key gap has
// passed: their F3 and Page Up are focus reports (ESC [ O, ESC [ I), their F42 begins the Linux
// console's F1 (ESC [ [), and their F28, F34, F38 and F39 end as answers do (ESC [ n, t, x, y).
// Newer putty entries add keys that are tried as every other: the keypad's ESC O letters, the
// arrows with Ctrl as ESC [ A to D, and Print, Scroll Lock and Pause as private-use characters.
INSTANTIATE_TEST_SUITE_P(
    Entries, TerminfoKeys,
    ::testing::Values(Entry{"Xterm", "xterm"}, Entry{"Xterm256Color", "xterm-256color"},
                      Entry{"Screen", "screen"}, Entry{"Tmux256Color", "tmux-256color"},
                      Entry{"RxvtUnicode", "rxvt-unicode"}, Entry{"Rxvt", "rxvt"},
                      Entry{"Konsole", "konsole"}, Entry{"Gnome256Color", "gnome-256color"},
                      Entry{"St256Color", "st-256color"}, Entry{"Mlterm", "mlterm"},
                      Entry{"Alacritty", "alacritty"}, Entry{"XtermKitty", "xterm-kitty"},
                      Entry{"Putty", "putty"}, Entry{"Linux", "linux"}, Entry{"Vt220", "vt220"},
                      Entry{"Mintty", "mintty"}, Entry{"MsTerminal", "ms-terminal"},
                      Entry{"XtermScoF1", "xterm-sco", "kf1", kGapPassed},
                      Entry{"Cons25F1", "cons25", "kf1", kGapPassed},
                      Entry{"ScoansiF1", "scoansi", "kf1", kGapPassed}),
    support::CaseName());

} // namespace
