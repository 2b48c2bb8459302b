// A handset's serial and the operator's name as the station takes them, from
// the page, the terminal's prompt or the command line.
#ifndef KORVANE_TOOLS_STATION_SERIAL_H
#define KORVANE_TOOLS_STATION_SERIAL_H

#include <memory>
#include <string>

namespace korvane::station {

constexpr std::size_t kMaxSerial = 64;

// The line's serial format (--serial-pattern): a regular expression
// (ECMAScript) that the whole serial must match, so that a label of another
// product, or a scan cut short, is refused at the scan. By default any
// serial is of the format.
class SerialFormat {
 public:
  SerialFormat() = default;
  // Throws std::regex_error when `pattern` is no regular expression.
  // (<regex>, heavy to compile, is left to serial.cpp and to the callers that catch it.)
  explicit SerialFormat(const std::string &pattern);

  // "" when `serial` is of the format, else why not, naming the format.
  std::string refusal(const std::string &serial) const;

 private:
  struct Compiled;  // the std::regex
  std::string pattern_;
  std::shared_ptr<const Compiled> regex_;  // none: any serial
};

// 1 to 64 printable ASCII characters (what a barcode scanner types), blanks
// around them dropped, of the line's format; "" when `text` is not one,
// with `error` set. A text of blanks alone is no serial and no error.
std::string clean_serial(const std::string &text, std::string &error, const SerialFormat &format);

// The operator's name as signed in (a badge scan or a typed name): taken as
// a serial is, 1 to 64 printable ASCII characters.
constexpr std::size_t kMaxOperator = 64;
std::string clean_operator(const std::string &text, std::string &error);

}  // namespace korvane::station

#endif
