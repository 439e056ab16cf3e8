// SPDX-License-Identifier: MIT
#include "support/program.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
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

// A stream that a command writes, and what has come of it.
struct Stream {
    int fd;
    std::string* into;
};

// Reads `streams` to their ends, or until `deadline`: false if the deadline came first.
bool ReadAllUntil(std::vector<Stream> streams, std::chrono::steady_clock::time_point deadline)
{
    std::array<char, 4096> chunk{};
    while (!streams.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        std::vector<pollfd> ready;
        ready.reserve(streams.size());
        for (const Stream& stream : streams) {
            ready.push_back({stream.fd, POLLIN, 0});
        }
        if (poll(ready.data(), ready.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR) {
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = ready.size(); i-- > 0;) {
            if (ready[i].revents == 0) {
                continue;
            }
            const ssize_t count = read(ready[i].fd, chunk.data(), chunk.size());
            if (count > 0) {
                streams[i].into->append(chunk.data(), static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    return true;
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

std::string Said(std::chrono::nanoseconds time)
{
    constexpr std::int64_t kPerMicrosecond = 1'000;
    constexpr std::int64_t kPerMillisecond = 1'000'000;
    constexpr std::int64_t kPerSecond = 1'000'000'000;
    const std::int64_t count = time.count();
    if (count > 0 && count % kPerSecond == 0) {
        return std::to_string(count / kPerSecond) + " s";
    }
    if (count % kPerMillisecond == 0) {
        return std::to_string(count / kPerMillisecond) + " ms";
    }
    const std::string micro = std::to_string(count % kPerMillisecond / kPerMicrosecond);
    return std::to_string(count / kPerMillisecond) + "." + std::string(3 - micro.size(), '0') +
           micro + " ms";
}

Finished Run(const std::vector<std::string>& command, Stdin input, Stdout output,
             const std::vector<std::string>& environment, std::chrono::milliseconds limit)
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

    // One bound for the reading and the exit alike: a command that never ends may hold its
    // output open as long.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Finished finished;
    std::vector<Stream> streams{{errorPipe.read.fd, &finished.errors}};
    if (output == Stdout::kPipe) {
        streams.push_back({outputPipe.read.fd, &finished.output});
    }
    const bool read = ReadAllUntil(streams, deadline);
    const std::optional<int> status =
        read ? WaitForExit(pid, std::chrono::ceil<std::chrono::milliseconds>(
                                    std::max(deadline - std::chrono::steady_clock::now(),
                                             std::chrono::steady_clock::duration{})))
             : std::nullopt;
    if (!status) {
        EndProcesses([pid](const Process& process) { return process.pid == pid; });
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("the program did not end within " + Said(limit) +
                                 (read ? "" : ", its output still open"));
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

namespace {

// Process `pid`, if it is alive (a zombie has ended).
std::optional<Process> ProcessOf(pid_t pid)
{
    // "pid (name) state ppid group session ...": the name may hold anything but ends at the last
    // parenthesis.
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    const std::size_t nameEnd = std::getline(file, stat) ? stat.rfind(')') : std::string::npos;
    if (nameEnd == std::string::npos) {
        return std::nullopt; // gone
    }
    std::istringstream fields(stat.substr(nameEnd + 1));
    char state = 0;
    Process process{pid, 0, 0};
    pid_t group = 0;
    if (fields >> state >> process.parent >> group >> process.session && state != 'Z' &&
        state != 'X') {
        return process;
    }
    return std::nullopt;
}

// The processes alive below `root`: its children, theirs and so on, found from the children that
// /proc lists for each thread, which is quicker than a look at every process of a busy machine;
// nothing where the kernel lists no children.
std::optional<std::vector<Process>> Descendants(pid_t root)
{
    std::vector<Process> found;
    std::error_code error;
    for (std::vector<pid_t> parents{root}; !parents.empty();) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const auto& thread : std::filesystem::directory_iterator(
                 "/proc/" + std::to_string(parent) + "/task", error)) {
            std::ifstream children(thread.path() / "children");
            if (!children && parent == root) {
                return std::nullopt;
            }
            for (pid_t child = 0; children >> child;) {
                if (const std::optional<Process> process = ProcessOf(child)) {
                    found.push_back(*process);
                    parents.push_back(child);
                }
            }
        }
    }
    return found;
}

// The processes alive now that `belongs` picks, and all their descendants. What the tests start
// stays below the test process, which adopts orphans, so only its own descendants are looked at.
std::set<pid_t> Family(const std::function<bool(const Process&)>& belongs)
{
    const std::vector<Process> processes = Descendants(getpid()).value_or(LiveProcesses());
    std::set<pid_t> family;
    for (const Process& process : processes) {
        if (belongs(process)) {
            family.insert(process.pid);
        }
    }
    for (std::size_t size = 0; size != family.size();) {
        size = family.size();
        for (const Process& process : processes) {
            if (family.contains(process.parent)) {
                family.insert(process.pid);
            }
        }
    }
    return family;
}

// Whether any of `pids` is still alive.
bool AnyAlive(const std::set<pid_t>& pids)
{
    return std::ranges::any_of(pids, [](pid_t pid) { return ProcessOf(pid).has_value(); });
}

} // namespace

std::vector<Process> LiveProcesses()
{
    std::vector<Process> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() ||
            !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        if (const std::optional<Process> process = ProcessOf(static_cast<pid_t>(std::stol(name)))) {
            processes.push_back(*process);
        }
    }
    return processes;
}
void EndProcesses(const std::function<bool(const Process&)>& belongs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::set<pid_t> stopped;
    for (std::set<pid_t> found = Family(belongs);
         !std::ranges::includes(stopped, found) && std::chrono::steady_clock::now() < deadline;
         found = Family([&](const Process& process) {
             return belongs(process) || stopped.contains(process.pid);
         })) {
        for (const pid_t pid : found) {
            if (stopped.insert(pid).second) {
                kill(pid, SIGSTOP);
            }
        }
    }
    for (const pid_t pid : stopped) {
        kill(pid, SIGKILL);
    }
    while (AnyAlive(stopped) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Those whose parents went first are this process's now, and its to reap.
    for (const pid_t pid : stopped) {
        waitpid(pid, nullptr, WNOHANG);
    }
}

namespace {

// Makes the test process the one that adopts the processes its children leave behind, and ends
// them all when it exits.
struct Adopter {
    Adopter() noexcept
    {
        prctl(PR_SET_CHILD_SUBREAPER, 1); // NOLINT(cppcoreguidelines-pro-type-vararg): its one way
    }
    Adopter(const Adopter&) = delete;
    Adopter& operator=(const Adopter&) = delete;
    Adopter(Adopter&&) = delete;
    Adopter& operator=(Adopter&&) = delete;
    ~Adopter()
    {
        EndProcesses([self = getpid()](const Process& process) { return process.parent == self; });
    }
};
const Adopter adopter;

} // namespace

} // namespace support
