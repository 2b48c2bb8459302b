// One station of the concurrency test: stores COUNT generated runs, then the
// run SHARED_ID, the same record that every station of the test stores too.
//   store_writer TARGET STATION COUNT SHARED_ID
// Exit status 0 when every run was stored (the shared one may be there already).
// An open or a save that fails for the moment (the lock not had within the
// busy timeout, which twenty writers on a loaded machine can cause) is tried
// again, as a station's outbox would; any other failure ends the writer.
#include <cstdio>
#include <memory>
#include <string>

#include "record_gen.h"
#include "store/store.h"

namespace {

using korvane::store::SaveResult;
using korvane::store::Store;
using korvane::store::StoreError;

constexpr int kTries = 3;

std::unique_ptr<Store> open(const std::string &target, const std::string &station) {
  for (int tries = 1;; ++tries) {
    try {
      return korvane::store::open_store(target);
    } catch (const StoreError &e) {
      if (e.refused() || tries == kTries) throw;
      std::fprintf(stderr, "%s: %s; trying again\n", station.c_str(), e.what());
    }
  }
}

SaveResult save(Store &store, const std::string &record, const std::string &station) {
  SaveResult result = store.save(record);
  for (int tries = 1; result.outcome == SaveResult::Outcome::kFailed && tries < kTries; ++tries) {
    std::fprintf(stderr, "%s: %s; trying again\n", station.c_str(), result.reason.c_str());
    result = store.save(record);
  }
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: store_writer TARGET STATION COUNT SHARED_ID\n");
    return 2;
  }
  const std::string station = argv[2];
  try {
    const auto store = open(argv[1], station);
    record_gen::RunShape own;
    own.station = station;
    record_gen::RunShape shared;  // the same record at every station: from line-1
    shared.id = argv[4];
    const int count = std::stoi(argv[3]);
    for (int i = 0; i <= count; ++i) {
      own.id = record_gen::random_id();
      const SaveResult result = save(*store, record_gen::record(i < count ? own : shared), station);
      if (!result.saved()) {
        std::fprintf(stderr, "%s: %s\n", station.c_str(), result.reason.c_str());
        return 1;
      }
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", station.c_str(), e.what());
    return 1;
  }
  return 0;
}
