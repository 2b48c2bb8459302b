// Format-1 run records for the store's tests, shaped like korvane-run's: a
// power row per PCL, an error-ratio row, a sensitivity search with its points,
// the IMEI, and the program's own open and close rows.
#ifndef KORVANE_TESTS_STORE_RECORD_GEN_H
#define KORVANE_TESTS_STORE_RECORD_GEN_H

#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace record_gen {

inline std::string random_id() {
  // Static, so the generator is seeded once per program and successive calls draw different
  // numbers from it.
  static std::mt19937_64 bits{std::random_device{}()};
  // Two 64-bit draws of 16 hex digits each make 32 characters; the last place is for the
  // terminator.
  char id[33];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(bits()),
                static_cast<unsigned long long>(bits()));
  return id;
}

// The default id is drawn anew for each shape, so two default shapes make two different records. A
// copied shape keeps its id.
struct RunShape {
  std::string id = random_id();
  std::string station = "line-1";
  std::string started = "2026-12-22T11:16:25.123Z";  // the rows start at the same second
  std::optional<std::string> imei = "490154 20 312345 61";
  bool fail_power = false;  // PCL 12 out of its limits
};

inline nlohmann::json row(const char *step, int line, const char *name, const char *quantity,
                          const std::string &started) {
  // Value, limits and PCL stay null and the result PASS until record_json overwrites them, so rows
  // that set little more, such as open and close, still carry the full set of keys.
  return {{"step", step}, {"line", line}, {"band", "GSM900"}, {"name", name},
          {"quantity", quantity}, {"pcl", nullptr}, {"level_dbm", nullptr}, {"value", nullptr},
          {"value_text", ""}, {"unit", ""}, {"low", nullptr}, {"high", nullptr},
          {"result", "PASS"}, {"status", 0}, {"note", ""}, {"started", started},
          {"duration_s", 0.25}};
}

inline nlohmann::json record_json(const RunShape &shape) {
  using nlohmann::json;
  json rows = json::array();
  json open = row("", 0, "open", "open", shape.started);
  open["band"] = "";
  rows.push_back(open);
  for (int pcl : {5, 12, 19}) {
    json power = row("power 5 12 19", 3, ("power PCL " + std::to_string(pcl)).c_str(), "power",
                     shape.started);
    // Two dB less per PCL from 33 dBm at PCL 5 gives 19 dBm at PCL 12 and 5 dBm at PCL 19. With
    // limits 3 dB either side, PCL 12 passes at 18.7 dBm, or fails at 23.2 dBm against its upper
    // limit of 22 dBm.
    const double expected = 33.0 - 2.0 * (pcl - 5);
    const double value = pcl == 12 && shape.fail_power ? expected + 4.2 : expected - 0.3;
    power["pcl"] = pcl;
    power["value"] = value;
    // std::to_string writes six decimals, so the first four characters are 32.7, 18.7 and 4.70.
    power["value_text"] = std::to_string(value).substr(0, 4) + " dBm";
    power["unit"] = "dBm";
    power["low"] = expected - 3.0;
    power["high"] = expected + 3.0;
    if (pcl == 12 && shape.fail_power) {
      power["result"] = "FAIL";
      power["note"] = "above the upper limit";
    }
    rows.push_back(power);
  }
  json ber = row("ber -104", 4, "class Ib BER at -104 dBm", "class_ib_ber", shape.started);
  ber["level_dbm"] = -104.0;
  ber["value"] = 0.12;
  ber["value_text"] = "0.12 %";
  ber["unit"] = "%";
  ber["high"] = 0.4;
  rows.push_back(ber);
  json sensitivity = row("sensitivity", 5, "sensitivity", "sensitivity", shape.started);
  sensitivity["value"] = -106.5;
  sensitivity["value_text"] = "-106.5 dBm";
  sensitivity["unit"] = "dBm";
  sensitivity["high"] = -102.0;
  sensitivity["points"] = json::array();
  // Five points: -100, -101.5, -103, -104.5 and -106 dBm. The next, -107.5, is past the end.
  for (double level = -100.0; level >= -107.0; level -= 1.5) {
    sensitivity["points"].push_back(
        {{"level_dbm", level}, {"class_ib", 0.1}, {"class_ii", 1.2}, {"fer", nullptr}});
  }
  sensitivity["point_limits"] = {{"class_ib", 0.4}, {"class_ii", 2.0}, {"fer", 0.1}};
  rows.push_back(sensitivity);
  json imei = row("imei", 6, "IMEI", "imei", shape.started);
  imei["value_text"] = shape.imei.value_or("none");
  if (!shape.imei) imei["result"] = "FAIL";
  rows.push_back(imei);
  json close = row("", 0, "close", "close", shape.started);
  close["band"] = "";
  rows.push_back(close);

  // Only the PCL 12 row and the IMEI row can be FAIL, so these two conditions keep the verdict and
  // the exit status in step with the rows.
  const bool failed = shape.fail_power || !shape.imei;
  return {{"format", 1}, {"id", shape.id}, {"tool", "korvane-run"}, {"tool_version", "1.1.0"},
          {"library_version", "1.0.0"}, {"station", shape.station}, {"resource", "SIM"},
          {"dry_run", true}, {"plan", "tools/plans/dual-band.plan"},
          {"plan_sha256", std::string(64, 'a')}, {"band", "gsm900"},
          {"imei", shape.imei ? json(*shape.imei) : json(nullptr)}, {"limits_file", nullptr},
          {"started", shape.started}, {"ended", shape.started}, {"duration_s", 14.75},
          {"bench_estimate_s", 21.5}, {"verdict", failed ? "FAIL" : "PASS"},
          {"exit_status", failed ? 1 : 0}, {"rows", rows}};
}

inline std::string record(const RunShape &shape = {}) { return record_json(shape).dump(); }

// Open, three power rows, error ratio, sensitivity, IMEI and close: a row added to record_json or
// taken from it must change this count too.
constexpr int kRowsPerRecord = 8;

}  // namespace record_gen

#endif
