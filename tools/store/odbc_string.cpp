/*
 * Splits a connection string into keys and value positions, and uses those positions to mask
 * passwords. The parser records offsets instead of copied values, so masking can overwrite just
 * those ranges in a copy of the text and leave the rest as written. When the parser gives up with
 * nullopt, masking falls back to a looser scan that needs no valid syntax.
 */
#include "store/odbc_string.h"

#include <cctype>

#include "util/text.h"

namespace korvane::store {

using util::lower;

namespace {

bool is_secret(const std::string &key) {
  const std::string name = lower(key);
  return name == "pwd" || name == "password";
}

std::string trimmed(const std::string &text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

}  // namespace

std::optional<std::vector<OdbcAttribute>> odbc_attributes(const std::string &text) {
  std::vector<OdbcAttribute> attributes;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ';' || text[at] == ' ' || text[at] == '\t') {
      ++at;
      continue;
    }
    const size_t equals = text.find('=', at);
    const size_t semicolon = text.find(';', at);
    // The next '=' must belong to this attribute: in "Trusted;PWD=x" the ';' at 7 comes before the
    // '=' at 11, so the whole string is rejected.
    if (equals == std::string::npos || (semicolon != std::string::npos && semicolon < equals)) return std::nullopt;
    OdbcAttribute attribute;
    attribute.key = trimmed(text.substr(at, equals - at));
    if (attribute.key.empty()) return std::nullopt;
    size_t value = equals + 1;
    while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
    attribute.value_begin = value;
    if (value < text.size() && text[value] == '{') {
      size_t end = value + 1;
      // In "PWD={a}}b};X=1" the pair at 6 and 7 is stepped over, the single '}' at 9 ends the
      // value, and its range becomes 4 to 10.
      for (;; ++end) {
        if (end >= text.size()) return std::nullopt;
        if (text[end] != '}') continue;
        if (end + 1 < text.size() && text[end + 1] == '}') {
          ++end;
          continue;
        }
        break;
      }
      attribute.value_end = end + 1;
      const size_t next = text.find_first_not_of(" \t", attribute.value_end);
      if (next != std::string::npos && text[next] != ';') return std::nullopt;
      at = next == std::string::npos ? text.size() : next;
    } else {
      attribute.value_end = semicolon == std::string::npos ? text.size() : semicolon;
      at = attribute.value_end;
    }
    attributes.push_back(attribute);
  }
  return attributes;
}

bool odbc_has_key(const std::vector<OdbcAttribute> &attributes, const std::string &key) {
  for (const OdbcAttribute &attribute : attributes) {
    if (lower(attribute.key) == lower(key)) return true;
  }
  return false;
}

std::string mask_odbc_string(const std::string &text) {
  if (const auto attributes = odbc_attributes(text)) {
    std::string masked = text;
    // Back to front, since "***" may differ in length from the value and would shift the offsets
    // of the attributes behind it.
    for (auto it = attributes->rbegin(); it != attributes->rend(); ++it) {
      if (is_secret(it->key)) masked.replace(it->value_begin, it->value_end - it->value_begin, "***");
    }
    return masked;
  }
  // Unparsed: everything after a secret's '=' up to the next ';' (a brace
  // left open: to the end) is masked.
  std::string masked = text;
  for (size_t at = 0; at < masked.size(); ++at) {
    // In "a b PWD=x" the tries "a b PWD" and "b PWD" miss and "PWD" hits.
    if (at > 0 && masked[at - 1] != ';' && masked[at - 1] != ' ' && masked[at - 1] != '{') continue;
    const size_t equals = masked.find('=', at);
    if (equals == std::string::npos) break;
    if (!is_secret(trimmed(masked.substr(at, equals - at)))) continue;
    const size_t value = equals + 1;
    const size_t end = value < masked.size() && masked[value] == '{' ? std::string::npos : masked.find(';', value);
    masked.replace(value, (end == std::string::npos ? masked.size() : end) - value, "***");
    // With the loop's own ++at the scan resumes just past the three stars.
    at = value + 2;
  }
  return masked;
}

}  // namespace korvane::store
