// Calendar times as the run record and the JUnit XML write them.
#ifndef KORVANE_TOOLS_UTIL_UTC_TIME_H
#define KORVANE_TOOLS_UTIL_UTC_TIME_H

#include <optional>
#include <string>

namespace korvane::util {

// "2026-12-22T11:16:25.123Z": `unix_seconds` (since 1970) in UTC, rounded to
// the millisecond. Thread-safe: no gmtime.
std::string utc_iso8601(double unix_seconds);

// The seconds since 1970 of such a time ("...Z", milliseconds optional);
// nullopt for a text of another form.
std::optional<double> unix_seconds(const std::string &utc_iso8601);

// Days since 1970-01-01 of a civil date (proleptic Gregorian, month 1 to 12).
long long days_from_civil(long long year, unsigned month, unsigned day);

}  // namespace korvane::util

#endif
