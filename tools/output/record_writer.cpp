#include "output/record_writer.h"

#include <cmath>
#include <cstdio>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "util/random_hex.h"
#include "util/utc_time.h"
#include "util/utf8.h"

namespace korvane::output {

using result::LossInForce;
using result::Row;
using result::RunInfo;
using result::SensitivityPoint;
using result::verdict_name;

namespace {

using nlohmann::ordered_json;
using util::utc_iso8601;

// JSON has no not-a-number or infinity, so such a value is dropped here and later written as null.
std::optional<double> finite(std::optional<double> value) {
  return value && std::isfinite(*value) ? value : std::nullopt;
}

// Declared first because value_of for a vector calls it, while its own definition reaches value_of
// through put.
template <typename Model>
ordered_json object_of(const Model &model);

// One member as its JSON value, by the member's type (record/record_format.h).
ordered_json value_of(const std::string &text) { return util::valid_utf8(text); }
ordered_json value_of(long long number) { return number; }
ordered_json value_of(double number) { return std::isfinite(number) ? ordered_json(number) : ordered_json(nullptr); }
ordered_json value_of(bool truth) { return truth; }
template <typename T>
ordered_json value_of(const std::optional<T> &value) {
  return value ? value_of(*value) : ordered_json(nullptr);
}
ordered_json value_of(const std::vector<std::string> &texts) {
  ordered_json array = ordered_json::array();
  for (const std::string &text : texts) array.push_back(value_of(text));
  return array;
}
template <typename Model>
ordered_json value_of(const std::vector<Model> &models) {
  ordered_json array = ordered_json::array();
  for (const Model &model : models) array.push_back(object_of(model));
  return array;
}

template <typename Element, record::Shape kShape>
void put(ordered_json &object, const char *key,
         const record::JsonText<Element, kShape, const std::optional<std::string>> &member) {
  // Parsing keeps the text from being written as a quoted string. Without text the key is left out
  // altogether, unlike a plain empty optional, which gives null.
  if (member.text) object[key] = ordered_json::parse(*member.text);
}
template <typename Member>
void put(ordered_json &object, const char *key, const Member &member) {
  object[key] = value_of(member);
}
template <typename Member>
void put(ordered_json &object, const char *key, const record::Added<Member> &added) {
  // Takes off the wrapper and chooses the overload again by the inner type.
  put(object, key, added.member);
}

template <typename Model>
ordered_json object_of(const Model &model) {
  // ordered_json keeps insertion order, so the keys come out in the order for_each_field visits
  // them.
  ordered_json object = ordered_json::object();
  record::for_each_field(model, [&object](const char *key, const auto &member) { put(object, key, member); });
  return object;
}

std::string points_json(const std::vector<SensitivityPoint> &points) {
  // Started as an array so that a search without points gives "[]" and not "null".
  ordered_json array = ordered_json::array();
  for (const SensitivityPoint &p : points) {
    array.push_back(object_of(record::RecordPoint{finite(p.level_dbm), finite(p.class_ib), finite(p.class_ii),
                                                  finite(p.fer)}));
  }
  return array.dump();
}

record::RecordRow record_row(const Row &row, double started_unix) {
  record::RecordRow r;
  r.step = row.step;
  r.line = row.line;
  r.band = row.band;
  r.name = row.name;
  r.quantity = row.quantity;
  r.pcl = row.pcl;
  r.arfcn = row.arfcn;
  r.level_dbm = finite(row.level_dbm);
  r.value = finite(row.value);
  r.value_text = row.value_text;
  r.unit = row.unit;
  r.low = finite(row.low);
  r.high = finite(row.high);
  r.result = verdict_name(row.verdict);
  r.status = row.status;
  r.note = row.note;
  r.started = utc_iso8601(started_unix + row.started);
  r.duration_s = row.elapsed - row.started;
  if (row.quantity == "sensitivity") {
    r.points = points_json(row.points);
    r.point_limits = object_of(record::RecordPointLimits{finite(row.point_class_ib_high),
                                                         finite(row.point_class_ii_high),
                                                         finite(row.point_fer_high)})
                         .dump();
  }
  return r;
}

}  // namespace

record::RunRecord run_record(const Report &report) {
  const RunInfo &info = report.info;
  record::RunRecord run;
  run.format = record::kFormat;
  run.id = info.id;
  run.tool = record::kToolName;
  run.tool_version = info.tool_version;
  run.library_version = info.library_version;
  run.station = info.station;
  run.resource = report.resource;
  run.dry_run = info.dry_run;
  run.plan = report.plan;
  run.plan_sha256 = info.plan_sha256;
  run.band = report.band;
  run.imei = info.imei;
  run.serial = info.serial;
  run.attempt = info.attempt;
  run.earlier_imeis = info.earlier_imeis;
  run.seed = info.seed;
  run.operator_name = info.operator_name;
  if (!report.refused.empty()) run.refused = report.refused;
  run.limits_file = info.limits_file;
  run.started = utc_iso8601(info.started_unix);
  run.ended = utc_iso8601(info.started_unix + report.elapsed);
  run.duration_s = report.elapsed;
  run.bench_estimate_s = finite(info.bench_estimate_s);
  run.verdict = verdict_name(report.verdict());
  run.exit_status = report.exit_status();
  run.run_kind = info.run_kind;
  if (info.loss_file) {
    record::RecordLosses losses{*info.loss_file, info.loss_file_sha256, info.losses_calibrated, {}};
    for (const LossInForce &l : info.losses) {
      losses.in_force.push_back({l.band, l.channel, finite(l.uplink_db), finite(l.downlink_db), finite(l.attn_in_db),
                                 finite(l.attn_out_db)});
    }
    run.losses = object_of(losses).dump();
  }
  run.golden_check = info.golden_check;
  for (const Row &row : report.rows) run.rows.push_back(record_row(row, info.started_unix));
  return run;
}

// dump throws on text that is not valid UTF-8, which is why value_of repairs each string first.
std::string record_json(const record::RunRecord &record) { return object_of(record).dump(2) + "\n"; }

void write_record(const Report &report, std::ostream &out) { out << record_json(run_record(report)); }

std::string new_run_id() { return util::random_hex128(); }

}  // namespace korvane::output
