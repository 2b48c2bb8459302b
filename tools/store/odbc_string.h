// An ODBC connection string's attributes ("Driver={PostgreSQL Unicode};
// Server=db;PWD=..."): KEY=VALUE pairs separated by ';', where a value in
// braces may hold ';' and '=' ("}}" is a brace inside it). Keys are not case
// sensitive.
#ifndef KORVANE_TOOLS_STORE_ODBC_STRING_H
#define KORVANE_TOOLS_STORE_ODBC_STRING_H

#include <optional>
#include <string>
#include <vector>

namespace korvane::store {

struct OdbcAttribute {
  std::string key;            // as written, without the spaces around it
  size_t value_begin = 0;     // the value's place in the string, braces included
  size_t value_end = 0;
};

// The attributes of `text`; nullopt when it does not parse (a brace left
// open, an attribute without '=' or without a key).
std::optional<std::vector<OdbcAttribute>> odbc_attributes(const std::string &text);

// Whether `attributes` name `key` (ASCII, any case).
bool odbc_has_key(const std::vector<OdbcAttribute> &attributes, const std::string &key);

// `text` with the values of its secrets (PWD, PASSWORD) masked as "***";
// a string that does not parse is masked after every such key all the same.
std::string mask_odbc_string(const std::string &text);

}  // namespace korvane::store

#endif
