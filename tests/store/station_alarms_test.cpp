// The station summary's alarms: each trips on values made for it, none on
// good values, at the edges of their thresholds; and the summary prints them,
// red first, with the line's figures or why they are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "station/station.h"
#include "station/alarms.h"

using korvane::result::Report;
using korvane::result::Row;
using korvane::result::Verdict;
using korvane::station::Alarm;
using korvane::station::LineFigures;
using korvane::station::MeasuredValue;
using korvane::station::RunSummary;
using korvane::station::SessionValues;
using korvane::station::StationOptions;
using korvane::station::StationSummary;
using korvane::station::StepKey;
using korvane::station::StepTime;
using korvane::station::kWholeRun;
using korvane::station::line_alarms;
using korvane::station::session_alarms;
using korvane::station::step_times;
using korvane::station::steps_to_compare;
using korvane::sys::kExitFail;
using korvane::station::measured_values;

namespace {

using Level = Alarm::Level;

// n values alternating around `mean`, `spread` either side: a sample
// standard deviation of about `spread`.
std::vector<double> around(double mean, double spread, size_t n) {
  std::vector<double> values;
  // Even indexes lie below the mean. An odd n therefore has one low value more, and its true mean
  // is slightly under the one asked for: by 0.1 / 29 for 29 values of spread 0.1.
  for (size_t i = 0; i < n; ++i) values.push_back(mean + (i % 2 ? spread : -spread));
  return values;
}

std::vector<MeasuredValue> rows_of(const std::vector<double> &values, std::optional<double> low,
                                   std::optional<double> high, const std::string &quantity = "power",
                                   std::optional<long long> arfcn = std::nullopt) {
  // Band, name and unit are the same for every row made here, so only the limits, the quantity and
  // the channel can set two groups of values apart.
  std::vector<MeasuredValue> rows;
  for (double v : values) rows.push_back({"GSM900", "power PCL 5", "dBm", quantity, low, high, v, arfcn});
  return rows;
}

SessionValues measured(const std::vector<double> &values, std::optional<double> low, std::optional<double> high,
                       const std::string &quantity = "power", std::optional<long long> arfcn = std::nullopt) {
  // The values go in with one add, as if a single run had measured them all, and without step
  // times, so nothing here can be compared with the line's durations.
  SessionValues session;
  session.add(rows_of(values, low, high, quantity, arfcn), {});
  return session;
}

TEST(StationAlarmsTest, CapabilityByTheIndexThatFitsTheLimits) {
  struct Case {
    const char *what;
    std::vector<double> values;
    std::optional<double> low, high;
    const char *quantity;
    std::optional<Level> level;  // none: no alarm
    const char *text;
  };
  // σ 0.1 (alternating ±0.1, n ≥ 30: 0.1 × √(n / (n − 1)))
  const Case cases[] = {
      {"centred", around(33.0, 0.1, 60), 31.0, 35.0, "power", std::nullopt, ""},
      {"near the upper limit", around(34.8, 0.1, 60), 31.0, 35.0, "power", Level::kRed, "Cpk 0.661, below 1.0"},
      {"between 1.0 and 1.33", around(34.65, 0.1, 60), 31.0, 35.0, "power", Level::kAmber, "Cpk 1.157, below 1.33"},
      {"upper limit only", around(0.8, 0.1, 60), std::nullopt, 1.0, "frequency_error", Level::kRed,
       "Cpu 0.661, below 1.0"},
      {"lower limit only", around(-101.0, 0.1, 60), -101.2, std::nullopt, "power", Level::kRed,
       "Cpl 0.661, below 1.0"},
      {"29 values say too little", around(34.8, 0.1, 29), 31.0, 35.0, "power", std::nullopt, ""},
      {"30 values", around(34.8, 0.1, 30), 31.0, 35.0, "power", Level::kRed, "Cpk 0.655, below 1.0"},
      {"no spread: no index", std::vector<double>(60, 34.99), 31.0, 35.0, "power", std::nullopt, ""},
      {"an error ratio has no index", around(0.35, 0.1, 60), std::nullopt, 0.4, "fer", std::nullopt, ""},
      {"a level in whole dB has no index", around(-60.0, 1.0, 60), -62.0, -58.0, "rx_level", std::nullopt, ""},
  };
  // For 60 values σ is 0.1 × √(60/59) = 0.1008, so a mean 0.2 from its limit has the index 0.2 /
  // 0.3025 = 0.661, and one 0.35 away has 1.157. With 30 values σ is 0.1017 and the index 0.655.
  // The error ratio and the whole-dB level lie close enough to their limits to trip if an index
  // were taken of them. Both halves of a session have the same mean, so no drift alarm joins the
  // one expected.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Alarm> alarms = session_alarms(measured(c.values, c.low, c.high, c.quantity));
    if (!c.level) {
      // The message is evaluated only when the expectation fails, so front() is never called on an
      // empty vector.
      EXPECT_TRUE(alarms.empty()) << alarms.front().line();
      continue;
    }
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].level, *c.level);
    EXPECT_EQ(alarms[0].kind, "capability");
    EXPECT_EQ(alarms[0].text, c.text);
  }
}

TEST(StationAlarmsTest, AnAlarmReadsAsTheReportWritesIt) {
  const std::vector<Alarm> alarms = session_alarms(measured(around(34.8, 0.1, 60), 31.0, 35.0));
  ASSERT_EQ(alarms.size(), 1u);
  // RED is padded to the width of AMBER, so that the kinds line up below one another. The formula,
  // the count, the mean and σ come after the text and are not part of it, which is why the test
  // above can compare the text alone.
  EXPECT_EQ(alarms[0].line(),
            "RED   capability GSM900 power PCL 5: Cpk 0.661, below 1.0. Cpk = min(USL − mean, mean − LSL) / 3σ over "
            "the session's 60 values (mean 34.8, σ 0.1008)");
}

// The groups are kept run by run: after every run of three values (so that
// the first half grows by one or two at a time), through the capability's
// and the drift's least counts and the drift's step, the alarms are those of
// the same values taken at once, and a step's median follows its bins.
TEST(StationAlarmsTest, KeptRunByRunAsOverTheWholeSession) {
  // 90 values make 30 runs of three. The halves are 45 values each, and the mean moves by 0.2
  // between them while σ of all the values is about 0.112, so the drift alarm must stand at the
  // end.
  std::vector<double> values = around(34.75, 0.05, 45);
  for (double v : around(34.95, 0.05, 45)) values.push_back(v);
  const StepKey power{"GSM900", "power PCL 5"};
  SessionValues by_run;
  std::vector<long long> bins;
  for (size_t run = 0; run * 3 < values.size(); ++run) {
    const std::vector<double> these(values.begin() + static_cast<long>(run * 3),
                                    values.begin() + static_cast<long>(run * 3 + 3));
    // Multiples of 7 modulo 11 scatter the durations between 0.50 and 0.60 s: 0.50, 0.57, 0.53,
    // 0.60 and so on. The median has to move both up and down as runs are added, which rising
    // durations would not ask of it.
    const double seconds = 0.5 + 0.01 * static_cast<double>((run * 7) % 11);
    by_run.add(rows_of(these, 31.0, 35.0), {{power, seconds}});
    // The expected bins come from the same time_bin, so a duration that rounds to just beside a
    // bin's edge cannot make the two sides differ.
    bins.push_back(korvane::station::time_bin(seconds));

    const std::vector<double> so_far(values.begin(), values.begin() + static_cast<long>(run * 3 + 3));
    std::vector<std::string> expected, found;
    // The reference is built from nothing for each length. Whole lines are compared, so the index,
    // mean, σ and count printed in them must agree too, not just which alarms there are.
    for (const Alarm &a : session_alarms(measured(so_far, 31.0, 35.0))) expected.push_back(a.line());
    for (const Alarm &a : session_alarms(by_run)) found.push_back(a.line());
    ASSERT_EQ(found, expected) << "after run " << run + 1;

    std::vector<long long> sorted = bins;
    std::sort(sorted.begin(), sorted.end());
    // The lower middle one for an even number: with 4 bins index 1, with 5 bins index 2. The
    // median here is a bin's number, not seconds.
    ASSERT_EQ(by_run.steps().at(power).median(), sorted[(sorted.size() + 1) / 2 - 1]) << "after run " << run + 1;
  }
  // By the end both alarms stand: amber capability, and the drift.
  std::vector<std::string> kinds;
  for (const Alarm &a : session_alarms(by_run)) kinds.push_back(a.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"capability", "drift"}));
}

// One plan measures "power PCL 5" on channels 1 and 124: each channel is a
// quantity of its own, as korvane-report keys it; 30 values each.
TEST(StationAlarmsTest, OneNameOnTwoChannelsIsTwoQuantities) {
  // Channel 1 trips with an index of 0.655, while channel 124 is centred between its limits. Taken
  // as one quantity, the 60 values would move by 1.8 dB between their halves against a σ of about
  // 0.91 and raise a drift alarm as well.
  SessionValues session = measured(around(34.8, 0.1, 30), 31.0, 35.0, "power", 1);
  session.add(rows_of(around(33.0, 0.1, 30), 31.0, 35.0, "power", 124), {});
  const std::vector<Alarm> alarms = session_alarms(session);
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].subject, "GSM900 power PCL 5 on channel 1");
}

TEST(StationAlarmsTest, OneNameUnderTwoLimitsIsTwoQuantitiesNamedByTheirLimits) {
  SessionValues session = measured(around(34.8, 0.1, 30), 31.0, 35.0);
  // The same values against an upper limit of 34.9 have an index of about 0.33, so both groups
  // trip and both subjects can be read. Without the limits in them the two alarms would carry the
  // same name.
  session.add(rows_of(around(34.8, 0.1, 30), 32.5, 34.9), {});
  const std::vector<Alarm> alarms = session_alarms(session);
  ASSERT_EQ(alarms.size(), 2u);
  EXPECT_EQ(alarms[0].subject, "GSM900 power PCL 5 (31 to 35 dBm)");
  EXPECT_EQ(alarms[1].subject, "GSM900 power PCL 5 (32.5 to 34.9 dBm)");
}

TEST(StationAlarmsTest, DriftWhenTheSecondHalfsMeanMovedMoreThanOneSigma) {
  // Two level stretches with a step between them. When both are equally long, the step falls
  // exactly between the session's halves and is the whole difference of their means.
  auto stepped = [](size_t before, size_t after, double step) {
    std::vector<double> values = around(0.0, 0.05, before);
    for (double v : around(step, 0.05, after)) values.push_back(v);
    return values;
  };
  struct Case {
    const char *what;
    std::vector<double> values;
    bool alarm;
  };
  const Case cases[] = {
      {"a step up, 30 values each half", stepped(30, 30, 0.5), true},
      {"59 values: a half of 29", stepped(29, 30, 0.5), false},
      {"no step", stepped(30, 30, 0.0), false},
      // Against values ±0.05, σ of them all is 0.0588 with a step of 0.06,
      // 0.0583 with one of 0.058.
      {"a step just over σ", stepped(30, 30, 0.06), true},
      {"a step just under σ", stepped(30, 30, 0.058), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Limits far away: the capability is good.
    const std::vector<Alarm> alarms = session_alarms(measured(c.values, -100.0, 100.0));
    // A step of 0.5 also widens σ of all the values, to about 0.257, and still exceeds it. The 59
    // values have the same step, but their first half is one short of the 30 needed.
    ASSERT_EQ(alarms.size(), c.alarm ? 1u : 0u);
    if (!c.alarm) continue;
    EXPECT_EQ(alarms[0].level, Level::kAmber);
    EXPECT_EQ(alarms[0].kind, "drift");
    EXPECT_NE(alarms[0].text.find("(its first 30 values)"), std::string::npos) << alarms[0].text;
  }
}

TEST(StationAlarmsTest, YieldOfTheLastHandsetsAgainstTheLines) {
  // First attempts in the order they were made. Where the failures stand matters once there are
  // more than 200, as only the latest 200 are judged.
  auto handsets = [](size_t passed, size_t failed, bool failed_first = false) {
    std::vector<bool> first(passed, true);
    first.insert(failed_first ? first.begin() : first.end(), failed, false);
    return first;
  };
  struct Case {
    const char *what;
    std::vector<bool> first_attempts;
    long long line_handsets, line_passed;
    bool alarm;
  };
  const Case cases[] = {
      {"80 % against 90 %", handsets(24, 6), 100, 90, true},
      {"29 handsets say too little", handsets(23, 6), 100, 90, false},
      {"within the margin", handsets(24, 6), 1000, 849, false},
      {"just beyond the margin", handsets(24, 6), 1000, 851, true},
      {"the line has no first attempts", handsets(0, 30), 0, 0, false},
      {"the failures before the last 200", handsets(200, 50, true), 100, 100, false},
      {"the failures among the last 200", handsets(200, 50), 100, 100, true},
  };
  // 24 of 30 is 80 %: 4.9 points below the line's 84.9 % raises nothing, 5.1 points below 85.1 %
  // does. Of 250 handsets with the failures first, the last 200 all passed; with the failures
  // last, 150 of 200 did, which is 75 %.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SessionValues session;
    session.first_attempts = c.first_attempts;
    // No medians are given, so a yield alarm is the only one the line's figures can raise here.
    const std::vector<Alarm> alarms = line_alarms(session, {"st-7", c.line_handsets, c.line_passed, {}});
    ASSERT_EQ(alarms.size(), c.alarm ? 1u : 0u);
    if (!c.alarm) continue;
    EXPECT_EQ(alarms[0].level, Level::kRed);
    EXPECT_EQ(alarms[0].subject, "st-7");
  }
  SessionValues session;
  session.first_attempts = handsets(150, 50);
  // at(0) throws when there is no alarm, which fails the test instead of reading past the end of
  // the vector.
  EXPECT_EQ(line_alarms(session, {"st-7", 100, 100, {}}).at(0).text,
            "first-pass yield 75.0 % over its last 200 handsets, the line's 100.0 %");
}

TEST(StationAlarmsTest, AStepSlowerThanTheLinesMedian) {
  const StepKey power{"GSM900", "power PCL 5"};
  // One add per run, because it is the number of runs that timed the step that decides whether
  // there are enough of them.
  auto durations = [&power](size_t n, double seconds) {
    SessionValues session;
    for (size_t i = 0; i < n; ++i) session.add({}, {{power, seconds}});
    return session;
  };
  struct Case {
    const char *what;
    SessionValues session;
    std::optional<double> line_median;
    bool alarm;
  };
  const Case cases[] = {
      {"25 % above", durations(30, 0.5), 0.4, true},
      {"19 % above", durations(30, 0.5), 0.42, false},
      {"29 runs say too little", durations(29, 0.5), 0.4, false},
      {"a step too short to compare", durations(30, 0.5), 0.09, false},
      {"the line never ran it", durations(30, 0.5), std::nullopt, false},
  };
  // 0.5 s against 0.4 s is 25 % more, and against 0.42 s 19 % more. The step with a line's median
  // of 0.09 s is far slower here, but too short to be judged.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    LineFigures line;
    // Without an entry for the step the line has no median for it, and nothing is compared. The
    // line's handsets stay unset and the session has no first attempts, so no yield alarm can
    // appear.
    if (c.line_median) line.median_s[power] = *c.line_median;
    const std::vector<Alarm> alarms = line_alarms(c.session, line);
    ASSERT_EQ(alarms.size(), c.alarm ? 1u : 0u);
    if (!c.alarm) continue;
    EXPECT_EQ(alarms[0].level, Level::kAmber);
    EXPECT_EQ(alarms[0].subject, "GSM900 power PCL 5");
    EXPECT_EQ(alarms[0].text, "median 0.50 s, the line's 0.40 s (+25 %)");
  }
  // The median is that of the 10-ms bins: 31 runs, the middle one 0.529 s.
  SessionValues session = durations(15, 0.2);
  // Sorted, the 16th of the 31 durations is 0.529 s, which falls in the bin that begins at 0.52 s.
  // The alarm therefore reads 0.52 s and +30 %, where the duration itself would give +32 %.
  for (double seconds : {0.529, 1.0}) session.add({}, {{power, seconds}});
  for (int i = 0; i < 14; ++i) session.add({}, {{power, 2.0}});
  EXPECT_EQ(steps_to_compare(session), std::vector<StepKey>{power});
  LineFigures line;
  line.median_s[power] = 0.4;
  EXPECT_EQ(line_alarms(session, line).at(0).text, "median 0.52 s, the line's 0.40 s (+30 %)");
}

TEST(StationAlarmsTest, ARunGivesItsMeasuredRowsAndTheDurationsOfWhatRanToItsEnd) {
  Report report;
  auto row = [](const char *name, std::optional<double> value, std::optional<double> high, Verdict verdict) {
    Row r;
    r.band = "GSM900";
    r.name = name;
    r.value = value;
    r.high = high;
    r.verdict = verdict;
    r.started = 1.0;
    r.elapsed = 1.25;
    return r;
  };
  // Each row lacks something different. Values need both a number and a limit, whatever the
  // verdict, so the stopped row counts; durations need neither, but leave the stopped row out.
  report.rows = {row("phase error", 2.1, 5.0, Verdict::kFail), row("call", std::nullopt, std::nullopt, Verdict::kPass),
                 row("no limit", 3.0, std::nullopt, Verdict::kPass),
                 row("not a number", std::nullopt, 5.0, Verdict::kError),
                 row("stopped", 1.0, 5.0, Verdict::kAborted)};
  report.elapsed = 12.0;

  std::vector<std::string> names;
  for (const MeasuredValue &m : measured_values(report.rows)) names.push_back(m.name);
  EXPECT_EQ(names, (std::vector<std::string>{"phase error", "stopped"}));

  std::vector<std::string> timed;
  for (const StepTime &t : step_times(report)) timed.push_back(t.step.label());
  EXPECT_EQ(timed, (std::vector<std::string>{"GSM900 phase error", "GSM900 call", "GSM900 no limit",
                                             "GSM900 not a number", kWholeRun}));
  // An aborted run gives no duration for the whole run either, so the last entry is now the last
  // row that ran to its end.
  report.aborted = true;
  EXPECT_EQ(step_times(report).back().step.name, "not a number");
}

// The summary: alarms last, red first, the line asked once with the steps
// that have enough durations, and a database that cannot be asked said.
class StationSummaryAlarmsTest : public ::testing::Test {
 protected:
  // 30 handsets that failed at first; each PCL 5 value near the upper limit
  // (amber), each power row 0.5 s.
  std::vector<RunSummary> runs() const {
    std::vector<RunSummary> script;
    for (int i = 0; i < 30; ++i) {
      RunSummary run;
      run.outcome = RunSummary::Outcome::kFail;
      run.exit_status = kExitFail;
      // The mean is 34.65 and σ over 30 values 0.1017, which gives 0.35 / 0.3051 = 1.147, between
      // the red and the amber threshold. 30 is also the least count for the yield and for the
      // durations, so one run fewer raises nothing.
      run.measured.push_back({"GSM900", "power PCL 5", "dBm", "power", 31.0, 35.0, i % 2 ? 34.75 : 34.55, {}});
      run.step_times.push_back({{"GSM900", "power PCL 5"}, 0.5});
      script.push_back(run);
    }
    return script;
  }

  StationSummary run(const StationOptions &options) {
    const std::vector<RunSummary> script = runs();
    size_t taken = 0;
    std::istringstream in;
    // at() throws if the station starts more runs than were scripted. The empty input shows that a
    // fixed number of runs asks for nothing at the prompt.
    return run_station(options, [&] { return script.at(taken++); }, in, out);
  }

  std::ostringstream out;
};

TEST_F(StationSummaryAlarmsTest, PrintsRedFirstAfterTheSummary) {
  StationOptions options;
  options.runs = 30;
  std::vector<StepKey> asked;
  int calls = 0;
  options.line_figures = [&](const std::vector<StepKey> &steps) {
    ++calls;
    asked = steps;
    // The line passed 95 of 100 at first and this session none, so the yield is red. The medians
    // are left empty, so the step that was asked for raises no alarm.
    return LineFigures{"st-7", 100, 95, {}};
  };
  const StationSummary summary = run(options);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(asked, (std::vector<StepKey>{{"GSM900", "power PCL 5"}}));
  ASSERT_EQ(summary.alarms.size(), 2u);
  const std::string text = out.str();
  const size_t alarms = text.find("  alarms:\n    RED   yield      st-7: first-pass yield 0.0 %");
  ASSERT_NE(alarms, std::string::npos) << text;
  // If the heading were missing, find would return npos, which no position exceeds, so this fails
  // then too.
  EXPECT_GT(alarms, text.find("steps that failed most"));
  // The search starts at the red alarm, so the amber one is found only after it.
  EXPECT_NE(text.find("\n    AMBER capability GSM900 power PCL 5: Cpk 1.147", alarms), std::string::npos) << text;
}

// What the operator's page is told: the alarms after every run, the line's
// among them from the run that gives the session enough to compare, then
// the summary's.
TEST_F(StationSummaryAlarmsTest, ThePageIsToldTheAlarmsAfterEveryRunTheLinesOnceThereIsEnough) {
  StationOptions options;
  options.runs = 30;
  options.line_figures = [](const std::vector<StepKey> &) { return LineFigures{"st-7", 100, 95, {}}; };
  std::vector<std::vector<std::string>> told;
  options.alarms_changed = [&](const std::vector<Alarm> &alarms) {
    std::vector<std::string> kinds;
    for (const Alarm &alarm : alarms) kinds.push_back(alarm.kind);
    told.push_back(kinds);
  };
  const StationSummary summary = run(options);
  // One call after each of the 30 runs and one for the summary. The assertion also guards the
  // indexes used below.
  ASSERT_EQ(told.size(), 31u);
  for (size_t run = 0; run < 29; ++run) EXPECT_TRUE(told[run].empty()) << "after run " << run + 1;
  EXPECT_EQ(told[29], (std::vector<std::string>{"yield", "capability"}));  // the 30th value, the 30th first attempt
  EXPECT_EQ(told[30], (std::vector<std::string>{"yield", "capability"}));
  EXPECT_EQ(summary.alarms.size(), 2u);
}

TEST_F(StationSummaryAlarmsTest, ADatabaseThatCannotBeAskedIsSaidAndTheSessionsAlarmsStand) {
  StationOptions options;
  options.runs = 30;
  options.line_figures = [](const std::vector<StepKey> &) -> LineFigures {
    // The line break, the tab and the final newline must come out as single spaces or nothing, so
    // that the message stays on one line of the summary.
    throw std::runtime_error("results database results.db: disk I/O error\n\tis the share there?\n");
  };
  const StationSummary summary = run(options);
  // Without the line's figures there is no yield to compare with, although all 30 handsets failed.
  // The capability needs the session's own values alone.
  ASSERT_EQ(summary.alarms.size(), 1u);
  EXPECT_EQ(summary.alarms[0].kind, "capability");
  EXPECT_NE(out.str().find("  the line's figures: not compared, the results database cannot be asked: results "
                           "database results.db: disk I/O error is the share there?\n  alarms:\n    AMBER capability"),
            std::string::npos)
      << out.str();
}

TEST_F(StationSummaryAlarmsTest, NoneWithoutEnoughToJudgeAndTheLineNotAsked) {
  StationOptions options;
  options.runs = 29;
  options.line_figures = [](const std::vector<StepKey> &) -> LineFigures {
    // This exception would not fail the test by itself, as the station catches it and prints why
    // the line was not compared. That line would stand between the two searched for below, and the
    // search would then fail.
    throw std::runtime_error("the line was asked");
  };
  run(options);
  EXPECT_NE(out.str().find("  steps that failed most: none\n  alarms: none\n"), std::string::npos) << out.str();
}

}  // namespace
