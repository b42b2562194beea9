// Test helpers for tests with more than one thread (thread pools, a window
// driven from a second thread): waiting for a condition that other threads
// bring about, and a gate that blocking tasks wait on until the test
// opens it. Header-only so that it cannot break other test programs' links.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korrin::testing {

// Waits (up to a generous limit) until the condition holds; false on time-out.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A latch: wait() blocks until open() has been called.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex);
        condition.wait(lock, [this] { return isOpen; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            isOpen = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool isOpen = false;
};

}  // namespace korrin::testing
