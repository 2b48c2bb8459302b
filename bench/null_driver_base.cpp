// The null driver's two base-driver operations (librscmu200.so); the GSM
// operations are in null_driver.cpp.
#include <rscmu/operations.h>

extern "C" {

RsStatus RSCMU_CALL RSCMU_setCheckStatus(RsSession, RsLong) { return 0; }
RsStatus RSCMU_CALL RSCMU_Write(RsSession, char *, RsLong, RsLong, char *) { return 0; }

}  // extern "C"
