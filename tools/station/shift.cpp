/*
 * Turns a comma-separated list of daily start times into sorted minutes after midnight, and finds
 * the latest start at or before a given moment. That search walks the list from its end, so it
 * relies on the ascending order the parser leaves. Times of day are local; moments are Unix
 * seconds.
 */
#include "station/shift.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace korvane::station {

namespace {

std::tm local_time(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  return tm;
}

}  // namespace

std::optional<ShiftStarts> parse_shift_starts(const std::string &text, std::string &error) {
  ShiftStarts starts;
  // With <=, an empty text or a trailing comma still yields an empty item, which is refused.
  for (std::size_t begin = 0; begin <= text.size();) {
    const std::size_t end = std::min(text.find(',', begin), text.size());
    const std::string item = text.substr(begin, end - begin);
    // A non-digit counts as -100, which the other digit cannot lift to zero: "9x" gives 90 - 100 =
    // -10.
    auto digit = [&item](std::size_t i) { return item[i] >= '0' && item[i] <= '9' ? item[i] - '0' : -100; };
    const bool form = item.size() == 5 && item[2] == ':';
    const int hours = form ? digit(0) * 10 + digit(1) : -1, minutes = form ? digit(3) * 10 + digit(4) : -1;
    if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59) {
      error = "\"" + item + "\" is no time of day HH:MM (00:00 to 23:59)";
      return std::nullopt;
    }
    const int start = hours * 60 + minutes;
    if (std::find(starts.begin(), starts.end(), start) != starts.end()) {
      error = item + " is given twice";
      return std::nullopt;
    }
    starts.push_back(start);
    begin = end + 1;
  }
  std::sort(starts.begin(), starts.end());
  return starts;
}

double shift_began(double unix_seconds, const ShiftStarts &starts) {
  const auto now = static_cast<std::time_t>(std::floor(unix_seconds));
  double began = 0.0;
  // Yesterday is tried when none of today's starts has come: with 06:00 and 22:00, 03:00 belongs
  // to yesterday's 22:00. Without starts the result stays 0.
  for (int days_back = 0; days_back <= 1 && began == 0.0; ++days_back) {
    std::tm day = local_time(now);
    // May give day 0, which mktime turns into the previous month's last day.
    day.tm_mday -= days_back;
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
      std::tm at = day;
      at.tm_hour = *start / 60;
      at.tm_min = *start % 60;
      at.tm_sec = 0;
      // Has mktime work out daylight saving for the start itself, which may differ from now's.
      at.tm_isdst = -1;
      const std::time_t t = std::mktime(&at);
      if (t != static_cast<std::time_t>(-1) && static_cast<double>(t) <= unix_seconds) {
        began = static_cast<double>(t);
        break;
      }
    }
  }
  return began;
}

std::string shift_start_text(double unix_seconds) {
  const std::tm tm = local_time(static_cast<std::time_t>(std::floor(unix_seconds)));
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return text;
}

}  // namespace korvane::station
