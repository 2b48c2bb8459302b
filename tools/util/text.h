// Text helpers of korvane-run: case, words as messages show them, numbers
// read from plan, limits and command-line words, and numbers as shown.
#ifndef KORVANE_TOOLS_UTIL_TEXT_H
#define KORVANE_TOOLS_UTIL_TEXT_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::util {

// ASCII lower case.
std::string lower(std::string_view text);

// A word as an error message shows it: at most `longest` characters, then
// "...", and anything but printable ASCII (and '\') as \xNN.
std::string shown_word(std::string_view word, std::size_t longest = 40);
// A path as a message shows it: as shown_word does, except that on Windows
// its separator '\' stands as itself (a file's name cannot hold one there,
// so nothing is ambiguous): "korvane-outbox\20270101T...json".
std::string shown_path(std::string_view path, std::size_t longest = std::string::npos);
// The same in double quotes: "\"word\"".
std::string quoted_word(std::string_view word, std::size_t longest = 32);

// A decimal whole number ("-12", "+7"): nothing before or after it, no
// other base. nullopt for anything else or out of range.
std::optional<long long> parse_integer(std::string_view text);
// A finite decimal number ("-102.5", "1e-3"): no hexadecimal, no "inf" or
// "nan", nothing before or after it. nullopt for anything else.
std::optional<double> parse_real(std::string_view text);

// "key=value" split at its first '=': nullopt when there is none or the key is empty.
std::optional<std::pair<std::string, std::string>> key_value(std::string_view word);

// `value` with `decimals` digits after the point: "32.3".
std::string fixed(double value, int decimals = 1);
// `value` in the shortest form of up to `digits` significant digits: "0.1", "1e+06".
std::string general(double value, int digits = 6);
// Seconds as a deadline is shown: to 0.1 s, in the shortest form ("8",
// "0.5", "50"), so that a bound of 7.99971 s reads "8".
std::string seconds_shown(double seconds);

}  // namespace korvane::util

#endif
