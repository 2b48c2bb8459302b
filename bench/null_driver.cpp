// The null driver: the 58 driver operations of driver/rscmu/operations.h, each
// returning success at once and writing nothing. Measured against it, an
// export costs only what the library itself adds to the driver calls it makes.
#include <rscmu/operations.h>

extern "C" {

RsStatus KORVANE_CALL RSCMU_Init_GSM_Sig(RsSession, RsSession *, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_setCheckStatus(RsSession, KvLong) { return 0; }
RsStatus KORVANE_CALL RSCMU_Write(RsSession, char *, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_CallToMobile(RsSession, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ReleaseCallFromCMU(RsSession, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignAct(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignMsPcl(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcSignTchChan(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcBssTchFhopSeq(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ProcBssTchLevUtim(RsSession, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfHandTarg(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_HandOver(RsSession, RsSession, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchChan(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchMode(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssCchLevAbs(RsSession, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssFmDev(RsSession, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchChan(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchTim(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchLevUnt(RsSession, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchLevUtim(RsSession, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfBssTchFhopChan(RsSession, KvLong, char *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Inp(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Outp(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssDtx(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssMconMesl(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssMslLoop(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssSslLoop(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfMssTadv(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSlotMode(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenLac(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMcc(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMnc(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwIdenMncDig(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSmodBits(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSmodTraf(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwSystBsp(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwBal(RsSession, char *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwTimMtc(RsSession, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfNetwTim(RsSession, KvLong, KvLong, KvLong, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutDelayValue(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutDelayEnable(RsSession, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ExtTrigOutSignal(RsSession, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_SigNSig_ConfIQIFRXTX(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_NSig_ConfModCont(RsSession, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_NSig_SensCorrLossInp(RsSession, KvLong, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_NSig_SourCorrLossOutp(RsSession, KvLong, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensContLevUtim(RsSession, KvLong, KvLong, double, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensCont(RsSession, KvLong, KvLong, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ConfSensContRep(RsSession, KvLong, KvLong, KvLong, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_InitSens(RsSession, KvLong, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_FetcSensStat(RsSession, KvLong, KvLong *, KvLong *, KvLong *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Res_BER(RsSession, KvLong, double *, double *, double *, KvLong *, KvLong *, KvLong *, KvLong *, double *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_Res_Rfer(RsSession, KvLong, double *, double *, double *, double *, KvLong *, KvLong *, KvLong *, KvLong *, double *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_SensSignStat(RsSession, KvLong *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_SensRrepRxl(RsSession, KvLong *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_SensMssImei(RsSession, char *, char *, char *, char *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_Sig_ReadPow(RsSession, double *, double *, KvLong *, double *, double *, KvLong *, double *, char *) { return 0; }
RsStatus KORVANE_CALL RSCMU_GSM_NSig_ReadMod(RsSession, KvLong, double *, double *, double *, double *, double *, char *) { return 0; }

}  // extern "C"
