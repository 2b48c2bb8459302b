#include "util/random_hex.h"

#include <cstdio>
#include <random>

namespace korvane::util {

std::string random_hex128() {
  std::random_device source;
  std::string hex;
  for (int word = 0; word < 4; ++word) {
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(source() & 0xFFFFFFFFu));
    hex += digits;
  }
  return hex;
}

}  // namespace korvane::util
