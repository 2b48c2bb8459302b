/*
 * The instrument driver operations the library calls: the contract between
 * the library, which imports them, and any driver that defines them (the
 * vendor's on a bench, the simulated tester here, a test double). The library
 * defines none of them: they are imported by name from the GSM driver library
 * (rscmuk2g: the first 56) and the base driver library (rscmu200: RSCMU_Write,
 * RSCMU_setCheckStatus). Anything that implements exactly these declarations
 * can stand in for the driver.
 *
 * Every operation returns a driver status (0 success, anything else a
 * failure) and takes the session first and a 512-byte message buffer last,
 * except RSCMU_setCheckStatus. Integers are 32 bits on every platform.
 */
#ifndef RSCMU_OPERATIONS_H
#define RSCMU_OPERATIONS_H

#include <rscmu/types.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RSCMU_OP RsStatus RSCMU_CALL

/* Sessions (band number: 1 GSM900, 2 DCS1800, 3 PCS1900, 4 GSM850). */
RSCMU_OP RSCMU_Init_GSM_Sig(RsSession base, RsSession *bandSession, RsLong bandNumber, char *buffer);
RSCMU_OP RSCMU_setCheckStatus(RsSession session, RsLong check);
RSCMU_OP RSCMU_Write(RsSession session, char *command, RsLong flag, RsLong length, char *buffer);

/* Signalling procedures. ProcSignAct actions: 0 off, 1 on, 2 call the mobile, 4 call down. */
RSCMU_OP RSCMU_GSM_Sig_CallToMobile(RsSession session, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ReleaseCallFromCMU(RsSession session, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ProcSignAct(RsSession session, RsLong action, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ProcSignMsPcl(RsSession session, RsLong pcl, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ProcSignTchChan(RsSession session, RsLong channel, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ProcBssTchFhopSeq(RsSession session, RsLong sequence, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ProcBssTchLevUtim(RsSession session, double level, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfHandTarg(RsSession session, RsLong target, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_HandOver(RsSession session, RsSession targetSession, char *buffer);

/* Base station (cell) configuration. */
RSCMU_OP RSCMU_GSM_Sig_ConfBssCchChan(RsSession session, RsLong channel, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssCchMode(RsSession session, RsLong mode, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssCchLevAbs(RsSession session, double level, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssFmDev(RsSession session, double offset, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssTchChan(RsSession session, RsLong channel, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssTchTim(RsSession session, RsLong timeslot, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssTchLevUnt(RsSession session, double level, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssTchLevUtim(RsSession session, double level, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfBssTchFhopChan(RsSession session, RsLong sequence, char *channels, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_Inp(RsSession session, RsLong connector, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_Outp(RsSession session, RsLong connector, char *buffer);

/* Mobile station signalling parameters. */
RSCMU_OP RSCMU_GSM_Sig_ConfMssDtx(RsSession session, RsLong dtx, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfMssMconMesl(RsSession session, RsLong slot, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfMssMslLoop(RsSession session, RsLong loop, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfMssSslLoop(RsSession session, RsLong loop, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfMssTadv(RsSession session, RsLong timingAdvance, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfSlotMode(RsSession session, RsLong slotMode, char *buffer);

/* Network. */
RSCMU_OP RSCMU_GSM_Sig_ConfNetwIdenLac(RsSession session, RsLong lac, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwIdenMcc(RsSession session, RsLong mcc, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwIdenMnc(RsSession session, RsLong mnc, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwIdenMncDig(RsSession session, RsLong threeDigits, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwSmodBits(RsSession session, RsLong bitStream, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwSmodTraf(RsSession session, RsLong trafficMode, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwSystBsp(RsSession session, RsLong bsPaMfrms, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwBal(RsSession session, char *baList, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwTimMtc(RsSession session, RsLong enable, RsLong timeout, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfNetwTim(RsSession session, RsLong a, RsLong timeout, RsLong b, RsLong c,
                                    RsLong d, char *buffer);

/* Trigger outputs. */
RSCMU_OP RSCMU_GSM_Sig_ExtTrigOutDelayValue(RsSession session, RsLong delay, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ExtTrigOutDelayEnable(RsSession session, RsLong pin, RsLong on, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ExtTrigOutSignal(RsSession session, RsLong pin, RsLong signal, char *buffer);

/* Non-signalling and shared operations. */
RSCMU_OP RSCMU_GSM_SigNSig_ConfIQIFRXTX(RsSession session, RsLong path, char *buffer);
RSCMU_OP RSCMU_GSM_NSig_ConfModCont(RsSession session, RsLong a, RsLong burstNumber, char *buffer);
RSCMU_OP RSCMU_GSM_NSig_SensCorrLossInp(RsSession session, RsLong connector, double attenuation,
                                         char *buffer);
RSCMU_OP RSCMU_GSM_NSig_SourCorrLossOutp(RsSession session, RsLong connector, double attenuation,
                                          char *buffer);

/* Sensitivity and error-ratio measurement. */
RSCMU_OP RSCMU_GSM_Sig_ConfSensContLevUtim(RsSession session, RsLong a, RsLong b, double level,
                                            char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfSensCont(RsSession session, RsLong a, RsLong b, RsLong selector,
                                     RsLong frames, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ConfSensContRep(RsSession session, RsLong a, RsLong b, RsLong c, RsLong d,
                                        char *buffer);
RSCMU_OP RSCMU_GSM_Sig_InitSens(RsSession session, RsLong a, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_FetcSensStat(RsSession session, RsLong a, RsLong *status, RsLong *x1,
                                     RsLong *x2, char *buffer);
/* Res_BER and Res_Rfer: 5 measures and returns at once, 6 fetches a started measurement. */
RSCMU_OP RSCMU_GSM_Sig_Res_BER(RsSession session, RsLong mode, double *x1, double *ber, double *x2,
                                RsLong *i1, RsLong *i2, RsLong *i3, RsLong *i4, double *x3,
                                char *buffer);
RSCMU_OP RSCMU_GSM_Sig_Res_Rfer(RsSession session, RsLong mode, double *x1, double *berClassII,
                                 double *berClassIb, double *fer, RsLong *i1, RsLong *i2,
                                 RsLong *i3, RsLong *i4, double *x2, char *buffer);

/* Readings. */
RSCMU_OP RSCMU_GSM_Sig_SensSignStat(RsSession session, RsLong *state, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_SensRrepRxl(RsSession session, RsLong *rxLevel, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_SensMssImei(RsSession session, char *group1, char *group2, char *group3,
                                    char *group4, char *buffer);
RSCMU_OP RSCMU_GSM_Sig_ReadPow(RsSession session, double *power, double *x1, RsLong *x2, double *x3,
                                double *x4, RsLong *x5, double *x6, char *buffer);
RSCMU_OP RSCMU_GSM_NSig_ReadMod(RsSession session, RsLong statMode, double *phaseErrorPeak,
                                 double *phaseErrorRms, double *frequencyError, double *x1,
                                 double *x2, char *buffer);

#undef RSCMU_OP

#ifdef __cplusplus
}
#endif

#endif /* RSCMU_OPERATIONS_H */
