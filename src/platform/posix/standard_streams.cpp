// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <csignal>

namespace platform {

// SIGPIPE ignored, so that a vanished reader shows as a failed write (EPIPE) that the program can
// report.
void SetUpStandardStreams()
{
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigfillset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace platform
