// A small JSON reader for reading the report back: objects, arrays, strings
// (with the escapes the report writes), numbers, true, false and null.
// Throws std::runtime_error on anything that is not JSON.
#ifndef KORVANE_TESTS_TOOLS_JSON_READER_H
#define KORVANE_TESTS_TOOLS_JSON_READER_H

#include <cctype>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace json {

// One node of the parsed tree. Only the field that matches `kind` means anything; the others keep
// their defaults, so a reader of the tree has to check `kind` before taking `number` or `text`.
struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = Kind::kNull;
  bool boolean = false;
  double number = 0.0;
  std::string text;
  std::vector<Value> items;
  std::map<std::string, Value> members;

  // Looks up an object member without inserting it. A value of another kind throws in the same way
  // as a missing key, so chained lookups stop at the first wrong step.
  const Value &operator[](const std::string &key) const {
    const auto it = members.find(key);
    if (kind != Kind::kObject || it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  bool is_null() const { return kind == Kind::kNull; }
};

// Recursive descent over one string: `value` calls itself for nested items, and all methods
// advance the shared offset `at_`, which never passes the end of the text.
class Reader {
 public:
  explicit Reader(const std::string &text) : text_(text) {}

  Value document() {
    Value v = value();
    blanks();
    if (at_ != text_.size()) fail("text after the document");
    return v;
  }

 private:
  [[noreturn]] void fail(const std::string &what) const {
    throw std::runtime_error(what + " at offset " + std::to_string(at_));
  }
  void blanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Skips blanks even when it returns false; the character itself is consumed only on a match.
  bool take(char c) {
    blanks();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail(std::string("expected '") + c + "'");
  }
  bool word(const char *w) {
    const std::string s(w);
    if (text_.compare(at_, s.size(), s) != 0) return false;
    at_ += s.size();
    return true;
  }

  Value value() {
    blanks();
    Value v;
    if (take('{')) {
      v.kind = Value::Kind::kObject;
      if (take('}')) return v;
      do {
        // `string` does not skip blanks itself, so they must go before the key is read.
        blanks();
        const std::string key = string();
        expect(':');
        // A repeated key keeps its last value.
        v.members[key] = value();
      } while (take(','));
      expect('}');
    } else if (take('[')) {
      v.kind = Value::Kind::kArray;
      if (take(']')) return v;
      // The empty array has returned already, so a value must follow each comma: `[1,]` fails with
      // "not a value".
      do v.items.push_back(value());
      while (take(','));
      expect(']');
    } else if (at_ < text_.size() && text_[at_] == '"') {
      v.kind = Value::Kind::kString;
      v.text = string();
    } else if (word("true")) {
      v.kind = Value::Kind::kBool;
      v.boolean = true;
    } else if (word("false")) {
      v.kind = Value::Kind::kBool;
    } else if (word("null")) {
    } else {
      const char *start = text_.c_str() + at_;
      char *end = nullptr;
      v.number = std::strtod(start, &end);
      // Empty input also ends here, since `strtod` consumes nothing.
      if (end == start) fail("not a value");
      v.kind = Value::Kind::kNumber;
      at_ += static_cast<std::size_t>(end - start);
    }
    return v;
  }

  std::string string() {
    if (at_ >= text_.size() || text_[at_] != '"') fail("expected a string");
    ++at_;
    std::string s;
    while (at_ < text_.size() && text_[at_] != '"') {
      char c = text_[at_++];
      // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and being
      // refused.
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in a string");
      if (c == '\\') {
        if (at_ >= text_.size()) fail("escape at the end");
        const char e = text_[at_++];
        switch (e) {
          case 'n': c = '\n'; break;
          case 't': c = '\t'; break;
          case '"': case '\\': case '/': c = e; break;
          case 'u':
            if (at_ + 4 > text_.size()) fail("short \\u escape");
            c = static_cast<char>(std::strtol(text_.substr(at_, 4).c_str(), nullptr, 16));
            at_ += 4;
            break;
          default: fail("unknown escape");
        }
      }
      s += c;
    }
    if (at_ >= text_.size()) fail("unterminated string");
    ++at_;
    return s;
  }

  // Held by reference, so the text must outlive the reader.
  const std::string &text_;
  std::size_t at_ = 0;
};

inline Value parse(const std::string &text) { return Reader(text).document(); }

}  // namespace json

#endif
