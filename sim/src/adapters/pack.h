// Packing driver arguments for rscmu_sim_call.
#ifndef SIM_ADAPTERS_PACK_H
#define SIM_ADAPTERS_PACK_H

#include "sim_call.h"

namespace sim::pack {

inline SimArg integer(RsLong v) { return SimArg{SIM_ARG_LONG, v, 0, 0.0, nullptr, nullptr}; }
inline SimArg real(double v) { return SimArg{SIM_ARG_REAL, 0, 0, v, nullptr, nullptr}; }
// A text read up to its terminator, or at most `most` characters.
inline SimArg text(const char *t, RsLong most = -1) { return SimArg{SIM_ARG_TEXT, most, 0, 0.0, t, nullptr}; }
inline SimArg session(RsULong s) { return SimArg{SIM_ARG_SESSION, 0, s, 0.0, nullptr, nullptr}; }
inline SimArg out(RsLong *p) { return SimArg{SIM_ARG_LONG_OUT, 0, 0, 0.0, nullptr, p}; }
inline SimArg out(double *p) { return SimArg{SIM_ARG_REAL_OUT, 0, 0, 0.0, nullptr, p}; }
inline SimArg out(RsULong *p) { return SimArg{SIM_ARG_SESSION_OUT, 0, 0, 0.0, nullptr, p}; }
// A text area the driver writes into, `capacity` bytes with the terminator.
inline SimArg out_text(char *p, RsLong capacity) {
  return SimArg{SIM_ARG_TEXT_OUT, capacity, 0, 0.0, nullptr, p};
}

template <std::size_t N>
RsLong call(const char *operation, RsULong session, const SimArg (&args)[N]) {
  return rscmu_sim_call(operation, session, args, static_cast<RsLong>(N));
}
inline RsLong call(const char *operation, RsULong session) {
  return rscmu_sim_call(operation, session, nullptr, 0);
}

}  // namespace sim::pack

#endif
