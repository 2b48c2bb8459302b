// The built-in network identities, selected by an operator number 0 to 3.
// Operator 0 has a short (two-digit) and a long (three-digit) MNC variant.
// Set_MNC_MCC_GSM and AdvanceConfigCmuGSM both take their values from here.
#ifndef KORVANE_CONFIG_OPERATOR_PRESETS_H
#define KORVANE_CONFIG_OPERATOR_PRESETS_H

#include <korvane/korvane.h>

namespace korvane {

// Values of the MNC length setting.
constexpr KvLong kTwoDigitMnc = 0;
constexpr KvLong kThreeDigitMnc = 1;

struct OperatorPreset {
  KvLong mcc;
  KvLong mnc;
  KvLong mnc_length_code;
};

// The preset for `operator_number` (operator 0 takes the short MNC only when
// `short_mnc` is exactly 1), or null when the number selects none.
inline const OperatorPreset *find_operator_preset(KvInt operator_number, KvInt short_mnc) {
  static constexpr OperatorPreset kShortMncOperator0{208, 20, kTwoDigitMnc};
  static constexpr OperatorPreset kPresets[] = {
      {208, 200, kThreeDigitMnc},
      {208, 1, kTwoDigitMnc},
      {208, 10, kTwoDigitMnc},
      {1, 1, kTwoDigitMnc},
  };
  constexpr KvInt kPresetCount = sizeof kPresets / sizeof kPresets[0];
  if (operator_number < 0 || operator_number >= kPresetCount) return nullptr;
  if (operator_number == 0 && short_mnc == 1) return &kShortMncOperator0;
  return &kPresets[operator_number];
}

}  // namespace korvane

#endif
