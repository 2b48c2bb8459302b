/*
 * Keeps run records as files in an outbox folder until a database has taken them, and imports
 * folders of records directly. A record is first written to the outbox, then the waiting files are
 * sent one by one, and each is deleted only after the database reports it stored or already there.
 * A Delivery collects the counts and messages along the way, and the result of the keeping step
 * tells the sending step whether the run is on disk. A separate cached count of waiting records
 * avoids listing the folder at each look.
 */
#include "store/outbox.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "store/record_files.h"
#include "store/record_reader.h"
#include "store/store.h"
#include "util/atomic_file.h"

namespace korvane::store {

namespace {

namespace fs = std::filesystem;

// The name depends on the run alone, so keep() and send_waiting() arrive at the same file without
// handing a path around, and keeping a run twice aims at one file.
std::string outbox_name(const RunRecord &run) {
  return compact_time(run.started) + "-" + run.id + ".json";
}

// The file appears whole or not at all (util/atomic_file.h), in a folder
// created when absent. Throws std::runtime_error.
void write_atomically(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  util::write_file_atomically(file, text);
}

// What the system said about the last failed call, when it said anything.
std::string with_reason(const std::string &what, int reason) {
  // The reason is left out when it is 0 or when the text already contains it, so a message does
  // not say the same thing twice.
  if (reason == 0 || what.find(std::strerror(reason)) != std::string::npos) return what;
  return what + ": " + std::strerror(reason);
}

// Does not pass a failed write on to the caller: the run is then counted as lost, and the message
// says "the outbox failed: ", a wording that send_with_outbox() searches for and rewrites. Change
// both together.
void keep(const RunRecord &run, const std::string &outbox_dir, const std::string &reason,
          Delivery &delivery) {
  const fs::path file = fs::path(outbox_dir) / outbox_name(run);
  try {
    // Cleared so that an error left by some earlier call is not reported as the cause of this one.
    errno = 0;
    write_atomically(file, run.text);
    ++delivery.kept;
    delivery.messages.push_back("results: run " + run.id + " kept in the outbox as " +
                                shown(file) + (reason.empty() ? "" : " (" + reason + ")"));
  } catch (const std::exception &e) {
    // Copied before anything else, because building the message may itself change errno.
    const int system_reason = errno;
    ++delivery.lost;
    delivery.messages.push_back("results: run " + run.id + " is NOT stored: " +
                                (reason.empty() ? "the outbox failed: " : reason + "; and the outbox failed too: ") +
                                with_reason(e.what(), system_reason));
  }
}

// Counts a stored or already-there run and says so.
void count_saved(const SaveResult &result, const std::string &what, const Store &store,
                 Delivery &delivery) {
  if (result.outcome == SaveResult::Outcome::kStored) {
    ++delivery.stored;
    delivery.messages.push_back("results: " + what + " stored in " + store.target());
  } else {
    ++delivery.already_there;
    delivery.messages.push_back("results: " + what + " was already in " + store.target());
  }
}

// Sends the outbox's records in order; false when the database stopped
// taking them, or a stop was asked for, with the rest left waiting. `own`:
// this run's record, when it is in the outbox, reported as the run's own
// and sent as it was read, its file not read again. `only_own`: nothing
// else waits, as the caller knows without listing the folder.
bool send_waiting(Store &store, const fs::path &outbox_dir, Delivery &delivery, const RunRecord *own,
                  const StopCheck &stop, bool only_own = false) {
  // Stays empty without an own record, and is_own below also tests the pointer.
  const std::string own_name = own ? outbox_name(*own) : "";
  const std::vector<fs::path> files =
      own && only_own ? std::vector<fs::path>{outbox_dir / own_name} : record_folder(outbox_dir).records;
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path &file = files[i];
    const bool is_own = own && file.filename().string() == own_name;
    if (stop && stop()) {
      // The record at i has not been tried yet, so it counts as waiting: with 5 files and a stop
      // at i = 2, 3 wait.
      const size_t waiting = files.size() - i;
      delivery.kept += static_cast<int>(waiting);
      delivery.messages.push_back("results: stopped on request; " + std::to_string(waiting) +
                                  " record(s) wait in the outbox " + shown(outbox_dir));
      return false;
    }
    // For the own record this relies on a default FileText being ok() and not vanished, since the
    // code below branches on both.
    const FileText read = is_own ? FileText{} : read_record_file(file);
    if (read.vanished) continue;  // sent by another process
    SaveResult result;
    if (read.ok()) {
      try {
        result = is_own ? store.save(*own) : store.save(read.text);
      } catch (const std::exception &e) {  // out of memory, say: a failure of the moment
        result = {SaveResult::Outcome::kFailed, "results database " + store.target() + ": " + e.what()};
      }
    } else {
      result = {SaveResult::Outcome::kInvalid, read.error};
    }
    // The database will not take this record as it is, so it is moved out of the way and the loop
    // goes on; one bad file does not block those behind it. The own run is also reported as not
    // stored, as its caller is waiting for the answer.
    if (result.outcome == SaveResult::Outcome::kInvalid || result.outcome == SaveResult::Outcome::kRefused) {
      const std::string why = (result.outcome == SaveResult::Outcome::kInvalid ? "not a record to store: "
                                                                                : "refused: ") + result.reason;
      if (is_own) {
        ++delivery.invalid;
        delivery.messages.push_back("results: this run's record is NOT stored (" + why + ")");
      }
      if (!set_aside(file, why, delivery) && is_own) ++delivery.kept;
      continue;
    }
    // Returning true in the end, despite a timeout, keeps the caller from dropping the connection.
    // Only this one record is counted here, so a later failure, which counts from its own index
    // on, does not count it again.
    if (result.outcome == SaveResult::Outcome::kTimedOut) {
      // This record took too long: it waits, and the others go on.
      ++delivery.kept;
      delivery.messages.push_back("results: " + (is_own ? "run " + own->id : shown(file)) + " waits in the outbox as " +
                                  shown(file) + " (" + result.reason + ")");
      continue;
    }
    // What is left is a failure that would likely meet the next records too, so the sending ends
    // here. This record and all behind it are counted as waiting and their files stay in place.
    if (!result.saved()) {
      const size_t waiting = files.size() - i;
      delivery.kept += static_cast<int>(waiting);
      if (is_own && waiting == 1) {
        delivery.messages.push_back("results: run " + own->id + " kept in the outbox as " + shown(file) + " (" +
                                    result.reason + ")");
      } else {
        delivery.messages.push_back("results: " + result.reason + "; " + std::to_string(waiting) +
                                    " record(s) wait in the outbox " + shown(outbox_dir));
      }
      return false;
    }
    const std::string what = is_own ? "run " + own->id : "run " + shown(file.filename()) + " from the outbox";
    count_saved(result, what, store, delivery);
    std::error_code error;
    // The error_code form does not throw, so a file that cannot be deleted costs a message and the
    // remaining records are still sent.
    fs::remove(file, error);  // once committed: sent again, it would be stored once
    if (error && error != std::errc::no_such_file_or_directory) {
      delivery.messages.push_back("results: cannot delete " + shown(file) + " (" +
                                  error.message() + "); it will be sent again, harmlessly");
    }
  }
  return true;
}

// Sums field by field: a counter added to Delivery has to be added here as well, or it is dropped
// when two results are joined. The messages of `from` go behind those already in `to`.
void add(Delivery &to, const Delivery &from) {
  to.stored += from.stored;
  to.already_there += from.already_there;
  to.kept += from.kept;
  to.set_aside += from.set_aside;
  to.invalid += from.invalid;
  to.failed += from.failed;
  to.lost += from.lost;
  to.messages.insert(to.messages.end(), from.messages.begin(), from.messages.end());
}

}  // namespace

// Parses first, so text that is not a run record is counted as invalid and never reaches the
// folder.
Delivery keep_in_outbox(const std::string &record_json, const std::string &outbox_dir) {
  try {
    return keep_in_outbox(parse_record(record_json), outbox_dir);
  } catch (const RecordError &e) {
    Delivery delivery;
    ++delivery.invalid;
    delivery.messages.push_back(std::string("results: not a run record, not kept: ") + e.what());
    return delivery;
  }
}

Delivery keep_in_outbox(const RunRecord &run, const std::string &outbox_dir) {
  Delivery delivery;
  keep(run, outbox_dir, "", delivery);
  return delivery;
}

// Opens a link for this one call; a caller that sends repeatedly can hold a StoreLink and use the
// overload below.
Delivery send_with_outbox(const std::string &target, const std::string &record_json,
                          const std::string &outbox_dir, const Delivery &kept, const StopCheck &stop) {
  StoreLink link(target);
  return send_with_outbox(link, record_json, outbox_dir, kept, stop);
}

// A record already found invalid while keeping is returned as it is, so the same complaint is not
// made twice.
Delivery send_with_outbox(StoreLink &link, const std::string &record_json, const std::string &outbox_dir,
                          const Delivery &kept, const StopCheck &stop) {
  if (kept.invalid > 0) return kept;
  RunRecord run;
  try {
    run = parse_record(record_json);
  } catch (const RecordError &e) {
    Delivery delivery;
    ++delivery.invalid;
    delivery.messages.push_back(std::string("results: not a run record, not stored: ") + e.what());
    return delivery;
  }
  return send_with_outbox(link, run, outbox_dir, kept, stop);
}

// `kept` is what keep_in_outbox() returned for this same run. With kept.kept above 0 the run is
// sent as part of the outbox; otherwise the outbox goes first and the run is then saved directly.
// `kept` must hold at least one message whenever the store cannot be opened or the direct save
// fails, since its last message is extended then.
Delivery send_with_outbox(StoreLink &link, const RunRecord &run, const std::string &outbox_dir, const Delivery &kept,
                          const StopCheck &stop, bool only_own) {
  if (kept.invalid > 0) return kept;
  Delivery delivery;
  const bool in_outbox = kept.kept > 0;
  // A record the outbox could not take: "is NOT stored: WHY; and the outbox failed too: ..."
  auto not_stored = [&kept](const std::string &why) {
    Delivery lost = kept;
    // With the reason "no connection", the message "run R is NOT stored: the outbox failed: disk
    // full" becomes "run R is NOT stored: no connection; and the outbox failed too: disk full".
    // The lost count from `kept` is carried along.
    std::string &message = lost.messages.back();
    const std::string mark = "the outbox failed: ";
    if (const size_t at = message.find(mark); at != std::string::npos) {
      message.replace(at, mark.size(), why + "; and the outbox failed too: ");
    }
    return lost;
  };
  Store *store = nullptr;
  try {
    store = &link.store();
  } catch (const StoreError &e) {
    if (!in_outbox) return not_stored(e.what());
    // The run is on disk, so the earlier "kept" result still holds and only gains the reason. When
    // the store does open, that message is left out, because send_waiting() reports what became of
    // the run.
    delivery = kept;
    delivery.messages.back() += " (" + std::string(e.what()) + ")";
    return delivery;
  }
  try {
    // Left waiting for a failure of the moment (not for a stop): the
    // connection may be what failed.
    const bool sent = send_waiting(*store, outbox_dir, delivery, in_outbox ? &run : nullptr, stop, only_own);
    // Dropping the link makes the next link.store() connect anew. A stop also returns false but
    // says nothing against the connection, hence the second check.
    if (!sent && !(stop && stop())) link.drop();
  } catch (const std::exception &e) {
    delivery.messages.push_back("results: the outbox " + outbox_dir + " cannot be read: " + e.what());
    if (in_outbox) ++delivery.kept;
  }
  if (in_outbox) return delivery;
  // Not in the outbox: straight to the database, even past records waiting
  // there, since nothing else keeps it.
  SaveResult result;
  try {
    result = link.store().save(run);  // opened again when the outbox's sending dropped it
  } catch (const StoreError &e) {
    result = {SaveResult::Outcome::kFailed, e.what()};
  }
  if (result.saved()) {
    count_saved(result, "run " + run.id + " (which the outbox could not take)", link.store(), delivery);
  } else {
    // Only a failure casts doubt on the connection; a refused, invalid or timed-out record leaves
    // it open for the next use.
    if (result.outcome == SaveResult::Outcome::kFailed) link.drop();
    // Joined to `delivery`, which may already hold the results of other records sent from the
    // outbox.
    add(delivery, not_stored(result.reason));
  }
  return delivery;
}

Delivery save_or_keep(const std::string &target, const std::string &record_json,
                      const std::string &outbox_dir, const StopCheck &stop) {
  // The keeping is an argument, so it finishes before the sending starts: the record is on disk,
  // if the outbox took it, before the database is asked for anything.
  return send_with_outbox(target, record_json, outbox_dir, keep_in_outbox(record_json, outbox_dir), stop);
}

// Lists the folder before opening the database, so an empty outbox needs no connection. The count
// from this first listing is also what gets reported when the database cannot be opened.
Delivery flush_outbox(const std::string &target, const std::string &outbox_dir, const StopCheck &stop) {
  Delivery delivery;
  size_t waiting = 0;
  try {
    const RecordFolder folder = record_folder(outbox_dir);
    for (const RecordFolder::Other &other : folder.others) {
      delivery.messages.push_back("results: " + shown(other.path) + " is " + other.kind + ", not a record: passed by");
    }
    waiting = folder.records.size();
  } catch (const std::exception &e) {
    ++delivery.lost;
    delivery.messages.push_back("results: the outbox " + outbox_dir + " cannot be read: " + e.what());
    return delivery;
  }
  if (waiting == 0) {
    delivery.messages.push_back("results: the outbox " + outbox_dir + " is empty");
    return delivery;
  }
  try {
    // The opened store is a temporary that lives until send_waiting() returns. The returned bool
    // is not needed, because the counts and messages in `delivery` already tell how far it got.
    send_waiting(*open_store(target), outbox_dir, delivery, nullptr, stop);
  } catch (const StoreError &e) {
    delivery.kept += static_cast<int>(waiting);
    delivery.messages.push_back(std::string("results: ") + e.what() + "; " +
                                std::to_string(waiting) + " record(s) wait in the outbox " +
                                outbox_dir);
  } catch (const std::exception &e) {
    delivery.kept += static_cast<int>(waiting);
    delivery.messages.push_back("results: the outbox " + outbox_dir + " cannot be read: " + e.what());
  }
  return delivery;
}

int waiting_records(const std::string &outbox_dir) { return static_cast<int>(record_folder(outbox_dir).records.size()); }

std::optional<fs::file_time_type> WaitingCount::modified() const {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(folder_, error);
  if (error) return std::nullopt;  // absent (nothing kept yet), or unreadable: counted, which says why
  return time;
}

// Gives the cached count only while the folder's modification time is readable and unchanged and
// the last listing is younger than kRecount. That limit bounds how long a change that leaves the
// folder's time as it was can go unnoticed.
std::optional<int> WaitingCount::known() const {
  const std::optional<fs::file_time_type> now = modified();
  const bool stale = std::chrono::steady_clock::now() - counted_at_ >= kRecount;
  if (!count_ || !now || now != seen_ || stale) return std::nullopt;
  return count_;
}

int WaitingCount::count() {
  if (!known()) {
    const std::optional<fs::file_time_type> now = modified();
    // The time before the listing: a change during it is seen at the next look.
    seen_ = now;
    counted_at_ = std::chrono::steady_clock::now();
    // Emptied before the listing, so that if the listing throws, no outdated number is left behind
    // to be taken for a fresh one.
    count_.reset();
    count_ = waiting_records(folder_);
  }
  return *count_;
}

// Adjusts the count for a change made by this process without listing the folder again: 5 waiting
// and a change of -1 give 4. `change` returns the difference, or nullopt when it is not known,
// which forces a recount at the next look.
void WaitingCount::own_change(const std::function<std::optional<int>()> &change) {
  // Must be looked at before change() runs, since the change alters the folder's time itself and
  // would hide what others did.
  const bool others_changed = modified() != seen_;
  const std::optional<int> by = change();
  if (!count_ || others_changed || !by) {
    count_.reset();
    return;
  }
  *count_ += *by;
  // Takes the new time as seen, so the own change does not trigger a recount. counted_at_ stays as
  // it was, so the full listing still comes due on time.
  seen_ = modified();
}

// Reads a folder's records in batches and saves them straight to the database, without the outbox.
// The files are neither moved nor deleted here, and a second import of the same folder reports the
// runs as already there.
Delivery import_dir(const std::string &target, const std::string &dir) {
  Delivery delivery;
  if (!fs::is_directory(dir)) {
    ++delivery.failed;
    delivery.messages.push_back("import: " + dir + " is not a folder");
    return delivery;
  }
  const RecordFolder folder = record_folder(dir);
  for (const RecordFolder::Other &other : folder.others) {
    delivery.messages.push_back(shown(other.path) + ": passed by: " + other.kind + ", not a record");
  }
  const std::vector<fs::path> &files = folder.records;
  std::unique_ptr<Store> store;
  try {
    store = open_store(target);
  } catch (const StoreError &e) {
    delivery.failed += static_cast<int>(files.size());
    delivery.messages.push_back(std::string("import: ") + e.what() + "; nothing imported");
    return delivery;
  }
  // Works on `files`, a reference into `folder`, so `folder` has to stay alive through the loop.
  ReadAhead batches(files);
  while (std::optional<ReadBatch> batch = batches.next()) {
    const std::vector<SaveResult> saved = store->save_checked(std::move(batch->checked));
    // `i` walks all files read, `k` only the results, as just the readable files were handed to
    // the store. For reads ok, failed, ok, the first takes saved[0], the second its read error and
    // the third saved[1]; this needs one result per checked record, in order.
    for (size_t i = 0, k = 0; i < batch->reads.size(); ++i) {
      const FileText &read = batch->reads[i];
      const SaveResult result =
          read.ok() ? saved[k++]
                    : SaveResult{SaveResult::Outcome::kFailed, read.vanished ? "gone before it was read" : read.error};
      // `i` counts within the batch, so batch->first is added to find the file: a batch starting
      // at 100 has its third read at files[102].
      const std::string name = shown(files[batch->first + i]);
      switch (result.outcome) {
        case SaveResult::Outcome::kStored:
          ++delivery.stored;
          delivery.messages.push_back(name + ": stored");
          break;
        case SaveResult::Outcome::kAlreadyThere:
          ++delivery.already_there;
          delivery.messages.push_back(name + ": already there");
          break;
        case SaveResult::Outcome::kInvalid:
          ++delivery.invalid;
          delivery.messages.push_back(name + ": not a run record: " + result.reason);
          break;
        case SaveResult::Outcome::kRefused:
        case SaveResult::Outcome::kTimedOut:
        case SaveResult::Outcome::kFailed:
          ++delivery.failed;
          delivery.messages.push_back(name + ": not stored: " + result.reason);
          break;
      }
    }
  }
  // Skipped when nothing new was stored, as when all runs were already there.
  if (delivery.stored > 0) {
    try {
      store->keep_statistics();
    } catch (const StoreError &e) {  // the runs are stored: the statistics wait for the next import
      delivery.messages.push_back(std::string("import: the planner's statistics were not taken again: ") + e.what());
    }
  }
  delivery.messages.push_back("import: " + std::to_string(delivery.stored) + " stored, " +
                              std::to_string(delivery.already_there) + " already there, " +
                              std::to_string(delivery.invalid + delivery.failed) + " not stored");
  return delivery;
}

}  // namespace korvane::store
