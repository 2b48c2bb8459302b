// A recursive lock that serialises the simulator's calls. On Windows a
// critical section (recursive by nature), since the win32-thread mingw-w64
// runtime has no std::mutex; elsewhere std::recursive_mutex.
#ifndef SIM_MODEL_SERIAL_LOCK_H
#define SIM_MODEL_SERIAL_LOCK_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>
#endif

namespace sim {

class SerialLock {
 public:
#if defined(_WIN32)
  SerialLock() { InitializeCriticalSection(&section_); }
  ~SerialLock() { DeleteCriticalSection(&section_); }
  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }
#else
  SerialLock() = default;
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
#endif
  SerialLock(const SerialLock &) = delete;
  SerialLock &operator=(const SerialLock &) = delete;

 private:
#if defined(_WIN32)
  CRITICAL_SECTION section_;
#else
  std::recursive_mutex mutex_;
#endif
};

// Holds `lock` for the rest of the scope.
class SerialGuard {
 public:
  explicit SerialGuard(SerialLock &lock) : lock_(lock) { lock_.lock(); }
  ~SerialGuard() { lock_.unlock(); }
  SerialGuard(const SerialGuard &) = delete;
  SerialGuard &operator=(const SerialGuard &) = delete;

 private:
  SerialLock &lock_;
};

}  // namespace sim

#endif
