// SPDX-License-Identifier: MIT
#pragma once

#include "platform/posix/key.h"

// The terminal's key-at-a-time mode for the length of one key wait. Only the foreground process
// group of a terminal may change it, so the mode is taken and given back only there (or on a
// terminal that is not the program's controlling terminal at all, where no job control applies).
namespace platform::posix {

// While it lives, standard input (a terminal) reads key by key, without echo; its destructor
// gives the terminal back as it was, dropping input that was not read.
class KeyAtATime {
public:
    KeyAtATime();
    KeyAtATime(const KeyAtATime&) = delete;
    KeyAtATime& operator=(const KeyAtATime&) = delete;
    KeyAtATime(KeyAtATime&&) = delete;
    KeyAtATime& operator=(KeyAtATime&&) = delete;
    ~KeyAtATime();

    // How the terminal sends characters beyond ASCII, as its settings say.
    [[nodiscard]] Encoding encoding() const
    {
        return encoding_;
    }

private:
    Encoding encoding_;
};

// Whether standard input is a terminal, asked again where a signal cuts the question short.
bool InputIsATerminal();

// For the signal handlers, so both are async-signal-safe. GiveBackTerminal restores the
// settings the wait found (`when`: TCSANOW, or TCSAFLUSH to drop unread input too); TakeTerminal
// puts the key mode back while a wait is still going on, as after the program is continued.
void GiveBackTerminal(int when);
void TakeTerminal();

} // namespace platform::posix
