// SPDX-License-Identifier: MIT
#include "platform/posix/decoder.h"
#include "support/bytes.h"
#include "support/case_name.h"
#include "support/program.h"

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
        // kmous is the start of a mouse report (ESC [ M, or ESC [ < in some entries), which the
        // program reads as a report and passes over: no key.
        // An empty capability is a key the terminal does not have.
        if (name != "kmous" && line.size() > equals + 2) {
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

class TerminfoKeys : public ::testing::TestWithParam<Entry> {};

// Each key must be one key of exactly its bytes when its entry says: in a UTF-8 terminal, an 8-bit
// one, and one that may be either.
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
        const std::span<const unsigned char> bytes = support::Bytes(key.bytes);
        for (const Encoding encoding :
             {Encoding::kUtf8, Encoding::kEightBit, Encoding::kUtf8InOnePiece}) {
            const std::optional<Input> input =
                platform::posix::FirstInput(bytes, encoding, GetParam().following);
            EXPECT_TRUE(input == (Input{InputKind::kKey, bytes.size()}))
                << key.name << " (" << Printable(key.bytes) << ") in encoding "
                << static_cast<int>(encoding) << " is "
                << (input ? "of kind " + std::to_string(static_cast<int>(input->kind)) + ", " +
                                std::to_string(input->length) + " bytes"
                          : std::string("unfinished"));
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
