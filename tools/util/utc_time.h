// Calendar times as the run record and the JUnit XML write them.
#ifndef KORVANE_TOOLS_UTIL_UTC_TIME_H
#define KORVANE_TOOLS_UTIL_UTC_TIME_H

#include <string>

namespace korvane::util {

// "2026-12-22T11:16:25.123Z": `unix_seconds` (since 1970) in UTC, rounded to
// the millisecond. Thread-safe: no gmtime.
std::string utc_iso8601(double unix_seconds);

}  // namespace korvane::util

#endif
