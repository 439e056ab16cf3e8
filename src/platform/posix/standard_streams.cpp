// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/posix/console_output.h"
#include "platform/posix/encoding.h"

#include <csignal>
#include <unistd.h>

namespace platform {

// SIGPIPE ignored, so that a vanished reader shows as a failed write (EPIPE) that the program can
// report. A terminal on standard output is the console, which is sent the text in the character
// set that the locale names; anything else gets the bytes. Either way std::cout writes through the
// console's own buffer, a line in one write(2) that fails where the write fails: the C library's
// fwrite reports a line as written once it is in its buffer, even where writing the buffer then
// failed (on a line-buffered stream, as it makes any pseudo-terminal's, a hung-up one too), and
// older C++ libraries end a line with it.
StandardStreams SetUpStandardStreams()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigfillset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    const posix::CharacterSet set =
        isatty(STDOUT_FILENO) != 0
            ? posix::LocaleCharacterSet()
            : posix::CharacterSet{posix::CharacterSet::Kind::kCodePage866, "CP866"};
    return StandardStreams(posix::ConsoleOutput(set, STDOUT_FILENO));
}

} // namespace platform
