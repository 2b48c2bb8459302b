// The shipped Korvane.dll against the simulator built as rscmuk2g.dll and
// rscmu200.dll, linked as a host links them: the driver's operations reach
// the one device model across both DLLs. Only exports without waits run here;
// the simulator's own tests cover calls in virtual time.
#include <korvane/korvane.h>

#include "check.h"
#include <rscmu/host.h>

KV_TEST(TheSimulatedTesterRunsBehindTheShippedDll) {
  char resource[] = "SIM";
  KvULong base = 0;
  CHECK_EQ(RSCMU_init(resource, 0, 0, &base), 0);
  CHECK(base != 0);

  KvULong gsm850 = 0, gsm900 = 0, dcs1800 = 0, pcs1900 = 0;
  InitGSM(base, &gsm850, &gsm900, &dcs1800, &pcs1900);
  CHECK(gsm850 != 0 && gsm900 != 0 && dcs1800 != 0 && pcs1900 != 0);
  CHECK(gsm900 != gsm850 && gsm900 != dcs1800 && gsm900 != pcs1900);

  KvLong state = -1;
  CHECK_EQ(ReadDeviceStateGSM(gsm900, &state), 0);
  CHECK_EQ(state, 0);  // a new cell's signalling is off
  CHECK_EQ(ConfigCmuGSM(gsm900, 0, 123, 2, 2, 1.5, 2.5, -63.0, 62, -70.0), 0);
  CHECK_EQ(Set_Mode_GSM(gsm900, 1), 0);
  CHECK_EQ(SwitchOffCMU(gsm900, &state), 0);  // already off: nothing sent

  CHECK_EQ(RSCMU_close(base), 0);
}
