// The run as JUnit XML, the way Jenkins and GitLab read test reports: one
// test suite for the run, one test case per row of the results table
// (docs/results.md has the mapping).
#ifndef KORVANE_TOOLS_JUNIT_H
#define KORVANE_TOOLS_JUNIT_H

#include <ostream>
#include <string>
#include <string_view>

#include "result/report.h"

namespace korvane::output {

using result::Report;

void write_junit(const Report &report, std::ostream &out);

// `text` as XML 1.0 character data, valid for an attribute value too: valid
// UTF-8 (util/utf8.h), '&', '<', '>', '"' and '\'' escaped, tab, line feed and
// carriage return as character references so that parsers keep them, and
// the characters XML 1.0 forbids (other control characters, U+FFFE, U+FFFF)
// replaced by U+FFFD.
std::string xml_text(std::string_view text);

}  // namespace korvane::output

#endif
