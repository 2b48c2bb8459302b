/*
 * Turns TOML text into typed, checked values and strings back into TOML. A document is parsed
 * whole when it is constructed; the tables handed out are views, each an untyped pointer into that
 * parsed tree with the file name and dotted path that error texts need. A getter looks its key up,
 * checks the node's type and throws TomlError through fail() when either step fails. The helpers
 * at the end escape a string, convert a UTC time and read or write a whole file, and the two file
 * helpers return their error as text instead of throwing.
 */
#include "calibration/toml_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

// Both macros must stand before the include, since toml++ reads them while it is included. Without
// its formatters toml++ writes no TOML here, which leaves quoting to toml_string().
#define TOML_HEADER_ONLY 1
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include "output/output_file.h"
#include "util/input_file.h"
#include "util/sha256.h"
#include "util/utc_time.h"
#include "util/utf8.h"

namespace korvane::calibration {

using util::InputFile;
using util::kInputFileLimit;
using util::days_from_civil;
using util::read_input_file;

namespace {

// The header holds the table as void so that toml++ stays out of it. The cast is valid only for a
// pointer that was a toml::table, as root(), table() and tables() pass.
const toml::table &as_table(const void *p) { return *static_cast<const toml::table *>(p); }

}  // namespace

struct TomlDocument::Parsed {
  toml::table table;
};

TomlDocument::TomlDocument(const std::string &text, const std::string &file) : file_(file) {
  try {
    parsed_ = std::make_unique<Parsed>(Parsed{toml::parse(text, file)});
  } catch (const toml::parse_error &error) {
    const auto &at = error.source().begin;
    throw TomlError(file + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                    std::string(error.description()));
  }
}

// Defined here, where Parsed is complete: unique_ptr cannot delete the type the header only
// declares.
TomlDocument::~TomlDocument() = default;

TomlTable TomlDocument::root() const { return TomlTable(&parsed_->table, file_, ""); }

void TomlTable::fail(const std::string &key, const std::string &what) const {
  const std::string where = name_.empty() ? key : "[" + name_ + "] " + key;
  throw TomlError(file_ + ": " + where + ": " + what);
}

// The void pointer comes from a toml::node, so callers must cast it back to toml::node and then
// ask for the type, never straight to a derived class.
const void *TomlTable::node(const std::string &key) const { return as_table(table_).get(key); }

bool TomlTable::has(const std::string &key) const { return node(key) != nullptr; }

std::vector<std::string> TomlTable::keys() const {
  std::vector<std::string> keys;
  for (const auto &[key, value] : as_table(table_)) keys.emplace_back(key.str());
  return keys;
}

// Stops at the first unknown key and lists the accepted ones, so a misspelt optional key is an
// error and does not silently take its default.
void TomlTable::only(std::initializer_list<const char *> known) const {
  for (const std::string &key : keys()) {
    if (std::none_of(known.begin(), known.end(), [&](const char *k) { return key == k; })) {
      std::string list;
      for (const char *k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      fail(key, "is not known (" + list + ")");
    }
  }
}

// Only an absent key gives nullopt; a key that holds something else throws.
std::optional<TomlTable> TomlTable::table(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) return std::nullopt;
  if (!n->is_table()) fail(key, "is not a table");
  return TomlTable(n->as_table(), file_, name_.empty() ? key : name_ + "." + key);
}

std::vector<TomlTable> TomlTable::tables(const std::string &key) const {
  std::vector<TomlTable> tables;
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) return tables;
  if (!n->is_array_of_tables()) fail(key, "is not an array of tables ([[" + key + "]])");
  const toml::array &array = *n->as_array();
  // Each element is known to be a table here, so as_table() is not null. Indexes in names count
  // from 0: the third [[gsm900.power]] is "gsm900.power[2]".
  for (std::size_t i = 0; i < array.size(); ++i) {
    tables.emplace_back(array[i].as_table(), file_, (name_.empty() ? key : name_ + "." + key) + "[" + std::to_string(i) + "]");
  }
  return tables;
}

std::string TomlTable::text(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) fail(key, "is missing");
  if (!n->is_string()) fail(key, "is not a string");
  return n->as_string()->get();
}

// The fallback covers an absent key only: a present value of the wrong type still throws.
std::string TomlTable::text_or(const std::string &key, const std::string &otherwise) const {
  return has(key) ? text(key) : otherwise;
}

double TomlTable::number(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) fail(key, "is missing");
  // TOML types 10 and 10.0 differently, and both are accepted. TOML floats may also be inf or nan,
  // which the finite check below refuses.
  if (n->is_integer()) return static_cast<double>(n->as_integer()->get());
  if (!n->is_floating_point()) fail(key, "is not a number");
  const double v = n->as_floating_point()->get();
  if (!std::isfinite(v)) fail(key, "is not a finite number");
  return v;
}

double TomlTable::number_or(const std::string &key, double otherwise) const {
  return has(key) ? number(key) : otherwise;
}

long long TomlTable::integer(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) fail(key, "is missing");
  // A float is refused even when its value is whole, such as 3.0.
  if (!n->is_integer()) fail(key, "is not a whole number");
  return n->as_integer()->get();
}

bool TomlTable::boolean(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) fail(key, "is missing");
  if (!n->is_boolean()) fail(key, "is not true or false");
  return n->as_boolean()->get();
}

std::string TomlTable::time(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) fail(key, "is missing");
  // A date-time without an offset names no single instant, so it cannot be converted to UTC.
  if (!n->is_date_time() || !n->as_date_time()->get().offset) {
    fail(key, "is not a date and time with its offset (2026-12-25T07:40:00Z)");
  }
  const toml::date_time &t = n->as_date_time()->get();
  // The offset is subtracted to reach UTC: 09:40:00+02:00 has 120 minutes, so 7200 s come off and
  // 07:40:00 remains. Nanoseconds are cut to whole milliseconds, not rounded: 123999999 counts as
  // 0.123 s.
  const double seconds = static_cast<double>(days_from_civil(t.date.year, t.date.month, t.date.day)) * 86400.0 +
                         t.time.hour * 3600.0 + t.time.minute * 60.0 + t.time.second +
                         std::floor(t.time.nanosecond / 1e6) / 1000.0 - t.offset->minutes * 60.0;
  return util::utc_iso8601(seconds);
}

std::string TomlTable::time_or(const std::string &key, const std::string &otherwise) const {
  return has(key) ? time(key) : otherwise;
}

std::vector<double> TomlTable::numbers(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) fail(key, "is missing");
  if (!n->is_array()) fail(key, "is not an array");
  std::vector<double> values;
  // Items are checked one by one, so [1, 2.5] may mix both kinds. An empty array gives an empty
  // vector; comparing lengths is left to the caller.
  for (const toml::node &item : *n->as_array()) {
    if (item.is_integer()) {
      values.push_back(static_cast<double>(item.as_integer()->get()));
    } else if (item.is_floating_point()) {
      values.push_back(item.as_floating_point()->get());
    } else {
      fail(key, "holds something that is not a number");
    }
  }
  return values;
}

std::vector<long long> TomlTable::integers(const std::string &key) const {
  const auto *n = static_cast<const toml::node *>(node(key));
  if (!n) fail(key, "is missing");
  if (!n->is_array()) fail(key, "is not an array");
  std::vector<long long> values;
  for (const toml::node &item : *n->as_array()) {
    if (!item.is_integer()) fail(key, "holds something that is not a whole number");
    values.push_back(item.as_integer()->get());
  }
  return values;
}

std::string toml_string(const std::string &text) {
  std::string quoted = "\"";
  for (const char c : util::valid_utf8(text)) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes from 0x80 up would be negative, pass as
        // control characters and break UTF-8 sequences.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
          quoted += escaped;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

std::optional<double> unix_seconds(const std::string &utc_time) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
  // All seven fields must convert: "2026-12-25T07:40:00Z" stops at the missing fraction after six
  // and gives nullopt.
  if (std::sscanf(utc_time.c_str(), "%4d-%2u-%2uT%2u:%2u:%2u.%3uZ", &year, &month, &day, &hour, &minute, &second,
                  &ms) != 7) {
    return std::nullopt;
  }
  return static_cast<double>(days_from_civil(year, month, day)) * 86400.0 + hour * 3600.0 + minute * 60.0 + second +
         ms / 1000.0;
}

std::string read_text_file(const std::string &path, std::string &text) {
  InputFile file = read_input_file(path, {}, kInputFileLimit, "a calibration file");
  // Assigned on failure too, so the caller must check the returned error before using the text.
  text = std::move(file.text);
  return file.error;
}

std::string write_text_file(const std::string &path, const std::string &text) {
  std::ostringstream no_standard_output;
  output::OutputFile file(path, no_standard_output);
  if (!file.ok()) return file.error();
  file.stream() << text;
  // Success is reported only once commit() has succeeded.
  if (!file.commit()) return file.error();
  return "";
}

}  // namespace korvane::calibration
