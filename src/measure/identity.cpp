// ReadImeiGSM and FormatString: the handset's IMEI as one line of four
// zero-filled digit groups, and the zero filling on its own.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <korvane/korvane.h>

#include "driver/rscmu_driver.h"
#include "frame/message_buffer.h"

namespace {

// The widths the groups are filled to; each area holds its text and a terminator.
constexpr KvInt kLongGroupWidth = 6;
constexpr KvInt kShortGroupWidth = 2;
// The driver's text for an identity it could not read.
constexpr char kNoIdentity[] = "NAN";
// Four groups at their widths, three blanks and the terminator.
constexpr std::size_t kIdentityTextSize = 2 * kLongGroupWidth + 2 * kShortGroupWidth + 3 + 1;
// The most zeros FormatString ever puts before a text.
constexpr long long kMostZeros = 6;

// The driver is given no sizes: a group it leaves without a terminator ends
// at the last byte of its area, so nothing past the area is ever read.
template <std::size_t N>
void terminate_within(char (&area)[N]) {
  area[N - 1] = '\0';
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

  if (std::strcmp(first, kNoIdentity) == 0) {
    std::memcpy(cIMEI, kNoIdentity, sizeof kNoIdentity);
    return status;
  }
  FormatString(first, kLongGroupWidth);
  FormatString(second, kShortGroupWidth);
  FormatString(third, kLongGroupWidth);
  FormatString(fourth, kShortGroupWidth);
  std::snprintf(cIMEI, kIdentityTextSize, "%s %s %s %s", first, second, third, fourth);
  return status;
}

// Fills in place: the text moves right by the shortfall, zeros take its place.
// That writes exactly longueur + 1 bytes, whatever the width.
extern "C" void KORVANE_CDECL FormatString(char *buffer, KvInt longueur) {
  const std::size_t length = std::strlen(buffer);
  const long long shortfall = static_cast<long long>(longueur) - static_cast<long long>(length);
  if (shortfall < 1 || shortfall > kMostZeros) return;
  const auto zeros = static_cast<std::size_t>(shortfall);
  std::memmove(buffer + zeros, buffer, length + 1);
  std::memset(buffer, '0', zeros);
}
