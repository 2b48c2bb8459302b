// A thread, a mutex and a real-time sleep on both platforms: mingw-w64's
// win32 thread model has no std::thread or std::mutex, so Windows gets them
// from its own API.
#ifndef KORVANE_TOOLS_THREADS_H
#define KORVANE_TOOLS_THREADS_H

#include <functional>
#include <memory>

namespace korvane::run {

class Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;
  void lock();
  void unlock();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Holds a mutex for its lifetime (std::lock_guard is not in every runtime).
class MutexLock {
 public:
  explicit MutexLock(Mutex &mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() { mutex_.unlock(); }
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

 private:
  Mutex &mutex_;
};

// Runs `body` on a thread of its own from construction. join() waits for
// it; detach() leaves it running (the body must then own what it uses).
class Thread {
 public:
  explicit Thread(std::function<void()> body);
  ~Thread();  // joins a thread that was neither joined nor detached
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;
  void join();
  void detach();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blocks the calling thread for about `seconds` of real time.
void sleep_real(double seconds);

}  // namespace korvane::run

#endif
