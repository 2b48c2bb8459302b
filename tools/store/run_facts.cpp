/*
 * Builds SQL text only; nothing here touches a database. The small terms nest into the larger
 * ones, each passing its alias down to the column names, so one definition serves a view over an
 * aliased table and an index over bare columns. A changed term does not reach the views and
 * indexes a database already holds until a migration step makes them again.
 */
#include "store/run_facts.h"

#include "record/record_format.h"

namespace korvane::store::facts {

namespace {

std::string column(const std::string &table, const char *name) { return table.empty() ? name : table + "." + name; }

std::string simulated_tester(const std::string &runs, const char *compare = "=") {
  return "UPPER(SUBSTR(" + column(runs, "resource") + ", 1, 3)) " + compare + " 'SIM'";
}

}  // namespace

std::string quoted(const char *verdict) { return std::string("'") + verdict + "'"; }

// NULLIF turns an empty serial or IMEI into NULL, so that COALESCE falls through to the next.
std::string handset(const std::string &runs) {
  return "COALESCE(NULLIF(" + column(runs, "serial") + ", ''), NULLIF(" + column(runs, "imei") + ", ''), " +
         column(runs, "id") + ")";
}

std::string day(const std::string &runs) { return "SUBSTR(" + column(runs, "started") + ", 1, 10)"; }

// The dry test comes first: a dry run on a SIM resource is dry, not simulated.
std::string kind(const std::string &runs) {
  return "CASE WHEN " + column(runs, "dry_run") + " THEN " + quoted(kDry) + " WHEN " + simulated_tester(runs) +
         " THEN " + quoted(kSimulated) + " ELSE " + quoted(kBench) + " END";
}

std::string bench(const std::string &runs) {
  return "NOT " + column(runs, "dry_run") + " AND " + simulated_tester(runs, "<>");
}

std::string production(const std::string &runs) { return column(runs, "run_kind") + " = " + quoted(kProduction); }

// The AND is not parenthesised: wrap the term before negating it.
std::string tested(const std::string &runs) {
  return production(runs) + " AND " + column(runs, "verdict") + " NOT IN (" + quoted(record::verdict::kRework) +
         ", " + quoted(record::verdict::kRefused) + ")";
}

std::string counts_in_yields(const std::string &runs) {
  return production(runs) + " AND " + column(runs, "verdict") + " NOT IN (" + quoted(record::verdict::kRework) +
         ", " + quoted(record::verdict::kRefused) + ", " + quoted(record::verdict::kAborted) + ")";
}

// Written so that both databases floor it: SQLite's CAST truncates,
// PostgreSQL's rounds.
std::string time_slot(const std::string &seconds) {
  // `seconds` is pasted in unparenthesised, so a sum would need its own parentheses.
  const std::string scaled = seconds + " * " + std::to_string(kTimeSlotsPerSecond) + ".0";
  // For 1.239 s, scaled to 123.9, SQLite casts to 123 and PostgreSQL to 124, which exceeds 123.9
  // and loses 1: both give 123. A NULL duration gets -1.
  return "CASE WHEN " + seconds + " >= 0 AND " + seconds + " < 1e7 THEN CAST(" + scaled + " AS INTEGER) -" +
         " CASE WHEN CAST(" + scaled + " AS INTEGER) > " + scaled + " THEN 1 ELSE 0 END ELSE -1 END";
}

std::string near_value(const std::string &rows) {
  const std::string value = column(rows, "value"), low = column(rows, "low"), high = column(rows, "high");
  const std::string tolerance = "(" + high + " - " + low + ")";
  // Limits 10 and 20 keep values from -10 to 40. The 1e300 test comes first, so the window's
  // arithmetic cannot overflow a double.
  return "CASE WHEN " + low + " IS NULL OR " + high + " IS NULL OR ABS(" + low + ") > 1e300 OR ABS(" + high +
         ") > 1e300 THEN " + value + " WHEN " + value + " >= " + low + " - 2 * " + tolerance + " AND " + value +
         " <= " + high + " + 2 * " + tolerance + " THEN " + value + " END";
}

}  // namespace korvane::store::facts
