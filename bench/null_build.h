// The entry points of the two modules that the benchmark program loads beside
// its simulator build, plain C across the module boundary:
//  - korvane_bench_shipped: the overhead cases, linked as a host links against
//    the shipped libKorvane.so and the null driver's librscmuk2g.so and
//    librscmu200.so, which the library then imports by name;
//  - korvane_bench_null: the library's code, the null driver and a platform
//    whose waits return at once, in one module, to call every export.
#ifndef KORVANE_BENCH_NULL_BUILD_H
#define KORVANE_BENCH_NULL_BUILD_H

#include <korvane/korvane.h>

#ifdef __cplusplus
extern "C" {
#endif

// One family's representative export, and the same driver calls made
// directly. Both run against the null driver with the same arguments.
// (korvane_bench_shipped)
typedef struct KvBenchCase {
  const char *family;
  const char *operation;  // the export and the path it takes
  int driver_calls;       // driver calls per operation (the waits of the path excluded)
  KvLong (*through_library)(void);
  KvLong (*direct)(void);
} KvBenchCase;

const KvBenchCase *korvane_bench_cases(int *count);

// Calls each of the 50 exports once, on paths that end against the null
// driver. (korvane_bench_null)
void korvane_bench_call_every_export(void);

#ifdef __cplusplus
}
#endif

#endif
