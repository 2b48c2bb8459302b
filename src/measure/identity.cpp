// ReadImeiGSM and FormatString: the handset's IMEI as one line of four
// zero-filled digit groups, and the zero filling on its own.
#include <cstddef>
#include <cstring>

#include <korvane/korvane.h>

#include <rscmu/operations.h>
#include "frame/message_buffer.h"

namespace {

// The widths the groups are filled to; each area holds its text and a terminator.
constexpr KvInt kLongGroupWidth = 6;
constexpr KvInt kShortGroupWidth = 2;
// The driver's text for an identity it could not read.
constexpr char kNoIdentity[] = "NAN";
// The most zeros FormatString ever puts before a text.
constexpr long long kMostZeros = 6;

// The driver is given no sizes: a group it leaves without a terminator ends
// at the last byte of its area, so nothing past the area is ever read.
template <std::size_t N>
void terminate_within(char (&area)[N]) {
  area[N - 1] = '\0';
}

// Copies a text without its terminator and returns the end of the copy. The
// groups are a few bytes long: a plain loop beats calls into the C library.
char *append(char *out, const char *text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

}  // namespace

extern "C" KvLong KORVANE_CALL ReadImeiGSM(KvULong vsHandle, char *cIMEI) {
  char first[kLongGroupWidth + 1] = {};
  char second[kShortGroupWidth + 1] = {};
  char third[kLongGroupWidth + 1] = {};
  char fourth[kShortGroupWidth + 1] = {};
  const KvLong status =
      RSCMU_GSM_Sig_SensMssImei(vsHandle, first, second, third, fourth, korvane::message_buffer);
  terminate_within(first);
  terminate_within(second);
  terminate_within(third);
  terminate_within(fourth);

  // The whole text is "NAN" when its first four bytes are "NAN" and the terminator.
  if (std::memcmp(first, kNoIdentity, sizeof kNoIdentity) == 0) {
    std::memcpy(cIMEI, kNoIdentity, sizeof kNoIdentity);
    return status;
  }
  FormatString(first, kLongGroupWidth);
  FormatString(second, kShortGroupWidth);
  FormatString(third, kLongGroupWidth);
  FormatString(fourth, kShortGroupWidth);
  // The line "%s %s %s %s" gives, joined by hand: a formatted print would cost
  // more than the rest of the export. Bounded areas keep it within 20 bytes.
  char *out = append(cIMEI, first);
  *out++ = ' ';
  out = append(out, second);
  *out++ = ' ';
  out = append(out, third);
  *out++ = ' ';
  out = append(out, fourth);
  *out = '\0';
  return status;
}

// Fills in place: the text moves right by the shortfall, zeros take its place.
// That writes exactly longueur + 1 bytes, whatever the width.
extern "C" void KORVANE_CDECL FormatString(char *buffer, KvInt longueur) {
  std::size_t length = 0;  // texts here are a few bytes: a loop beats a call
  while (buffer[length] != '\0') ++length;
  const long long shortfall = static_cast<long long>(longueur) - static_cast<long long>(length);
  if (shortfall < 1 || shortfall > kMostZeros) return;
  const auto zeros = static_cast<std::size_t>(shortfall);
  // Move from the terminator backwards, so the overlap is harmless.
  for (std::size_t i = length + 1; i-- > 0;) buffer[i + zeros] = buffer[i];
  for (std::size_t i = 0; i < zeros; ++i) buffer[i] = '0';
}
