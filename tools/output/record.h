// The run record: one JSON object per run, in the versioned format that
// korvane-run writes and the results database and korvane-report read
// (docs/results.md, field by field), and the small helpers it needs.
#ifndef KORVANE_TOOLS_RECORD_H
#define KORVANE_TOOLS_RECORD_H

#include <ostream>
#include <string>
#include <string_view>

#include "result/report.h"

namespace korvane::run {

// The record's format: a later format may add fields, never rename or re-type them.
constexpr int kRecordFormat = 1;
constexpr const char *kToolName = "korvane-run";

// Writes the record of `report`, UTF-8. The record's times are
// report.info.started_unix plus the seconds since the run began that the
// report and its rows hold. Numbers that are missing or not finite are null.
void write_record(const Report &report, std::ostream &out);

// 128 random bits from std::random_device as 32 lowercase hex digits.
std::string new_run_id();

// `text` as a JSON string literal, quotes included: valid_utf8, with '"',
// '\' and the control characters U+0000 to U+001F escaped.
std::string json_string(std::string_view text);

}  // namespace korvane::run

#endif
