/*
 * Compares the files a station runs with against the last approval of each kind, and says why no
 * handset may be tested while one differs. changes() finds the differences; refusal() puts them
 * into words, and approve() turns each into a new approval, after which refusal() returns "".
 * unsent() and sent() keep track of which approvals the database still has to take. One mutex
 * guards approvals_ and sent_.
 */
#include "station/change_control.h"

#include <algorithm>

#include "station/serial.h"
#include "util/random_hex.h"

namespace korvane::station {

namespace {

std::string short_digest(const std::optional<std::string> &digest) {
  return digest ? "sha256 " + digest->substr(0, 12) : "none";
}

}  // namespace

std::string file_words(const std::string &kind) {
  return kind == "plan" ? "the plan" : kind == "limits" ? "the limits file" : "the loss file";
}

bool same_secret(const std::string &given, const std::string &secret) {
  // The lengths differ for a secret of another length only; the bytes are
  // all compared.
  unsigned char diff = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < secret.size(); ++i) {
    // The loop runs over the length of `secret`, with zero bytes past the end of a shorter
    // `given`. The extra bytes of a longer one are not read: the length has already set diff to 1.
    diff |= static_cast<unsigned char>((i < given.size() ? given[i] : 0) ^ secret[i]);
  }
  return diff == 0;
}

ChangeControl::ChangeControl(std::string approvals_file, std::string station, std::vector<ControlledFile> files,
                             std::string secret)
    : file_(std::move(approvals_file)),
      station_(std::move(station)),
      files_(std::move(files)),
      secret_(std::move(secret)),
      approvals_(store::read_approvals(file_)) {}

std::vector<ChangeControl::Change> ChangeControl::changes() const {
  std::vector<Change> changes;
  for (const ControlledFile &file : files_) {
    std::optional<Approval> last;
    for (const Approval &approval : approvals_) {
      // A later entry replaces an earlier one, so the order of approvals_ decides, not the
      // `approved` time.
      if (approval.station == station_ && approval.kind == file.kind) last = approval;
    }
    // Running without a file needs an approval too: with none ever made !last holds, while an
    // approval without a SHA-256 equals a file without one. &file points into files_, which is
    // const and lives as long as this object.
    if (!last || last->sha256 != file.sha256) changes.push_back({&file, last});
  }
  return changes;
}

std::string ChangeControl::refusal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::vector<Change> found = changes();
  if (found.empty()) return "";
  const bool none_approved = std::none_of(approvals_.begin(), approvals_.end(),
                                          [this](const Approval &a) { return a.station == station_; });
  if (none_approved) return "nothing is approved at this station yet: an engineer must approve its plan, limits and losses";
  std::string text;
  for (const Change &change : found) {
    const ControlledFile &file = *change.file;
    text += (text.empty() ? "" : "; ") + file_words(file.kind) + " changed (now " +
            (file.sha256 ? file.path + ", " + short_digest(file.sha256) : "none") + "; approved " +
            short_digest(change.last ? change.last->sha256 : std::nullopt) + ")";
  }
  return text + ": an engineer must approve " + (found.size() == 1 ? "it" : "them");
}

ChangeControl::Outcome ChangeControl::approve(const std::string &engineer, const std::string &secret,
                                              const std::string &now) {
  Outcome outcome;
  if (!same_secret(secret, secret_)) {
    outcome.refused = "the engineer's secret is wrong: nothing approved";
    outcome.wrong_secret = true;
    return outcome;
  }
  std::string why;
  const std::string name = clean_operator(engineer, why);
  if (name.empty()) {
    outcome.refused = "the engineer's name: " + (why.empty() ? std::string("none given") : why);
    return outcome;
  }
  // Held through the write below, so a second caller waits and then finds nothing left to approve.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Change &change : changes()) {
    Approval approval;
    approval.id = util::random_hex128();
    approval.station = station_;
    approval.engineer = name;
    approval.approved = now;
    approval.kind = change.file->kind;
    approval.path = change.file->path;
    if (change.last) approval.sha256_before = change.last->sha256;
    approval.sha256 = change.file->sha256;
    outcome.made.push_back(approval);
  }
  if (outcome.made.empty()) return outcome;
  // Written first: when this throws, approvals_ is unchanged and refusal() still refuses.
  store::add_approvals(file_, outcome.made);
  approvals_.insert(approvals_.end(), outcome.made.begin(), outcome.made.end());
  return outcome;
}

std::vector<Approval> ChangeControl::unsent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Approval> waiting;
  for (const Approval &approval : approvals_) {
    // sent_ begins empty with each object, so after a restart the file's approvals of this station
    // are handed out again.
    if (approval.station == station_ && std::find(sent_.begin(), sent_.end(), approval.id) == sent_.end()) {
      waiting.push_back(approval);
    }
  }
  return waiting;
}

void ChangeControl::sent(const std::vector<Approval> &approvals) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Approval &approval : approvals) sent_.push_back(approval.id);
}

}  // namespace korvane::station
