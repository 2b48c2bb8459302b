// InitGSM and ReadDeviceStateGSM: the band sessions and the signalling state.
#include <korvane/korvane.h>

#include <rscmu/operations.h>
#include "frame/message_buffer.h"

namespace {

// Band numbers that select a band when its session is opened.
constexpr KvLong kGsm900 = 1;
constexpr KvLong kDcs1800 = 2;
constexpr KvLong kPcs1900 = 3;
constexpr KvLong kGsm850 = 4;

void open_band(KvULong base, KvULong *handle, KvLong band_number) {
  if (RSCMU_Init_GSM_Sig(base, handle, band_number, korvane::message_buffer) != 0) {
    *handle = 0;  // whatever the driver left there
    return;
  }
  RSCMU_setCheckStatus(*handle, 0);  // status checking off; its status is not used
}

}  // namespace

extern "C" void KORVANE_CALL InitGSM(KvULong vsBaseHandle, KvULong *vsGSM850_Handle,
                                     KvULong *vsGSM900_Handle, KvULong *vsDCS1800_Handle,
                                     KvULong *vsPCS1900_Handle) {
  // The opening order differs from the parameter order; a failure stops nothing.
  open_band(vsBaseHandle, vsGSM900_Handle, kGsm900);
  open_band(vsBaseHandle, vsGSM850_Handle, kGsm850);
  open_band(vsBaseHandle, vsDCS1800_Handle, kDcs1800);
  open_band(vsBaseHandle, vsPCS1900_Handle, kPcs1900);
}

extern "C" KvLong KORVANE_CALL ReadDeviceStateGSM(KvULong vsHandle, KvLong *viSignState) {
  return RSCMU_GSM_Sig_SensSignStat(vsHandle, viSignState, korvane::message_buffer);
}
