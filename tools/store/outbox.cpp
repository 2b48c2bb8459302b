#include "store/outbox.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "store/record_reader.h"
#include "store/store.h"
#include "util/atomic_file.h"

namespace korvane::store {

namespace {

namespace fs = std::filesystem;

std::string outbox_name(const RunRecord &run) {
  return compact_time(run.started) + "-" + run.id + ".json";
}

// Throws std::runtime_error when the file cannot be read.
std::string read_text(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return text.str();
}

// The file appears whole or not at all (util/atomic_file.h), in a folder
// created when absent. Throws std::runtime_error.
void write_atomically(const fs::path &file, const std::string &text) {
  fs::create_directories(file.parent_path());
  util::write_file_atomically(file, text);
}

// The record files of a folder in the order of their names; none when the
// folder does not exist. Hidden files (an unfinished write) are not records.
std::vector<fs::path> record_files(const fs::path &dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && entry.path().extension() == ".json" && name[0] != '.') {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

void keep(const RunRecord &run, const std::string &outbox_dir, const std::string &reason,
          Delivery &delivery) {
  const fs::path file = fs::path(outbox_dir) / outbox_name(run);
  try {
    write_atomically(file, run.text);
    ++delivery.kept;
    delivery.messages.push_back("results: run " + run.id + " kept in the outbox as " +
                                file.string() + (reason.empty() ? "" : " (" + reason + ")"));
  } catch (const std::exception &e) {
    ++delivery.lost;
    delivery.messages.push_back("results: run " + run.id + " is NOT stored: " + reason +
                                "; and the outbox failed too: " + e.what());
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
// taking them, with the rest left waiting.
bool send_waiting(Store &store, const fs::path &outbox_dir, Delivery &delivery) {
  const std::vector<fs::path> files = record_files(outbox_dir);
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path &file = files[i];
    SaveResult result;
    try {
      result = store.save(read_text(file));
    } catch (const std::exception &e) {
      result = {SaveResult::Outcome::kFailed, e.what()};
    }
    if (result.outcome == SaveResult::Outcome::kInvalid) {
      ++delivery.invalid;
      delivery.messages.push_back("results: " + file.string() + " in the outbox is not a run record (" +
                                  result.reason + "): left there");
      continue;
    }
    if (!result.saved()) {
      const size_t waiting = files.size() - i;
      delivery.kept += static_cast<int>(waiting);
      delivery.messages.push_back("results: " + result.reason + "; " + std::to_string(waiting) +
                                  " record(s) wait in the outbox " + outbox_dir.string());
      return false;
    }
    count_saved(result, "run " + file.filename().string() + " from the outbox", store, delivery);
    std::error_code error;
    fs::remove(file, error);  // once committed: sent again, it would be stored once
    if (error) {
      delivery.messages.push_back("results: cannot delete " + file.string() + " (" +
                                  error.message() + "); it will be sent again, harmlessly");
    }
  }
  return true;
}

}  // namespace

Delivery keep_in_outbox(const std::string &record_json, const std::string &outbox_dir) {
  Delivery delivery;
  try {
    keep(parse_record(record_json), outbox_dir, "", delivery);
  } catch (const RecordError &e) {
    ++delivery.invalid;
    delivery.messages.push_back(std::string("results: not a run record, not kept: ") + e.what());
  }
  return delivery;
}

Delivery save_or_keep(const std::string &target, const std::string &record_json,
                      const std::string &outbox_dir) {
  Delivery delivery;
  RunRecord run;
  try {
    run = parse_record(record_json);
  } catch (const RecordError &e) {
    ++delivery.invalid;
    delivery.messages.push_back(std::string("results: not a run record, not stored: ") + e.what());
    return delivery;
  }
  std::unique_ptr<Store> store;
  try {
    store = open_store(target);
  } catch (const StoreError &e) {
    keep(run, outbox_dir, e.what(), delivery);
    return delivery;
  }
  bool outbox_sent = false;
  try {
    outbox_sent = send_waiting(*store, outbox_dir, delivery);
  } catch (const std::exception &e) {
    delivery.messages.push_back("results: the outbox " + outbox_dir + " cannot be read: " + e.what());
  }
  if (!outbox_sent) {
    keep(run, outbox_dir, "behind the records waiting there", delivery);
    return delivery;
  }
  const SaveResult result = store->save(record_json);
  if (result.saved()) {
    count_saved(result, "run " + run.id, *store, delivery);
  } else {
    keep(run, outbox_dir, result.reason, delivery);
  }
  return delivery;
}

Delivery flush_outbox(const std::string &target, const std::string &outbox_dir) {
  Delivery delivery;
  size_t waiting = 0;
  try {
    waiting = record_files(outbox_dir).size();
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
    send_waiting(*open_store(target), outbox_dir, delivery);
  } catch (const StoreError &e) {
    delivery.kept += static_cast<int>(waiting);
    delivery.messages.push_back(std::string("results: ") + e.what() + "; " +
                                std::to_string(waiting) + " record(s) wait in the outbox " +
                                outbox_dir);
  }
  return delivery;
}

Delivery import_dir(const std::string &target, const std::string &dir) {
  Delivery delivery;
  if (!fs::is_directory(dir)) {
    ++delivery.failed;
    delivery.messages.push_back("import: " + dir + " is not a folder");
    return delivery;
  }
  const std::vector<fs::path> files = record_files(dir);
  std::unique_ptr<Store> store;
  try {
    store = open_store(target);
  } catch (const StoreError &e) {
    delivery.failed += static_cast<int>(files.size());
    delivery.messages.push_back(std::string("import: ") + e.what() + "; nothing imported");
    return delivery;
  }
  for (const fs::path &file : files) {
    SaveResult result;
    try {
      result = store->save(read_text(file));
    } catch (const std::exception &e) {
      result = {SaveResult::Outcome::kFailed, e.what()};
    }
    const std::string name = file.string();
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
      case SaveResult::Outcome::kFailed:
        ++delivery.failed;
        delivery.messages.push_back(name + ": not stored: " + result.reason);
        break;
    }
  }
  delivery.messages.push_back("import: " + std::to_string(delivery.stored) + " stored, " +
                              std::to_string(delivery.already_there) + " already there, " +
                              std::to_string(delivery.invalid + delivery.failed) + " not stored");
  return delivery;
}

}  // namespace korvane::store
