/*
 * Stands in for the instrument driver by sending the exported operations through one shared
 * Driver, which logs the call and picks its reply. An operation first pauses allocation counting,
 * packs its arguments, and hands them to Driver::enter, directly or through ints_op or real_op.
 * Operations with output pointers then pass the reply to write_outputs, whatever its status, and
 * the scripted status is returned. Scripts and log live in the singleton from one test to the
 * next, so reset() must run between tests. The message buffer is only recorded by address and
 * never written.
 */
#include "support/fake_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include <rscmu/operations.h>
#include "support/alloc_counter.h"

namespace fake {

namespace {

// Reals print in the shortest of %.15g to %.17g that reads back exactly, so
// whole numbers print without an exponent (-60) and fractions plainly (0.1).
std::string format_real(double v) {
  char text[64];
  // 0.1 passes at 15 digits, while 0.1 + 0.2 needs all 17 and prints as 0.30000000000000004. NaN
  // equals nothing, not even itself, so it needs its own test to leave on the first pass.
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, v);
    if (std::strtod(text, nullptr) == v || std::isnan(v)) return text;
  }
  return text;
}

// Stores one scripted value through one output pointer, converting by the pointer's type. A null
// pointer is skipped. A char target demands a std::string entry, and std::get throws
// std::bad_variant_access for a number.
template <typename T>
void write_one(const Output &value, T *target) {
  if (target == nullptr) return;
  if constexpr (std::is_same_v<T, char>) {
    // Texts are copied byte for byte, without a terminator of their own: put
    // "\0" in the string to write one, leave it out to test a missing one.
    const std::string &s = std::get<std::string>(value);
    // The length comes from the script alone, so the caller's buffer must have room for the whole
    // scripted string.
    std::memcpy(target, s.data(), s.size());
  } else {
    // Numbers convert freely between the numeric types: a scripted 2.7 arrives in a KvLong as 2,
    // and a scripted whole number may fill a double. A string scripted for a numeric output is
    // dropped and the target keeps its value.
    std::visit(
        [&](const auto &v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (!std::is_same_v<V, std::string>) *target = static_cast<T>(v);
        },
        value);
  }
}

// Pairs reply entries with output pointers by position. The comma fold runs left to right, which
// keeps the pairing in argument order. With outputs {1, 50} and three targets, the first gets 1,
// the second 50, and the third is left alone; surplus entries are ignored.
template <typename... Targets>
void write_outputs(const Reply &reply, Targets *...targets) {
  std::size_t index = 0;
  auto one = [&](auto *target) {
    if (index < reply.outputs.size()) write_one(reply.outputs[index], target);
    // Advances for a null target as well, so a caller that passes null for one output does not
    // shift the entries of the later ones.
    ++index;
  };
  (one(targets), ...);
}

Driver &D() { return Driver::instance(); }

}  // namespace

std::string Call::render() const {
  std::string out = op + "(";
  // A flag rather than the position decides on the comma, because an output may stand between
  // printed arguments: Init_GSM_Sig(100, &band, 1) has to read "Init_GSM_Sig(100, 1)".
  bool first = true;
  for (const Arg &a : args) {
    if (a.kind == Arg::Kind::Output) continue;
    if (!first) out += ", ";
    first = false;
    switch (a.kind) {
      case Arg::Kind::Integer: out += std::to_string(a.integer); break;
      case Arg::Kind::Real: out += format_real(a.real); break;
      // The pointer, not the text, tells null from empty: an empty string prints as a pair of
      // quotes.
      case Arg::Kind::Text: out += a.pointer ? "\"" + a.text + "\"" : "null"; break;
      case Arg::Kind::Output: break;
    }
  }
  return out + ")";
}

// Built on first use and shared by the whole process, since the exported C functions have no
// object of their own to carry state.
Driver &Driver::instance() {
  static Driver driver;
  return driver;
}

void Driver::reset() {
  alloc_counter::Pause pause;
  calls_.clear();
  scripts_.clear();
  states_ = Script{};
  session_states_.clear();
  budget_ = 0;
  // The budget counts calls from here, so the counter has to go back to zero together with the
  // limit.
  driver_calls_ = 0;
}

// Replaces any earlier script of the operation and starts at its first reply, even if the old one
// was half used. An empty list behaves like no script.
void Driver::script(const std::string &op, std::vector<Reply> replies) {
  scripts_[op] = Script{std::move(replies), 0};
}

void Driver::script_status(const std::string &op, std::vector<KvLong> statuses) {
  std::vector<Reply> replies;
  for (KvLong s : statuses) replies.push_back(Reply{s, {}});
  script(op, std::move(replies));
}

// One position is shared by the sessions without a script of their own: with states {1, 2},
// session 7 asking first reads 1 and session 8 asking next reads 2.
void Driver::script_states(std::vector<KvLong> states) {
  states_ = Script{};
  for (KvLong s : states) states_.replies.push_back(Reply{0, {s}});
}

// An empty list still creates an entry for the session. That entry hides the shared states, so the
// outputs then come from the operation's ordinary script.
void Driver::script_states(KvULong session, std::vector<KvLong> states) {
  Script &script = session_states_[session];
  script = Script{};
  for (KvLong s : states) script.replies.push_back(Reply{0, {s}});
}

// The limit is measured from the last reset, not from this call, and enter() tests for equality,
// so set it before more than n calls have been made. Zero removes the limit.
void Driver::set_call_budget(std::size_t n) { budget_ = n; }

std::vector<std::string> Driver::log() const {
  std::vector<std::string> out;
  for (const Call &c : calls_) out.push_back(c.render());
  return out;
}

// Matches the name exactly and ignores arguments and session; "wait" counts the recorded waits.
std::size_t Driver::count(const std::string &op) const {
  std::size_t n = 0;
  for (const Call &c : calls_) n += c.op == op;
  return n;
}

Reply Driver::take(Script &script) {
  // Without this return an empty list would be indexed at 0, out of range.
  if (script.replies.empty()) return Reply{};
  Reply r = script.replies[script.next];
  // The position stops at the last index and so stays valid: statuses {0, 0, 5} answer four calls
  // with 0, 0, 5, 5.
  if (script.next + 1 < script.replies.size()) ++script.next;  // the last reply sticks
  return r;
}

// Checks the budget, logs the call, then chooses the reply. The session serves only to look up a
// state script; it reaches the log through args, where the caller must put it as well.
Reply Driver::enter(const std::string &op, std::vector<Arg> args, const char *buffer,
                    KvULong session) {
  alloc_counter::Pause pause;
  // Thrown before the call is logged: with a budget of 3 the log holds three driver calls and the
  // fourth throws. The exception travels out through the exported operation, which therefore must
  // not be made noexcept.
  if (budget_ != 0 && driver_calls_ == budget_) throw BudgetExhausted();
  ++driver_calls_;
  calls_.push_back(Call{op, std::move(args), buffer});
  auto found = scripts_.find(op);
  Reply reply = found == scripts_.end() ? Reply{} : take(found->second);
  // The ordinary script still supplies the status; a state script replaces only the outputs. Both
  // advance on the same call, so a call scripted to fail uses up a state too.
  if (op == "Sig_SensSignStat") {
    auto own = session_states_.find(session);
    Script *states = own != session_states_.end() ? &own->second : &states_;
    if (!states->replies.empty()) reply.outputs = take(*states).outputs;
  }
  return reply;
}

// Shares the log with driver calls to keep their relative order visible, but leaves driver_calls_
// alone, so waits do not use up the budget.
void Driver::record_wait(double seconds) {
  alloc_counter::Pause pause;
  calls_.push_back(Call{"wait", {real(seconds)}, nullptr});
}

Arg integer(long long v) { return Arg{Arg::Kind::Integer, v, 0.0, nullptr, {}}; }
Arg real(double v) { return Arg{Arg::Kind::Real, 0, v, nullptr, {}}; }
// Copies the characters at once, so the log stays right if the caller later changes or frees its
// buffer. The pointer is kept beside the copy because a null text and an empty one have equal
// contents.
Arg text(const char *t) { return Arg{Arg::Kind::Text, 0, 0.0, t, t ? t : ""}; }
Arg output(const void *p) { return Arg{Arg::Kind::Output, 0, 0.0, p, {}}; }

}  // namespace fake

using fake::integer;
using fake::output;
using fake::real;
using fake::text;

// ---- The 58 operations ------------------------------------------------------

namespace {

// Operations of shape (session, integers..., buffer).
template <typename... Ints>
RsStatus ints_op(const char *op, RsSession s, char *buffer, Ints... values) {
  // Logs the session first and then the integers in order: ("Sig_ProcSignMsPcl", 7, b, 5) becomes
  // "Sig_ProcSignMsPcl(7, 5)". The buffer comes before the values because the parameter pack must
  // be last to be deduced. The argument list is allocated here, before enter() pauses counting, so
  // callers must already hold a Pause.
  return fake::D().enter(op, {integer(s), integer(values)...}, buffer, s).status;
}

RsStatus real_op(const char *op, RsSession s, double value, char *buffer) {
  return fake::D().enter(op, {integer(s), real(value)}, buffer, s).status;
}

}  // namespace

extern "C" {

// The new handle comes from the script: a reply with outputs {7} sets *band to 7. Without a script
// the status is 0 and *band keeps whatever the caller had in it.
RsStatus KORVANE_CALL RSCMU_Init_GSM_Sig(RsSession base, RsSession *band, KvLong number, char *b) {
  // Opened before the arguments are built, because their vector and strings allocate ahead of the
  // Pause inside enter(). Without it the fake's own bookkeeping would count against the code under
  // test. The operations below open theirs first for the same reason.
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Init_GSM_Sig", {integer(base), output(band), integer(number)}, b, base);
  fake::write_outputs(r, band);
  return r.status;
}
// Has no message buffer parameter, so the call is recorded with a null one.
RsStatus KORVANE_CALL RSCMU_setCheckStatus(RsSession s, KvLong check) {
  alloc_counter::Pause pause;
  return fake::D().enter("setCheckStatus", {integer(s), integer(check)}, nullptr, s).status;
}
// Flag and length are logged as received and not compared with the command, so a test can check
// the length the caller worked out.
RsStatus KORVANE_CALL RSCMU_Write(RsSession s, char *command, KvLong flag, KvLong length, char *b) {
  alloc_counter::Pause pause;
  return fake::D().enter("Write", {integer(s), text(command), integer(flag), integer(length)}, b, s).status;
}

RsStatus KORVANE_CALL RSCMU_GSM_Sig_CallToMobile(RsSession s, char *b) { alloc_counter::Pause pause; return ints_op("Sig_CallToMobile", s, b); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ReleaseCallFromCMU(RsSession s, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ReleaseCallFromCMU", s, b); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignAct(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ProcSignAct", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignMsPcl(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ProcSignMsPcl", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignTchChan(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ProcSignTchChan", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcBssTchFhopSeq(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ProcBssTchFhopSeq", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcBssTchLevUtim(RsSession s, double v, char *b) { alloc_counter::Pause pause; return real_op("Sig_ProcBssTchLevUtim", s, v, b); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfHandTarg(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfHandTarg", s, b, v); }
// The target session is logged as a plain second integer; the call itself belongs to s.
RsStatus KORVANE_CALL RSCMU_GSM_Sig_HandOver(RsSession s, RsSession target, char *b) { alloc_counter::Pause pause; return ints_op("Sig_HandOver", s, b, target); }

RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchChan(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfBssCchChan", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchMode(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfBssCchMode", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchLevAbs(RsSession s, double v, char *b) { alloc_counter::Pause pause; return real_op("Sig_ConfBssCchLevAbs", s, v, b); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssFmDev(RsSession s, double v, char *b) { alloc_counter::Pause pause; return real_op("Sig_ConfBssFmDev", s, v, b); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchChan(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfBssTchChan", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchTim(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfBssTchTim", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchLevUnt(RsSession s, double v, char *b) { alloc_counter::Pause pause; return real_op("Sig_ConfBssTchLevUnt", s, v, b); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchLevUtim(RsSession s, double v, char *b) { alloc_counter::Pause pause; return real_op("Sig_ConfBssTchLevUtim", s, v, b); }
// Mixes an integer with a text, which neither helper takes, so it calls enter() directly; the
// entry reads like Sig_ConfBssTchFhopChan(7, 2, "1 3").
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchFhopChan(RsSession s, KvLong v, char *channels, char *b) {
  alloc_counter::Pause pause;
  return fake::D().enter("Sig_ConfBssTchFhopChan", {integer(s), integer(v), text(channels)}, b, s).status;
}
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Inp(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_Inp", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Outp(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_Outp", s, b, v); }

RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssDtx(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfMssDtx", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssMconMesl(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfMssMconMesl", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssMslLoop(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfMssMslLoop", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssSslLoop(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfMssSslLoop", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssTadv(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfMssTadv", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSlotMode(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfSlotMode", s, b, v); }

RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenLac(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwIdenLac", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMcc(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwIdenMcc", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMnc(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwIdenMnc", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMncDig(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwIdenMncDig", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSmodBits(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwSmodBits", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSmodTraf(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwSmodTraf", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSystBsp(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwSystBsp", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwBal(RsSession s, char *list, char *b) {
  alloc_counter::Pause pause;
  return fake::D().enter("Sig_ConfNetwBal", {integer(s), text(list)}, b, s).status;
}
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwTimMtc(RsSession s, KvLong v1, KvLong v2, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ConfNetwTimMtc", s, b, v1, v2); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwTim(RsSession s, KvLong v1, KvLong v2, KvLong v3, KvLong v4, KvLong v5, char *b) {
  alloc_counter::Pause pause;
  return ints_op("Sig_ConfNetwTim", s, b, v1, v2, v3, v4, v5);
}

RsStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutDelayValue(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ExtTrigOutDelayValue", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutDelayEnable(RsSession s, KvLong v1, KvLong v2, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ExtTrigOutDelayEnable", s, b, v1, v2); }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutSignal(RsSession s, KvLong v1, KvLong v2, char *b) { alloc_counter::Pause pause; return ints_op("Sig_ExtTrigOutSignal", s, b, v1, v2); }

RsStatus KORVANE_CALL RSCMU_GSM_SigNSig_ConfIQIFRXTX(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("SigNSig_ConfIQIFRXTX", s, b, v); }
RsStatus KORVANE_CALL RSCMU_GSM_NSig_ConfModCont(RsSession s, KvLong v1, KvLong v2, char *b) { alloc_counter::Pause pause; return ints_op("NSig_ConfModCont", s, b, v1, v2); }
// The integer is logged before the real, in parameter order, as in "NSig_SensCorrLossInp(7, 2,
// 1.5)".
RsStatus KORVANE_CALL RSCMU_GSM_NSig_SensCorrLossInp(RsSession s, KvLong c, double a, char *b) {
  alloc_counter::Pause pause;
  return fake::D().enter("NSig_SensCorrLossInp", {integer(s), integer(c), real(a)}, b, s).status;
}
RsStatus KORVANE_CALL RSCMU_GSM_NSig_SourCorrLossOutp(RsSession s, KvLong c, double a, char *b) {
  alloc_counter::Pause pause;
  return fake::D().enter("NSig_SourCorrLossOutp", {integer(s), integer(c), real(a)}, b, s).status;
}

RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensContLevUtim(RsSession s, KvLong v1, KvLong v2, double level, char *b) {
  alloc_counter::Pause pause;
  return fake::D().enter("Sig_ConfSensContLevUtim", {integer(s), integer(v1), integer(v2), real(level)}, b, s).status;
}
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensCont(RsSession s, KvLong v1, KvLong v2, KvLong v3, KvLong v4, char *b) {
  alloc_counter::Pause pause;
  return ints_op("Sig_ConfSensCont", s, b, v1, v2, v3, v4);
}
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensContRep(RsSession s, KvLong v1, KvLong v2, KvLong v3, KvLong v4, char *b) {
  alloc_counter::Pause pause;
  return ints_op("Sig_ConfSensContRep", s, b, v1, v2, v3, v4);
}
RsStatus KORVANE_CALL RSCMU_GSM_Sig_InitSens(RsSession s, KvLong v, char *b) { alloc_counter::Pause pause; return ints_op("Sig_InitSens", s, b, v); }
// Outputs fill status, x1 and x2 in that order. For a poll that finishes on its third call, script
// three replies; later calls repeat the third.
RsStatus KORVANE_CALL RSCMU_GSM_Sig_FetcSensStat(RsSession s, KvLong v, KvLong *status, KvLong *x1, KvLong *x2, char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Sig_FetcSensStat", {integer(s), integer(v), output(status), output(x1), output(x2)}, b, s);
  fake::write_outputs(r, status, x1, x2);
  return r.status;
}
// Entries go by position, not by name: ber is the second, so scripting it needs an entry for x1
// before it, as in {0.0, 2.5}. The four integers take entries four to seven and x3 the eighth.
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Res_BER(RsSession s, KvLong mode, double *x1, double *ber, double *x2, KvLong *i1,
                                            KvLong *i2, KvLong *i3, KvLong *i4, double *x3, char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Sig_Res_BER", {integer(s), integer(mode), output(x1), output(ber), output(x2), output(i1),
                                                  output(i2), output(i3), output(i4), output(x3)}, b, s);
  fake::write_outputs(r, x1, ber, x2, i1, i2, i3, i4, x3);
  return r.status;
}
// classII, classIb and fer are entries two, three and four; the integers follow as five to eight,
// and x2 is the ninth.
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Res_Rfer(RsSession s, KvLong mode, double *x1, double *classII, double *classIb,
                                             double *fer, KvLong *i1, KvLong *i2, KvLong *i3, KvLong *i4, double *x2,
                                             char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Sig_Res_Rfer", {integer(s), integer(mode), output(x1), output(classII), output(classIb),
                                                   output(fer), output(i1), output(i2), output(i3), output(i4), output(x2)},
                                  b, s);
  fake::write_outputs(r, x1, classII, classIb, fer, i1, i2, i3, i4, x2);
  return r.status;
}

// The name passed here must stay equal to the one enter() compares with, or the scripted states
// would no longer reach this operation.
RsStatus KORVANE_CALL RSCMU_GSM_Sig_SensSignStat(RsSession s, KvLong *state, char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Sig_SensSignStat", {integer(s), output(state)}, b, s);
  fake::write_outputs(r, state);
  return r.status;
}
RsStatus KORVANE_CALL RSCMU_GSM_Sig_SensRrepRxl(RsSession s, KvLong *level, char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Sig_SensRrepRxl", {integer(s), output(level)}, b, s);
  fake::write_outputs(r, level);
  return r.status;
}
// Each group needs a std::string entry. To include a terminator, build the string with an explicit
// length, since one made from a plain char pointer ends at the first zero byte.
RsStatus KORVANE_CALL RSCMU_GSM_Sig_SensMssImei(RsSession s, char *g1, char *g2, char *g3, char *g4, char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Sig_SensMssImei", {integer(s), output(g1), output(g2), output(g3), output(g4)}, b, s);
  fake::write_outputs(r, g1, g2, g3, g4);
  return r.status;
}
// power is the first entry, so {-60.0} alone is enough to script it; the integer outputs x2 and x5
// are entries three and six.
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ReadPow(RsSession s, double *power, double *x1, KvLong *x2, double *x3, double *x4,
                                            KvLong *x5, double *x6, char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("Sig_ReadPow", {integer(s), output(power), output(x1), output(x2), output(x3),
                                                  output(x4), output(x5), output(x6)}, b, s);
  fake::write_outputs(r, power, x1, x2, x3, x4, x5, x6);
  return r.status;
}
// mode is only logged and does not select a reply: calls with different modes draw on the same
// script in call order. peak, rms and freq are the first three entries.
RsStatus KORVANE_CALL RSCMU_GSM_NSig_ReadMod(RsSession s, KvLong mode, double *peak, double *rms, double *freq,
                                             double *x1, double *x2, char *b) {
  alloc_counter::Pause pause;
  fake::Reply r = fake::D().enter("NSig_ReadMod", {integer(s), integer(mode), output(peak), output(rms), output(freq),
                                                   output(x1), output(x2)}, b, s);
  fake::write_outputs(r, peak, rms, freq, x1, x2);
  return r.status;
}

}  // extern "C"
