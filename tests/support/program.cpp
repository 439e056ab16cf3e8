// SPDX-License-Identifier: MIT
#include "support/program.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <pthread.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace support {
namespace {

// A file descriptor that is closed when it goes out of scope.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd(other.fd)
    {
        other.fd = -1;
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0) {
            close(fd);
        }
    }
};

struct Pipe {
    Descriptor read;
    Descriptor write;
};

Pipe MakePipe()
{
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    return {Descriptor(ends[0]), Descriptor(ends[1])};
}

std::string ReadAll(int fd)
{
    std::string bytes;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t count = read(fd, chunk.data(), chunk.size());
        if (count > 0) {
            bytes.append(chunk.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            return bytes;
        }
    }
}

void Check(int result, const char* what)
{
    if (result != 0) {
        throw std::runtime_error(what);
    }
}

// SIGCHLD held back for as long as it lives, so that sigtimedwait can take it; a child's end
// between two looks then stays pending instead of being lost.
struct BlockedChildSignal {
    sigset_t set{};
    sigset_t previous{};
    BlockedChildSignal()
    {
        sigemptyset(&set);
        sigaddset(&set, SIGCHLD);
        pthread_sigmask(SIG_BLOCK, &set, &previous);
    }
    BlockedChildSignal(const BlockedChildSignal&) = delete;
    BlockedChildSignal& operator=(const BlockedChildSignal&) = delete;
    BlockedChildSignal(BlockedChildSignal&&) = delete;
    BlockedChildSignal& operator=(BlockedChildSignal&&) = delete;
    ~BlockedChildSignal()
    {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
};

} // namespace

Finished Run(const std::vector<std::string>& command, Stdin input, Stdout output,
             const std::vector<std::string>& environment)
{
    posix_spawn_file_actions_t actions;
    Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    posix_spawnattr_t attributes;
    Check(posix_spawnattr_init(&attributes), "posix_spawnattr_init");

    // The child starts with SIGPIPE at its default, whatever the test runner did with it.
    sigset_t defaulted;
    sigemptyset(&defaulted);
    sigaddset(&defaulted, SIGPIPE);
    Check(posix_spawnattr_setsigdefault(&attributes, &defaulted), "setsigdefault");
    Check(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF), "setflags");

    Pipe inputPipe = MakePipe();
    switch (input) {
    case Stdin::kDevNull:
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        break;
    case Stdin::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
        break;
    case Stdin::kEmptyPipe:
        posix_spawn_file_actions_adddup2(&actions, inputPipe.read.fd, STDIN_FILENO);
        break;
    }

    Pipe outputPipe = MakePipe();
    std::string fileName = "/tmp/sequence-demo-output-XXXXXX";
    Descriptor file;
    switch (output) {
    case Stdout::kPipe:
        posix_spawn_file_actions_adddup2(&actions, outputPipe.write.fd, STDOUT_FILENO);
        break;
    case Stdout::kFile:
        file = Descriptor(mkstemp(fileName.data()));
        unlink(fileName.c_str());
        posix_spawn_file_actions_adddup2(&actions, file.fd, STDOUT_FILENO);
        break;
    case Stdout::kClosed:
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
        break;
    case Stdout::kFullDisk:
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
        break;
    case Stdout::kPipeWithoutReader:
        outputPipe.read = Descriptor();
        posix_spawn_file_actions_adddup2(&actions, outputPipe.write.fd, STDOUT_FILENO);
        break;
    }

    Pipe errorPipe = MakePipe();
    posix_spawn_file_actions_adddup2(&actions, errorPipe.write.fd, STDERR_FILENO);

    // Added variables go through env(1), which puts them before the test's own.
    std::vector<std::string> arguments;
    if (!environment.empty()) {
        arguments.emplace_back("/usr/bin/env");
        arguments.insert(arguments.end(), environment.begin(), environment.end());
    }
    arguments.insert(arguments.end(), command.begin(), command.end());
    std::vector<char*> argv = ArgumentVector(arguments);

    // The child gets the test's own environment: `environ`, which <unistd.h> declares.
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(),
                    environ); // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    Check(spawned, "posix_spawn");

    // Only the child may hold the write ends now, so that reading them ends with the child.
    outputPipe.write = Descriptor();
    errorPipe.write = Descriptor();
    inputPipe.write = Descriptor();

    Finished finished;
    if (output == Stdout::kPipe) {
        finished.output = ReadAll(outputPipe.read.fd);
    }
    finished.errors = ReadAll(errorPipe.read.fd);
    const std::optional<int> status = WaitForExit(pid, std::chrono::seconds(10));
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("the program did not end within 10 seconds");
    }
    finished.status = *status;
    if (output == Stdout::kFile) {
        lseek(file.fd, 0, SEEK_SET);
        finished.output = ReadAll(file.fd);
    }
    return finished;
}

pid_t Start(const std::vector<std::string>& command, int input)
{
    posix_spawn_file_actions_t actions;
    Check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments = command;
    std::vector<char*> argv = ArgumentVector(arguments);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(),
                    environ); // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
    posix_spawn_file_actions_destroy(&actions);
    Check(spawned, "posix_spawn");
    return pid;
}

std::optional<std::string> WhyStraceCannotTrace(const std::string& strace)
{
    if (strace.empty() || access(strace.c_str(), X_OK) != 0) {
        return "strace is missing (Debian's strace package)";
    }
    if (Run({strace, "-o", "/dev/null", "/bin/true"}, Stdin::kDevNull, Stdout::kPipe).status != 0) {
        return "strace cannot trace here: " + strace +
               " -o /dev/null /bin/true failed (ptrace is "
               "not allowed, as in many containers)";
    }
    return std::nullopt;
}

std::vector<std::string> Traced(const std::string& strace, const std::vector<std::string>& options,
                                const std::string& program)
{
    std::vector<std::string> command;
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr) {
        command.insert(command.end(), {"/usr/bin/env", "-u", "LD_PRELOAD"});
    }
    command.push_back(strace);
    command.insert(command.end(), options.begin(), options.end());
    if (preload != nullptr) {
        command.insert(command.end(), {"-E", std::string("LD_PRELOAD=") + preload});
    }
    if (const char* sanitizer = std::getenv("ASAN_OPTIONS")) {
        command.insert(command.end(),
                       {"-E", std::string("ASAN_OPTIONS=") + sanitizer + ":detect_leaks=0"});
    }
    command.push_back(program);
    return command;
}

std::vector<char*> ArgumentVector(std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// The exit is seen the moment it happens: SIGCHLD, held back while the harness looks, wakes it.
// (No pidfd: not every C library declares it for C++, and valgrind 3.19 does not know it.)
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const BlockedChildSignal blocked;
    for (;;) {
        int status = 0;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            return status;
        }
        if (ended < 0 && errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
        const auto left = std::chrono::ceil<std::chrono::nanoseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        const timespec timeout{static_cast<time_t>(left.count() / 1'000'000'000),
                               static_cast<long>(left.count() % 1'000'000'000)};
        // Any child's end, the time running out or another signal: each sends it round again.
        static_cast<void>(sigtimedwait(&blocked.set, nullptr, &timeout));
    }
}

} // namespace support
