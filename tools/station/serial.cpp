#include "station/serial.h"

#include <regex>

namespace korvane::station {

struct SerialFormat::Compiled {
  std::regex regex;
};

SerialFormat::SerialFormat(const std::string &pattern)
    : pattern_(pattern),
      regex_(std::make_shared<const Compiled>(Compiled{std::regex(pattern, std::regex::ECMAScript)})) {}

std::string SerialFormat::refusal(const std::string &serial) const {
  if (!regex_) return "";
  try {
    if (std::regex_match(serial, regex_->regex)) return "";
  } catch (const std::regex_error &e) {
    // A pattern that backtracks past the library's bounds on this serial.
    return "the serial cannot be checked against this line's serial format " + pattern_ + ": " + e.what();
  }
  return "not of this line's serial format " + pattern_;
}

namespace {

// `text` without the blanks around it when it is 1 to `most` printable
// ASCII characters; "" otherwise, with `error` naming `what` it is not.
std::string clean_word(const std::string &text, std::size_t most, const std::string &what, std::string &error) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n");
  const std::string word = text.substr(first, last - first + 1);
  if (word.size() > most) {
    error = what + " has at most " + std::to_string(most) + " characters";
    return "";
  }
  for (char c : word) {
    if (c < 0x20 || c > 0x7e) {
      error = what + " is printable ASCII: letters, digits, punctuation";
      return "";
    }
  }
  return word;
}

}  // namespace

std::string clean_serial(const std::string &text, std::string &error, const SerialFormat &format) {
  const std::string serial = clean_word(text, kMaxSerial, "a serial", error);
  if (serial.empty()) return "";
  error = format.refusal(serial);
  return error.empty() ? serial : "";
}

std::string clean_operator(const std::string &text, std::string &error) {
  return clean_word(text, kMaxOperator, "an operator's name", error);
}

}  // namespace korvane::station
