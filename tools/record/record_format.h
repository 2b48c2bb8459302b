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
//   std::vector<RecordRow>      an array of row objects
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
};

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
  std::vector<RecordRow> rows;
  // Fields that format 1 gained later (after `rows`, below).
  std::optional<std::string> serial;  // the handset's serial (docs/station.md)
  std::optional<long long> attempt;   // this run's number among the runs of the serial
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

// A field that format 1 gained after its first records were written: a
// record from before it lacks the field, which then reads as null. Written
// always (null when the member holds none).
template <typename Member>  // Member: [const] std::optional<T>
struct Gained {
  Member &member;
};
template <typename Member>
Gained<Member> gained(Member &member) {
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
  field("rows", run.rows);
  // Gained fields, in the order they were added.
  // The operator's station (docs/station.md):
  field("serial", gained(run.serial));
  field("attempt", gained(run.attempt));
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
  field("points", json_text<RecordPoint, Shape::kArray>(row.points));
  field("point_limits", json_text<RecordPointLimits, Shape::kObject>(row.point_limits));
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
