// Pieces the call-control exports share: the attempt rule that bounds their
// polling loops, the switch-on check and the synchronisation wait.
#ifndef KORVANE_CALL_CALL_CONTROL_H
#define KORVANE_CALL_CALL_CONTROL_H

#include <korvane/korvane.h>

namespace korvane {

// Every polling pass waits this long.
constexpr double kPassSeconds = 5.0;

// The attempt rule. A positive attempt count N allows at most N + 1 counted
// passes, 0 means no bound and a negative count allows exactly one pass.
class AttemptBound {
 public:
  explicit AttemptBound(KvInt attempts) : attempts_(attempts) {}

  // Called at the end of every pass; true once the bound is reached. Passes
  // that do not count never bring the bound nearer.
  bool reached_after_pass(bool pass_counts) {
    if (pass_counts && attempts_ > 0) ++passes_;
    return passes_ > attempts_;
  }

 private:
  KvInt attempts_;
  long long passes_ = 0;  // wide enough to pass the largest attempt count
};

// The outcome of one pass of a bounded loop.
struct Pass {
  bool reached_goal;
  bool counts = true;
};

// Runs passes until one reaches the loop's goal or the attempt bound ends it.
template <typename PassFn>
void repeat_with_attempts(KvInt attempts, PassFn pass) {
  AttemptBound bound(attempts);
  for (;;) {
    const Pass outcome = pass();
    if (bound.reached_after_pass(outcome.counts) || outcome.reached_goal) return;
  }
}

// Reads the state and switches signalling on if it is off; nothing else, and
// no wait after it.
void switch_on_if_off(KvULong session, KvLong *sign_state);

// Reads the state every 5 s until it shows the mobile synchronised or in a
// call, or the attempts run out.
void wait_for_synchronisation(KvULong session, KvLong *sign_state, KvInt attempts);

}  // namespace korvane

#endif
