#include "store/record_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvane::store {

namespace {

// Ordered, so that a member kept as its JSON text (a sensitivity row's
// points) keeps the record's order.
using json = nlohmann::ordered_json;

// The parsed record: every value a node, in the order of the text, each
// container's children listed together in `children`. The parse is
// nlohmann's (the same grammar, numbers and messages), driven through its
// SAX interface: building a document of ordered objects (an allocation per
// value, each key found by a linear search) took a third of the reader's time.
struct Node {
  enum class Kind : unsigned char { kNull, kBoolean, kInteger, kUnsigned, kReal, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  // A member whose key comes again later in its object: the later one is its value, as in a parsed document.
  bool shadowed = false;
  bool boolean = false;
  long long integer = 0;
  unsigned long long unsigned_integer = 0;
  double real = 0.0;
  std::string key;   // a member's
  std::string text;  // a string's
  size_t first = 0, count = 0;  // a container's children in Document::children
};

struct Document {
  std::vector<Node> nodes;
  std::vector<size_t> children;
  const Node &child(const Node &container, size_t i) const { return nodes[children[container.first + i]]; }
};

class DocumentBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DocumentBuilder(Document &document) : document_(document) {}
  const std::string &error() const { return error_; }

  bool null() override {
    add(Node::Kind::kNull);
    return true;
  }
  bool boolean(bool value) override {
    add(Node::Kind::kBoolean).boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) override {
    add(Node::Kind::kInteger).integer = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    add(Node::Kind::kUnsigned).unsigned_integer = value;
    return true;
  }
  bool number_float(number_float_t value, const string_t &) override {
    add(Node::Kind::kReal).real = value;
    return true;
  }
  bool string(string_t &value) override {
    add(Node::Kind::kString).text = std::move(value);
    return true;
  }
  bool binary(binary_t &) override { return false; }  // not in JSON text
  bool start_object(std::size_t) override { return open(Node::Kind::kObject); }
  bool key(string_t &key) override {
    key_ = std::move(key);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Node::Kind::kArray); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e) override {
    error_ = e.what();
    return false;
  }

 private:
  struct Open {
    size_t node;
    size_t first_child;  // in pending_
    std::uint64_t keys = 0;  // a bit for each key's mark (mark_of): a key seen before has its bit set
  };
  static std::uint64_t mark_of(const std::string &key) {
    const size_t mix = key.size() * 31 + (key.empty() ? 0 : static_cast<unsigned char>(key.front()) +
                                                                 static_cast<unsigned char>(key.back()) * 7);
    return std::uint64_t{1} << (mix % 64);
  }

  Node &add(Node::Kind kind) {
    const size_t index = document_.nodes.size();
    Node &node = document_.nodes.emplace_back();
    node.kind = kind;
    if (!open_.empty()) {
      if (document_.nodes[open_.back().node].kind == Node::Kind::kObject) {
        shadow(key_);
        node.key = std::move(key_);
      }
      pending_.push_back(index);
    }
    return node;
  }
  bool open(Node::Kind kind) {
    add(kind);
    open_.push_back({document_.nodes.size() - 1, pending_.size()});
    return true;
  }
  // The container's children, listed while it was open, move to the document's list.
  bool close() {
    const Open done = open_.back();
    open_.pop_back();
    Node &node = document_.nodes[done.node];
    node.first = document_.children.size();
    node.count = pending_.size() - done.first_child;
    document_.children.insert(document_.children.end(), pending_.begin() + static_cast<std::ptrdiff_t>(done.first_child),
                              pending_.end());
    pending_.resize(done.first_child);
    return true;
  }
  // An earlier member of the open object with this key gives way to the
  // new one; looked for only when a key of the same mark came before.
  void shadow(const std::string &key) {
    Open &object = open_.back();
    const std::uint64_t mark = mark_of(key);
    const bool maybe_seen = (object.keys & mark) != 0;
    object.keys |= mark;
    if (!maybe_seen) return;
    for (size_t i = object.first_child; i < pending_.size(); ++i) {
      Node &member = document_.nodes[pending_[i]];
      if (member.key == key) member.shadowed = true;
    }
  }

  Document &document_;
  std::vector<Open> open_;
  std::vector<size_t> pending_;  // the children of the open containers, innermost last
  std::string key_;
  std::string error_;
};

// A node and what is below it as a document of nlohmann's: the text a
// member kept as JSON is that document's, as a parsed record's was (a key
// given twice: its last value, at its first place).
json as_json(const Document &document, const Node &node) {
  switch (node.kind) {
    case Node::Kind::kNull: return nullptr;
    case Node::Kind::kBoolean: return node.boolean;
    case Node::Kind::kInteger: return node.integer;
    case Node::Kind::kUnsigned: return node.unsigned_integer;
    case Node::Kind::kReal: return node.real;
    case Node::Kind::kString: return node.text;
    case Node::Kind::kArray: {
      json array = json::array();
      for (size_t i = 0; i < node.count; ++i) array.push_back(as_json(document, document.child(node, i)));
      return array;
    }
    case Node::Kind::kObject: {
      json object = json::object();
      for (size_t i = 0; i < node.count; ++i) {
        const Node &member = document.child(node, i);
        object[member.key] = as_json(document, member);
      }
      return object;
    }
  }
  return nullptr;
}

// Reads the fields of one JSON object, naming the object in every error
// ("rows[3].value: not a number"). The fields are looked for from where the
// last one was found: a record lists them in the order they are read.
class Fields {
 public:
  Fields(const Document &document, const Node &object, std::string where)
      : document_(document), object_(object), where_(std::move(where)) {
    if (object_.kind != Node::Kind::kObject) fail("", "not an object");
  }

  std::string text(const char *key) const {
    const Node &v = at(key);
    if (v.kind != Node::Kind::kString) fail(key, "not a string");
    return v.text;
  }
  std::optional<std::string> text_or_null(const char *key) const {
    const Node &v = at(key);
    if (v.kind == Node::Kind::kNull) return std::nullopt;
    if (v.kind != Node::Kind::kString) fail(key, "not a string");
    return v.text;
  }
  double number(const char *key) const { return number_of(key, at(key)); }
  std::optional<double> number_or_null(const char *key) const {
    const Node &v = at(key);
    if (v.kind == Node::Kind::kNull) return std::nullopt;
    return number_of(key, v);
  }
  long long integer(const char *key) const { return integer_of(key, at(key)); }
  std::optional<long long> integer_or_null(const char *key) const {
    const Node &v = at(key);
    if (v.kind == Node::Kind::kNull) return std::nullopt;
    return integer_of(key, v);
  }
  bool boolean(const char *key) const {
    const Node &v = at(key);
    if (v.kind != Node::Kind::kBoolean) fail(key, "not true or false");
    return v.boolean;
  }
  bool has(const char *key) const { return find(key) != nullptr; }
  // An optional member; null when absent or null.
  const Node *if_present(const char *key) const {
    const Node *v = find(key);
    return v && v->kind != Node::Kind::kNull ? v : nullptr;
  }
  const std::string &where() const { return where_; }
  const Document &document() const { return document_; }
  const Node &at(const char *key) const {
    const Node *v = find(key);
    if (!v) fail(key, "missing");
    return *v;
  }
  [[noreturn]] void fail(const char *key, const char *what) const {
    std::string field = where_;
    if (*key) field += (field.empty() ? "" : ".") + std::string(key);
    throw RecordError((field.empty() ? std::string("record") : field) + ": " + what);
  }

 private:
  const Node *find(const char *key) const {
    for (size_t n = 0; n < object_.count; ++n) {
      const size_t i = (next_ + n) % object_.count;
      const Node &member = document_.child(object_, i);
      if (!member.shadowed && member.key == key) {
        next_ = i + 1;
        return &member;
      }
    }
    return nullptr;
  }
  double number_of(const char *key, const Node &v) const {
    switch (v.kind) {
      case Node::Kind::kReal: return v.real;
      case Node::Kind::kInteger: return static_cast<double>(v.integer);
      case Node::Kind::kUnsigned: return static_cast<double>(v.unsigned_integer);
      default: fail(key, "not a number");
    }
  }
  long long integer_of(const char *key, const Node &v) const {
    if (v.kind == Node::Kind::kInteger) return v.integer;
    if (v.kind != Node::Kind::kUnsigned) fail(key, "not an integer");
    if (v.unsigned_integer > 9223372036854775807ULL) fail(key, "out of range");
    return static_cast<long long>(v.unsigned_integer);
  }

  const Document &document_;
  const Node &object_;
  std::string where_;
  mutable size_t next_ = 0;
};

bool is_run_id(const std::string &id) {
  // Taken as unsigned char because isdigit is undefined for the negative values a plain char may
  // hold.
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](unsigned char c) {
           return std::isdigit(c) || (c >= 'a' && c <= 'f');
         });
}

// YYYY-MM-DDTHH:MM:SS.mmmZ
bool is_utc_time(const std::string &t) {
  // Here d stands for a digit and every other character for itself. Sizes are compared first, so
  // that one index fits both strings.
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
void read_object(const Document &document, const Node &object, const std::string &where, Model &model);

// One field into its member, by the member's type (record/record_format.h).
void read(const Fields &f, const char *key, std::string &member) { member = f.text(key); }
void read(const Fields &f, const char *key, std::optional<std::string> &member) { member = f.text_or_null(key); }
void read(const Fields &f, const char *key, long long &member) { member = f.integer(key); }
void read(const Fields &f, const char *key, std::optional<long long> &member) { member = f.integer_or_null(key); }
void read(const Fields &f, const char *key, double &member) { member = f.number(key); }
void read(const Fields &f, const char *key, std::optional<double> &member) { member = f.number_or_null(key); }
void read(const Fields &f, const char *key, bool &member) { member = f.boolean(key); }

void read(const Fields &f, const char *key, std::vector<std::string> &texts) {
  const Node &array = f.at(key);
  if (array.kind != Node::Kind::kArray) f.fail(key, "not an array");
  texts.clear();
  for (size_t i = 0; i < array.count; ++i) {
    const Node &element = f.document().child(array, i);
    if (element.kind != Node::Kind::kString) f.fail((key + ("[" + std::to_string(i) + "]")).c_str(), "not a string");
    texts.push_back(element.text);
  }
}

template <typename Model>
void read(const Fields &f, const char *key, std::vector<Model> &models) {
  const Node &array = f.at(key);
  if (array.kind != Node::Kind::kArray) f.fail(key, "not an array");
  models.resize(array.count);
  const std::string where = member_path(f.where(), key) + "[";
  for (size_t i = 0; i < array.count; ++i) {
    read_object(f.document(), f.document().child(array, i), where + std::to_string(i) + "]", models[i]);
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
  const Node *value = f.if_present(key);
  if (!value) {
    member.text.reset();
    return;
  }
  const std::string where = member_path(f.where(), key);
  Element element;
  if constexpr (kShape == record::Shape::kArray) {
    if (value->kind != Node::Kind::kArray) f.fail(key, "of the wrong type");
    for (size_t i = 0; i < value->count; ++i) {
      read_object(f.document(), f.document().child(*value, i), where + "[" + std::to_string(i) + "]", element);
    }
  } else {
    if (value->kind != Node::Kind::kObject) f.fail(key, "of the wrong type");
    read_object(f.document(), *value, where, element);
  }
  member.text = as_json(f.document(), *value).dump();
}

template <typename Model>
void read_object(const Document &document, const Node &object, const std::string &where, Model &model) {
  const Fields f(document, object, where);
  record::for_each_field(model, [&f](const char *key, auto &&member) { read(f, key, member); });
}

}  // namespace

RunRecord parse_record(const std::string &text) {
  Document document;
  DocumentBuilder builder(document);
  // parse_error, and out_of_range for a number like 1e400, come to the builder.
  if (!json::sax_parse(text, &builder)) throw RecordError("not JSON: " + builder.error());
  RunRecord record;
  const Fields f(document, document.nodes.front(), "");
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

// 2024-05-01T12:30:45.123Z becomes 20240501T123045123Z. Times that passed is_utc_time all have the
// same width, so file names that begin with them sort from oldest to newest.
std::string compact_time(const std::string &iso_time) {
  std::string compact;
  for (char c : iso_time) {
    if (c != '-' && c != ':' && c != '.') compact += c;
  }
  return compact;
}

std::string json_array(const std::vector<std::string> &texts) { return json(texts).dump(); }

}  // namespace korvane::store
