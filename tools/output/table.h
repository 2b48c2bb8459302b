// The results table that ends a run on the console: one line per row, then
// the verdict with its counts, what decided it and the run's time.
#ifndef KORVANE_TOOLS_OUTPUT_TABLE_H
#define KORVANE_TOOLS_OUTPUT_TABLE_H

#include <ostream>

#include "result/report.h"

namespace korvane::output {

using result::Report;

void print_table(const Report &report, std::ostream &out);

}  // namespace korvane::output

#endif
