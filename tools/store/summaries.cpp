#include "store/summaries.h"

#include <algorithm>

#include "record/record_format.h"
#include "store/run_facts.h"

namespace korvane::store {

namespace {

// A summary table's upkeep: its key after the group, its other columns, the
// SELECT list of both after the group, where its rows come from, and how a
// row already there takes a new one's columns.
struct SummaryTable {
  std::string name;
  std::string key;
  std::string columns;
  std::string select;
  std::string from;
  std::string updates;
};

// How `column` keeps the least (the greatest) of its old and new values; a
// NULL is no value.
std::string keep_least(const std::string &table, const std::string &column, const char *compare = "<") {
  return column + " = CASE WHEN excluded." + column + " " + compare + " " + table + "." + column + " OR " + table +
         "." + column + " IS NULL THEN excluded." + column + " ELSE " + table + "." + column + " END";
}

// "1, 2, ... n" for the n columns of `key`.
std::string positions_of(const std::string &key) {
  std::string positions;
  for (int i = 1, size = static_cast<int>(std::count(key.begin(), key.end(), ',')) + 1; i <= size; ++i) {
    positions += (i > 1 ? ", " : "") + std::to_string(i);
  }
  return positions;
}

}  // namespace

std::string arfcn_key(const std::string &rows) { return "COALESCE(" + rows + ".arfcn, -1)"; }

std::vector<std::string> figures_upkeep(const std::string &runs_chosen) {
  std::vector<std::string> statements = counts_upkeep(runs_chosen);
  for (std::string &statement : quantities_upkeep(runs_chosen)) statements.push_back(std::move(statement));
  return statements;
}

namespace {

// The upkeep of summary tables from the runs `runs_chosen` chooses: the
// tables named in `names`, in the order of this list.
std::vector<std::string> upkeep(const std::string &runs_chosen, const std::vector<std::string> &names) {
  const std::string chosen = "(" + runs_chosen + ") AND " + facts::tested("r");
  const std::string runs = " FROM runs r WHERE " + chosen;
  const std::string rows = " FROM runs r JOIN rows w ON w.run_id = r.id WHERE " + chosen;
  const std::string failing = " AND w.result IN (" + facts::quoted(record::verdict::kFail) + ", " +
                              facts::quoted(record::verdict::kError) + ")";
  const std::string measured_rows = " AND w.value IS NOT NULL AND (w.low IS NOT NULL OR w.high IS NOT NULL)";
  const std::string quantity =
      "w.band, w.name, w.unit, CASE WHEN w.low IS NULL THEN 0 ELSE 1 END, COALESCE(w.low, 0),"
      " CASE WHEN w.high IS NULL THEN 0 ELSE 1 END, COALESCE(w.high, 0), " + arfcn_key("w");
  const std::string quantity_key = "row_band, name, unit, has_low, low, has_high, high, arfcn";
  const std::string near_value = facts::near_value("w");
  const std::string q = "summary_quantities";
  const std::string kind = facts::kind("r");
  const std::string group = "r.station, " + facts::day("r") + ", r.band, r.plan, " + kind;
  const SummaryTable tables[] = {
      {"summary_runs", "verdict, time_slot", "n", "r.verdict, " + facts::time_slot("r.duration_s") + ", COUNT(*)",
       runs, ""},
      {"summary_failing", "row_band, name", "n", "w.band, w.name, COUNT(*)", rows + failing, ""},
      {"summary_steps", "row_band, name, time_slot", "n",
       "w.band, w.name, " + facts::time_slot("w.duration_s") + ", COUNT(*)",
       rows + " AND w.result <> " + facts::quoted(record::verdict::kAborted) +
           " AND w.duration_s >= 0 AND w.duration_s < 1e7",
       ""},
      {q, quantity_key, "n, quantity, first_started, lowest, highest, near_low, near_high",
       quantity + ", COUNT(*), MIN(w.quantity), MIN(r.started), MIN(w.value), MAX(w.value), MIN(" + near_value +
           "), MAX(" + near_value + ")",
       rows + measured_rows,
       ", " + keep_least(q, "quantity") + ", " + keep_least(q, "first_started") + ", " + keep_least(q, "lowest") +
           ", " + keep_least(q, "highest", ">") + ", " + keep_least(q, "near_low") + ", " +
           keep_least(q, "near_high", ">")},
  };
  std::vector<std::string> statements;
  for (const SummaryTable &table : tables) {
    if (std::find(names.begin(), names.end(), table.name) == names.end()) continue;
    const std::string key = "station, day, band, plan, kind, " + table.key;
    const std::string positions = positions_of(key);
    statements.push_back("INSERT INTO " + table.name + " (" + key + ", " + table.columns + ") SELECT " + group +
                         ", " + table.select + table.from + " GROUP BY " + positions + " ORDER BY " + positions +
                         " ON CONFLICT (" + key + ") DO UPDATE SET n = " + table.name + ".n + excluded.n" +
                         table.updates);
  }
  // After summary_quantities, whose rows it counts the values of, each
  // found by its key from a row: CROSS JOIN keeps SQLite from choosing the
  // summary's rows as the outer loop (PostgreSQL joins as it sees fit).
  if (std::find(names.begin(), names.end(), "summary_values") == names.end()) return statements;
  statements.push_back(
      "INSERT INTO summary_values (quantity_id, value, n) SELECT q.id, w.value, COUNT(*)"
      " FROM runs r JOIN rows w ON w.run_id = r.id CROSS JOIN summary_quantities q"
      " WHERE " + chosen + measured_rows +
      " AND q.station = r.station AND q.day = " + facts::day("r") + " AND q.band = r.band AND q.plan = r.plan"
      " AND q.kind = " + kind + " AND q.row_band = w.band AND q.name = w.name AND q.unit = w.unit"
      " AND q.has_low = CASE WHEN w.low IS NULL THEN 0 ELSE 1 END AND q.low = COALESCE(w.low, 0)"
      " AND q.has_high = CASE WHEN w.high IS NULL THEN 0 ELSE 1 END AND q.high = COALESCE(w.high, 0)"
      " AND q.arfcn = " + arfcn_key("w") +
      " GROUP BY q.id, w.value ORDER BY 1, 2"
      " ON CONFLICT (quantity_id, value) DO UPDATE SET n = summary_values.n + excluded.n");
  return statements;
}

}  // namespace

std::vector<std::string> counts_upkeep(const std::string &runs_chosen) {
  return upkeep(runs_chosen, {"summary_runs", "summary_failing", "summary_steps"});
}

std::vector<std::string> quantities_upkeep(const std::string &runs_chosen) {
  return upkeep(runs_chosen, {"summary_quantities", "summary_values"});
}

// A handset's first run is the least of start and id, whose texts are of
// one length each. Of several runs of one key the window keeps the first,
// since an upsert may not meet its row twice in a statement.
std::string handsets_upkeep(const std::string &runs_chosen) {
  const std::string handset = facts::handset("r"), day = facts::day("r"), kind = facts::kind("r");
  std::string first_wins;
  for (const char *column : {"station", "band", "plan", "verdict", "attempt", "first_run"}) {
    first_wins += std::string(", ") + column + " = CASE WHEN excluded.first_run < summary_handsets.first_run" +
                  " THEN excluded." + column + " ELSE summary_handsets." + column + " END";
  }
  return "INSERT INTO summary_handsets (handset, day, kind, first_run, station, band, plan, verdict, attempt, passed)"
         " SELECT handset, day, kind, first_run, station, band, plan, verdict, attempt, passed FROM"
         " (SELECT " + handset + " AS handset, " + day + " AS day, " + kind + " AS kind, r.started || r.id AS first_run,"
         " r.station, r.band, r.plan, r.verdict, r.attempt,"
         " SUM(CASE WHEN r.verdict = " + facts::quoted(record::verdict::kPass) + " THEN 1 ELSE 0 END)"
         " OVER handset_day AS passed,"
         " ROW_NUMBER() OVER (handset_day ORDER BY r.started, r.id) AS nth"
         " FROM runs r WHERE (" + runs_chosen + ") AND " + facts::counts_in_yields("r") +
         " WINDOW handset_day AS (PARTITION BY " + handset + ", " + day + ", " + kind + ")) f"
         " WHERE nth = 1 ORDER BY 1, 2, 3"
         " ON CONFLICT (handset, day, kind) DO UPDATE SET passed = summary_handsets.passed + excluded.passed" +
         first_wins;
}

}  // namespace korvane::store
