// A handset's serial and the operator's name as the station takes them, from
// the page, the terminal's prompt or the command line.
#ifndef KORVANE_TOOLS_STATION_SERIAL_H
#define KORVANE_TOOLS_STATION_SERIAL_H

#include <string>

namespace korvane::station {

constexpr std::size_t kMaxSerial = 64;

// 1 to 64 printable ASCII characters (what a barcode scanner types), blanks
// around them dropped; "" when `text` is not one, with `error` set. A text
// of blanks alone is no serial and no error.
std::string clean_serial(const std::string &text, std::string &error);

// The operator's name as signed in (a badge scan or a typed name): taken as
// a serial is, 1 to 64 printable ASCII characters.
constexpr std::size_t kMaxOperator = 64;
std::string clean_operator(const std::string &text, std::string &error);

}  // namespace korvane::station

#endif
