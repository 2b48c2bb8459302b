// The random location area code, drawn by the bulk cell set-up and by the cell
// restarts: seed the process's generator with the calendar second, draw once,
// keep the remainder modulo 1000. Two draws in one second give the same code.
#ifndef KORVANE_FRAME_RANDOM_LAC_H
#define KORVANE_FRAME_RANDOM_LAC_H

#include <korvane/korvane.h>

namespace korvane {

KvLong draw_random_lac();

}  // namespace korvane

#endif
