// Forced into GoogleTest and the programs that use it in the Windows build.
// Its Notification waits on std::mutex and std::condition_variable, which the
// win32 thread model of mingw-w64's GCC does not have; this one polls.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : notified_(false) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }

  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire))
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

 private:
  std::atomic<bool> notified_;
};

}  // namespace internal
}  // namespace testing

#define GTEST_HAS_NOTIFICATION_ 1
