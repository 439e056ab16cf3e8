// SPDX-License-Identifier: MIT
#pragma once

#include "support/expected_output.h"
#include "support/terminal.h"
#include "support/terminals.h"

#include <array>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The keys that the key wait is tried with in a terminal, by the tests (each must end the wait
// in time and leave no byte behind) and by the bench (how soon each ends it). A new kind of key
// is a row here, and its length a row of decoder_test.cpp's table.
namespace support {

// The terminal's IUTF8 flag, which says that its characters come as UTF-8.
enum class Iutf8 { kOn, kOff };

// How a key ends the wait: the moment it is whole; after the key gap, when the bytes cannot tell
// whether more of the key is coming; or after the quiet gap, when more keys came with it (a
// paste), which the wait drops until they stop.
enum class Ends { kAtOnce, kAfterTheGap, kAfterTheQuietGap };

struct Key {
    const char* name;
    std::string_view firstPart;
    std::string_view rest; // sent a moment later, as over a slow link; empty for none
    Ends ends;
    Iutf8 iutf8 = Iutf8::kOn; // the terminal's
    // The program's LC_ALL, which may be empty, or unset; its LC_CTYPE and LANG, unset where
    // empty.
    std::optional<std::string_view> locale = "C.UTF-8";
    std::string_view ctype = {};
    std::string_view lang = {};

    // The key as the terminal receives it: its first part, and the rest as late as a slow link
    // brings it.
    [[nodiscard]] std::vector<Write> Writes() const
    {
        std::vector<Write> writes{{firstPart}};
        if (!rest.empty()) {
            writes.push_back({rest, kSlowLinkLag});
        }
        return writes;
    }
    friend std::ostream& operator<<(std::ostream& out, const Key& key)
    {
        return out << key.name;
    }
};

// The command that runs `program` in the locale of `key`, whatever the tests' own environment
// holds: LC_ALL, LC_CTYPE and LANG as the key has them, or else unset.
inline std::vector<std::string> CommandFor(const Key& key, const std::string& program)
{
    std::vector<std::string> command{"/usr/bin/env"};
    std::vector<std::string> assignments;
    if (key.locale) {
        assignments.push_back("LC_ALL=" + std::string(*key.locale));
    } else {
        command.insert(command.end(), {"-u", "LC_ALL"});
    }
    for (const auto& [name, value] :
         {std::pair{"LC_CTYPE", key.ctype}, std::pair{"LANG", key.lang}}) {
        if (value.empty()) {
            command.insert(command.end(), {"-u", name});
        } else {
            assignments.push_back(name + std::string("=") + std::string(value));
        }
    }
    command.insert(command.end(), assignments.begin(), assignments.end());
    command.push_back(program);
    return command;
}

// Sets up a terminal's character set for `key`, by its IUTF8 flag.
inline Terminal::Prepare CharacterSetFor(const Key& key)
{
    return [utf8 = key.iutf8 == Iutf8::kOn](int fd) { SetUtf8(fd, utf8); };
}

// How a key ended the wait: the program's wait status (nothing while it goes on), and the time
// from just before the key's last byte to the program's end.
struct KeyEnding {
    std::optional<int> status;
    std::chrono::steady_clock::duration took;
};

// Sends `key` to the program that waits in `terminal`, and times how soon the program ends.
inline KeyEnding SendKey(Terminal& terminal, const Key& key)
{
    const auto lastByte = terminal.Send(key.Writes());
    const std::optional<int> status = terminal.Ended();
    return {status, std::chrono::steady_clock::now() - lastByte};
}

inline constexpr auto kIutf8Off = Iutf8::kOff;
inline constexpr std::string_view kCp866 = "ru_RU.CP866";
inline constexpr std::string_view kKoi8 = "ru_RU.KOI8-R";

// The character set that the program shows its text in for `key`'s locale, by the first of LC_ALL,
// LC_CTYPE and LANG that the key sets: KOI8-R and CP866 for the table's 8-bit locales, UTF-8 for
// the others (UTF-8, C and POSIX).
inline CharacterSet ShownIn(const Key& key)
{
    const std::string_view name = key.locale && !key.locale->empty() ? *key.locale
                                  : !key.ctype.empty()               ? key.ctype
                                                                     : key.lang;
    if (name == kCp866) {
        return CharacterSet::kCp866;
    }
    return name == kKoi8 ? CharacterSet::kKoi8R : CharacterSet::kUtf8;
}

inline constexpr std::array kKeys{
    Key{"Letter", "a", "", Ends::kAtOnce},
    Key{"Enter", "\r", "", Ends::kAtOnce},
    Key{"CtrlS", "\x13", "", Ends::kAtOnce},
    Key{"CtrlQ", "\x11", "", Ends::kAtOnce},
    // A paste: the wait drops it until no more has come for the quiet gap, so the shell gets
    // none of it.
    Key{"PasteInOneWrite", "ab", "", Ends::kAfterTheQuietGap},
    Key{"Escape", "\x1b", "", Ends::kAfterTheGap},
    Key{"Up", "\x1b[A", "", Ends::kAtOnce},
    Key{"UpOverASlowLink", "\x1b", "[A", Ends::kAtOnce},
    Key{"F5", "\x1b[15~", "", Ends::kAtOnce},
    Key{"F1", "\x1bOP", "", Ends::kAtOnce},
    Key{"LinuxConsoleF1", "\x1b[[A", "", Ends::kAtOnce},
    Key{"AltX", "\x1bx", "", Ends::kAtOnce},
    // rxvt's Shift+Delete and Shift+F11, and rxvt-unicode's Ctrl+Shift+Delete.
    Key{"RxvtShiftDelete", "\x1b[3$", "", Ends::kAtOnce},
    Key{"RxvtShiftF11", "\x1b[23$", "", Ends::kAtOnce},
    Key{"RxvtCtrlShiftDelete", "\x1b[3@", "", Ends::kAtOnce},
    // st's Ctrl+Delete, the SCO consoles' F1: the start of an X10 mouse report too, so only the key
    // gap tells.
    Key{"StCtrlDelete", "\x1b[M", "", Ends::kAfterTheGap},
    // A mouse report (reporting left on by an earlier program) is no key: it is read whole and
    // passed over, and the key after it ends the wait.
    Key{"MouseReportThenKey", "\x1b[M !!", "x", Ends::kAtOnce},
    Key{"MouseReportInTwoWritesThenKey", "\x1b[M", " !!x", Ends::kAtOnce},
    Key{"SgrMouseReportThenKey", "\x1b[<0;5;3M", "x", Ends::kAtOnce},
    Key{"CyrillicLetterInUtf8", "\xd0\xb6", "", Ends::kAtOnce},
    Key{"CyrillicLetterSplit", "\xd0", "\xb6", Ends::kAtOnce},
    Key{"EuroSign", "\xe2\x82\xac", "", Ends::kAtOnce},
    Key{"Emoji", "\xf0\x9f\x98\x80", "", Ends::kAtOnce},
    // The edges of each UTF-8 lead byte's range, whole and with the lead a moment before.
    Key{"FirstTwoByteLead", "\xc2\xa9", "", Ends::kAtOnce},
    Key{"FirstTwoByteLeadSplit", "\xc2", "\xa9", Ends::kAtOnce},
    Key{"LastTwoByteLead", "\xdf\xbf", "", Ends::kAtOnce},
    Key{"LastTwoByteLeadSplit", "\xdf", "\xbf", Ends::kAtOnce},
    Key{"FirstThreeByteLead", "\xe0\xa0\x80", "", Ends::kAtOnce},
    Key{"FirstThreeByteLeadSplit", "\xe0", "\xa0\x80", Ends::kAtOnce},
    Key{"LastThreeByteLead", "\xef\xbc\x81", "", Ends::kAtOnce},
    Key{"LastThreeByteLeadSplit", "\xef", "\xbc\x81", Ends::kAtOnce},
    Key{"LastFourByteLead", "\xf4\x8f\xbf\xbf", "", Ends::kAtOnce},
    Key{"LastFourByteLeadSplit", "\xf4", "\x8f\xbf\xbf", Ends::kAtOnce},
    // In a UTF-8 terminal a byte that leads a character waits for the rest of it.
    Key{"LeadByteAloneInUtf8", "\xd6", "", Ends::kAfterTheGap},
    // Letters of 8-bit terminals, where every byte is a character: CP866 'а', 'р' and 'я', and
    // KOI8-R 'ж' and 'Я', most of which look like UTF-8 lead bytes.
    Key{"Cp866SmallA", "\xa0", "", Ends::kAtOnce, kIutf8Off, kCp866},
    Key{"Cp866SmallEr", "\xe0", "", Ends::kAtOnce, kIutf8Off, kCp866},
    Key{"Cp866SmallYa", "\xef", "", Ends::kAtOnce, kIutf8Off, kCp866},
    Key{"Koi8SmallZhe", "\xd6", "", Ends::kAtOnce, kIutf8Off, kKoi8},
    Key{"Koi8CapitalYa", "\xf1", "", Ends::kAtOnce, kIutf8Off, kKoi8},
    Key{"EightBitAltLetter", "\x1b\xd6", "", Ends::kAtOnce, kIutf8Off, kKoi8},
    Key{"EightBitUp", "\x1b[A", "", Ends::kAtOnce, kIutf8Off, kKoi8},
    // Terminals that leave IUTF8 off in a UTF-8 locale (st, mlterm) send UTF-8, and so does one
    // that sets it in an 8-bit locale; luit's CP866 in a UTF-8 locale sends one byte a letter,
    // and many look like UTF-8 lead bytes: each letter comes in one piece, which tells them apart.
    Key{"Utf8LetterWithoutIutf8", "\xd0\xb6", "", Ends::kAtOnce, kIutf8Off},
    Key{"Utf8SignWithoutIutf8", "\xe2\x82\xac", "", Ends::kAtOnce, kIutf8Off},
    Key{"Cp866SmallErInAUtf8Locale", "\xe0", "", Ends::kAtOnce, kIutf8Off},
    Key{"Cp866SmallYaInAUtf8Locale", "\xef", "", Ends::kAtOnce, kIutf8Off},
    Key{"Utf8LetterWithIutf8InAKoi8Locale", "\xd0\xb6", "", Ends::kAtOnce, Iutf8::kOn, kKoi8},
    Key{"Koi8LetterWithIutf8InAKoi8Locale", "\xd6", "", Ends::kAtOnce, Iutf8::kOn, kKoi8},
    Key{"Utf8LetterWithoutIutf8OrLocale", "\xd0\xb6", "", Ends::kAtOnce, kIutf8Off, "C"},
    // The locale's name read as the C library reads it, in a terminal with IUTF8 on: LC_ALL
    // before LC_CTYPE, POSIX as C, the codeset's spelling and modifier aside, each UTF-8, so that
    // a letter split over two reads waits for its rest; and an empty LC_ALL passed over for LANG's
    // 8-bit set, whose letter comes in one piece.
    Key{"SplitLetterWithLcAllBeforeLcCtype", "\xd1", "\x8f", Ends::kAtOnce, Iutf8::kOn, "C.UTF-8",
        "ru_RU.KOI8-R"},
    Key{"SplitLetterInThePosixLocale", "\xd1", "\x8f", Ends::kAtOnce, Iutf8::kOn, "POSIX"},
    Key{"SplitLetterInALocaleWithAModifier", "\xd1", "\x8f", Ends::kAtOnce, Iutf8::kOn,
        "sr_RS.UTF-8@latin"},
    Key{"SplitLetterInAUtf8LocaleSpelledWithAnUnderscore", "\xd1", "\x8f", Ends::kAtOnce,
        Iutf8::kOn, "ru_RU.UTF_8"},
    Key{"Koi8LetterWithIutf8AndAnEmptyLcAll", "\xd6", "", Ends::kAtOnce, Iutf8::kOn, "", {}, kKoi8},
    // No locale variable set at all, which is C: with IUTF8 on, UTF-8. And LC_CTYPE before LANG.
    Key{"SplitLetterWithNoLocaleSet", "\xd1", "\x8f", Ends::kAtOnce, Iutf8::kOn, std::nullopt},
    Key{"SplitLetterWithLcCtypeBeforeLang", "\xd1", "\x8f", Ends::kAtOnce, Iutf8::kOn, std::nullopt,
        "C.UTF-8", "ru_RU.KOI8-R"},
    // SS3 with parameters: konsole's Shift+F1 and Alt+F4, older VTE's Shift+F1.
    Key{"KonsoleShiftF1", "\x1bO2P", "", Ends::kAtOnce},
    Key{"KonsoleAltF4", "\x1bO3S", "", Ends::kAtOnce},
    Key{"VteShiftF1", "\x1bO1;2P", "", Ends::kAtOnce},
    // xterm's Shift+F3, which a cursor position report at row 1 looks like: the key wins.
    Key{"XtermShiftF3", "\x1b[1;2R", "", Ends::kAtOnce},
    // Alt with the bytes that begin a terminal's answers: a person types them alone.
    Key{"AltRightBracket", "\x1b]", "", Ends::kAtOnce},
    Key{"AltShiftP", "\x1bP", "", Ends::kAtOnce},
    Key{"AltShiftX", "\x1bX", "", Ends::kAtOnce},
    Key{"AltCaret", "\x1b^", "", Ends::kAtOnce},
    Key{"AltUnderscore", "\x1b_", "", Ends::kAtOnce},
    // A terminal's answer to a query is no key: it is passed over, and the key after it ends the
    // wait.
    Key{"CursorPositionThenKey", "\x1b[2;1R", "x", Ends::kAtOnce},
    Key{"DeviceAttributesThenKey", "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c", "x", Ends::kAtOnce},
    Key{"ColourThenKey", "\x1b]11;rgb:ffff/ffff/ffff\x07", "x", Ends::kAtOnce},
    Key{"VersionThenKey", "\x1bP>|XTerm(379)\x1b\\", "x", Ends::kAtOnce},
    // Mouse mode 1005 at column 102, and kitty's key release, before a key.
    Key{"Utf8MouseClickThenKey",
        "\x1b[M \xc2\x86"
        "0",
        "x", Ends::kAtOnce},
    Key{"KittyReleaseThenKey", "\x1b[120;1:3u", "x", Ends::kAtOnce},
    Key{"KittyKey", "\x1b[120u", "", Ends::kAtOnce},
    // A report with a key in the same write: the key, already read, ends the wait.
    Key{"FocusReportAndKeyInOneWrite", "\x1b[Ix", "", Ends::kAtOnce},
    // An Escape that came with a key may be the start of a report: no second key yet, and no
    // paste to wait out.
    Key{"LetterWithAnEscapeBehindIt", "a\x1b", "", Ends::kAtOnce},
    // mlterm (IUTF8 off) sends Alt with a key as the key's bytes with their eighth bit set, each
    // written as a character of UTF-8: Alt+a as U+00E1, one key; Alt+zhe, whose two bytes become
    // two characters in one write (U+00D0 U+00B6), as a paste.
    Key{"MltermAltLetter", "\xc3\xa1", "", Ends::kAtOnce, kIutf8Off},
    Key{"MltermAltCyrillicLetter", "\xc3\x90\xc2\xb6", "", Ends::kAfterTheQuietGap, kIutf8Off},
};

} // namespace support
