/*
 * Opens simulated testers and dispatches each driver operation to them. init reads the resource
 * string, loads the scenario, opens the trace and registers a Tester under a new handle; the GSM
 * init operation adds band handles to the same session table. call checks the arguments against
 * the operation table, waits out the measuring time, then under the lock finds the session,
 * injects a fault or runs the operation, and traces the result. find brings a tester up to the
 * present time before anyone looks at it, and the inspect functions go through it too.
 */
#include "simulator.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include <rscmu/simulator_resource.h>

#include "gsm.h"
#include "operations.h"
#include "sim_clock.h"
#include "sim_readback.h"
#include "status.h"

namespace sim {

namespace {

// Capital letters are inputs and small ones outputs. A letter outside the table matches nothing,
// so call() refuses the operation instead of passing on an argument of unknown kind.
bool kind_matches(char letter, SimArgKind kind) {
  switch (letter) {
    case 'L': return kind == SIM_ARG_LONG;
    case 'D': return kind == SIM_ARG_REAL;
    case 'T': return kind == SIM_ARG_TEXT;
    case 'S': return kind == SIM_ARG_SESSION;
    case 'l': return kind == SIM_ARG_LONG_OUT;
    case 'd': return kind == SIM_ARG_REAL_OUT;
    case 't': return kind == SIM_ARG_TEXT_OUT;
    case 's': return kind == SIM_ARG_SESSION_OUT;
  }
  return false;
}

bool is_output(SimArgKind kind) {
  return kind == SIM_ARG_LONG_OUT || kind == SIM_ARG_REAL_OUT || kind == SIM_ARG_TEXT_OUT ||
         kind == SIM_ARG_SESSION_OUT;
}

// %g keeps six significant digits, so 1234567.0 shows as 1.23457e+06. The trace is for reading,
// not for recovering exact values.
std::string real_text(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A text as the trace shows it: its first 80 characters at most, read no further.
std::string quoted(const char *text, std::size_t readable = 80) {
  // A null pointer shows without quotation marks, which sets it apart from the text "null".
  if (!text) return "null";
  return "\"" + std::string(text_prefix(text, std::min<std::size_t>(readable, 80))) + "\"";
}

struct Options {
  std::string scenario = "default";
  std::string trace;
  std::uint64_t seed = 1;
};

// "SIM" or "SIM::key=value;key=value", the name in any case.
bool parse_resource(const std::string &resource, Options &options, std::string &error) {
  const char *const resource_options = rscmu_simulator_options(resource.c_str());
  if (!resource_options) {
    error = "not a simulator resource: '" + resource + "' (expected SIM or SIM::options)";
    return false;
  }
  std::istringstream items(resource_options);
  // Items end at ';' and empty ones are skipped, so a trailing or doubled ';' does no harm, but a
  // value cannot contain one. The split is at the first '=', so "trace=a=b" gives the value "a=b".
  // A repeated key keeps its last value.
  for (std::string item; std::getline(items, item, ';');) {
    if (item.empty()) continue;
    const auto eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    if (eq == std::string::npos || value.empty()) {
      error = "option without a value: '" + item + "'";
      return false;
    }
    if (key == "scenario") {
      options.scenario = value;
    } else if (key == "trace") {
      options.trace = value;
    } else if (key == "seed") {
      // The digits are checked first because strtoull accepts a sign and leading blanks: "-1"
      // would wrap round to the largest seed instead of being refused.
      if (value.find_first_not_of("0123456789") != std::string::npos) {
        error = "seed is not a number: '" + value + "'";
        return false;
      }
      errno = 0;
      const unsigned long long seed = std::strtoull(value.c_str(), nullptr, 10);
      static_assert(sizeof seed == sizeof options.seed, "the seed takes every value strtoull reads");
      if (errno == ERANGE) {  // strtoull saturates: say so rather than run with another seed
        error = "seed too large: '" + value + "' (at most " +
                std::to_string(std::numeric_limits<unsigned long long>::max()) + ")";
        return false;
      }
      options.seed = seed;
    } else {
      error = "unknown option '" + key + "' (scenario, trace, seed)";
      return false;
    }
  }
  return true;
}

}  // namespace

Simulator &Simulator::instance() {
  static Simulator simulator;
  return simulator;
}

// Records why an init failed. No session exists to hold the text, so it is kept here and
// error_message() returns it for session 0, the handle written back on failure. Real handles start
// at 0x1000 and so cannot be confused with it.
RsLong Simulator::init_failure(RsLong status, std::string message, RsULong *session) {
  last_init_error_ = std::move(message);
  if (session) *session = 0;
  return status;
}

RsLong Simulator::init(const char *resource, RsULong *session) {
  const SerialGuard guard(lock_);
  if (!session) return init_failure(status::kNullPointer, "no session variable", session);
  if (!resource) return init_failure(status::kBadResource, "no resource name", session);
  const auto name = caller_text(resource);
  if (!name) {
    return init_failure(status::kBadResource,
                        "resource name longer than " + std::to_string(kMaxCallerText) + " characters", session);
  }
  Options options;
  std::string error;
  if (!parse_resource(std::string(*name), options, error)) return init_failure(status::kBadResource, error, session);
  // The scenario is loaded before the trace is opened, so a bad scenario leaves the trace file
  // alone.
  auto scenario = load_scenario(options.scenario);
  if (auto *message = std::get_if<std::string>(&scenario)) {
    return init_failure(status::kBadScenario, *message, session);
  }
  Trace trace;
  if (!options.trace.empty()) {
    auto opened = Trace::open(options.trace);
    if (auto *message = std::get_if<std::string>(&opened)) {
      return init_failure(status::kBadTrace, *message, session);
    }
    trace = std::move(std::get<Trace>(opened));
  }
  // Everything that can be refused has been checked by now, so a refused init uses up no handle
  // and leaves no entry. Base and band sessions share the counter: the first base session is 4096,
  // and a band opened next gets 4097.
  const RsULong handle = next_handle_++;
  auto tester = std::make_unique<Tester>(std::move(std::get<Scenario>(scenario)), std::move(trace),
                                         options.seed, sim::now());
  // sessions_ holds plain pointers and testers_ owns the object. Moving the unique_ptr below
  // leaves the Tester at the same address, so this entry stays valid.
  sessions_[handle] = Entry{tester.get(), nullptr};
  tester->last_trace_line = render("init", handle, Args(nullptr, 0), status::kOk, *tester, nullptr) +
                            " " + quoted(resource);
  tester->trace().write(tester->last_trace_line);
  testers_[handle] = std::move(tester);
  *session = handle;
  return status::kOk;
}

RsLong Simulator::close(RsULong session) {
  const SerialGuard guard(lock_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return status::kInvalidSession;
  // Closing a band session drops its handle and nothing else. The zero tells open_band() to issue
  // a new handle next time.
  if (BandUnit *band = it->second.band) {
    band->session = 0;  // the band keeps running; a new open finds it as it is
    sessions_.erase(it);
    return status::kOk;
  }
  const Tester *tester = it->second.tester;  // `it` goes with the erase below
  // Closing a base session also closes the band sessions of its tester. Their entries point into
  // the tester, so they have to go before it is destroyed.
  for (auto s = sessions_.begin(); s != sessions_.end();) {
    s = s->second.tester == tester ? sessions_.erase(s) : std::next(s);
  }
  // With no band in its entry, the session is a base one, and its handle is the key of testers_.
  testers_.erase(session);
  return status::kOk;
}

// Looks up either kind of session and advances its tester to the present. For an unknown session
// `band` is left untouched, so callers start it at null. The pointers returned are good until the
// base session closes.
Tester *Simulator::find(RsULong session, BandUnit **band) {
  const SerialGuard guard(lock_);
  auto it = sessions_.find(session);
  if (it == sessions_.end()) return nullptr;
  it->second.tester->advance(sim::now());
  if (band) *band = it->second.band;
  return it->second.tester;
}

RsLong Simulator::open_band(Tester &tester, const Args &args) {
  const RsLong number = args.integer(1);
  // Output 0 receives the handle and argument 1 is the band number. run() has already refused a
  // null output, so it is written without a check here.
  RsULong *handle = args.session_out(0);
  if (!gsm::is_band_number(number)) {
    *handle = 0;
    return tester.reject(status::kInvalidBand, "band number " + std::to_string(number) +
                                                   " (1 GSM900, 2 DCS1800, 3 PCS1900, 4 GSM850)");
  }
  BandUnit &unit = tester.unit(static_cast<Band>(number));
  // A band has one handle at a time: opening one that is already open returns the same handle, and
  // a single close then ends it for everyone who holds it.
  if (unit.session == 0) {
    unit.session = next_handle_++;
    sessions_[unit.session] = Entry{&tester, &unit};
  }
  *handle = unit.session;
  return status::kOk;
}

// Runs one operation from argument check to trace line. A disagreement over name, count or kinds
// returns kInternal before any waiting, counting or tracing, since the arguments cannot be
// interpreted then.
RsLong Simulator::call(const char *name, RsULong session, const SimArg *raw, RsLong count) {
  const Operation *op = name ? find_operation(name) : nullptr;
  const Args args(raw, count > 0 ? static_cast<std::size_t>(count) : 0);
  // The lengths must agree before the loop below indexes shape and arguments together.
  if (!op || (count > 0 && !raw) || std::strlen(op->shape) != args.size()) return status::kInternal;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!kind_matches(op->shape[i], args[i].kind)) return status::kInternal;
  }
  // The measuring time passes outside the lock, as on a tester that takes
  // other commands (a switch-off) while it measures; the reading is made
  // at its end.
  sim::wait(measuring_seconds(*op, session, args));

  const SerialGuard guard(lock_);
  BandUnit *band = nullptr;
  // The session is looked up again after the wait, because another thread may have closed it
  // meanwhile. It also brings the tester to the end of the measuring time.
  Tester *tester = find(session, &band);
  if (!tester) return status::kInvalidSession;
  // Counted before the fault is looked up, so a call that is made to fail still takes a number.
  // With "fail Write 2 -5" the second Write fails and the third runs.
  const RsLong nth = tester->count_call(op->name);
  RsLong result = status::kOk;
  if (const StatusFault *fault = find_fault(*tester, op->name, nth)) {
    result = tester->reject(fault->status, std::string(op->name) + ": failure injected by the scenario");
  } else {
    result = run(*op, *tester, band, args);
    // Only a successful call has readings to replace. The settings are followed below even when
    // the operation itself returned an error, but not after an injected failure.
    if (result == status::kOk) inject_readings(*tester, op->name, nth, args);
    if (band) tester->follow_settings(*band);
  }
  tester->seek_cell(tester->now());  // a setting may have made a cell suitable

  // Rendered last, so the line shows the readings as injected and the band state the call left
  // behind.
  tester->last_trace_line = render(op->name, session, args, result, *tester, band);
  tester->trace().write(tester->last_trace_line);
  return result;
}

// Takes the lock just for the lookup and releases it before call() waits. An unknown session or a
// base session gives 0, and call() itself then reports the unknown one.
double Simulator::measuring_seconds(const Operation &op, RsULong session, const Args &args) {
  const SerialGuard guard(lock_);
  BandUnit *band = nullptr;
  const Tester *tester = find(session, &band);
  return tester && band ? tester->measuring_seconds(*band, op.name, args) : 0.0;
}

// The first matching line of the scenario wins. A "*" fault placed above a numbered one for the
// same operation therefore hides it.
const StatusFault *Simulator::find_fault(const Tester &tester, const char *operation, RsLong nth) {
  for (const StatusFault &f : tester.scenario().status_faults) {
    if (f.operation == operation && (f.nth == 0 || f.nth == nth)) return &f;
  }
  return nullptr;
}

RsLong Simulator::run(const Operation &op, Tester &tester, BandUnit *band, const Args &args) {
  // Compares "needs a band" with "has a band". For a kBase operation on a band session that is
  // false == true, so it is refused; on the base session it is false == false and passes.
  const bool scope_ok = op.scope == Scope::kAnySession || (op.scope == Scope::kBand) == (band != nullptr);
  if (!scope_ok) {
    return tester.reject(status::kInvalidSession, band ? "a band session where the base session is needed"
                                                       : "the base session where a band session is needed");
  }
  // Checked here once for all operations, so the code run below can rely on its outputs. The
  // message adds 2 because the caller counts from 1 and the session comes first: args[0] is
  // argument 2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (is_output(args[i].kind) && !args[i].out) {
      return tester.reject(status::kNullPointer, "output argument " + std::to_string(i + 2) + " is null");
    }
  }
  // Handled here and not through the table's handler because it issues handles and adds to
  // sessions_, which belong to the simulator.
  if (std::strcmp(op.name, "Init_GSM_Sig") == 0) return open_band(tester, args);
  if (std::strcmp(op.name, "setCheckStatus") == 0) {
    const RsLong check = args.integer(0);
    if (check != 0 && check != 1) return tester.reject(status::kOutOfRange, "check status takes 0 or 1");
    // On the base session the value is checked and accepted, but there is no band to store it in.
    if (band) band->settings.check_status = check == 1;
    return status::kOk;
  }
  CallContext context{tester, band};
  return op.run(context, args);
}

void Simulator::inject_readings(Tester &tester, const char *operation, RsLong nth, const Args &args) {
  const Operation *op = find_operation(operation);
  // All matching faults apply, not just the first, so two lines can blank two outputs of the same
  // call. Where both hit one output, the later line stands.
  for (const ReadingFault &f : tester.scenario().reading_faults) {
    if (f.operation != operation || (f.nth != 0 && f.nth != nth)) continue;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const char *name = op->readings[i];
      if (!name || (!f.output.empty() && f.output != name)) continue;
      // Each kind has its own way to say "no result". f.nan matters for reals alone, since the
      // parser refuses "nan" for other outputs.
      switch (args[i].kind) {
        case SIM_ARG_REAL_OUT:
          *args.real_out(i) = f.nan ? std::numeric_limits<double>::quiet_NaN() : kNoResult;
          break;
        case SIM_ARG_LONG_OUT: *args.long_out(i) = kNoRxLevel; break;
        case SIM_ARG_TEXT_OUT: write_text(args.text_out(i), args.capacity(i), "NAN"); break;
        default: break;
      }
    }
  }
}

// "    12.345 Sig_ProcSignAct(4097, 1) -> 0 [state 1]"; outputs as "->value".
std::string Simulator::render(const char *operation, RsULong session, const Args &args, RsLong status,
                              const Tester &tester, const BandUnit *band) const {
  char time[32];
  std::snprintf(time, sizeof time, "%10.3f", sim::now() - tester.opened_at());
  std::string line = std::string(time) + " " + operation + "(" + std::to_string(session);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const SimArg &a = args[i];
    line += ", ";
    // After a failure the outputs may never have been set, so they show as "->?" and are not read.
    const bool written = status == 0 && a.out;
    switch (a.kind) {
      case SIM_ARG_LONG: line += std::to_string(a.integer); break;
      case SIM_ARG_REAL: line += real_text(a.real); break;
      // For a text input, integer carries the length when it is not negative; a negative value
      // means no length was given, and the default limit applies. For a text output below it is
      // the buffer's capacity.
      case SIM_ARG_TEXT: line += a.integer >= 0 ? quoted(a.text, static_cast<std::size_t>(a.integer)) : quoted(a.text); break;
      case SIM_ARG_SESSION: line += std::to_string(a.session); break;
      case SIM_ARG_LONG_OUT: line += written ? "->" + std::to_string(*args.long_out(i)) : "->?"; break;
      case SIM_ARG_REAL_OUT: line += written ? "->" + real_text(*args.real_out(i)) : "->?"; break;
      case SIM_ARG_TEXT_OUT: {
        const std::size_t capacity = a.integer > 0 ? static_cast<std::size_t>(a.integer) : 0;
        line += written ? "->" + quoted(args.text_out(i), capacity) : "->?";
        break;
      }
      case SIM_ARG_SESSION_OUT: line += written ? "->" + std::to_string(*args.session_out(i)) : "->?"; break;
    }
  }
  line += ") -> " + std::to_string(status);
  if (band) line += " [state " + std::to_string(band->state()) + "]";
  return line;
}

std::string Simulator::error_message(RsULong session, RsLong code) const {
  const SerialGuard guard(lock_);
  // The most specific text comes first: the failed init for session 0, then the tester's own
  // detail for this code, then the general text. The table is searched directly and not through
  // find(), so asking for a message does not advance the tester.
  if (session == 0 && !last_init_error_.empty()) return last_init_error_;
  auto it = sessions_.find(session);
  if (it != sessions_.end()) {
    if (auto detail = it->second.tester->detail_of(code)) return *detail;
  }
  return status_text(code);
}

// ---- inspection --------------------------------------------------------

namespace inspect {

// Gives a copy of the settings, so later calls do not change what the caller holds. A closed
// session and a base session both give nullopt.
std::optional<BandSettings> band(RsULong band_session) {
  BandUnit *unit = nullptr;
  if (!Simulator::instance().find(band_session, &unit) || !unit) return std::nullopt;
  return unit->settings;
}

std::optional<RsLong> state(RsULong band_session) {
  auto settings = band(band_session);
  if (!settings) return std::nullopt;
  return settings->signalling_state;
}

// Takes a base or a band session, since both lead to the same tester and its handset.
std::optional<HandsetView> handset(RsULong session) {
  Tester *tester = Simulator::instance().find(session);
  if (!tester) return std::nullopt;
  return tester->handset_view();
}

bool is_open(RsULong session) { return Simulator::instance().find(session) != nullptr; }

// An empty string means the session is not open; init writes the first line, so an open one has
// text even before its first operation.
std::string last_trace_line(RsULong session) {
  Tester *tester = Simulator::instance().find(session);
  return tester ? tester->last_trace_line : "";
}

bool is_tracing(RsULong session) {
  Tester *tester = Simulator::instance().find(session);
  return tester && tester->trace().enabled();
}

}  // namespace inspect

}  // namespace sim
