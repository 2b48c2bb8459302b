// A recording fake of the instrument driver: it implements the same 58
// operations as the real one (driver/rscmu/operations.h), logs every call with
// its arguments in order, and answers from a script. Unit tests link it in
// place of the driver, together with the virtual clock, whose waits enter the
// same log: the order of driver calls and waits is the behaviour under test.
//
// Log entries read like calls, without the message buffer and output pointers:
//   "Sig_ProcSignAct(7, 1)"        RSCMU_GSM_Sig_ProcSignAct(7, 1, buffer)
//   "NSig_SensCorrLossInp(7, 2, 1.5)"
//   "Sig_ConfNetwBal(7, \"1 3 5\")"  texts quoted, a null text as null
//   "Init_GSM_Sig(100, 1)"         RSCMU_Init_GSM_Sig(100, &handle, 1, buffer)
//   "Write(7, \"CONF:MSS:MS:PCL  7\", 0, 18)"
//   "wait(5)"                      a wait of the virtual clock
// The operation name drops the "RSCMU_" and "GSM_" prefixes.
//
// Scripts: every reply list is consumed one entry per call and its last entry
// sticks; an operation with no script answers status 0 and writes nothing.
#ifndef KORVANE_TESTS_FAKE_DRIVER_H
#define KORVANE_TESTS_FAKE_DRIVER_H

#include <array>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <korvane/korvane.h>

namespace fake {

// One argument as the driver received it.
struct Arg {
  enum class Kind { Integer, Real, Text, Output } kind;
  long long integer = 0;  // Integer
  double real = 0.0;      // Real
  const void *pointer = nullptr;  // Text and Output: the pointer itself
  std::string text;               // Text: its contents when not null
};

struct Call {
  std::string op;          // e.g. "Sig_ProcSignAct"; "wait" for a wait
  std::vector<Arg> args;   // in order, buffer excluded
  const char *buffer = nullptr;  // the message buffer the call got (null for waits)
  std::string render() const;    // the log form described above
};

// Thrown when the call budget runs out: how tests stop loops without bound.
struct BudgetExhausted : std::runtime_error {
  BudgetExhausted() : std::runtime_error("driver call budget exhausted") {}
};

// A value an operation writes through one of its output pointers.
using Output = std::variant<double, KvLong, KvULong, std::string>;

struct Reply {
  KvLong status = 0;
  // Written through the operation's output pointers in argument order
  // (P and X alike); fewer entries leave the later outputs untouched.
  std::vector<Output> outputs;
};

class Driver {
 public:
  static Driver &instance();

  // Clears log, scripts and budget; called by the test fixture for every test.
  void reset();

  // ---- scripting ----
  // Replies of one operation (name as in the log, e.g. "Sig_ReadPow").
  void script(const std::string &op, std::vector<Reply> replies);
  // Only statuses, no outputs.
  void script_status(const std::string &op, std::vector<KvLong> statuses);
  // States that Sig_SensSignStat writes, for every session or for one session
  // (a session's own script wins). Status 0 unless scripted with script().
  void script_states(std::vector<KvLong> states);
  void script_states(KvULong session, std::vector<KvLong> states);
  // Stops the test with BudgetExhausted at the (n+1)-th driver call.
  void set_call_budget(std::size_t n);

  // ---- inspection ----
  const std::vector<Call> &calls() const { return calls_; }  // waits included
  std::vector<std::string> log() const;                      // rendered calls
  std::size_t count(const std::string &op) const;

  // ---- used by the fake operations and the virtual clock ----
  // Records a call and returns the reply the script gives it.
  Reply enter(const std::string &op, std::vector<Arg> args, const char *buffer,
              KvULong session);
  void record_wait(double seconds);

 private:
  Driver() = default;
  struct Script {
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  Reply take(Script &script);

  std::vector<Call> calls_;
  std::map<std::string, Script> scripts_;
  Script states_;
  std::map<KvULong, Script> session_states_;
  std::size_t budget_ = 0;  // 0: no budget
  std::size_t driver_calls_ = 0;
};

// Helpers to build arguments.
Arg integer(long long v);
Arg real(double v);
Arg text(const char *t);
Arg output(const void *p);

}  // namespace fake

#endif
