/*
 * Opens the PostgreSQL client library at run time and fills the table of its functions, keeping
 * either the table or the reason for the failure for later calls.
 */
#include "store/libpq.h"

#include <dlfcn.h>

#include <string>

#include "store/store.h"

namespace korvane::store {

namespace {

constexpr const char *kLibpqName = "libpq.so.5";

struct LoadedLibpq {
  Libpq functions{};
  std::string error;  // empty: loaded
};

// dlerror() clears the message it returns, so this is called once, straight after the failure.
std::string dl_error() {
  const char *why = dlerror();
  return why ? why : "unknown error";
}

LoadedLibpq load_libpq() {
  LoadedLibpq loaded;
  // Kept open for the process: connections and their results outlive any caller.
  void *library = dlopen(kLibpqName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    loaded.error = dl_error();
    return loaded;
  }
// After the first name that is not found the rest are skipped, so the error kept is the first.
#define KORVANE_LIBPQ_RESOLVE(name)                                                 \
  if (loaded.error.empty()) {                                                       \
    loaded.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!loaded.functions.name) loaded.error = dl_error();                          \
  }
  KORVANE_LIBPQ_FUNCTIONS(KORVANE_LIBPQ_RESOLVE)
#undef KORVANE_LIBPQ_RESOLVE
  return loaded;
}

}  // namespace

const Libpq &libpq() {
  // The failure is returned rather than thrown inside the initialiser, which would make the next
  // call load again.
  static const LoadedLibpq loaded = load_libpq();
  if (!loaded.error.empty()) {
    throw StoreError(std::string("the PostgreSQL client library ") + kLibpqName + " cannot be loaded: " +
                     loaded.error + " (install libpq5)");
  }
  return loaded.functions;
}

}  // namespace korvane::store
