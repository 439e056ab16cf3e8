// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs the built program as a user would, with its standard streams set up as a test needs.
namespace support {

// Where the program's standard input comes from.
enum class Stdin { kDevNull, kClosed, kEmptyPipe };

// Where its standard output goes.
enum class Stdout { kPipe, kFile, kClosed, kFullDisk, kPipeWithoutReader };

struct Finished {
    std::string output; // what reached standard output, if it went somewhere readable
    std::string errors; // what reached standard error
    int status = 0;     // as waitpid gives it
};

// Runs `command` (a program's path and its arguments) to its end; `environment` entries
// ("NAME=value") are added to the test's own. A command that has not ended, its output and
// errors read to their ends, within `limit` is ended, with every process it started, and the run
// throws, saying so.
Finished Run(const std::vector<std::string>& command, Stdin input, Stdout output,
             const std::vector<std::string>& environment = {},
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// Starts `command` with standard input from `input`, output to /dev/null and errors to the
// test's own; gives its process id.
pid_t Start(const std::vector<std::string>& command, int input);

// The argument vector that exec and posix_spawn take: pointers into `arguments`, then null.
std::vector<char*> ArgumentVector(std::vector<std::string>& arguments);

// Why `strace` cannot trace a program here (it is missing, or a sandbox forbids ptrace), or
// nothing if it can: the reason a test that needs it skips.
std::optional<std::string> WhyStraceCannotTrace(const std::string& strace);

// The command that runs `program` under `strace` with its `options`. LeakSanitizer is turned off
// in it, as it cannot work under a tracer and would end the program with an error. A preloaded
// library (LD_PRELOAD) is loaded into the program alone: in strace, libfaketime's clock would
// set the timers of strace's delays (inject=...:delay_exit) years ahead.
std::vector<std::string> Traced(const std::string& strace, const std::vector<std::string>& options,
                                const std::string& program);

// A time as a person reads it in a failure: whole seconds or milliseconds as they are, anything
// else in milliseconds to the microsecond, so that a time and the bound it missed never look the
// same.
std::string Said(std::chrono::nanoseconds time);

// Waits for `pid` to end, for at most `limit`; nothing if it is still running then.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit);

// A process as /proc tells of it.
struct Process {
    pid_t pid;
    pid_t parent;
    pid_t session;
};

// The processes alive now (zombies, which have ended, left out), in whatever sessions.
std::vector<Process> LiveProcesses();

// Ends the processes that `belongs` picks and every process that any of them started, and
// theirs, whatever session or process group each is in by now: each is stopped before any is
// killed, so that none can start another, or hand its own to another parent, between the look
// and the kill. The test process adopts what its children leave behind (a child subreaper), so
// nothing a test started is lost to init; and it ends all of that as it exits.
void EndProcesses(const std::function<bool(const Process&)>& belongs);

} // namespace support
