/* The generated version header compiles as C89 (pedantic), and its number
 * agrees with its parts. */
#include <korvane/version.h>

#if KORVANE_VERSION_NUMBER != KORVANE_VERSION_MAJOR * 10000 + KORVANE_VERSION_MINOR * 100 + KORVANE_VERSION_PATCH
#error "KORVANE_VERSION_NUMBER disagrees with its parts"
#endif

const char korvane_version_check[] = KORVANE_VERSION_STRING;
