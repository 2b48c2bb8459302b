// Writes the run record: one JSON object per run, in the versioned format
// that the results database and korvane-report read (docs/results.md, field
// by field; record/record_format.h, the fields in their order).
#ifndef KORVANE_TOOLS_OUTPUT_RECORD_WRITER_H
#define KORVANE_TOOLS_OUTPUT_RECORD_WRITER_H

#include <ostream>
#include <string>

#include "record/record_format.h"
#include "result/report.h"

namespace korvane::output {

using result::Report;

// The record's values of `report`. Its times are report.info.started_unix
// plus the seconds since the run began that the report and its rows hold; a
// number that is not finite (not-a-number, an infinite limit) has no value.
record::RunRecord run_record(const Report &report);

// `record` as its JSON text, UTF-8: every text made valid UTF-8 (each byte
// that is not part of a well-formed sequence becomes U+FFFD), a number
// without a value null.
std::string record_json(const record::RunRecord &record);

// Writes the record of `report`: record_json(run_record(report)).
void write_record(const Report &report, std::ostream &out);

// 128 random bits from std::random_device as 32 lowercase hex digits.
std::string new_run_id();

}  // namespace korvane::output

#endif
