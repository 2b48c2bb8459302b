// The null driver: the 58 driver operations of src/driver/rscmu_driver.h, each
// returning success at once and writing nothing. Measured against it, an
// export costs only what the library itself adds to the driver calls it makes.
#include "driver/rscmu_driver.h"

extern "C" {

KvStatus KORVANE_CALL RSCMU_Init_GSM_Sig(KvSession, KvSession *, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_setCheckStatus(KvSession, KvLong) { return 0; }
KvStatus KORVANE_CALL RSCMU_Write(KvSession, char *, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_CallToMobile(KvSession, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ReleaseCallFromCMU(KvSession, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignAct(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignMsPcl(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignTchChan(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ProcBssTchFhopSeq(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ProcBssTchLevUtim(KvSession, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfHandTarg(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_HandOver(KvSession, KvSession, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchChan(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchMode(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchLevAbs(KvSession, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssFmDev(KvSession, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchChan(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchTim(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchLevUnt(KvSession, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchLevUtim(KvSession, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchFhopChan(KvSession, KvLong, char *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_Inp(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_Outp(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssDtx(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssMconMesl(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssMslLoop(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssSslLoop(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssTadv(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSlotMode(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenLac(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMcc(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMnc(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMncDig(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSmodBits(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSmodTraf(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSystBsp(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwBal(KvSession, char *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwTimMtc(KvSession, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwTim(KvSession, KvLong, KvLong, KvLong, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutDelayValue(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutDelayEnable(KvSession, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutSignal(KvSession, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_SigNSig_ConfIQIFRXTX(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_NSig_ConfModCont(KvSession, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_NSig_SensCorrLossInp(KvSession, KvLong, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_NSig_SourCorrLossOutp(KvSession, KvLong, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensContLevUtim(KvSession, KvLong, KvLong, double, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensCont(KvSession, KvLong, KvLong, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensContRep(KvSession, KvLong, KvLong, KvLong, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_InitSens(KvSession, KvLong, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_FetcSensStat(KvSession, KvLong, KvLong *, KvLong *, KvLong *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_Res_BER(KvSession, KvLong, double *, double *, double *, KvLong *, KvLong *, KvLong *, KvLong *, double *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_Res_Rfer(KvSession, KvLong, double *, double *, double *, double *, KvLong *, KvLong *, KvLong *, KvLong *, double *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_SensSignStat(KvSession, KvLong *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_SensRrepRxl(KvSession, KvLong *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_SensMssImei(KvSession, char *, char *, char *, char *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_Sig_ReadPow(KvSession, double *, double *, KvLong *, double *, double *, KvLong *, double *, char *) { return 0; }
KvStatus KORVANE_CALL RSCMU_GSM_NSig_ReadMod(KvSession, KvLong, double *, double *, double *, double *, double *, char *) { return 0; }

}  // extern "C"
