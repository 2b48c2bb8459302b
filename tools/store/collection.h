// The line's collector's folder (cli/collect.h), looked at again and again:
// what the stations leave there is stored as it arrives, and what is known
// of each file is kept from one look to the next.
//   - A file is read once its size and time are the same at two looks: a
//     file still being copied in is left alone.
//   - A file that is no record as it is (a half-copied one is not JSON)
//     waits, and is set aside only once it has stayed so, unchanged, for
//     `settle_s`.
//   - A record that runs past the database's statement timeout waits behind
//     the others; after `timeouts` such passes it is set aside. A pass in
//     which every record tried (two or more) timed out says that the
//     database is slow, not the records: they are not counted against.
//   - What is no regular file (a link, a named pipe, a device) is passed by
//     and said once; every message about a file is said once until it
//     changes.
#ifndef KORVANE_TOOLS_STORE_COLLECTION_H
#define KORVANE_TOOLS_STORE_COLLECTION_H

#include <filesystem>
#include <map>
#include <string>

#include "store/outbox.h"
#include "store/store_link.h"

namespace korvane::store {

class Collection {
 public:
  struct Timing {
    double settle_s = 30.0;
    int timeouts = 3;
  };
  enum class Database {
    kNotAsked,  // nothing was ready to store
    kWorking,   // it answered
    kFailing,   // it could not be reached, failed, or timed out on every record
  };
  struct Pass {
    Delivery delivery;  // the files stored and set aside, with what is new to say
    Database database = Database::kNotAsked;
    std::string failure;  // why the database is failing
    int waiting = 0;      // the records left in the folder
  };

  Collection(std::filesystem::path dir, Timing timing) : dir_(std::move(dir)), timing_(timing) {}

  // One look at the folder at `now`, in seconds of a steady clock; `stop`
  // is asked between records.
  Pass look(StoreLink &link, double now, const StopCheck &stop = {});

 private:
  struct Seen {
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
    double since = 0.0;  // when it was first seen as it is
    int timeouts = 0;    // passes in which it ran past the statement timeout
    std::string said;    // the last message about it
  };
  void say(Seen &seen, const std::string &message, Delivery &delivery);

  std::filesystem::path dir_;
  Timing timing_;
  std::map<std::filesystem::path, Seen> seen_;  // the folder's entries at the last look
};

}  // namespace korvane::store

#endif
