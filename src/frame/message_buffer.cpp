/*
 * Defines the single zero-initialised buffer that driver calls share.
 */
#include "frame/message_buffer.h"

namespace korvane {

char message_buffer[kMessageBufferSize] = {};

}  // namespace korvane
