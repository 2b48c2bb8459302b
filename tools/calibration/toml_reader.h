// The station's TOML files (the losses, the golden handset's reference, the
// golden check's state) read through toml++, which only toml_reader.cpp
// includes. Every error names the file and the key: "bench.toml: [gsm900]
// uplink_db: has 2 values for 3 channels".
#ifndef KORVANE_TOOLS_CALIBRATION_TOML_READER_H
#define KORVANE_TOOLS_CALIBRATION_TOML_READER_H

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::calibration {

class TomlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One table of a parsed document; valid while the document lives.
class TomlTable {
 public:
  TomlTable(const void *table, std::string file, std::string name)
      : table_(table), file_(std::move(file)), name_(std::move(name)) {}

  std::vector<std::string> keys() const;
  // Fails on a key not in `known`.
  void only(std::initializer_list<const char *> known) const;
  std::optional<TomlTable> table(const std::string &key) const;
  // Every table of an array of tables ([[key]]); empty when the key is absent.
  std::vector<TomlTable> tables(const std::string &key) const;
  bool has(const std::string &key) const;

  std::string text(const std::string &key) const;
  std::string text_or(const std::string &key, const std::string &otherwise) const;
  double number(const std::string &key) const;  // an integer or a float
  double number_or(const std::string &key, double otherwise) const;
  long long integer(const std::string &key) const;
  bool boolean(const std::string &key) const;
  // An offset date-time, as UTC "2026-12-25T07:40:00.000Z".
  std::string time(const std::string &key) const;
  std::string time_or(const std::string &key, const std::string &otherwise) const;
  std::vector<double> numbers(const std::string &key) const;
  std::vector<long long> integers(const std::string &key) const;

  [[noreturn]] void fail(const std::string &key, const std::string &what) const;

 private:
  const void *node(const std::string &key) const;  // nullptr when absent
  const void *table_;
  std::string file_;
  std::string name_;  // "" for the root, "gsm900", "gsm900.power[2]"
};

class TomlDocument {
 public:
  // Throws TomlError "FILE:LINE:COLUMN: what" for text that is not TOML.
  TomlDocument(const std::string &text, const std::string &file);
  ~TomlDocument();
  TomlTable root() const;

 private:
  struct Parsed;
  std::unique_ptr<Parsed> parsed_;
  std::string file_;
};

// A TOML basic string: "text" with its escapes.
std::string toml_string(const std::string &text);
// "2026-12-25T07:40:00.000Z" to seconds since 1970; nullopt for another form.
std::optional<double> unix_seconds(const std::string &utc_time);

// The bytes of a file, or "FILE: cannot be opened: reason"; only a regular
// file of at most 1 MB is read (util/input_file.h), so that a device or a
// named pipe as the loss file or beside it neither fills the memory nor
// holds the station.
std::string read_text_file(const std::string &path, std::string &text);
// Written under a temporary name and renamed into place; "" or why not.
std::string write_text_file(const std::string &path, const std::string &text);

}  // namespace korvane::calibration

#endif
