// Prints the run record's fields as the writer and the store's reader list
// them (record/record_format.h), for test_record_fields.py to hold the JSON
// Schema, the database's columns, docs/results.md and korvane-report to:
//   [{"name": "format", "type": "integer", "null": false, "optional": false}, ...,
//    {"name": "rows", "type": "array", ..., "fields": [the row's fields]}]
// The type of each field is that of its member.
#include <iostream>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/record_format.h"

namespace {

using nlohmann::ordered_json;
namespace record = korvane::record;

// Declared ahead because type_of and fields_of call each other: a record's rows are described by
// the fields of a row.
template <typename Model>
ordered_json fields_of();

template <typename T>
struct Optional : std::false_type {};
// Value is the type inside the optional, which type_of describes before it marks the field as one
// that may be null.
template <typename T>
struct Optional<std::optional<T>> : std::true_type {
  using Value = T;
};

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {
  using Element = E;
};

// A field added to format 1 later: of its member's type, and optional.
template <typename T>
struct IsAdded : std::false_type {};
template <typename M>
struct IsAdded<record::Added<M>> : std::true_type {
  using Member = std::remove_const_t<M>;
};

template <typename Member>
ordered_json type_of() {
  if constexpr (Optional<Member>::value) {
    ordered_json type = type_of<typename Optional<Member>::Value>();
    type["null"] = true;
    return type;
  } else if constexpr (std::is_same_v<Member, std::string>) {
    return {{"type", "string"}};
  } else if constexpr (std::is_same_v<Member, bool>) {
    return {{"type", "boolean"}};
  } else if constexpr (std::is_integral_v<Member>) {
    return {{"type", "integer"}};
  } else if constexpr (std::is_floating_point_v<Member>) {
    return {{"type", "number"}};
  } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
    return {{"type", "array"}, {"items", "string"}};
  } else {
    static_assert(IsVector<Member>::value, "a member of no known type");
    return {{"type", "array"}, {"fields", fields_of<typename IsVector<Member>::Element>()}};
  }
}

// The argument is there only so that the compiler can deduce Element and kShape; its value is not
// read.
template <typename Element, record::Shape kShape, typename Text>
ordered_json type_of_json_text(const record::JsonText<Element, kShape, Text> &) {
  return {{"type", kShape == record::Shape::kArray ? "array" : "object"},
          {"optional", true},
          {"fields", fields_of<Element>()}};
}

template <typename T>
struct IsJsonText : std::false_type {};
template <typename Element, record::Shape kShape, typename Text>
struct IsJsonText<record::JsonText<Element, kShape, Text>> : std::true_type {};

template <typename Model>
ordered_json fields_of() {
  Model model;
  ordered_json fields = ordered_json::array();
  record::for_each_field(model, [&fields](const char *name, auto &&member) {
    using Member = std::remove_cv_t<std::remove_reference_t<decltype(member)>>;
    ordered_json type;
    if constexpr (IsJsonText<Member>::value) {
      type = type_of_json_text(member);
    } else if constexpr (IsAdded<Member>::value) {
      type = type_of<typename IsAdded<Member>::Member>();
      type["optional"] = true;
      type["added"] = true;
    } else {
      type = type_of<Member>();
    }
    ordered_json field = {{"name", name}, {"type", type["type"]}, {"null", type.value("null", false)},
                          {"optional", type.value("optional", false)}};
    if (type.contains("fields")) field["fields"] = type["fields"];
    if (type.contains("items")) field["items"] = type["items"];
    if (type.value("added", false)) field["added"] = true;  // absent from older records, read as its default
    fields.push_back(field);
  });
  return fields;
}

}  // namespace

int main() {
  std::cout << fields_of<record::RunRecord>().dump(2) << '\n';
  return std::cout ? 0 : 1;
}
