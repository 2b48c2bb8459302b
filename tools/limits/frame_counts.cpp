#include "limits/frame_counts.h"

#include <algorithm>
#include <cmath>

#include "limits/limits.h"
#include "util/text.h"

namespace korvane::limits {

using util::fixed;

namespace {

// A count of frames far above any a tester measures in one go: the search
// for the count stops there.
constexpr long long kMostFrames = 10'000'000;
constexpr long long kFrameStep = 100;

// P(X <= k) for X binomial over n trials of probability q, summed in logs
// so that large counts neither overflow nor underflow term by term.
double binomial_cdf(long long k, long long n, double q) {
  if (q <= 0.0) return 1.0;
  if (q >= 1.0) return k >= n ? 1.0 : 0.0;
  double sum = 0.0;
  const double nd = static_cast<double>(n);
  for (long long i = 0; i <= k && i <= n; ++i) {
    const double id = static_cast<double>(i);
    sum += std::exp(std::lgamma(nd + 1) - std::lgamma(id + 1) - std::lgamma(nd - id + 1) + id * std::log(q) +
                    (nd - id) * std::log1p(-q));
  }
  return std::min(sum, 1.0);
}

bool holds_confidence(double limit_percent, long long frames) {
  return pass_probability(kBadHandsetFactor * limit_percent, limit_percent, frames) <= kWrongVerdictRate &&
         pass_probability(kGoodHandsetFactor * limit_percent, limit_percent, frames) >= 1.0 - kWrongVerdictRate;
}

std::string percent(double probability) { return fixed(100.0 * probability, 1) + " %"; }

}  // namespace

long long erased_frames_allowed(double limit_percent, long long frames) {
  // The tester's FER is erased / frames in %: a count passes while its ratio
  // is at most the limit (a tolerance for the limit's own rounding).
  return static_cast<long long>(std::floor(limit_percent / 100.0 * static_cast<double>(frames) + 1e-9));
}

double pass_probability(double true_percent, double limit_percent, long long frames) {
  return binomial_cdf(erased_frames_allowed(limit_percent, frames), frames, true_percent / 100.0);
}

long long frames_for_confidence(double limit_percent) {
  if (!(limit_percent > 0.0)) return 0;
  for (long long frames = kFrameStep; frames <= kMostFrames; frames += kFrameStep) {
    if (holds_confidence(limit_percent, frames)) return frames;
  }
  return kMostFrames;
}

KvLong default_error_frames() {
  static const KvLong frames = static_cast<KvLong>(frames_for_confidence(*fer_limits().high));
  return frames;
}

std::string frame_count_meaning(double limit_percent, long long frames) {
  const long long allowed = erased_frames_allowed(limit_percent, frames);
  const std::string of = " of " + std::to_string(frames);
  std::string text = (allowed == 0 ? "no erased frame" + of + " passes"
                                   : "up to " + std::to_string(allowed) + " erased frames" + of + " pass") +
                     ": a handset at twice the limit passes " +
                     percent(pass_probability(kBadHandsetFactor * limit_percent, limit_percent, frames)) +
                     " of the time, one at half of it " +
                     percent(pass_probability(kGoodHandsetFactor * limit_percent, limit_percent, frames));
  if (!holds_confidence(limit_percent, frames)) {
    text += "; " + fixed(100.0 * (1.0 - kWrongVerdictRate), 0) + " % needs " +
            std::to_string(frames_for_confidence(limit_percent)) + " frames";
  }
  return text;
}

}  // namespace korvane::limits
