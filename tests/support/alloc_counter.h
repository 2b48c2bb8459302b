// Counts heap allocations made while a Scope is open, outside the fake driver
// and the virtual clock (which pause counting while they record), and makes
// them fail while a Refusal is open. Built on replacing malloc and friends,
// so it is off in sanitizer builds, whose runtime owns the allocator:
// supported() then says false.
#ifndef KORVANE_TESTS_ALLOC_COUNTER_H
#define KORVANE_TESTS_ALLOC_COUNTER_H

#include <cstddef>

namespace alloc_counter {

bool supported();

class Scope {
 public:
  Scope();
  ~Scope();
  std::size_t count() const;
  Scope(const Scope &) = delete;
  Scope &operator=(const Scope &) = delete;
};

// Allocations inside a Pause are not counted.
class Pause {
 public:
  Pause();
  ~Pause();
  Pause(const Pause &) = delete;
  Pause &operator=(const Pause &) = delete;
};

// Every allocation on this thread fails while a Refusal is open (malloc
// returns null, operator new throws std::bad_alloc): out of memory on demand.
class Refusal {
 public:
  Refusal();
  ~Refusal();
  Refusal(const Refusal &) = delete;
  Refusal &operator=(const Refusal &) = delete;
};

}  // namespace alloc_counter

#endif
