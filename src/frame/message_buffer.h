// The one driver message buffer: 512 bytes, zero at load, handed as the last
// argument to nearly every driver call. The library never reads it, and
// nothing guards it, so the host calls the library from one thread at a time.
#ifndef KORVANE_FRAME_MESSAGE_BUFFER_H
#define KORVANE_FRAME_MESSAGE_BUFFER_H

#include <cstddef>

namespace korvane {

constexpr std::size_t kMessageBufferSize = 512;

extern char message_buffer[kMessageBufferSize];

}  // namespace korvane

#endif
