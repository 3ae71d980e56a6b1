// Threads for tests in both builds. The Windows build uses GCC's win32 thread
// model, which has no std::thread or std::mutex; there a thread is started
// with the C runtime's _beginthreadex and joined through kernel32.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <process.h>

extern "C" __declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle,
                                                                            unsigned long ms);
extern "C" __declspec(dllimport) int __stdcall CloseHandle(void* handle);
#endif

namespace kxtest {

// Runs body on a thread of its own; Join (or the destructor) waits for it.
class Thread {
 public:
  explicit Thread(std::function<void()> body) : body_(std::move(body)) {
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(_beginthreadex(nullptr, 0, &Run, this, 0, nullptr));
#else
    thread_ = std::thread(body_);
#endif
  }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread() { Join(); }

  // False when the thread could not be started (the body never runs).
  bool started() const {
#ifdef _WIN32
    return handle_ != nullptr;
#else
    return true;
#endif
  }

  void Join() {
#ifdef _WIN32
    if (handle_ != nullptr) {
      WaitForSingleObject(handle_, 0xFFFFFFFFul);
      CloseHandle(handle_);
      handle_ = nullptr;
    }
#else
    if (thread_.joinable()) thread_.join();
#endif
  }

 private:
#ifdef _WIN32
  static unsigned __stdcall Run(void* self) {
    static_cast<Thread*>(self)->body_();
    return 0;
  }
  void* handle_ = nullptr;
#endif
  std::function<void()> body_;
#ifndef _WIN32
  std::thread thread_;
#endif
};

// A lock for std::lock_guard in both builds (the win32 thread model has no
// std::mutex); it yields while another thread holds it.
class Mutex {
 public:
  void lock() {
    while (held_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { held_.clear(std::memory_order_release); }

 private:
  std::atomic_flag held_ = ATOMIC_FLAG_INIT;
};

}  // namespace kxtest
