// The frequency-hopping sequence the library works with: its channel list is
// set under this number, and hopping is switched on by selecting it.
#ifndef KORVANE_CONFIG_HOPPING_H
#define KORVANE_CONFIG_HOPPING_H

#include <korvane/korvane.h>

namespace korvane {

constexpr KvLong kHoppingSequence = 4;
constexpr KvLong kHoppingOff = 0;

}  // namespace korvane

#endif
