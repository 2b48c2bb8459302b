/*
 * Implements the mutex, thread and sleep twice behind the same Impl pointers, on the Win32 API or
 * on the standard library. join() and detach() each leave the Thread with nothing to wait for,
 * which the destructor checks before it joins. Call only one of them, and only once.
 */
#include "sys/threads.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <mutex>
#include <thread>
#endif

namespace korvane::run {

#ifdef _WIN32

struct Mutex::Impl {
  CRITICAL_SECTION section;
};
Mutex::Mutex() : impl_(new Impl) { InitializeCriticalSection(&impl_->section); }
Mutex::~Mutex() { DeleteCriticalSection(&impl_->section); }
void Mutex::lock() { EnterCriticalSection(&impl_->section); }
void Mutex::unlock() { LeaveCriticalSection(&impl_->section); }

struct Thread::Impl {
  HANDLE handle = nullptr;
};

namespace {
DWORD WINAPI thread_entry(void *parameter) {
  // Takes ownership before the call, so the function object is freed on this thread once the body
  // returns.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()> *>(parameter));
  (*body)();
  return 0;
}
}  // namespace

Thread::Thread(std::function<void()> body) : impl_(new Impl) {
  // On the heap because the new thread may run after this constructor's parameter is gone.
  auto *owned = new std::function<void()>(std::move(body));
  impl_->handle = CreateThread(nullptr, 0, thread_entry, owned, 0, nullptr);
  if (impl_->handle == nullptr) {
    // No thread started to take ownership.
    delete owned;
    throw std::runtime_error("cannot start a thread");
  }
}
Thread::~Thread() {
  if (impl_->handle != nullptr) join();
}
void Thread::join() {
  WaitForSingleObject(impl_->handle, INFINITE);
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}
void Thread::detach() {
  // Closing the handle does not end the thread.
  CloseHandle(impl_->handle);
  impl_->handle = nullptr;
}

// Rounds to the nearest millisecond: 0.05 s gives 50, 0.0004 s gives 0.
void sleep_real(double seconds) { Sleep(static_cast<DWORD>(seconds * 1e3 + 0.5)); }

#else

struct Mutex::Impl {
  std::mutex mutex;
};
Mutex::Mutex() : impl_(new Impl) {}
Mutex::~Mutex() = default;
// Unlike a critical section, std::mutex must not be locked again by its holder, so portable
// callers cannot nest locks.
void Mutex::lock() { impl_->mutex.lock(); }
void Mutex::unlock() { impl_->mutex.unlock(); }

struct Thread::Impl {
  std::thread thread;
};
Thread::Thread(std::function<void()> body) : impl_(new Impl{std::thread(std::move(body))}) {}
Thread::~Thread() {
  if (impl_->thread.joinable()) impl_->thread.join();
}
void Thread::join() { impl_->thread.join(); }
void Thread::detach() { impl_->thread.detach(); }

void sleep_real(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

#endif

}  // namespace korvane::run
