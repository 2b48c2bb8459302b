// The line's shifts: the local times of day at which a shift begins
// (--shift-start 06:00,14:00,22:00; by default the local day, 00:00). The
// station's tally is the shift's: a station started again reads the runs it
// stored in the shift so far (docs/station.md), and a shift that begins
// while the station runs starts its counts anew.
#ifndef KORVANE_TOOLS_STATION_SHIFT_H
#define KORVANE_TOOLS_STATION_SHIFT_H

#include <optional>
#include <string>
#include <vector>

namespace korvane::station {

// Minutes after local midnight at which shifts begin, ascending, none twice.
using ShiftStarts = std::vector<int>;

// "06:00,14:00,22:00": each HH:MM of the day (00:00 to 23:59), none twice,
// in any order. Nullopt with `error` set when the text is no such list.
std::optional<ShiftStarts> parse_shift_starts(const std::string &text, std::string &error);

// When the shift under way at `unix_seconds` began (seconds since 1970):
// its start on that local day, or on the day before for a time before the
// day's first start. A start that the local clock skips (the hour a summer
// time leaves out) is taken as the system's mktime places it.
double shift_began(double unix_seconds, const ShiftStarts &starts);

// "2027-01-01 06:00": the local date and time of a shift's start.
std::string shift_start_text(double unix_seconds);

}  // namespace korvane::station

#endif
