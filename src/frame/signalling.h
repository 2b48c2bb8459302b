// Signalling states as the driver reports them, and the signalling actions
// the library sends. 4, 5 and 6 have no names of their own in the tester's
// use here; each operation groups them as its rules say.
#ifndef KORVANE_FRAME_SIGNALLING_H
#define KORVANE_FRAME_SIGNALLING_H

#include <korvane/korvane.h>

namespace korvane {

namespace state {
constexpr KvLong kOff = 0;
constexpr KvLong kOn = 1;
constexpr KvLong kSynchronised = 2;
constexpr KvLong kCallEstablished = 3;
constexpr KvLong kState4 = 4;
constexpr KvLong kState5 = 5;
constexpr KvLong kCallSetUp = 6;  // a call to the mobile is being set up
}  // namespace state

namespace action {
constexpr KvLong kSignallingOff = 0;
constexpr KvLong kSignallingOn = 1;
constexpr KvLong kCallMobile = 2;
constexpr KvLong kCallDown = 4;  // sent before switching off with a call present
}  // namespace action

// States 3 and 5 carry a call for in-call changes, release and error ratios.
constexpr bool call_is_up(KvLong s) { return s == state::kCallEstablished || s == state::kState5; }

}  // namespace korvane

#endif
