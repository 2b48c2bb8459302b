#include "station/serial.h"

namespace korvane::station {

SerialFormat::SerialFormat(const std::string &pattern)
    : pattern_(pattern), regex_(std::make_shared<const std::regex>(pattern, std::regex::ECMAScript)) {}

std::string SerialFormat::refusal(const std::string &serial) const {
  if (!regex_) return "";
  try {
    if (std::regex_match(serial, *regex_)) return "";
  } catch (const std::regex_error &e) {
    // A pattern that backtracks past the library's bounds on this serial.
    return "the serial cannot be checked against this line's serial format " + pattern_ + ": " + e.what();
  }
  return "not of this line's serial format " + pattern_;
}

std::string clean_serial(const std::string &text, std::string &error, const SerialFormat &format) {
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
  error = format.refusal(serial);
  return error.empty() ? serial : "";
}

}  // namespace korvane::station
