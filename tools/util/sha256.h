// SHA-256 (FIPS 180-4), for the plan's fingerprint in the run record.
#ifndef KORVANE_TOOLS_UTIL_SHA256_H
#define KORVANE_TOOLS_UTIL_SHA256_H

#include <string>
#include <string_view>

namespace korvane::util {

// SHA-256 of `bytes` as 64 lowercase hex digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace korvane::util

#endif
