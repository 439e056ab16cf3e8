// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/posix/encoding.h"
#include "platform/posix/terminal_text.h"

#include <csignal>
#include <unistd.h>

namespace platform {

// SIGPIPE ignored, so that a vanished reader shows as a failed write (EPIPE) that the program can
// report. A terminal on standard output is the console: std::cout's text goes to it through the
// terminal's character set, each line written as it ends.
StandardStreams SetUpStandardStreams()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigfillset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
    if (isatty(STDOUT_FILENO) == 0) {
        return StandardStreams();
    }
    return StandardStreams(posix::TerminalText(posix::LocaleCharacterSet(), STDOUT_FILENO));
}

} // namespace platform
