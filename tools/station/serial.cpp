#include "station/serial.h"

namespace korvane::station {

std::string clean_serial(const std::string &text, std::string &error) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  const std::string serial = text.substr(first, last - first + 1);
  if (serial.size() > kMaxSerial) {
    error = "a serial has at most " + std::to_string(kMaxSerial) + " characters";
    return "";
  }
  for (char c : serial) {
    if (c < 0x20 || c > 0x7e) {
      error = "a serial is printable ASCII: letters, digits, punctuation";
      return "";
    }
  }
  return serial;
}

}  // namespace korvane::station
