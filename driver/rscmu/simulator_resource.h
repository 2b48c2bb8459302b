/*
 * The simulated tester's resource name (host.h): "SIM", or "SIM::" followed
 * by its options. Resource names are case-insensitive on a tester's bus, and
 * so is this one: "sim::seed=2" is the simulator too. The simulator reads its
 * resource with this rule, and so does a host that treats the simulator
 * apart (korvane-run's --trace and --dry-run), so that both agree on every
 * name.
 */
#ifndef RSCMU_SIMULATOR_RESOURCE_H
#define RSCMU_SIMULATOR_RESOURCE_H

#include <stddef.h>

#define RSCMU_SIMULATOR "SIM"

/* The options of `resource` ("" for the name alone) when it is the simulated
 * tester's resource; NULL when it names another tester. */
static inline const char *rscmu_simulator_options(const char *resource) {
  const char *name = RSCMU_SIMULATOR;
  for (; *name != '\0'; ++name, ++resource) {
    if (*resource != *name && *resource != *name - 'A' + 'a') return NULL;
  }
  if (*resource == '\0') return resource;
  if (resource[0] == ':' && resource[1] == ':') return resource + 2;
  return NULL;
}

#endif
