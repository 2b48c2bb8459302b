// Texts from files and from the tester made fit for the files a run writes.
#ifndef KORVANE_TOOLS_UTIL_UTF8_H
#define KORVANE_TOOLS_UTIL_UTF8_H

#include <string>
#include <string_view>

namespace korvane::util {

// `text` with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD, so that what is written is always valid UTF-8 (plan
// words and notes may hold anything a file or the tester gave).
std::string valid_utf8(std::string_view text);

}  // namespace korvane::util

#endif
