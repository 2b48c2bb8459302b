#include "frame/random_lac.h"

#include <cstdlib>

#include "frame/platform.h"

namespace korvane {

KvLong draw_random_lac() {
  std::srand(static_cast<unsigned>(platform::calendar_seconds()));
  return static_cast<KvLong>(std::rand() % 1000);  // rand() is never negative
}

}  // namespace korvane
