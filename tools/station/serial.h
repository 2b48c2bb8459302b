// A handset's serial as the station takes it, from the page, the terminal's
// prompt or --serial.
#ifndef KORVANE_TOOLS_STATION_SERIAL_H
#define KORVANE_TOOLS_STATION_SERIAL_H

#include <string>

namespace korvane::station {

constexpr std::size_t kMaxSerial = 64;

// 1 to 64 printable ASCII characters (what a barcode scanner types), blanks
// around them dropped; "" when `text` is not one, with `error` set. A text
// of blanks alone is no serial and no error.
std::string clean_serial(const std::string &text, std::string &error);

}  // namespace korvane::station

#endif
