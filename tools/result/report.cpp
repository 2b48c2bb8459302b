/*
 * Reduces a run to one verdict, and a verdict to its word in the record and to the process's exit
 * status.
 */
#include "result/report.h"

#include <algorithm>
#include <array>
#include <iomanip>

#include "record/record_format.h"

namespace korvane::result {

using sys::kExitAborted;
using sys::kExitError;
using sys::kExitFail;
using sys::kExitPass;

const char *verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass: return record::verdict::kPass;
    case Verdict::kFail: return record::verdict::kFail;
    case Verdict::kError: return record::verdict::kError;
    case Verdict::kSkipped: return record::verdict::kSkipped;
    case Verdict::kAborted: return record::verdict::kAborted;
    case Verdict::kRework: return record::verdict::kRework;
    case Verdict::kRefused: return record::verdict::kRefused;
  }
  return "?";
}

Verdict Report::verdict() const {
  auto any = [this](Verdict v) {
    return std::any_of(rows.begin(), rows.end(), [v](const Row &row) { return row.verdict == v; });
  };
  // What ended or barred the run outranks its rows: a run stopped after a failed row is ABORTED,
  // not FAIL.
  if (aborted) return Verdict::kAborted;
  if (!refused.empty()) return Verdict::kRefused;
  if (!rework.empty()) return Verdict::kRework;
  if (any(Verdict::kError)) return Verdict::kError;
  if (any(Verdict::kFail)) return Verdict::kFail;
  // Skipped rows change nothing here, and a report without rows passes.
  return Verdict::kPass;
}

int exit_status_of(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass: return kExitPass;
    case Verdict::kFail:
    case Verdict::kRework: return kExitFail;  // the handset is at fault
    case Verdict::kAborted: return kExitAborted;
    // Errors, skips and refusals share one status, as none of them is a judgement of the handset.
    default: return kExitError;
  }
}


}  // namespace korvane::result
