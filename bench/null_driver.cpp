// The null driver: the driver operations of driver/rscmu/operations.h, each
// returning success at once and writing nothing. Measured against it, an
// export costs only what the library itself adds to the driver calls it makes.
// This file holds the 56 GSM operations (librscmuk2g.so), null_driver_base.cpp
// the two of the base driver (librscmu200.so).
#include <rscmu/operations.h>

extern "C" {

// Returning 0 throughout keeps callers on their success paths, and statuses joined with | stay 0.
// With C linkage the exported name carries no parameter types, so the loader cannot notice a
// signature that differs from the caller's; each one has to match the header. This operation
// leaves the new session unwritten, so callers must bring a session number of their own.
RsStatus RSCMU_CALL RSCMU_Init_GSM_Sig(RsSession, RsSession *, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_CallToMobile(RsSession, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ReleaseCallFromCMU(RsSession, char *) { return 0; }
// No signalling state is kept, so an action such as switch-off changes nothing that a later state
// query could show. This is why the same case can be repeated without setting it up again.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ProcSignAct(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ProcSignMsPcl(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ProcSignTchChan(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ProcBssTchFhopSeq(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ProcBssTchLevUtim(RsSession, double, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfHandTarg(RsSession, RsLong, char *) { return 0; }
// Takes two sessions where the other operations take one. Neither is looked up, so the second need
// not have been opened.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_HandOver(RsSession, RsSession, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssCchChan(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssCchMode(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssCchLevAbs(RsSession, double, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssFmDev(RsSession, double, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssTchChan(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssTchTim(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssTchLevUnt(RsSession, double, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssTchLevUtim(RsSession, double, char *) { return 0; }
// The last char * is the message buffer, as in the other operations, and the one before it is an
// input list. Neither is touched, so the content and length of the list do not affect the measured
// time.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfBssTchFhopChan(RsSession, RsLong, char *, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_Inp(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_Outp(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfMssDtx(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfMssMconMesl(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfMssMslLoop(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfMssSslLoop(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfMssTadv(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfSlotMode(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwIdenLac(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwIdenMcc(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwIdenMnc(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwIdenMncDig(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwSmodBits(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwSmodTraf(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwSystBsp(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwBal(RsSession, char *, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwTimMtc(RsSession, RsLong, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfNetwTim(RsSession, RsLong, RsLong, RsLong, RsLong, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ExtTrigOutDelayValue(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ExtTrigOutDelayEnable(RsSession, RsLong, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ExtTrigOutSignal(RsSession, RsLong, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_SigNSig_ConfIQIFRXTX(RsSession, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_NSig_ConfModCont(RsSession, RsLong, RsLong, char *) { return 0; }
// The correction is not stored: the 1.5 that the bulk set-up case passes for input 2 has no effect
// on later readings, which keep whatever their caller put in them.
RsStatus RSCMU_CALL RSCMU_GSM_NSig_SensCorrLossInp(RsSession, RsLong, double, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_NSig_SourCorrLossOutp(RsSession, RsLong, double, char *) { return 0; }
// This and the next two operations are called together ahead of an error ratio or a sensitivity
// start. As none of them remembers its values, the order in which a caller evaluates them cannot
// alter a result.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfSensContLevUtim(RsSession, RsLong, RsLong, double, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfSensCont(RsSession, RsLong, RsLong, RsLong, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ConfSensContRep(RsSession, RsLong, RsLong, RsLong, RsLong, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_InitSens(RsSession, RsLong, char *) { return 0; }
// The three status outputs keep the caller's values, so a caller that waits for them to change
// never sees progress from here and needs another way to end.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_FetcSensStat(RsSession, RsLong, RsLong *, RsLong *, RsLong *, char *) { return 0; }
// The outputs are left alone, so a caller finds its own starting values in them: the ratio in
// null_cases.cpp remains 0.0 after any number of runs.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_Res_BER(RsSession, RsLong, double *, double *, double *, RsLong *, RsLong *, RsLong *, RsLong *, double *, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_Res_Rfer(RsSession, RsLong, double *, double *, double *, double *, RsLong *, RsLong *, RsLong *, RsLong *, double *, char *) { return 0; }
// The caller's own variable decides the path here. A 3 that goes in is still 3 when the export
// tests it, which selects the in-call branch but would keep a poll that runs while 3 going; such a
// poll needs another starting value. main.cpp also looks this symbol up to check that the shipped
// library is bound to the null driver, so it must stay exported under this name.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_SensSignStat(RsSession, RsLong *, char *) { return 0; }
RsStatus RSCMU_CALL RSCMU_GSM_Sig_SensRrepRxl(RsSession, RsLong *, char *) { return 0; }
// The four groups are not even terminated, so a caller that reads them as strings has to clear
// them first.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_SensMssImei(RsSession, char *, char *, char *, char *, char *) { return 0; }
// The first output decides how often ReadPowerGSM reads. With 0.0 in it the first read counts as a
// result; with KV_NO_RESULT it still looks missing, and the export tries again. Writing a value
// here would take away that choice and change the driver calls counted for the reading case.
RsStatus RSCMU_CALL RSCMU_GSM_Sig_ReadPow(RsSession, double *, double *, RsLong *, double *, double *, RsLong *, double *, char *) { return 0; }
// Five outputs stay as they were, so a phase or frequency error read through this operation is
// only what the caller had stored before.
RsStatus RSCMU_CALL RSCMU_GSM_NSig_ReadMod(RsSession, RsLong, double *, double *, double *, double *, double *, char *) { return 0; }

}  // extern "C"
