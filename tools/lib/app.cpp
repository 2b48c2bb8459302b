#include "app.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "plan.h"
#include "report.h"
#include "runner.h"

namespace korvane::run {

namespace {

constexpr const char *kUsage =
    "usage: korvane-run [--resource SIM::...] [--band gsm850|gsm900|dcs1800|pcs1900]\n"
    "                   [--plan FILE] [--json FILE] [--trace FILE]\n"
    "Runs a handset test (the default plan, or the plan FILE) against the tester and\n"
    "prints a results table. Exit status: 0 pass, 1 fail, 2 error.\n";

constexpr const char *kSimulator = "SIM";

struct Options {
  std::string resource = kSimulator;
  Band band = Band::kGsm900;
  std::optional<std::string> plan;
  std::optional<std::string> json;
  std::optional<std::string> trace;
};

struct UsageError {
  std::string message;
};

Options parse_options(const std::vector<std::string> &arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string &option = arguments[i];
    if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
      throw UsageError{option.rfind("--", 0) == 0 ? option + " needs a value" : "unexpected '" + option + "'"};
    }
    const std::string &value = arguments[++i];
    if (option == "--resource") {
      options.resource = value;
    } else if (option == "--band") {
      const auto band = band_from_name(value);
      if (!band) throw UsageError{"unknown band '" + value + "'"};
      options.band = *band;
    } else if (option == "--plan") {
      options.plan = value;
    } else if (option == "--json") {
      options.json = value;
    } else if (option == "--trace") {
      options.trace = value;
    } else {
      throw UsageError{"unknown option '" + option + "'"};
    }
  }
  return options;
}

// The simulator takes its trace as a resource option; a real driver has none.
std::string resource_with_trace(const Options &options) {
  if (!options.trace) return options.resource;
  const std::string &resource = options.resource;
  if (resource == kSimulator) return resource + "::trace=" + *options.trace;
  if (resource.rfind(std::string(kSimulator) + "::", 0) == 0) return resource + ";trace=" + *options.trace;
  throw UsageError{"--trace works only with the simulated tester (resource SIM)"};
}

}  // namespace

int run_command_line(const std::vector<std::string> &arguments, const Console &console) {
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    console.out << kUsage;
    return kExitPass;
  }
  Options options;
  std::string resource;
  try {
    options = parse_options(arguments);
    resource = resource_with_trace(options);
  } catch (const UsageError &error) {
    console.err << "korvane-run: " << error.message << '\n' << kUsage;
    return kExitError;
  }

  // The whole plan is read before anything is sent to the tester.
  Plan plan = default_plan(options.band);
  if (options.plan) {
    std::ifstream file(*options.plan);
    if (!file) {
      console.err << *options.plan << ": cannot be opened\n";
      return kExitError;
    }
    auto parsed = parse_plan(file, *options.plan, options.band);
    if (const auto *error = std::get_if<PlanError>(&parsed)) {
      console.err << error->message << '\n';
      return kExitError;
    }
    plan = std::get<Plan>(std::move(parsed));
  }
  std::ofstream json;
  if (options.json) {
    json.open(*options.json);
    if (!json) {
      console.err << *options.json << ": cannot be written\n";
      return kExitError;
    }
  }

  console.out << "korvane-run: " << plan.source << " on " << resource << ", starting on "
              << band_label(plan.start_band) << '\n';
  const Report report = run_plan(plan, RunContext{resource, console.out, console.clock});
  print_table(report, console.out);
  if (options.json) {
    write_json(report, json);
    json.close();
    if (!json) {
      console.err << *options.json << ": writing failed\n";
      return kExitError;
    }
  }
  return report.exit_status();
}

}  // namespace korvane::run
