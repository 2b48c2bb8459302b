// Typed access to the arguments an adapter packed for one driver operation.
// The dispatcher has checked them against the operation's shape, so the
// accessors only convert. Texts cross in both directions with bounds: a
// caller's text is read no further than the longest text the tester takes,
// and a text is written no further than the caller's capacity.
#ifndef SIM_MODEL_ARGS_H
#define SIM_MODEL_ARGS_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>

#include "sim_call.h"

namespace sim {

// The longest text the tester takes from a caller: a remote command, a
// channel list, a resource name (characters, without the terminator).
constexpr std::size_t kMaxCallerText = 1024;

// Up to `max` characters of `text`, stopping at its terminator.
inline std::string_view text_prefix(const char *text, std::size_t max) {
  std::size_t n = 0;
  while (n < max && text[n] != '\0') ++n;
  return std::string_view(text, n);
}

// A caller's text, or nullopt when it is longer than kMaxCallerText (no
// terminator within kMaxCallerText + 1 bytes, which are all that is read).
inline std::optional<std::string_view> caller_text(const char *text) {
  const std::string_view read = text_prefix(text, kMaxCallerText + 1);
  if (read.size() > kMaxCallerText) return std::nullopt;
  return read;
}

// Writes `text` into a caller's area of `capacity` bytes with its terminator,
// cut to fit; a capacity of 0 or less gets nothing written.
inline void write_text(char *area, RsLong capacity, std::string_view text) {
  if (capacity <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(area, text.data(), n);
  area[n] = '\0';
}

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
