/*
 * Keeps approvals in a text file, one JSON object per line. Reading parses and checks each line
 * that is not blank, and a single bad one fails the whole read. Adding reads the existing
 * approvals first, then writes old and new together through an AtomicFile, so both directions
 * share approval_json and parse_approval, whose keys must stay in step.
 */
#include "store/approvals.h"

#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "util/atomic_file.h"
#include "util/input_file.h"

namespace korvane::store {

namespace {

using Json = nlohmann::ordered_json;

// A missing digest is written as an explicit null: the key must be present, as approval_sha256
// looks it up with at(), which throws without it.
Json approval_text(const std::optional<std::string> &text) { return text ? Json(*text) : Json(nullptr); }

// Null gives nullopt; anything else must be a string of exactly 64 lowercase hex digits, so a
// digest in capitals is refused.
std::optional<std::string> approval_sha256(const Json &object, const char *name) {
  const Json &value = object.at(name);
  if (value.is_null()) return std::nullopt;
  const std::string digest = value.get<std::string>();
  if (digest.size() != 64 || digest.find_first_not_of("0123456789abcdef") != std::string::npos) {
    throw std::invalid_argument(std::string(name) + " is no SHA-256");
  }
  return digest;
}

bool is_approved_kind(const std::string &kind) {
  for (const char *known : kApprovedKinds) {
    if (kind == known) return true;
  }
  return false;
}

}  // namespace

bool Approval::operator==(const Approval &other) const {
  return id == other.id && station == other.station && engineer == other.engineer && approved == other.approved &&
         kind == other.kind && path == other.path && sha256_before == other.sha256_before && sha256 == other.sha256;
}

// The kind is stored under the key "file". dump() without an indent escapes line breaks inside
// strings, so an approval stays on one line, as read_approvals needs.
std::string approval_json(const Approval &a) {
  return Json{{"id", a.id},
              {"station", a.station},
              {"engineer", a.engineer},
              {"approved", a.approved},
              {"file", a.kind},
              {"path", a.path},
              {"sha256_before", approval_text(a.sha256_before)},
              {"sha256", approval_text(a.sha256)}}
      .dump();
}

// Throws the JSON library's exceptions for bad syntax, a missing key or a wrong type, and
// std::invalid_argument for a value out of its rules; read_approvals turns both into
// ApprovalsError. Unknown keys are ignored.
Approval parse_approval(const std::string &line) {
  const Json object = Json::parse(line);
  Approval a;
  a.id = object.at("id").get<std::string>();
  a.station = object.at("station").get<std::string>();
  a.engineer = object.at("engineer").get<std::string>();
  a.approved = object.at("approved").get<std::string>();
  a.kind = object.at("file").get<std::string>();
  a.path = object.at("path").get<std::string>();
  a.sha256_before = approval_sha256(object, "sha256_before");
  a.sha256 = approval_sha256(object, "sha256");
  if (a.id.size() != 32 || a.id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    throw std::invalid_argument("id is not 32 hex digits");
  }
  if (!is_approved_kind(a.kind)) throw std::invalid_argument("file is none of plan, limits, losses");
  if (a.engineer.empty()) throw std::invalid_argument("engineer is empty");
  return a;
}

std::vector<Approval> read_approvals(const std::string &path) {
  std::error_code ec;
  // No file means no approvals yet. symlink_status does not follow a link, so one whose target is
  // gone still counts as present and goes on to the read instead of passing for an empty list.
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return {};
  const util::InputFile file = util::read_input_file(path, {}, util::kInputFileLimit, "an approvals file");
  if (!file.error.empty()) throw ApprovalsError(file.error);
  std::vector<Approval> approvals;
  std::istringstream lines(file.text);
  std::string line;
  // Blank lines are skipped but counted, so the number in an error is the line's place in the
  // file: a bad line after one approval and one blank is reported as 3.
  for (int number = 1; std::getline(lines, line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    try {
      approvals.push_back(parse_approval(line));
    } catch (const std::exception &e) {
      throw ApprovalsError(path + ":" + std::to_string(number) + ": not an approval: " + e.what());
    }
  }
  return approvals;
}

void add_approvals(const std::string &path, const std::vector<Approval> &added) {
  std::string text;
  // A line that cannot be parsed throws here, before the file is opened for writing, so the old
  // contents stay. Ids are not compared: an approval added twice is stored twice.
  for (const Approval &approval : read_approvals(path)) text += approval_json(approval) + "\n";
  for (const Approval &approval : added) text += approval_json(approval) + "\n";
  util::AtomicFile file(path);
  if (!file.ok() || !file.commit(text)) throw ApprovalsError(path + ": " + file.error());
}

}  // namespace korvane::store
