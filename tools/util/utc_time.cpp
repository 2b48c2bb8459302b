#include "util/utc_time.h"

#include <cmath>
#include <cstdio>

namespace korvane::util {

namespace {

// Splits seconds since 1970 into a civil UTC date and time (proleptic
// Gregorian calendar), without gmtime, which is not thread-safe everywhere.
struct CivilTime {
  long long year;
  unsigned month, day, hour, minute, second, millisecond;
};

CivilTime civil_time(double unix_seconds) {
  // Rounding before the split lets the carry run through: 59.9996 s becomes 60000 ms and shows as
  // 00:01:00.000.
  const long long ms = std::llround(unix_seconds * 1000.0);
  const long long ms_per_day = 86'400'000;
  long long days = ms / ms_per_day;
  long long of_day = ms % ms_per_day;
  // Division truncates toward zero, so a time before 1970 borrows a day: -1 ms becomes day -1 with
  // 86399999 ms left, 1969-12-31T23:59:59.999Z.
  if (of_day < 0) {
    of_day += ms_per_day;
    --days;
  }
  // Days to year, month, day: eras of 400 years from 0000-03-01.
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long day_of_era = z - era * 146097;
  // For day 0, z is 719468, era 4 and day_of_era 135080; that gives year_of_era 369, day_of_year
  // 306 and month_index 10, which is 1 January 1970.
  const long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const long long month_index = (5 * day_of_year + 2) / 153;  // 0 is March
  const unsigned day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
  // Years here start in March, so January and February belong to the next civil year.
  const long long year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return {year,
          month,
          day,
          static_cast<unsigned>(of_day / 3'600'000),
          static_cast<unsigned>(of_day / 60'000 % 60),
          static_cast<unsigned>(of_day / 1000 % 60),
          static_cast<unsigned>(of_day % 1000)};
}


}  // namespace

// The inverse of civil_time's.
long long days_from_civil(long long year, unsigned month, unsigned day) {
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long year_of_era = year - era * 400;
  const long long day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

std::optional<double> unix_seconds(const std::string &text) {
  long long year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  int used = 0;
  const bool whole = std::sscanf(text.c_str(), "%4lld-%2u-%2uT%2u:%2u:%2u.%3uZ%n", &year, &month, &day, &hour,
                                 &minute, &second, &millisecond, &used) == 7 &&
                     used == static_cast<int>(text.size());
  const bool seconds_only = !whole && std::sscanf(text.c_str(), "%4lld-%2u-%2uT%2u:%2u:%2uZ%n", &year, &month, &day,
                                                  &hour, &minute, &second, &used) == 6 &&
                            used == static_cast<int>(text.size());
  if ((!whole && !seconds_only) || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return std::nullopt;
  }
  return static_cast<double>(days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second) +
         (whole ? millisecond / 1000.0 : 0.0);
}

std::string utc_iso8601(double unix_seconds) {
  const CivilTime t = civil_time(unix_seconds);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  return text;
}

}  // namespace korvane::util
