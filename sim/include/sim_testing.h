// A seam of the simulated tester for tests that must place an event at an
// exact point between driver calls (a stop that lands just before an
// export's first state read): a hook called before and after every GSM
// operation, on the calling thread, outside the model's lock, so that it
// may block that thread while another one calls the driver.
#ifndef SIM_TESTING_H
#define SIM_TESTING_H

#include <rscmu/types.h>

namespace sim::testing {

// `operation` as the trace names it ("Sig_SensSignStat"); `done` is false
// before the operation runs and true after it.
using CallHook = void (*)(const char *operation, RsULong session, bool done);

// nullptr removes the hook.
void set_call_hook(CallHook hook);

}  // namespace sim::testing

#endif
