// The store through ODBC, the way Windows test stations reach a database:
// the PC has the PostgreSQL driver (psqlODBC) or the SQLite driver installed,
// and the target is a connection string ("odbc:DSN=line"). The driver says
// which database it reaches (SQL_DBMS_NAME), and the connection speaks that
// database's dialect (dialect.h), as the store's own clients do: the same
// transactions, locks, bounded waits and refusals. Statements go through the
// Unicode functions, texts as UTF-16, parameters bound apart from the SQL.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/connection.h"
#include "store/dialect.h"
#include "store/odbc_string.h"
#include "store/store.h"

namespace korvane::store {

namespace {

using Text = std::basic_string<SQLWCHAR>;

// UTF-8 as UTF-16; a byte that is no part of a well-formed sequence becomes
// U+FFFD (a record's texts are valid UTF-8: the store checked them).
Text utf16(const std::string &text) {
  Text wide;
  wide.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    char32_t code = length == 1 ? byte : length == 2 ? byte & 0x1f : length == 3 ? byte & 0x0f : byte & 0x07;
    bool good = length > 0 && i + length <= text.size();
    for (int k = 1; good && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      good = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    if (!good) {
      wide.push_back(0xfffd);
      ++i;
      continue;
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<SQLWCHAR>(0xd800 + (code >> 10)));
      wide.push_back(static_cast<SQLWCHAR>(0xdc00 + (code & 0x3ff)));
    } else {
      wide.push_back(static_cast<SQLWCHAR>(code));
    }
  }
  return wide;
}

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(const Text &wide) {
  std::string text;
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t code = wide[i];
    if (code >= 0xd800 && code < 0xdc00 && i + 1 < wide.size() && wide[i + 1] >= 0xdc00 && wide[i + 1] < 0xe000) {
      code = 0x10000 + ((code - 0xd800) << 10) + (wide[++i] - 0xdc00);
    } else if (code >= 0xd800 && code < 0xe000) {
      code = 0xfffd;
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xc0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xe0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      text += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      text += static_cast<char>(0xf0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      text += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  return text;
}

// A driver's message, for a message of ours: ASCII kept, the rest as '?'.
std::string narrow(const SQLWCHAR *text, size_t length) {
  std::string out;
  for (size_t i = 0; i < length && text[i]; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == ';')) out.pop_back();
  return out;
}

// `sql` with its parameters $1, $2, ... written as ODBC's '?' (outside
// quoted texts and names), and the number of each '?' in order: a number
// may be used more than once.
std::pair<std::string, std::vector<size_t>> positional(const std::string &sql) {
  std::string out;
  std::vector<size_t> order;
  char quote = 0;
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {
      size_t number = 0;
      while (i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) number = number * 10 + (sql[++i] - '0');
      order.push_back(number);
      out += '?';
      continue;
    }
    out += c;
  }
  return {out, order};
}

// A script's statements, split at the ';' outside quoted texts and names.
std::vector<std::string> statements_of(const std::string &script) {
  std::vector<std::string> statements;
  std::string current;
  char quote = 0;
  for (const char c : script) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      if (current.find_first_not_of(" \t\r\n") != std::string::npos) statements.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) statements.push_back(current);
  return statements;
}

// psqlODBC hands libpq's settings on in its pqopt attribute; its login
// timeout is libpq's connect_timeout.
std::string postgres_options() {
  std::string options;
  for (const auto &[keyword, value] : postgres_connection_settings()) {
    if (keyword == "connect_timeout") continue;
    options += std::string(options.empty() ? "" : " ") + keyword + "='" + value + "'";
  }
  return "pqopt={" + options + "}";
}

SQLULEN login_timeout_s() {
  for (const auto &[keyword, value] : postgres_connection_settings()) {
    if (keyword == "connect_timeout") return std::stoul(value);
  }
  return 0;
}

class OdbcConnection : public Connection {
 public:
  explicit OdbcConnection(const std::string &target)
      : connection_string_(odbc_connection_string(target)), target_(mask_target(target)) {
    const auto attributes = odbc_attributes(connection_string_);
    if (!attributes || attributes->empty()) fail_to_open("the connection string does not parse");
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_) != SQL_SUCCESS ||
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0) != SQL_SUCCESS ||
        !succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      release();
      throw StoreError("results database " + target_ + " cannot be opened: the ODBC driver manager failed");
    }
    SQLSetConnectAttrW(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(login_timeout_s()), 0);
    // The bounds of the waits, unless the target gives its own: psqlODBC's
    // pqopt, the SQLite driver's Timeout (in ms), which it waits twice over
    // for a lock (in SQLite's busy handler, then once more itself). Each
    // driver ignores the other's attribute.
    std::string connect = connection_string_;
    auto add = [&](const std::string &key, const std::string &attribute) {
      if (!odbc_has_key(*attributes, key)) connect += (connect.back() == ';' ? "" : ";") + attribute;
    };
    add("pqopt", postgres_options());
    add("Timeout", "Timeout=" + std::to_string(std::max(1, busy_timeout_ms() / 2)));
    Text wide = utf16(connect);
    const SQLRETURN rc = SQLDriverConnectW(dbc_, nullptr, wide.data(), static_cast<SQLSMALLINT>(wide.size()),
                                           nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!succeeded(rc)) {
      const std::string why = diagnostic(SQL_HANDLE_DBC, dbc_).message;
      release();
      throw StoreError("results database " + target_ + " cannot be reached: " + why);
    }
    connected_ = true;
    try {
      open_dialect();
    } catch (...) {
      release();
      throw;
    }
  }
  ~OdbcConnection() override { release(); }

  void execute_script(const std::string &sql) override {
    for (const std::string &statement : statements_of(sql)) run(statement, {}, nullptr);
  }

  long long execute(const std::string &sql, const std::vector<Value> &params) override {
    long long changed = 0;
    run(sql, params, &changed);
    return changed;
  }

  std::optional<long long> query_integer(const std::string &sql, const std::vector<Value> &params) override {
    std::optional<long long> value;
    run(sql, params, nullptr, [&](SQLHSTMT statement) {
      const SQLRETURN fetched = SQLFetch(statement);
      if (fetched == SQL_NO_DATA) return;
      check(fetched, SQL_HANDLE_STMT, statement);
      SQLBIGINT number = 0;
      SQLLEN indicator = 0;
      check(SQLGetData(statement, 1, SQL_C_SBIGINT, &number, 0, &indicator), SQL_HANDLE_STMT, statement);
      if (indicator != SQL_NULL_DATA) value = number;
    });
    return value;
  }

  std::vector<std::string> query_texts(const std::string &sql, const std::vector<Value> &params) override {
    std::vector<std::string> texts;
    run(sql, params, nullptr, [&](SQLHSTMT statement) {
      for (SQLRETURN fetched; (fetched = SQLFetch(statement)) != SQL_NO_DATA;) {
        check(fetched, SQL_HANDLE_STMT, statement);
        // Read in pieces: a driver says a text's length, or that it has more.
        Text wide;
        SQLWCHAR piece[256];
        SQLLEN indicator = 0;
        SQLRETURN got = SQL_SUCCESS_WITH_INFO;
        while (got == SQL_SUCCESS_WITH_INFO) {
          got = SQLGetData(statement, 1, SQL_C_WCHAR, piece, sizeof piece, &indicator);
          if (got == SQL_NO_DATA) break;
          check(got, SQL_HANDLE_STMT, statement);
          if (indicator == SQL_NULL_DATA) break;
          const size_t held = sizeof piece / sizeof piece[0] - 1;  // the terminator's place
          const size_t length = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) / sizeof(SQLWCHAR) > held
                                    ? held
                                    : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
          wide.append(piece, length);
        }
        if (indicator != SQL_NULL_DATA) texts.push_back(utf8(wide));
      }
    });
    return texts;
  }

  void begin(bool schema) override {
    execute_script(dialect_->begin);
    in_transaction_ = true;
    if (schema && dialect_->schema_lock) execute_script(dialect_->schema_lock);
  }
  void begin_whole_data_step() override { execute_script(dialect_->whole_data_step); }
  // A COMMIT that fails may leave SQLite's transaction open: rollback() ends it.
  void commit() override {
    execute_script("COMMIT");
    in_transaction_ = false;
  }
  void rollback() noexcept override {
    if (!in_transaction_) return;
    in_transaction_ = false;
    try {
      execute_script("ROLLBACK");
    } catch (const StoreError &) {
      // the transaction ends with the connection, which the link drops
    }
  }
  const Dialect &dialect() const override { return *dialect_; }
  const std::string &target() const override { return target_; }

 private:
  struct Diagnostic {
    std::string sqlstate;
    long native = 0;
    std::string message;
  };

  static bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

  // The first diagnostic record of a handle.
  static Diagnostic diagnostic(SQLSMALLINT type, SQLHANDLE handle) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLWCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    Diagnostic found;
    if (succeeded(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length))) {
      found.sqlstate = narrow(state, 5);
      found.native = native;
      found.message = narrow(message, std::min<size_t>(length, 1023));
    }
    if (found.message.empty()) found.message = "the ODBC driver gave no reason";
    return found;
  }

  // Which database the driver reaches, and what a new connection of it
  // sets: SQLite's write-ahead log and foreign keys.
  void open_dialect() {
    SQLWCHAR name[128] = {};
    SQLSMALLINT bytes = 0;
    check(SQLGetInfoW(dbc_, SQL_DBMS_NAME, name, sizeof name, &bytes), SQL_HANDLE_DBC, dbc_);
    const std::string dbms = narrow(name, bytes / sizeof(SQLWCHAR));
    if (dbms == "PostgreSQL") {
      dialect_ = &kPostgresDialect;
      sqlite_ = false;
    } else if (dbms == "SQLite") {
      dialect_ = &kSqliteDialect;
      sqlite_ = true;
      use_write_ahead_log();
      execute_script(kSqliteForeignKeys);
    } else {
      throw StoreError("results database " + target_ + " cannot be opened: its ODBC driver reaches " + dbms +
                       "; the results database is PostgreSQL or SQLite");
    }
  }

  // As the SQLite client does: a new file's switch to the write-ahead log
  // takes a lock that SQLite does not wait for.
  void use_write_ahead_log() {
    constexpr int kRetryMs = 10;
    for (int waited = 0;; waited += kRetryMs) {
      try {
        execute_script(kSqliteWriteAheadLog);
        return;
      } catch (const StoreError &) {
        if (last_native_ != kSqliteBusy || waited >= busy_timeout_ms()) throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
  }

  // One statement with its parameters; `changed` takes the rows it changed,
  // `read` reads its result.
  template <typename Read = void (*)(SQLHSTMT)>
  void run(const std::string &sql, const std::vector<Value> &params, long long *changed,
           Read read = [](SQLHSTMT) {}) {
    SQLHSTMT raw = SQL_NULL_HSTMT;
    check(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &raw), SQL_HANDLE_DBC, dbc_);
    const std::unique_ptr<void, void (*)(void *)> statement(raw, [](void *handle) {
      SQLFreeHandle(SQL_HANDLE_STMT, handle);
    });
    const auto [text, order] = positional(sql);
    // The bound values live until the statement has run.
    std::vector<Text> texts(order.size());
    std::vector<SQLBIGINT> integers(order.size());
    std::vector<double> reals(order.size());
    std::vector<unsigned char> flags(order.size());
    std::vector<SQLLEN> lengths(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] < 1 || order[i] > params.size()) fail("no parameter $" + std::to_string(order[i]));
      const Value &value = params[order[i] - 1];
      const auto number = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN rc = SQL_SUCCESS;
      if (const auto *string = std::get_if<std::string>(&value)) {
        texts[i] = utf16(*string);
        lengths[i] = static_cast<SQLLEN>(texts[i].size() * sizeof(SQLWCHAR));
        rc = SQLBindParameter(raw, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR,
                              std::max<SQLULEN>(texts[i].size(), 1), 0, texts[i].data(), lengths[i], &lengths[i]);
      } else if (const auto *integer = std::get_if<long long>(&value)) {
        integers[i] = *integer;
        rc = SQLBindParameter(raw, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &integers[i], 0,
                              &lengths[i]);
      } else if (const auto *real = std::get_if<double>(&value)) {
        reals[i] = *real;
        rc = SQLBindParameter(raw, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &reals[i], 0, &lengths[i]);
      } else if (const auto *flag = std::get_if<bool>(&value)) {
        // SQLite keeps a boolean as 0 or 1, as its own client binds it.
        flags[i] = *flag ? 1 : 0;
        rc = sqlite_ ? SQLBindParameter(raw, number, SQL_PARAM_INPUT, SQL_C_UTINYINT, SQL_INTEGER, 0, 0, &flags[i], 0,
                                        &lengths[i])
                     : SQLBindParameter(raw, number, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 0, 0, &flags[i], 0,
                                        &lengths[i]);
      } else {
        lengths[i] = SQL_NULL_DATA;
        rc = SQLBindParameter(raw, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, nullptr, 0, &lengths[i]);
      }
      check(rc, SQL_HANDLE_STMT, raw);
    }
    Text wide = utf16(text);
    const SQLRETURN rc = SQLExecDirectW(raw, wide.data(), static_cast<SQLINTEGER>(wide.size()));
    // SQL_NO_DATA: a statement that changed no row.
    if (rc != SQL_NO_DATA) check(rc, SQL_HANDLE_STMT, raw);
    if (changed) {
      SQLLEN rows = 0;
      if (rc != SQL_NO_DATA) check(SQLRowCount(raw, &rows), SQL_HANDLE_STMT, raw);
      *changed = rows > 0 ? rows : 0;
    }
    read(raw);
  }

  void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle) {
    if (succeeded(rc)) return;
    const Diagnostic found = diagnostic(type, handle);
    last_native_ = found.native;
    const StoreError::Kind kind = refused(found)                             ? StoreError::Kind::kRefused
                                  : !sqlite_ && postgres_timed_out(found.sqlstate) ? StoreError::Kind::kTimedOut
                                                                                   : StoreError::Kind::kMoment;
    throw StoreError("results database " + target_ + ": " + found.message, kind);
  }

  // Refused for the values written, for good (dialect.h). The SQLite driver
  // gives SQLite's primary result code, in which a trigger's RAISE is a
  // constraint too: the table's own constraints say so in their message.
  bool refused(const Diagnostic &found) const {
    if (!sqlite_) return postgres_refuses(found.sqlstate);
    const bool table_constraint = found.message.find("constraint failed") != std::string::npos;
    return sqlite_refuses(found.native == kSqliteConstraint && !table_constraint
                              ? kSqliteConstraintTrigger
                              : static_cast<int>(found.native));
  }

  [[noreturn]] void fail(const std::string &why) const {
    throw StoreError("results database " + target_ + ": " + why);
  }
  [[noreturn]] void fail_to_open(const std::string &why) const {
    throw StoreError("results database " + target_ + " cannot be opened: " + why);
  }

  void release() noexcept {
    if (dbc_ != SQL_NULL_HDBC) {
      if (connected_) SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
    env_ = SQL_NULL_HENV;
  }

  std::string connection_string_;  // never in a message: it may hold a password
  std::string target_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  const Dialect *dialect_ = &kPostgresDialect;
  bool sqlite_ = false;
  long last_native_ = 0;
  bool in_transaction_ = false;
};

}  // namespace

std::unique_ptr<Connection> connect_odbc(const std::string &target) {
  return std::make_unique<OdbcConnection>(target);
}

}  // namespace korvane::store
