/*
 * Replaces the C allocation functions on glibc builds so that tests can count this thread's
 * allocations or make them fail. Depth counters, raised and lowered by the guard classes, steer
 * the replacements, so guards of one kind may nest. Where the replacement is off the guards still
 * work on the counters, but count() stays 0 and nothing is refused.
 */
#include "support/alloc_counter.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define KORVANE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANE_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef KORVANE_COUNT_ALLOCATIONS
#if defined(__GLIBC__)
#define KORVANE_COUNT_ALLOCATIONS 1
#else
#define KORVANE_COUNT_ALLOCATIONS 0
#endif
#endif

namespace {
thread_local int g_armed = 0;
thread_local int g_paused = 0;
thread_local std::size_t g_count = 0;
thread_local int g_refusing = 0;

[[maybe_unused]] void note_allocation() {
  if (g_armed > 0 && g_paused == 0) ++g_count;
}
}  // namespace

#if KORVANE_COUNT_ALLOCATIONS
// glibc's own allocator entry points; the definitions below replace malloc for
// the whole process (libstdc++'s operator new included).
extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void __libc_free(void *);

void *malloc(std::size_t size) {
  // Noted before the refusal check, so refused requests are counted too.
  note_allocation();
  return g_refusing ? nullptr : __libc_malloc(size);
}
void *calloc(std::size_t n, std::size_t size) {
  note_allocation();
  return g_refusing ? nullptr : __libc_calloc(n, size);
}
void *realloc(void *p, std::size_t size) {
  note_allocation();
  return g_refusing ? nullptr : __libc_realloc(p, size);
}
void free(void *p) { __libc_free(p); }
}
#endif

namespace alloc_counter {

bool supported() { return KORVANE_COUNT_ALLOCATIONS != 0; }

Scope::Scope() {
  // A nested Scope also restarts the outer one's count.
  g_count = 0;
  ++g_armed;
}
Scope::~Scope() { --g_armed; }
std::size_t Scope::count() const { return g_count; }

Pause::Pause() { ++g_paused; }
Pause::~Pause() { --g_paused; }

Refusal::Refusal() { ++g_refusing; }
Refusal::~Refusal() { --g_refusing; }

}  // namespace alloc_counter
