// One station of the concurrency test: stores COUNT generated runs, then the
// run SHARED_ID that every station of the test stores too.
//   store_writer TARGET STATION COUNT SHARED_ID
// Exit status 0 when every run was stored (the shared one may be there already).
// A save that fails for the moment (the lock not had within the busy timeout,
// which twenty writers on a loaded machine can cause) is tried again, as a
// station's outbox would; any other failure ends the writer.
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
      const std::string record = record_gen::record(shape);
      constexpr int kTries = 3;
      auto result = store->save(record);
      for (int tries = 1; result.outcome == korvane::store::SaveResult::Outcome::kFailed && tries < kTries; ++tries) {
        std::fprintf(stderr, "%s: %s; trying again\n", argv[2], result.reason.c_str());
        result = store->save(record);
      }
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
