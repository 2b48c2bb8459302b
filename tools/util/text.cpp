#include "util/text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace korvane::util {

std::string lower(std::string_view text) {
  std::string lowered(text);
  // tolower takes an unsigned char value or EOF; passing a negative char directly would be
  // undefined behaviour.
  for (char &c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

namespace {

// shown_word's text; `backslash` tells whether '\' is shown as itself.
std::string shown_text(std::string_view word, std::size_t longest, bool backslash) {
  std::string text;
  for (std::size_t i = 0; i < word.size() && i < longest; ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c >= 0x20 && c < 0x7f && (c != '\\' || backslash)) {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      text += escaped;
    }
  }
  if (word.size() > longest) text += "...";
  return text;
}

#ifdef _WIN32
constexpr bool kBackslashSeparates = true;
#else
constexpr bool kBackslashSeparates = false;
#endif

}  // namespace

std::string shown_word(std::string_view word, std::size_t longest) { return shown_text(word, longest, false); }

std::string shown_path(std::string_view path, std::size_t longest) {
  return shown_text(path, longest, kBackslashSeparates);
}

std::string quoted_word(std::string_view word, std::size_t longest) {
  return "\"" + shown_word(word, longest) + "\"";
}

namespace {

// Only what strtod and strtoll read as a plain decimal number: digits, a
// sign, a point and an exponent. This keeps out "0x10", "inf" and "nan".
bool is_decimal(std::string_view text, bool real) {
  if (text.empty()) return false;
  for (const char c : text) {
    const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
    const bool sign = c == '+' || c == '-';
    if (!digit && !sign && !(real && (c == '.' || c == 'e' || c == 'E'))) return false;
  }
  return true;
}

}  // namespace

std::optional<long long> parse_integer(std::string_view text) {
  if (!is_decimal(text, false)) return std::nullopt;
  const std::string word(text);
  char *end = nullptr;
  errno = 0;
  const long long value = std::strtoll(word.c_str(), &end, 10);
  // Catches what the character check lets through: "1-2" stops at the minus and "+" converts
  // nothing, so end is not at the terminator.
  if (*end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

std::optional<double> parse_real(std::string_view text) {
  if (!is_decimal(text, true)) return std::nullopt;
  const std::string word(text);
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(word.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::pair<std::string, std::string>> key_value(std::string_view word) {
  // "a=b=c" gives "a" and "b=c"; "a=" gives "a" and an empty value.
  const auto equals = word.find('=');
  if (equals == std::string_view::npos || equals == 0) return std::nullopt;
  return std::pair{std::string(word.substr(0, equals)), std::string(word.substr(equals + 1))};
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string general(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return text;
}

// 0.46 becomes 4.6, rounds to 5 and shows as "0.5". Twelve digits keep 1234567.5 as it is, where
// the default six would give 1.23457e+06.
std::string seconds_shown(double seconds) { return general(std::round(seconds * 10.0) / 10.0, 12); }

}  // namespace korvane::util
