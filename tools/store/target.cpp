// The targets of the results database: an SQLite file's path, a PostgreSQL
// connection URI or an ODBC connection string, checked, masked for
// messages, and opened.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#ifdef KORVANE_STORE_POSTGRES
#include "store/libpq.h"
#endif

#include "store/connection.h"
#include "store/odbc_string.h"
#include "store/store.h"

namespace korvane::store {

namespace {

// Why an SQLite path can never be opened, from its folder and its first
// 16 bytes, the SQLite header; "" when it may open.
std::string why_not_sqlite(const std::string &target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(target);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::is_directory(folder, ec)) return "the folder " + folder.string() + " does not exist";
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return "";
  if (!fs::is_regular_file(status)) return "not a regular file";
  std::ifstream file(path, std::ios::binary);
  char header[16] = {};
  file.read(header, sizeof header);
  if (file.gcount() == 0) return "";  // an empty file: SQLite makes it a new database
  if (file.gcount() < 16 || std::memcmp(header, "SQLite format 3", 16) != 0) return "not an SQLite database";
  return "";
}

// `text` with the value of every `key=` among its parameters masked: those
// of a URI's query (after '?' or '&'), or the words of libpq's key=value
// form, where a value may be quoted ('a b', with \' and \\ inside).
std::string mask_parameter(std::string text, const std::string &key, bool uri) {
  const std::string start = key + "=";
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    const bool parameter = uri ? at > 0 && (text[at - 1] == '?' || text[at - 1] == '&')
                               : at == 0 || text[at - 1] == ' ' || text[at - 1] == '\t';
    if (!parameter) continue;
    const size_t value = at + start.size();
    size_t end = value;
    if (uri) {
      end = text.find('&', value);
    } else if (value < text.size() && text[value] == '\'') {
      for (end = value + 1; end < text.size() && text[end] != '\''; ++end) {
        if (text[end] == '\\') ++end;
      }
      if (end < text.size()) ++end;
    } else {
      end = text.find_first_of(" \t", value);
    }
    text.replace(value, (end == std::string::npos ? text.size() : end) - value, "***");
  }
  return text;
}

// A URI's user:password@ in its authority, before the first '/' or '?' after "//".
std::string mask_userinfo(std::string uri) {
  const size_t authority = uri.find("//") + 2;
  const size_t path = uri.find_first_of("/?", authority);
  const size_t at = uri.rfind('@', path == std::string::npos ? std::string::npos : path);
  if (at == std::string::npos || at < authority) return uri;
  const size_t colon = uri.find(':', authority);
  if (colon != std::string::npos && colon < at) uri.replace(colon + 1, at - colon - 1, "***");
  return uri;
}

#ifdef KORVANE_STORE_POSTGRES
// libpq's reading of a connection string (a URI or the key=value form):
// whether it gives a password, nullopt when it does not parse or libpq
// cannot be loaded. Text without the word gives none, and is read without
// loading libpq (an SQLite path is masked too).
std::optional<bool> gives_password(const std::string &conninfo) {
  if (!is_postgres_target(conninfo) && conninfo.find("password") == std::string::npos) return false;
  const Libpq *pq = nullptr;
  try {
    pq = &libpq();
  } catch (const StoreError &) {
    return std::nullopt;
  }
  PQconninfoOption *options = pq->PQconninfoParse(conninfo.c_str(), nullptr);
  if (!options) return std::nullopt;
  bool password = false;
  for (const PQconninfoOption *option = options; option->keyword; ++option) {
    password = password || (std::strcmp(option->keyword, "password") == 0 && option->val && *option->val);
  }
  pq->PQconninfoFree(options);
  return password;
}
#endif

}  // namespace

bool is_postgres_target(const std::string &target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

bool is_odbc_target(const std::string &target) { return target.rfind(kOdbcPrefix, 0) == 0; }

std::string odbc_connection_string(const std::string &target) { return target.substr(std::strlen(kOdbcPrefix)); }

std::string check_target(const std::string &target) {
  const std::string named = "results database " + mask_target(target) + " cannot be opened: ";
  if (is_odbc_target(target)) {
#ifndef KORVANE_STORE_ODBC
    return named + "this korvane-run was built without ODBC";
#endif
    const auto attributes = odbc_attributes(odbc_connection_string(target));
    if (!attributes) return named + "the ODBC connection string does not parse (KEY=VALUE;..., a value in {} braces)";
    if (attributes->empty()) return named + "no ODBC connection string after odbc: (DSN=... or Driver=...)";
    return "";
  }
  if (!is_postgres_target(target)) {
#ifndef KORVANE_STORE_SQLITE
    // The Windows build: its databases are reached through their ODBC drivers.
    return named + "this korvane-run has no SQLite client of its own: open the file through the SQLite ODBC driver, " +
           kOdbcPrefix + "Driver={SQLite3 ODBC Driver};Database=" + target;
#endif
    const std::string why = why_not_sqlite(target);
    return why.empty() ? "" : named + why;
  }
#ifdef KORVANE_STORE_POSTGRES
  const Libpq *pq = nullptr;
  try {
    pq = &libpq();
  } catch (const StoreError &e) {
    return named + e.what();
  }
  char *error = nullptr;
  PQconninfoOption *parsed = pq->PQconninfoParse(target.c_str(), &error);
  if (parsed) pq->PQconninfoFree(parsed);
  if (parsed) return "";
  std::string why = error ? error : "the URI does not parse";
  if (error) pq->PQfreemem(error);
  while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
  return named + why;
#else
  return named + "this korvane-run has no PostgreSQL client of its own: reach the server through psqlODBC, " +
         kOdbcPrefix + "Driver={PostgreSQL Unicode};Server=...;Database=...";
#endif
}

// libpq tells whether a password is given; where it is written, the
// masking finds. A URI that libpq cannot read (or a build without libpq) is
// masked wherever a password may be written all the same. Text in libpq's
// key=value form is no target of its own (it is an SQLite path), but one
// that libpq reads as a connection string with a password is masked too.
std::string mask_target(const std::string &target) {
  if (is_odbc_target(target)) return kOdbcPrefix + mask_odbc_string(odbc_connection_string(target));
  const bool uri = is_postgres_target(target);
#ifdef KORVANE_STORE_POSTGRES
  const std::optional<bool> password = gives_password(target);
  if (password == false || (!password && !uri)) return target;
#else
  if (!uri) return target;
#endif
  return uri ? mask_parameter(mask_userinfo(target), "password", true) : mask_parameter(target, "password", false);
}

std::unique_ptr<Store> open_store(const std::string &target) {
  if (is_odbc_target(target)) {
#ifdef KORVANE_STORE_ODBC
    return std::make_unique<Store>(connect_odbc(target));
#else
    throw StoreError("this korvane-run was built without ODBC: cannot open " + mask_target(target));
#endif
  }
  if (is_postgres_target(target)) {
#ifdef KORVANE_STORE_POSTGRES
    return std::make_unique<Store>(connect_postgres(target));
#else
    throw StoreError("this korvane-run was built without the PostgreSQL client: cannot open " +
                     mask_target(target));
#endif
  }
#ifdef KORVANE_STORE_SQLITE
  return std::make_unique<Store>(connect_sqlite(target));
#else
  throw StoreError("this korvane-run was built without SQLite: cannot open " + target);
#endif
}

}  // namespace korvane::store
