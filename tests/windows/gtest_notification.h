// SPDX-License-Identifier: MIT
#pragma once

// The Windows tests are built with mingw's win32 thread model, as the program is, and its C++
// library has no std::mutex. GoogleTest needs one only for its Notification, which it uses to
// test threads of its own, and it lets a project supply that class instead. These tests run on
// one thread; this Notification is correct without a lock.
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1 // NOLINT(cppcoreguidelines-macro-usage): GoogleTest reads it

namespace testing::internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    Notification(Notification&&) = delete;
    Notification& operator=(Notification&&) = delete;
    ~Notification() = default;

    void Notify()
    {
        notified_.store(true);
    }

    void WaitForNotification() const
    {
        while (!notified_.load()) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

} // namespace testing::internal
