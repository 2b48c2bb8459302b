// A station session's one connection to the results database. It is opened
// at its first use and kept for the session, so that the schema is checked
// (and migrated) once, not at every run; after a failure of the moment it is
// dropped and opened again at the next use, so that a server that comes back
// is reached again. One thread uses it at a time.
#ifndef KORVANE_TOOLS_STORE_STORE_LINK_H
#define KORVANE_TOOLS_STORE_STORE_LINK_H

#include <memory>
#include <string>

#include "store/store.h"

namespace korvane::store {

class StoreLink {
 public:
  explicit StoreLink(std::string target) : target_(std::move(target)) {}

  // The store, opened when it is not; throws StoreError when it cannot be.
  Store &store() {
    if (!store_) store_ = open_store(target_);
    return *store_;
  }
  // The connection failed for the moment: the next store() opens it anew.
  void drop() { store_.reset(); }
  const std::string &target() const { return target_; }

 private:
  std::string target_;
  std::unique_ptr<Store> store_;
};

}  // namespace korvane::store

#endif
