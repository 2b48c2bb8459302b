// Typed access to the arguments an adapter packed for one driver operation.
// The dispatcher has checked them against the operation's shape, so the
// accessors only convert.
#ifndef SIM_MODEL_ARGS_H
#define SIM_MODEL_ARGS_H

#include <cstddef>

#include "sim_call.h"

namespace sim {

class Args {
 public:
  Args(const SimArg *args, std::size_t count) : args_(args), count_(count) {}

  std::size_t size() const { return count_; }
  const SimArg &operator[](std::size_t i) const { return args_[i]; }

  RsLong integer(std::size_t i) const { return args_[i].integer; }
  double real(std::size_t i) const { return args_[i].real; }
  const char *text(std::size_t i) const { return args_[i].text; }
  RsULong session(std::size_t i) const { return args_[i].session; }
  RsLong *long_out(std::size_t i) const { return static_cast<RsLong *>(args_[i].out); }
  double *real_out(std::size_t i) const { return static_cast<double *>(args_[i].out); }
  char *text_out(std::size_t i) const { return static_cast<char *>(args_[i].out); }
  RsLong capacity(std::size_t i) const { return args_[i].integer; }
  RsULong *session_out(std::size_t i) const { return static_cast<RsULong *>(args_[i].out); }

 private:
  const SimArg *args_;
  std::size_t count_;
};

}  // namespace sim

#endif
