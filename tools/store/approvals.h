// A station's change control (docs/station.md): the engineer's approvals of
// the plan, the limits and the loss file a station runs with, each with who
// approved which file when and its SHA-256 before and after. The station
// keeps them in its approvals file, one JSON object a line, and sends each
// to the results database's `approvals` table, where the report reads them.
#ifndef KORVANE_TOOLS_STORE_APPROVALS_H
#define KORVANE_TOOLS_STORE_APPROVALS_H

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::store {

// The kinds of file approved: "plan", "limits", "losses".
constexpr const char *kApprovedKinds[] = {"plan", "limits", "losses"};

struct Approval {
  std::string id;        // 32 hex digits
  std::string station;
  std::string engineer;  // who approved
  std::string approved;  // when (UTC, "2027-01-01T03:04:05.123Z")
  std::string kind;      // "plan", "limits", "losses"
  std::string path;      // the file as named on the command line ("default plan", "" for none)
  std::optional<std::string> sha256_before;  // the one approved before; none at the station's first approval
  std::optional<std::string> sha256;         // the file's now; none: the station runs without such a file
  bool operator==(const Approval &other) const;
};

class ApprovalsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The approvals of the file at `path`, in their order; none when it does
// not exist. Throws ApprovalsError naming the file and line of one that
// does not read, or a file that is no regular file of at most 1 MB.
std::vector<Approval> read_approvals(const std::string &path);
// The file with `added` after what it holds, written whole under a
// temporary name and renamed into place. Throws ApprovalsError.
void add_approvals(const std::string &path, const std::vector<Approval> &added);

// One approval as a line of the file (without its newline), and back.
std::string approval_json(const Approval &approval);
Approval parse_approval(const std::string &line);

}  // namespace korvane::store

#endif
