/*
 * Makes one pass over a folder of records, storing each file, setting it aside or leaving it for a
 * later look. Each record's size and time are compared with what seen_ kept from the look before,
 * and the unchanged ones go to the store in batches; by its outcome a file is then deleted, moved
 * away or left. Since seen_ links one look to the next, a new file is stored at its second look at
 * the earliest. Timeouts are judged last, when it is known whether the database answered for any
 * record.
 */
#include "store/collection.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "store/record_files.h"
#include "store/store.h"
#include "util/text.h"

namespace korvane::store {

namespace fs = std::filesystem;

// Only the last message is remembered, so one that returns after a different one is said again.
void Collection::say(Seen &seen, const std::string &message, Delivery &delivery) {
  if (seen.said == message) return;
  seen.said = message;
  delivery.messages.push_back(message);
}

Collection::Pass Collection::look(StoreLink &link, double now, const StopCheck &stop) {
  Pass pass;
  Delivery &delivery = pass.delivery;
  RecordFolder folder;
  try {
    folder = record_folder(dir_);
  } catch (const fs::filesystem_error &e) {
    // The folder's own path keys this message. Returning here leaves seen_ untouched, so the
    // files' ages and timeout counts outlast an unreadable look.
    say(seen_[dir_], "collect: " + shown(dir_) + " cannot be read: " + e.code().message(), delivery);
    return pass;
  }

  // What is there now, as it was seen before; a file that changed since the
  // last look, or is new, is looked at again at the next.
  std::map<fs::path, Seen> seen;
  for (const RecordFolder::Other &other : folder.others) {
    Seen &entry = seen[other.path];
    if (const auto before = seen_.find(other.path); before != seen_.end()) entry = before->second;
    say(entry, "collect: " + shown(other.path) + " is " + other.kind + ", not a record: passed by", delivery);
  }
  std::vector<fs::path> ready;
  for (const fs::path &file : folder.records) {
    const auto before = seen_.find(file);
    // A changed file starts its settling time anew but keeps its last message and its timeout
    // count.
    Seen entry = before == seen_.end() ? Seen{} : before->second;
    std::error_code size_error, time_error;
    const std::uintmax_t size = fs::file_size(file, size_error);
    const fs::file_time_type modified = fs::last_write_time(file, time_error);
    if (size_error || time_error) continue;  // gone meanwhile
    if (before == seen_.end() || entry.size != size || entry.modified != modified) {
      entry.size = size;
      entry.modified = modified;
      entry.since = now;
    } else {
      ready.push_back(file);
    }
    seen[file] = entry;
  }
  // Entries of files that have gone are dropped here. The sort and the lambdas below read seen_,
  // so it must be replaced before them.
  seen_ = std::move(seen);
  pass.waiting = static_cast<int>(folder.records.size());
  // The records that timed out before go behind the others.
  std::stable_sort(ready.begin(), ready.end(),
                   [this](const fs::path &a, const fs::path &b) { return seen_[a].timeouts < seen_[b].timeouts; });

  // Opened at the first batch that holds a readable record: a pass that finds none does not ask
  // the link for a database.
  Store *store = nullptr;
  int answered = 0;  // records the database took or refused in this pass
  std::vector<std::pair<fs::path, std::string>> timed_out;
  // Erasing the entry ends any reference to it, so this comes last in the handling of a file.
  auto done_with = [&](const fs::path &file) {
    seen_.erase(file);
    --pass.waiting;
  };
  // A file that cannot be set aside (rejected/ is a link) stays, said once.
  auto put_aside = [&](const fs::path &file, const std::string &why) {
    // The messages are collected apart so that say() can drop those already said.
    Delivery moved;
    const bool done = set_aside(file, why, moved);
    delivery.set_aside += moved.set_aside;
    for (const std::string &message : moved.messages) say(seen_[file], message, delivery);
    if (done) done_with(file);
  };
  // The ready files a transaction's worth at a time, and those that timed
  // out before each alone, after the others: a transaction that times out
  // is stored again run by run. `stop` is asked between transactions.
  const size_t fresh = static_cast<size_t>(std::count_if(
      ready.begin(), ready.end(), [this](const fs::path &file) { return seen_[file].timeouts == 0; }));
  // The sort put the fresh files first, and the minimum keeps their last batch from reaching into
  // those that timed out. With kBatchRuns at 2, five fresh files and two others would go as 2, 2,
  // 1, 1, 1.
  ReadAhead batches(ready, [fresh](size_t next) { return next < fresh ? std::min(kBatchRuns, fresh - next) : 1; });
  while (!(stop && stop())) {
    std::optional<ReadBatch> batch = batches.next();
    if (!batch) break;
    std::vector<SaveResult> saved;
    if (const size_t records = batch->checked.results.size(); records > 0) {
      try {
        if (!store) store = &link.store();
        saved = store->save_checked(std::move(batch->checked));
      } catch (const StoreError &e) {
        // Every record of the batch gets the failure; the loop below still handles unreadable
        // files ahead of the first such record, then ends the pass there.
        saved.assign(records, {SaveResult::Outcome::kFailed, e.what()});
      } catch (const std::exception &e) {  // out of memory, say: a failure of the moment
        saved.assign(records, {SaveResult::Outcome::kFailed, "results database " + link.target() + ": " + e.what()});
      }
    }
    const std::vector<FileText> &reads = batch->reads;
    // `saved` has results for the readable files only, so k moves on only at those: for good, bad,
    // good, the third file takes saved[1].
    for (size_t i = 0, k = 0; i < reads.size(); ++i) {
      const fs::path &file = ready[batch->first + i];
      const FileText &read = reads[i];
      if (read.vanished) {
        done_with(file);
        continue;
      }
      Seen &entry = seen_[file];
      const SaveResult result = read.ok() ? saved[k++] : SaveResult{SaveResult::Outcome::kInvalid, read.error};
      switch (result.outcome) {
        case SaveResult::Outcome::kStored:
        case SaveResult::Outcome::kAlreadyThere: {
          ++answered;
          const bool stored = result.outcome == SaveResult::Outcome::kStored;
          ++(stored ? delivery.stored : delivery.already_there);
          std::error_code error;
          fs::remove(file, error);  // once committed: sent again, it would be stored once
          delivery.messages.push_back("collect: " + shown(file) + (stored ? " stored in " : " was already in ") +
                                      store->target() +
                                      (error && error != std::errc::no_such_file_or_directory
                                           ? "; it cannot be deleted (" + error.message() + ") and will be sent again"
                                           : ""));
          done_with(file);
          break;
        }
        case SaveResult::Outcome::kInvalid: {
          const std::string why = "not a record to store: " + result.reason;
          // With settle_s at 30, a bad file first seen at 100 s is only reported at 110 s and is
          // set aside from 130 s on.
          if (now - entry.since < timing_.settle_s) {
            say(entry, "collect: " + shown(file) + " is no record as it is (" + result.reason + "); it is set aside if it stays so for " +
                           util::seconds_shown(timing_.settle_s) + " s",
                delivery);
          } else {
            put_aside(file, why);
          }
          break;
        }
        // A refusal counts as an answer too: it shows that the database is not merely slow.
        case SaveResult::Outcome::kRefused:
          ++answered;
          put_aside(file, "refused: " + result.reason);
          break;
        case SaveResult::Outcome::kTimedOut:
          timed_out.emplace_back(file, result.reason);
          break;
        // The remaining files wait for a later look, and timeouts already met in this pass are not
        // counted.
        case SaveResult::Outcome::kFailed:
          link.drop();
          pass.database = Database::kFailing;
          pass.failure = result.reason;
          return pass;
      }
      // Unreadable files met before the store was opened leave this at kNotAsked.
      if (store) pass.database = Database::kWorking;
    }
  }
  if (delivery.stored > 0) {
    try {
      store->keep_statistics();
    } catch (const StoreError &e) {  // the runs are stored: the statistics wait for the next pass
      say(seen_[dir_], "collect: the planner's statistics were not taken again: " + std::string(e.what()), delivery);
    }
  }

  // One timeout beside a stored record is counted, as is a lone one; two with no answer leave both
  // counts as they were.
  if (answered == 0 && timed_out.size() >= 2) {
    pass.database = Database::kFailing;
    pass.failure = timed_out.front().second + " (and every other record tried)";
    return pass;
  }
  for (const auto &[file, reason] : timed_out) {
    Seen &entry = seen_[file];
    ++entry.timeouts;
    // With timeouts at 3, the first two passes report "1 of 3" and "2 of 3", and the third sets
    // the file aside.
    if (entry.timeouts < timing_.timeouts) {
      say(entry, "collect: " + shown(file) + " ran past the database's statement timeout (" +
                     std::to_string(entry.timeouts) + " of " + std::to_string(timing_.timeouts) + " times): " + reason +
                     "; it waits behind the others",
          delivery);
    } else {
      put_aside(file, "not stored: it ran past the database's statement timeout " + std::to_string(entry.timeouts) +
                          " times: " + reason);
    }
  }
  return pass;
}

}  // namespace korvane::store
