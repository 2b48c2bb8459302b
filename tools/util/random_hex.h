// 128 random bits as 32 lower-case hex digits, from the system's source of
// randomness: a run's id, the operator's page's token.
#ifndef KORVANE_TOOLS_UTIL_RANDOM_HEX_H
#define KORVANE_TOOLS_UTIL_RANDOM_HEX_H

#include <string>

namespace korvane::util {

std::string random_hex128();

}  // namespace korvane::util

#endif
