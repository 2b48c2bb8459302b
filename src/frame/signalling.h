// The signalling actions the library sends. The states the driver reports are
// the public header's KV_STATE_* names; each operation groups 4, 5 and 6 as
// its rules say.
#ifndef KORVANE_FRAME_SIGNALLING_H
#define KORVANE_FRAME_SIGNALLING_H

#include <korvane/korvane.h>

namespace korvane {

namespace action {
constexpr KvLong kSignallingOff = 0;
constexpr KvLong kSignallingOn = 1;
constexpr KvLong kCallMobile = 2;
constexpr KvLong kCallDown = 4;  // sent before switching off with a call present
}  // namespace action

// States 3 and 5 carry a call for in-call changes, release and error ratios.
constexpr bool call_is_up(KvLong s) { return s == KV_STATE_CALL_ESTABLISHED || s == KV_STATE_5; }

}  // namespace korvane

#endif
