// SPDX-License-Identifier: MIT
#pragma once

#include <cerrno>

namespace platform::posix {

// A system call made again for as long as a signal interrupts it (a result below zero, errno
// EINTR): a terminal restore that gave up halfway would leave the shell without echo, and a wait
// or a read cut short would end the wait early. Async-signal-safe where the call is, as the
// signal handlers' calls are.
template <class Call>
auto Retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR) {
            return result;
        }
    }
}

} // namespace platform::posix
