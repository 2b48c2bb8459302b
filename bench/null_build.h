// The benchmark build of the library against the null driver: the library's
// code, the null driver and a platform whose waits return at once, linked
// into one module (korvane_bench_null) that the benchmark program loads
// beside its simulator build. Plain C across the module boundary.
#ifndef KORVANE_BENCH_NULL_BUILD_H
#define KORVANE_BENCH_NULL_BUILD_H

#include <korvane/korvane.h>

#ifdef __cplusplus
extern "C" {
#endif

// One family's representative export, and the same driver calls made
// directly. Both run against the null driver with the same arguments.
typedef struct KvBenchCase {
  const char *family;
  const char *operation;  // the export and the path it takes
  int driver_calls;       // driver calls per operation (the waits of the path excluded)
  KvLong (*through_library)(void);
  KvLong (*direct)(void);
} KvBenchCase;

const KvBenchCase *korvane_bench_cases(int *count);

// Calls each of the 50 exports once, on paths that end against the null driver.
void korvane_bench_call_every_export(void);

#ifdef __cplusplus
}
#endif

#endif
