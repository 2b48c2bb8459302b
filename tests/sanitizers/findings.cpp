// One fault for each of the sanitizer build's checks, made on purpose:
//   sanitizer_findings heap-overflow | signed-overflow | leak
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
// Not constants, so that the compiler cannot see the faults coming.
volatile int g_past_the_end = 4;
void *volatile g_dropped = nullptr;
}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  if (std::strcmp(argv[1], "heap-overflow") == 0) {
    char *bytes = new char[4];
    bytes[g_past_the_end] = 1;
    delete[] bytes;
  } else if (std::strcmp(argv[1], "signed-overflow") == 0) {
    int sum = INT_MAX;
    sum += g_past_the_end;
    return sum == 0 ? 3 : 0;
  } else if (std::strcmp(argv[1], "leak") == 0) {
    g_dropped = std::malloc(64);
    g_dropped = nullptr;
  } else {
    return 2;
  }
  return 0;
}
