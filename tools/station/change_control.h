// A station's change control: the plan, the limits and the loss file it
// runs with are those an engineer approved. The station keeps the approvals
// in its approvals file (store/approvals.h); the last approval of each kind
// of file, for this station, is the SHA-256 it may run with. While a file
// differs from it (or nothing was ever approved at the station) the station
// tests no handset, until an engineer approves with the secret of
// --engineer-token-file, at the page or with --approve-changes
// (docs/station.md).
#ifndef KORVANE_TOOLS_STATION_CHANGE_CONTROL_H
#define KORVANE_TOOLS_STATION_CHANGE_CONTROL_H

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/approvals.h"

namespace korvane::station {

using store::Approval;

// The approvals file of a station that names none (--approvals).
constexpr const char *kDefaultApprovals = "korvane-approvals.jsonl";

// A file the station runs with: its kind ("plan", "limits", "losses"), the
// path as given ("default plan" for the built-in plan, "" for none) and its
// SHA-256 (none when the station runs without such a file).
struct ControlledFile {
  std::string kind;
  std::string path;
  std::optional<std::string> sha256;
};

class ChangeControl {
 public:
  // Reads the approvals of `approvals_file`; throws store::ApprovalsError
  // when it does not read. `secret` is the engineer's (16 to 128 letters
  // and digits).
  ChangeControl(std::string approvals_file, std::string station, std::vector<ControlledFile> files,
                std::string secret);

  // Why the station may not test handsets ("the plan changed (...): an
  // engineer must approve it"); "" when every file is the one approved.
  std::string refusal() const;

  // Approves every file that differs from the one approved, as `engineer`,
  // at `now` (a record time): the approvals made, written to the approvals
  // file, none when nothing differed. A secret that is not the engineer's,
  // or a name that is none, approves nothing and says why. Throws
  // store::ApprovalsError when the file cannot be written (nothing is
  // approved then).
  struct Outcome {
    std::vector<Approval> made;
    std::string refused;        // why nothing was approved, else ""
    bool wrong_secret = false;  // refused for the secret
  };
  Outcome approve(const std::string &engineer, const std::string &secret, const std::string &now);

  // The approvals of the file not yet handed to the database, and those it
  // took: every approval is stored once there (by its id) at the latest
  // with the next run after it.
  std::vector<Approval> unsent() const;
  void sent(const std::vector<Approval> &approvals);

  const std::string &file() const { return file_; }

 private:
  // The files that differ from their last approval, each with that approval's SHA-256.
  struct Change {
    const ControlledFile *file;
    std::optional<Approval> last;
  };
  std::vector<Change> changes() const;  // under the lock

  const std::string file_;
  const std::string station_;
  const std::vector<ControlledFile> files_;
  const std::string secret_;
  mutable std::mutex mutex_;
  std::vector<Approval> approvals_;  // the file's, every station's
  std::vector<std::string> sent_;    // ids stored in the database
};

// "the plan", "the limits file", "the loss file": a kind of file approved, in words.
std::string file_words(const std::string &kind);

// The engineer's secret compared in time that does not depend on where
// the two differ.
bool same_secret(const std::string &given, const std::string &secret);

}  // namespace korvane::station

#endif
