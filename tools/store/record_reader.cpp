#include "store/record_reader.h"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace korvane::store {

namespace {

// Ordered, so that a member kept as its JSON text (a sensitivity row's
// points) keeps the record's order.
using json = nlohmann::ordered_json;

// Reads the fields of one JSON object, naming the object in every error
// ("rows[3].value: not a number").
class Fields {
 public:
  Fields(const json &object, std::string where) : object_(object), where_(std::move(where)) {
    if (!object_.is_object()) fail("", "not an object");
  }

  std::string text(const char *key) const {
    const json &v = at(key);
    if (!v.is_string()) fail(key, "not a string");
    return v.get<std::string>();
  }
  std::optional<std::string> text_or_null(const char *key) const {
    const json &v = at(key);
    if (v.is_null()) return std::nullopt;
    return text(key);
  }
  double number(const char *key) const {
    const json &v = at(key);
    if (!v.is_number()) fail(key, "not a number");
    return v.get<double>();
  }
  std::optional<double> number_or_null(const char *key) const {
    if (at(key).is_null()) return std::nullopt;
    return number(key);
  }
  long long integer(const char *key) const {
    const json &v = at(key);
    if (!v.is_number_integer()) fail(key, "not an integer");
    if (v.is_number_unsigned() && v.get<unsigned long long>() > 9223372036854775807ULL) fail(key, "out of range");
    return v.get<long long>();
  }
  std::optional<long long> integer_or_null(const char *key) const {
    if (at(key).is_null()) return std::nullopt;
    return integer(key);
  }
  bool boolean(const char *key) const {
    const json &v = at(key);
    if (!v.is_boolean()) fail(key, "not true or false");
    return v.get<bool>();
  }
  bool has(const char *key) const { return object_.find(key) != object_.end(); }
  // An optional member; null when absent or null.
  const json *if_present(const char *key) const {
    const auto it = object_.find(key);
    return it == object_.end() || it->is_null() ? nullptr : &*it;
  }
  const std::string &where() const { return where_; }
  const json &at(const char *key) const {
    const auto it = object_.find(key);
    if (it == object_.end()) fail(key, "missing");
    return *it;
  }
  [[noreturn]] void fail(const char *key, const char *what) const {
    std::string field = where_;
    if (*key) field += (field.empty() ? "" : ".") + std::string(key);
    throw RecordError((field.empty() ? std::string("record") : field) + ": " + what);
  }

 private:
  const json &object_;
  std::string where_;
};

bool is_run_id(const std::string &id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
           return std::isdigit(c) || (c >= 'a' && c <= 'f');
         });
}

// YYYY-MM-DDTHH:MM:SS.mmmZ
bool is_utc_time(const std::string &t) {
  static const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (t.size() != shape.size()) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(t[i])) != 0
                                    : t[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

std::string member_path(const std::string &where, const std::string &key) {
  return where.empty() ? key : where + "." + key;
}

template <typename Model>
void read_object(const json &object, const std::string &where, Model &model);

// One field into its member, by the member's type (record/record_format.h).
void read(const Fields &f, const char *key, std::string &member) { member = f.text(key); }
void read(const Fields &f, const char *key, std::optional<std::string> &member) { member = f.text_or_null(key); }
void read(const Fields &f, const char *key, long long &member) { member = f.integer(key); }
void read(const Fields &f, const char *key, std::optional<long long> &member) { member = f.integer_or_null(key); }
void read(const Fields &f, const char *key, double &member) { member = f.number(key); }
void read(const Fields &f, const char *key, std::optional<double> &member) { member = f.number_or_null(key); }
void read(const Fields &f, const char *key, bool &member) { member = f.boolean(key); }

void read(const Fields &f, const char *key, std::vector<std::string> &texts) {
  const json &array = f.at(key);
  if (!array.is_array()) f.fail(key, "not an array");
  texts.clear();
  for (size_t i = 0; i < array.size(); ++i) {
    if (!array[i].is_string()) f.fail((key + ("[" + std::to_string(i) + "]")).c_str(), "not a string");
    texts.push_back(array[i].get<std::string>());
  }
}

template <typename Model>
void read(const Fields &f, const char *key, std::vector<Model> &models) {
  const json &array = f.at(key);
  if (!array.is_array()) f.fail(key, "not an array");
  models.resize(array.size());
  for (size_t i = 0; i < array.size(); ++i) {
    read_object(array[i], member_path(f.where(), key) + "[" + std::to_string(i) + "]", models[i]);
  }
}

// A field that records written before it do not have: its default then.
template <typename Member>
void read(const Fields &f, const char *key, record::Added<Member> added) {
  if (f.has(key)) read(f, key, added.member);
}

// Checked as the elements it holds, kept as its text.
template <typename Element, record::Shape kShape>
void read(const Fields &f, const char *key, record::JsonText<Element, kShape, std::optional<std::string>> member) {
  const json *value = f.if_present(key);
  if (!value) {
    member.text.reset();
    return;
  }
  const std::string where = member_path(f.where(), key);
  Element element;
  if constexpr (kShape == record::Shape::kArray) {
    if (!value->is_array()) f.fail(key, "of the wrong type");
    for (size_t i = 0; i < value->size(); ++i) read_object((*value)[i], where + "[" + std::to_string(i) + "]", element);
  } else {
    if (!value->is_object()) f.fail(key, "of the wrong type");
    read_object(*value, where, element);
  }
  member.text = value->dump();
}

template <typename Model>
void read_object(const json &object, const std::string &where, Model &model) {
  const Fields f(object, where);
  record::for_each_field(model, [&f](const char *key, auto &&member) { read(f, key, member); });
}

}  // namespace

RunRecord parse_record(const std::string &text) {
  json document;
  try {
    document = json::parse(text);
  } catch (const json::exception &e) {  // parse_error, and out_of_range for a number like 1e400
    throw RecordError(std::string("not JSON: ") + e.what());
  }
  RunRecord record;
  const Fields f(document, "");
  // Field by field, so that the first fault in the record's order is the one named.
  record::for_each_field(record, [&](const char *key, auto &&member) {
    read(f, key, member);
    const std::string field = key;
    if (field == "format" && record.format < 1) f.fail(key, "not a known format");
    if (field == "id" && !is_run_id(record.id)) f.fail(key, "not 32 lowercase hex digits");
    if (field == "started" && !is_utc_time(record.started)) f.fail(key, "not a UTC time with milliseconds");
    if (field == "run_kind" && !record::is_run_kind(record.run_kind)) {
      f.fail(key, "not production, calibration or golden-check");
    }
  });
  record.text = text;
  return record;
}

std::string compact_time(const std::string &iso_time) {
  std::string compact;
  for (char c : iso_time) {
    if (c != '-' && c != ':' && c != '.') compact += c;
  }
  return compact;
}

std::string json_array(const std::vector<std::string> &texts) { return json(texts).dump(); }

}  // namespace korvane::store
