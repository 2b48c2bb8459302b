// Reading plan files: the steps they give, and the line and reason of every
// bad one, before anything reaches the tester.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "limits/limits.h"
#include "plan/plan.h"
#include "plan/step_kinds.h"
#include "run/deadlines.h"
#include "run/watchdog.h"

using korvane::bands::Band;
using korvane::plan::Plan;
using korvane::plan::PlanError;
using ::testing::ElementsAre;

namespace {

// Parses text held in memory under the name p.plan, which is why the expected messages start with
// it. The band is the one in force until the plan has a band step, so "cell bcch=200" alone is
// checked against GSM900's channels. The result holds a Plan or a PlanError, and a test must find
// out which before it calls std::get, which throws on the wrong one.
std::variant<Plan, PlanError> parse(const std::string &text, Band band = Band::kGsm900) {
  std::istringstream in(text);
  return korvane::plan::parse_plan(in, "p.plan", band);
}

// One faulty plan and the whole message it must give, compared character for character, so a
// change of wording in the parser needs the same change here.
struct BadPlan {
  std::string text;
  std::string message;
};

class BadPlanTest : public ::testing::TestWithParam<BadPlan> {};

// ASSERT_TRUE stops here when a plan is wrongly accepted; going on would make std::get throw
// instead of giving a plain failure.
TEST_P(BadPlanTest, NamesTheFileLineAndFault) {
  const auto parsed = parse(GetParam().text);
  ASSERT_TRUE(std::holds_alternative<PlanError>(parsed));
  EXPECT_EQ(std::get<PlanError>(parsed).message, GetParam().message);
}

// Lines count from 1, blank and comment lines included: in the first entry "fly" stands after a
// cell, a blank line and a comment, hence p.plan:4. Entries about a later step put the cell and
// call it needs in front, so that a missing one is not what gets reported. A plan with no steps
// has no line to name. Long words are cut for the message: 100 sevens come back as 40 and three
// dots.
INSTANTIATE_TEST_SUITE_P(
    Lines, BadPlanTest,
    ::testing::Values(
        BadPlan{"cell\n\n# comment\nfly to the moon\n",
                "p.plan:4: unknown step 'fly' (band, cell, call, power, modulation, rxlevel, errors, "
                "sensitivity, imei, handover, release, switchoff, channel, prompt)"},
        BadPlan{"band gsm1900\n", "p.plan:1: unknown band 'gsm1900' (gsm850, gsm900, dcs1800 or pcs1900)"},
        BadPlan{"band\n", "p.plan:1: expected: band gsm850|gsm900|dcs1800|pcs1900"},
        // Channels and power control levels follow the band in force.
        BadPlan{"cell bcch=200\n", "p.plan:1: BCCH channel 200 is not a GSM900 channel (0-124, 975-1023)"},
        BadPlan{"band gsm850\ncell tch=127\n", "p.plan:2: TCH channel 127 is not a GSM850 channel (128-251)"},
        BadPlan{"band dcs1800\ncell\ncall\npower 0 16\n", "p.plan:4: PCL 16 is outside DCS1800's 29-31, 0-15"},
        BadPlan{"band pcs1900\ncell\ncall\npower 30 29\n", "p.plan:4: PCL 29 is outside PCS1900's 30-31, 0-15"},
        BadPlan{"cell\ncall\npower 20\n", "p.plan:3: PCL 20 is outside GSM900's 0-19"},
        BadPlan{"cell\ncall\npower\n", "p.plan:3: expected: power PCL [PCL...]"},
        BadPlan{"cell\ncall\npower five\n", "p.plan:3: PCL must be a whole number, not 'five'"},
        BadPlan{"cell hopping=62,62\n", "p.plan:1: hopping channel 62 is listed twice"},
        BadPlan{"cell hopping=62,700\n", "p.plan:1: hopping channel 700 is not a GSM900 channel (0-124, 975-1023)"},
        BadPlan{"cell tch=62 TCH=63\n", "p.plan:1: 'tch' is given twice"},
        BadPlan{"cell colour=red\n",
                "p.plan:1: unknown setting 'colour' (known: bcch, tch, bcch-level, tch-level, unused-level, "
                "timeslot, input, output, attn-in, attn-out, operator, lac, hopping, ba-list)"},
        BadPlan{"cell tch-level=-5\n", "p.plan:1: TCH level (dBm) -5 is outside -130 to -10"},
        BadPlan{"cell timeslot=8\n", "p.plan:1: timeslot 8 is outside 0 to 7"},
        BadPlan{"cell\nchannel 700\n", "p.plan:2: TCH channel 700 is not a GSM900 channel (0-124, 975-1023)"},
        BadPlan{"cell\nchannel 62 level=-5\n", "p.plan:2: TCH level (dBm) -5 is outside -130 to -10"},
        BadPlan{"cell\nchannel 62 attn-in=3\n", "p.plan:2: unknown setting 'attn-in' (known: level)"},
        BadPlan{"cell\nchannel\n", "p.plan:2: expected: channel TCH [level=DBM]"},
        BadPlan{"cell\nband dcs1800\nchannel 698\n",
                "p.plan:3: 'channel' needs the DCS1800 cell set up: put 'band dcs1800' and 'cell' before it"},
        BadPlan{"cell lac=somewhere\n", "p.plan:1: LAC must be a whole number, not 'somewhere'"},
        BadPlan{"cell\ncall 21\n", "p.plan:2: attempt count 21 is outside 0 to 20"},
        BadPlan{"cell\ncall timeout=0\n", "p.plan:2: timeout (s) 0 is outside 0.1 to 86400"},
        BadPlan{"cell\ncall timeout=5 timeout=6\n", "p.plan:2: 'timeout' is given twice"},
        // A step's own limits: only for what it judges.
        BadPlan{"cell\ncall\nrelease low=3\n", "p.plan:3: 'release' judges nothing against limits: no 'low'"},
        BadPlan{"cell\ncall\npower 5 12 19 high=34.0\n",
                "p.plan:3: a low= or high= would give every PCL of 'power 5 12 19 high=34.0' the same bound: put one "
                "PCL per step, or set the limits per PCL in a limits file"},
        BadPlan{"cell\ncall\npower 5 fer.high=1\n", "p.plan:3: 'fer.high': 'power' judges power, power_step"},
        BadPlan{"cell\ncall\nmodulation high=x\n", "p.plan:3: high must be a number or none, not 'x'"},
        BadPlan{"cell\ncall\npower 5 low=3 LOW=4\n", "p.plan:3: the low limit of power is given twice"},
        BadPlan{"cell\ncall\npower 5 low=30 high=20\n", "p.plan:3: low 30 is above high 20"},
        // A binary or very long word is cut and shown escaped.
        BadPlan{"cel\x01l\n",
                "p.plan:1: unknown step 'cel\\x01l' (band, cell, call, power, modulation, rxlevel, errors, "
                "sensitivity, imei, handover, release, switchoff, channel, prompt)"},
        BadPlan{"cell\ncall " + std::string(100, '7') + "\n",
                "p.plan:2: attempt count must be a whole number, not '" + std::string(40, '7') + "...'"},
        BadPlan{"call\n", "p.plan:1: 'call' needs the GSM900 cell set up: put 'band gsm900' and 'cell' before it"},
        BadPlan{"cell\nmodulation\n", "p.plan:2: 'modulation' needs a call on GSM900: put a 'call' step before it"},
        BadPlan{"cell\ncall\nmodulation now\n", "p.plan:3: expected: modulation, with nothing after it"},
        BadPlan{"cell\ncall\nrelease\nimei\n", "p.plan:4: 'imei' needs a call on GSM900: put a 'call' step before it"},
        // The call stays on its band when the plan moves on to another.
        BadPlan{"cell\ncall\nband dcs1800\ncell\nrxlevel\n",
                "p.plan:5: 'rxlevel' needs a call on DCS1800: put a 'call' step before it"},
        BadPlan{"cell\ncall\nerrors -102 frames=0\n", "p.plan:3: frame count 0 is outside 1 to 100000"},
        BadPlan{"cell\ncall\nerrors -102 500\n", "p.plan:3: expected key=value, not '500'"},
        BadPlan{"cell\ncall\nsensitivity -110 -100\n",
                "p.plan:3: the search goes down in level: TO must be below FROM"},
        BadPlan{"cell\ncall\nsensitivity -100 -110 step=0\n", "p.plan:3: step 0 is outside 0.1 to 20"},
        BadPlan{"cell\ncall\nhandover dcs1800\n",
                "p.plan:3: 'handover' needs the DCS1800 cell set up: put 'band dcs1800' and 'cell' before it"},
        BadPlan{"cell\ncall\nhandover gsm900\n", "p.plan:3: the call is already on GSM900"},
        BadPlan{"# nothing but comments\n\n", "p.plan: the plan has no steps"},
        // The operator's text: one, in double quotes, closed, not empty.
        BadPlan{"prompt\n", "p.plan:1: expected: prompt \"TEXT\" [timeout=SECONDS]"},
        BadPlan{"prompt close the box\n", "p.plan:1: expected: prompt \"TEXT\" [timeout=SECONDS]"},
        BadPlan{"prompt close\n", "p.plan:1: the operator's text goes in double quotes: prompt \"TEXT\" [timeout=SECONDS]"},
        BadPlan{"prompt \"close the box\n", "p.plan:1: a text in double quotes has no closing quote"},
        BadPlan{"prompt \"close\"the box\n", "p.plan:1: a blank must follow the closing quote of \"close\""},
        BadPlan{"prompt \"a\" \"b\"\n", "p.plan:1: expected: prompt \"TEXT\" [timeout=SECONDS]"},
        BadPlan{"prompt \"  \"\n", "p.plan:1: the prompt's text is empty"},
        BadPlan{"prompt \"tab\there\"\n",
                "p.plan:1: the prompt's text \"tab\\x09here\" holds a control character or is not UTF-8"},
        BadPlan{"prompt \"caf\xe9\"\n",
                "p.plan:1: the prompt's text \"caf\\xe9\" holds a control character or is not UTF-8"},
        BadPlan{"prompt \"" + std::string(201, 'x') + "\"\n", "p.plan:1: the prompt's text is longer than 200 bytes"},
        BadPlan{"prompt \"close it\" timeout=0\n", "p.plan:1: timeout (s) 0 is outside 0.1 to 86400"},
        BadPlan{"prompt \"close it\" high=3\n", "p.plan:1: 'prompt' judges nothing against limits: no 'high'"},
        // A text is a prompt's alone.
        BadPlan{"cell \"tch=62\"\n", "p.plan:1: expected key=value, not '\"tch=62\"'"}));

// A prompt's text keeps its blanks, a '#' and what looks like a setting; its
// own timeout= is its deadline, and the default is the operator's, which
// --step-timeout does not shorten.
TEST(PlanTest, APromptKeepsItsTextWhole) {
  // The quoted text holds a '#', three blanks in a row, a limit-like tch.low=3 and a timeout=9,
  // none of which may be acted on; the '#' after the closing quote does start a comment.
  const auto parsed = parse(
      "cell\n"
      "prompt \"put   handset #2 in; tch.low=3 timeout=9\"   # the box\n"
      "PROMPT \"Schließen Sie die Box\" timeout=120\n");
  // The message after << is evaluated when the check fails, not otherwise, so std::get<PlanError>
  // does not throw on a good plan. The other tests here lean on the same behaviour.
  ASSERT_TRUE(std::holds_alternative<Plan>(parsed)) << std::get<PlanError>(parsed).message;
  const Plan &plan = std::get<Plan>(parsed);
  ASSERT_EQ(plan.steps.size(), 3u);
  const auto &first = plan.steps[1];
  EXPECT_EQ(std::get<korvane::plan::OperatorPrompt>(first.action).text, "put   handset #2 in; tch.low=3 timeout=9");
  // The step's own text keeps the quotes and the blanks within them but loses the trailing
  // comment.
  EXPECT_EQ(first.text, "prompt \"put   handset #2 in; tch.low=3 timeout=9\"");
  // Stays unset, because timeout=9 is inside the quotes; the limits are empty for the same reason,
  // tch.low=3 being text.
  EXPECT_FALSE(first.timeout);
  EXPECT_TRUE(first.limits.empty());
  // PROMPT is read like prompt, and the umlaut passes as valid UTF-8, whereas the table above
  // refuses a lone byte that is not.
  EXPECT_EQ(std::get<korvane::plan::OperatorPrompt>(plan.steps[2].action).text, "Schließen Sie die Box");
  EXPECT_EQ(plan.steps[2].timeout, 120.0);
  ASSERT_EQ(korvane::plan::prompts_of(plan).size(), 2u);

  const korvane::run::Timeouts step_timeout{5.0, std::nullopt};
  // The three bounds show the precedence: a prompt with no timeout= gets kPromptSeconds and not 5,
  // one with timeout=120 gets 120, and the cell, which is no prompt, gets the 5 s of step_timeout.
  EXPECT_EQ(korvane::run::bound_of(&first, step_timeout).seconds, korvane::plan::kPromptSeconds);
  EXPECT_EQ(korvane::run::bound_of(&plan.steps[2], step_timeout).seconds, 120.0);
  EXPECT_EQ(korvane::run::bound_of(&plan.steps[0], step_timeout).seconds, 5.0);
  // A serial's reservation lasts past the operator's waits, which --run-timeout does not bound.
  const korvane::run::Timeouts run_timeout{std::nullopt, 20.0};
  // The run's 20 s cover the cell; the two prompts add their own waits on top, kPromptSeconds and
  // 120, and then comes the grace time. Without them the reservation could end while an operator
  // may still answer.
  EXPECT_EQ(korvane::run::longest_run_seconds(plan, run_timeout),
            20.0 + korvane::plan::kPromptSeconds + 120.0 + korvane::run::kGraceSeconds);
}

TEST(PlanTest, ReadsEveryKindOfStep) {
  // The order matters: both cells are set up before the call, because handover dcs1800 is refused
  // without a DCS1800 cell, and the call begins on GSM900, so PCLs 5 and 19 are checked against
  // that band's 0-19.
  const auto parsed = parse(
      "# header\n"
      "BAND dcs1800\n"
      "cell tch=520   tch-level=-85.5 lac=random  # comment\n"
      "band gsm900\n"
      "cell tch=70 operator=0 ba-list=30,700\n"
      "call 2\n"
      "power 5 19\n"
      "errors -104 frames=200\n"
      "sensitivity -100 -108 step=2\n"
      "handover dcs1800\n"
      "imei\n"
      "release\n"
      "switchoff\n");
  ASSERT_TRUE(std::holds_alternative<Plan>(parsed)) << std::get<PlanError>(parsed).message;
  const Plan &plan = std::get<Plan>(parsed);
  ASSERT_EQ(plan.steps.size(), 12u);

  EXPECT_EQ(plan.steps[0].line, 2);
  EXPECT_EQ(std::get<korvane::plan::SelectBand>(plan.steps[0].action).band, Band::kDcs1800);

  const auto &dcs = std::get<korvane::plan::ConfigureCell>(plan.steps[1].action).cell;
  // The step's text is put together with single blanks and without the comment, unlike quoted
  // text, which keeps its blanks.
  EXPECT_EQ(plan.steps[1].text, "cell tch=520 tch-level=-85.5 lac=random");
  EXPECT_EQ(dcs.tch_channel, 520);
  EXPECT_EQ(dcs.tch_level_dbm, -85.5);
  EXPECT_TRUE(dcs.random_lac);
  // Not named on the cell line, so it keeps the band's default while the TCH moves to 520.
  EXPECT_EQ(dcs.bcch_channel, korvane::bands::default_cell(Band::kDcs1800).bcch_channel);

  // Unnamed lists follow the channels in force.
  const auto &gsm = std::get<korvane::plan::ConfigureCell>(plan.steps[3].action).cell;
  EXPECT_EQ(gsm.operator_preset, 0);
  EXPECT_THAT(gsm.hopping_channels, ElementsAre(70));
  // 700 is no GSM900 channel, and hopping=62,700 is refused for it in the table above, yet
  // ba-list= takes it: this list may name a channel of another band.
  EXPECT_THAT(gsm.ba_list, ElementsAre(30, 700));

  EXPECT_EQ(std::get<korvane::plan::CallMobile>(plan.steps[4].action).attempts, 2);
  EXPECT_THAT(std::get<korvane::plan::MeasurePower>(plan.steps[5].action).pcls, ElementsAre(5, 19));
  const auto &errors = std::get<korvane::plan::MeasureErrorRatios>(plan.steps[6].action);
  EXPECT_EQ(errors.level_dbm, -104.0);
  EXPECT_EQ(errors.frames, 200);
  const auto &search = std::get<korvane::plan::SearchSensitivity>(plan.steps[7].action);
  EXPECT_EQ(search.from_dbm, -100.0);
  EXPECT_EQ(search.to_dbm, -108.0);
  EXPECT_EQ(search.step_db, 2.0);
  EXPECT_EQ(std::get<korvane::plan::Handover>(plan.steps[8].action).target, Band::kDcs1800);
  // After the handover the call is on DCS1800, where the IMEI is read.
  EXPECT_TRUE(std::holds_alternative<korvane::plan::ReadImei>(plan.steps[9].action));

  // DCS1800 is named by a band step and again by the handover but is listed once; it comes ahead
  // of GSM900, as in the plan.
  EXPECT_THAT(korvane::plan::bands_used(plan), ElementsAre(Band::kDcs1800, Band::kGsm900));
}

// The typical test judges the transmitter at the highest, a middle and the
// lowest power control level of the band, and the receiver at the reference
// sensitivity level it is given (the usual handset's: -102 dBm for a GSM850
// or GSM900 class 4 handset, -100 dBm for DCS1800 class 1, -102 dBm on PCS1900).
TEST(PlanTest, DefaultPlanIsTheTypicalTestOfTheBand) {
  struct Case {
    Band band;
    std::vector<KvLong> pcls;
    const char *errors;
  };
  for (const Case &c : {Case{Band::kGsm850, {5, 12, 19}, "errors -102"},
                        Case{Band::kGsm900, {5, 12, 19}, "errors -102"},
                        Case{Band::kDcs1800, {0, 7, 15}, "errors -100"},
                        Case{Band::kPcs1900, {0, 7, 15}, "errors -102"}}) {
    // The level is passed in, so the plan's text depends on the limits code too: for GSM900 the
    // default handset class gives -102, which must appear as "errors -102", without a decimal
    // part.
    const Plan plan = korvane::plan::default_plan(
        c.band, korvane::limits::reference_sensitivity_dbm(c.band, korvane::limits::default_handset_class(c.band)));
    std::vector<std::string> texts;
    for (const auto &step : plan.steps) texts.push_back(step.text);
    std::string power = "power";
    for (KvLong pcl : c.pcls) power += " " + std::to_string(pcl);
    EXPECT_THAT(texts, ElementsAre("cell", "call 3", power, "modulation", "rxlevel", c.errors, "imei",
                                   "release", "switchoff"))
        << korvane::bands::band_name(c.band);
    EXPECT_THAT(korvane::plan::bands_used(plan), ElementsAre(c.band));
  }
}

TEST(PlanTest, ExamplePlanFileReads) {
  const std::string path = std::string(KORVANE_PLANS_DIR) + "/dual-band.plan";
  std::ifstream file(path);
  // Tells a missing or unreadable file from a plan that does not parse.
  ASSERT_TRUE(file) << path;
  const auto parsed = korvane::plan::parse_plan(file, path, Band::kGsm900);
  EXPECT_TRUE(std::holds_alternative<Plan>(parsed)) << std::get<PlanError>(parsed).message;
}

}  // namespace

namespace {

// A step's own limits are held to the same rule as the limits file's: the
// low limit in force is not above the high one, at every place the step judges.
TEST(StepLimitsTest, AreCheckedAgainstTheLimitsInForce) {
  struct Case {
    const char *limits_file;
    const char *step;
    const char *error;
  };
  // An empty error means the step is accepted. The limits file takes part: power 5 low=40 is
  // refused against the default high of 35 but passes when the file raises PCL 5 to 41, as 40 is
  // not above 41. In the same way fer.low=0.2 fails against 0.1 and passes against 0.5.
  const Case cases[] = {
      {"", "power 5 low=40", "p.plan:3: low 40 is above high 35 for power on GSM900 PCL 5"},
      {"power pcl=5 high=41\n", "power 5 low=40", ""},
      {"", "power 5 high=34.0", ""},
      {"", "rxlevel low=5", "p.plan:3: low 5 is above high 4 for rx_level on GSM900"},
      {"", "errors -102 fer.low=0.2", "p.plan:3: low 0.2 is above high 0.1 for fer on GSM900"},
      {"fer high=0.5\n", "errors -102 fer.low=0.2", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    // Made anew for each case, so limits read from one case's file do not reach the next.
    korvane::limits::LimitSet limits;
    std::istringstream file(c.limits_file);
    // read() returns its error text, and an empty one means success; an empty file is valid and
    // leaves the defaults in force.
    ASSERT_EQ(limits.read(file, "l.limits"), "");
    const auto parsed = parse(std::string("cell\ncall\n") + c.step + "\n");
    // Parsing must succeed even where an error is expected later. The parser compares a step's low
    // with its own high, as for low=30 high=20 in the table; a clash with other limits needs the
    // LimitSet and is found by check_step_limits.
    ASSERT_TRUE(std::holds_alternative<Plan>(parsed)) << std::get<PlanError>(parsed).message;
    EXPECT_EQ(korvane::plan::check_step_limits(std::get<Plan>(parsed), limits), c.error);
  }
}

// Every kind of step is read from a line of its own and known again by its
// keyword, and each step carries the band it works on.
TEST(StepKindsTest, EveryKindIsReadAndKnownByItsKeyword) {
  // channel 700 can stand near the end because the handover has moved the plan to DCS1800; on
  // GSM900 it would be refused. The second cell must come before that handover.
  const auto parsed = parse(
      "cell\nband dcs1800\ncell\nband gsm900\ncall\npower 5\nmodulation\nrxlevel\nerrors -102\n"
      "sensitivity -100 -104\nimei\nhandover dcs1800\nrelease\nswitchoff\nchannel 700\nprompt \"close it\"\n");
  ASSERT_TRUE(std::holds_alternative<Plan>(parsed)) << std::get<PlanError>(parsed).message;
  const Plan &plan = std::get<Plan>(parsed);
  std::vector<std::string> keywords, bands;
  for (const auto &step : plan.steps) {
    keywords.emplace_back(korvane::plan::kind_of(step.action).keyword);
    bands.emplace_back(korvane::bands::band_name(step.band));
  }
  EXPECT_THAT(keywords, ElementsAre("cell", "band", "cell", "band", "call", "power", "modulation", "rxlevel",
                                    "errors", "sensitivity", "imei", "handover", "release", "switchoff", "channel",
                                    "prompt"));
  // A step carries the band in force before it takes effect: band dcs1800 is listed under gsm900,
  // and band gsm900 under dcs1800. The handover itself is still on gsm900, and release, the step
  // after it, is on dcs1800.
  EXPECT_THAT(bands, ElementsAre("gsm900", "gsm900", "dcs1800", "dcs1800", "gsm900", "gsm900", "gsm900", "gsm900",
                                 "gsm900", "gsm900", "gsm900", "gsm900", "dcs1800", "dcs1800", "dcs1800", "dcs1800"));
  // Holds the table of kinds to the Action variant: an alternative added without an entry in
  // step_kinds() fails here. A new kind also needs its own line in the plan above and its place in
  // both lists.
  EXPECT_EQ(korvane::plan::step_kinds().size(), std::variant_size_v<korvane::plan::Action>);
}

}  // namespace
