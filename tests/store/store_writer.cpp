// One station of the concurrency test: stores COUNT generated runs, then the
// run SHARED_ID that every station of the test stores too.
//   store_writer TARGET STATION COUNT SHARED_ID
// Exit status 0 when every run was stored (the shared one may be there already).
#include <cstdio>
#include <string>

#include "record_gen.h"
#include "store/store.h"

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: store_writer TARGET STATION COUNT SHARED_ID\n");
    return 2;
  }
  try {
    const auto store = korvane::store::open_store(argv[1]);
    record_gen::RunShape shape;
    shape.station = argv[2];
    const int count = std::stoi(argv[3]);
    for (int i = 0; i <= count; ++i) {
      shape.id = i < count ? record_gen::random_id() : argv[4];
      const auto result = store->save(record_gen::record(shape));
      if (!result.saved()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], result.reason.c_str());
        return 1;
      }
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", argv[2], e.what());
    return 1;
  }
  return 0;
}
