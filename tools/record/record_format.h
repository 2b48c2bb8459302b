// The run record's format (docs/results.md; docs/record.schema.json): the
// record as values, and its fields in their order, each named once here. The
// writer (output/record_writer.cpp) and the reader (store/record_reader.cpp)
// both go through these lists, so a field cannot be written under one name
// and read under another.
//
// A field's JSON type follows from its member:
//   std::string                 string
//   long long, double, bool     integer, number, boolean
//   std::optional<T>            T's type or null
//   std::vector<RecordRow>      an array of row objects (so for the losses in force)
//   std::vector<std::string>    an array of strings
//   Added<M>                    M's, for a field that older records do not have
//   JsonText<E, Shape, ...>     an array of E objects, or one E object, kept as
//                               its JSON text; absent when the member holds none
#ifndef KORVANE_TOOLS_RECORD_RECORD_FORMAT_H
#define KORVANE_TOOLS_RECORD_RECORD_FORMAT_H

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace korvane::record {

// The record's format: a later format may add fields, never rename or re-type them.
constexpr int kFormat = 1;
constexpr const char *kToolName = "korvane-run";

// The verdicts of a run (`verdict`) and of a row (`result`), by their names in
// the record; the results database's SQL is built from them too.
namespace verdict {
constexpr const char *kPass = "PASS";
constexpr const char *kFail = "FAIL";
constexpr const char *kError = "ERROR";
constexpr const char *kSkipped = "SKIPPED";
constexpr const char *kAborted = "ABORTED";
constexpr const char *kRework = "REWORK";
constexpr const char *kRefused = "REFUSED";
}  // namespace verdict

// One level of a sensitivity search, its error ratios in %.
struct RecordPoint {
  std::optional<double> level_dbm;
  std::optional<double> class_ib;
  std::optional<double> class_ii;
  std::optional<double> fer;
};

// The ratio limits each level of a sensitivity search is judged against (%).
struct RecordPointLimits {
  std::optional<double> class_ib;
  std::optional<double> class_ii;
  std::optional<double> fer;
};

struct RecordRow {
  std::string step;
  long long line = 0;
  std::string band;
  std::string name;
  std::string quantity;
  std::optional<long long> pcl;
  std::optional<double> level_dbm;
  std::optional<double> value;
  std::string value_text;
  std::string unit;
  std::optional<double> low;
  std::optional<double> high;
  std::string result;
  std::optional<long long> status;
  std::string note;
  std::string started;
  double duration_s = 0.0;
  std::optional<std::string> points;        // sensitivity rows: JSON text, an array of RecordPoint
  std::optional<std::string> point_limits;  // sensitivity rows: JSON text, a RecordPointLimits
  // Added to format 1: the traffic channel (ARFCN) of the row's band when it
  // was measured; none for a row without a band or a cell.
  std::optional<long long> arfcn;
};

// The losses a cell or channel step put in force at its channel, and the
// attenuations it sent (docs/calibration.md).
struct RecordLossInForce {
  std::string band;
  long long channel = 0;
  std::optional<double> uplink_db;
  std::optional<double> downlink_db;
  std::optional<double> attn_in_db;
  std::optional<double> attn_out_db;
};

// The station's loss file in force.
struct RecordLosses {
  std::string file;
  std::optional<std::string> sha256;
  std::optional<std::string> calibrated;
  std::vector<RecordLossInForce> in_force;
};

// "production", "calibration" or "golden-check".
inline bool is_run_kind(const std::string &kind) {
  return kind == "production" || kind == "calibration" || kind == "golden-check";
}

struct RunRecord {
  long long format = 0;
  std::string id;
  std::string tool;
  std::string tool_version;
  std::string library_version;
  std::string station;
  std::string resource;
  bool dry_run = false;
  std::string plan;
  std::string plan_sha256;
  std::string band;
  std::optional<std::string> imei;
  std::optional<std::string> limits_file;
  std::string started;
  std::string ended;
  double duration_s = 0.0;
  std::optional<double> bench_estimate_s;
  std::string verdict;
  long long exit_status = 0;
  // Fields added to format 1 with the station's calibration.
  std::string run_kind = "production";
  std::optional<std::string> losses;  // JSON text, a RecordLosses; none without a loss file
  std::optional<std::string> golden_check;
  std::vector<RecordRow> rows;
  // Added to format 1 with the operator's station.
  std::optional<std::string> serial;  // the handset's serial (docs/station.md)
  std::optional<long long> attempt;   // this run's number among the runs of the serial
  // Added with the handset's identity and the simulator's seed per run.
  std::vector<std::string> earlier_imeis;  // the serial's earlier IMEIs, when this run read another
  std::optional<long long> seed;           // the simulated tester's noise seed of the run
  // Added to format 1 with the station's change control.
  std::optional<std::string> operator_name;  // `operator`: who was signed in at the station
  std::optional<std::string> refused;        // why the station did not test the handset (REFUSED)
  std::string text;  // the whole record as read; not a field
};

// A member that holds, as its JSON text, an array of Element objects or one
// Element object, as the results database keeps it in a column of its own.
// The field is absent from the record when the member holds none.
enum class Shape { kArray, kObject };
template <typename Element, Shape kShape, typename Text>  // Text: [const] std::optional<std::string>
struct JsonText {
  Text &text;
};
template <typename Element, Shape kShape, typename Text>
JsonText<Element, kShape, Text> json_text(Text &text) {
  return {text};
}

// A field added to format 1 after its first records: always written; a
// record written before it does not have it, and reads as the member's default.
template <typename Member>  // [const] member type
struct Added {
  Member &member;
};
template <typename Member>
Added<Member> added(Member &member) {
  return {member};
}

// void, for a Model that is Plain or const Plain.
template <typename Model, typename Plain>
using IfModel = std::enable_if_t<std::is_same_v<std::remove_const_t<Model>, Plain>>;

// The fields of a run, a row, a point of a sensitivity search and its
// limits, in the record's order: field(name, member) for each. `Model` is
// the struct, const or not.
template <typename Model, typename Field>
IfModel<Model, RunRecord> for_each_field(Model &run, Field &&field) {
  field("format", run.format);
  field("id", run.id);
  field("tool", run.tool);
  field("tool_version", run.tool_version);
  field("library_version", run.library_version);
  field("station", run.station);
  field("resource", run.resource);
  field("dry_run", run.dry_run);
  field("plan", run.plan);
  field("plan_sha256", run.plan_sha256);
  field("band", run.band);
  field("imei", run.imei);
  field("limits_file", run.limits_file);
  field("started", run.started);
  field("ended", run.ended);
  field("duration_s", run.duration_s);
  field("bench_estimate_s", run.bench_estimate_s);
  field("verdict", run.verdict);
  field("exit_status", run.exit_status);
  field("run_kind", added(run.run_kind));
  field("losses", json_text<RecordLosses, Shape::kObject>(run.losses));
  field("golden_check", added(run.golden_check));
  field("rows", run.rows);
  // Added with the operator's station (docs/station.md):
  field("serial", added(run.serial));
  field("attempt", added(run.attempt));
  field("earlier_imeis", added(run.earlier_imeis));
  field("seed", added(run.seed));
  // Added with the station's change control (docs/station.md):
  field("operator", added(run.operator_name));
  field("refused", added(run.refused));
}

template <typename Model, typename Field>
IfModel<Model, RecordRow> for_each_field(Model &row, Field &&field) {
  field("step", row.step);
  field("line", row.line);
  field("band", row.band);
  field("name", row.name);
  field("quantity", row.quantity);
  field("pcl", row.pcl);
  field("level_dbm", row.level_dbm);
  field("value", row.value);
  field("value_text", row.value_text);
  field("unit", row.unit);
  field("low", row.low);
  field("high", row.high);
  field("result", row.result);
  field("status", row.status);
  field("note", row.note);
  field("started", row.started);
  field("duration_s", row.duration_s);
  field("arfcn", added(row.arfcn));  // added to format 1 with the power steps
  field("points", json_text<RecordPoint, Shape::kArray>(row.points));
  field("point_limits", json_text<RecordPointLimits, Shape::kObject>(row.point_limits));
}

template <typename Model, typename Field>
IfModel<Model, RecordLosses> for_each_field(Model &losses, Field &&field) {
  field("file", losses.file);
  field("sha256", losses.sha256);
  field("calibrated", losses.calibrated);
  field("in_force", losses.in_force);
}

template <typename Model, typename Field>
IfModel<Model, RecordLossInForce> for_each_field(Model &loss, Field &&field) {
  field("band", loss.band);
  field("channel", loss.channel);
  field("uplink_db", loss.uplink_db);
  field("downlink_db", loss.downlink_db);
  field("attn_in_db", loss.attn_in_db);
  field("attn_out_db", loss.attn_out_db);
}

template <typename Model, typename Field>
IfModel<Model, RecordPoint> for_each_field(Model &point, Field &&field) {
  field("level_dbm", point.level_dbm);
  field("class_ib", point.class_ib);
  field("class_ii", point.class_ii);
  field("fer", point.fer);
}

template <typename Model, typename Field>
IfModel<Model, RecordPointLimits> for_each_field(Model &limits, Field &&field) {
  field("class_ib", limits.class_ib);
  field("class_ii", limits.class_ii);
  field("fer", limits.fer);
}

}  // namespace korvane::record

#endif
