#include "station/serial.h"

namespace korvane::station {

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

std::string clean_serial(const std::string &text, std::string &error) {
  return clean_word(text, kMaxSerial, "a serial", error);
}

std::string clean_operator(const std::string &text, std::string &error) {
  return clean_word(text, kMaxOperator, "an operator's name", error);
}

}  // namespace korvane::station
