/*
 * The instrument driver operations the library calls, as the library sees
 * them. The library defines none of them: they are imported by name from the
 * GSM driver library (rscmuk2g: the first 56) and the base driver library
 * (rscmu200: RSCMU_Write, RSCMU_setCheckStatus). Anything that implements
 * exactly these declarations can stand in for the driver.
 *
 * Every operation returns a driver status (0 success, anything else a
 * failure) and takes the session first and a 512-byte message buffer last,
 * except RSCMU_setCheckStatus. Integers are 32 bits on every platform.
 */
#ifndef KORVANE_DRIVER_RSCMU_DRIVER_H
#define KORVANE_DRIVER_RSCMU_DRIVER_H

#include <korvane/korvane.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An alias, not a distinct type: the handles given to the exports pass straight through, and the
   compiler accepts any other KvULong in their place. InitGSM stores 0 for a band whose session
   could not be opened. */
typedef KvULong KvSession;
/* The same type that StatusAccumulator ORs together. A combined value shows that something failed
   but not what: statuses 1 and 2 give 3, which can also be a status of its own. */
typedef KvLong KvStatus;

/* Puts the return type and the calling convention into each declaration, so that caller and driver
   agree on how arguments are passed. It is undefined again at the end of the header to keep it out
   of the files that include it. */
#define KV_DRIVER KvStatus KORVANE_CALL

/* Sessions (band number: 1 GSM900, 2 DCS1800, 3 PCS1900, 4 GSM850). */
KV_DRIVER RSCMU_Init_GSM_Sig(KvSession base, KvSession *bandSession, KvLong bandNumber, char *buffer);
/* InitGSM calls this with 0 on the new band session, and only after the open succeeded, since a
   failed open leaves no usable handle. */
KV_DRIVER RSCMU_setCheckStatus(KvSession session, KvLong check);
/* The length counts the characters without the terminating null: SetPclGSM passes strlen, so
   "CONF:MSS:MS:PCL  7" goes out with length 18. */
KV_DRIVER RSCMU_Write(KvSession session, char *command, KvLong flag, KvLong length, char *buffer);

/* Signalling procedures. ProcSignAct actions: 0 off, 1 on, 2 call the mobile, 4 call down. */
KV_DRIVER RSCMU_GSM_Sig_CallToMobile(KvSession session, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ReleaseCallFromCMU(KvSession session, char *buffer);
/* The action numbers are repeated as constants in frame/signalling.h; the two lists must stay in
   step. */
KV_DRIVER RSCMU_GSM_Sig_ProcSignAct(KvSession session, KvLong action, char *buffer);
/* SetPclGSM uses this only in states 3 and 5; in any other state it sends the level through
   RSCMU_Write. */
KV_DRIVER RSCMU_GSM_Sig_ProcSignMsPcl(KvSession session, KvLong pcl, char *buffer);
/* Acts on the running call; SetTchNumberGSM turns to RSCMU_GSM_Sig_ConfBssTchChan when no call is
   up. */
KV_DRIVER RSCMU_GSM_Sig_ProcSignTchChan(KvSession session, KvLong channel, char *buffer);
/* Selects a sequence by number, 4 for hopping and 0 for none. The channels come from
   RSCMU_GSM_Sig_ConfBssTchFhopChan, which must have been given the same number, or another list
   would be selected. */
KV_DRIVER RSCMU_GSM_Sig_ProcBssTchFhopSeq(KvSession session, KvLong sequence, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ProcBssTchLevUtim(KvSession session, double level, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfHandTarg(KvSession session, KvLong target, char *buffer);
/* Both sessions have the same type, so swapping them compiles without a warning. */
KV_DRIVER RSCMU_GSM_Sig_HandOver(KvSession session, KvSession targetSession, char *buffer);

/* Base station (cell) configuration. */
KV_DRIVER RSCMU_GSM_Sig_ConfBssCchChan(KvSession session, KvLong channel, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfBssCchMode(KvSession session, KvLong mode, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfBssCchLevAbs(KvSession session, double level, char *buffer);
/* Set_Freq_Offset_GSM passes a whole number here; a double holds every 32-bit integer exactly, so
   nothing is rounded. */
KV_DRIVER RSCMU_GSM_Sig_ConfBssFmDev(KvSession session, double offset, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfBssTchChan(KvSession session, KvLong channel, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfBssTchTim(KvSession session, KvLong timeslot, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfBssTchLevUnt(KvSession session, double level, char *buffer);
/* The configuration counterpart of RSCMU_GSM_Sig_ProcBssTchLevUtim. The LevUnt operation has an
   identical signature, so the compiler cannot catch a mix-up. */
KV_DRIVER RSCMU_GSM_Sig_ConfBssTchLevUtim(KvSession session, double level, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfBssTchFhopChan(KvSession session, KvLong sequence, char *channels, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_Inp(KvSession session, KvLong connector, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_Outp(KvSession session, KvLong connector, char *buffer);

/* Mobile station signalling parameters. */
KV_DRIVER RSCMU_GSM_Sig_ConfMssDtx(KvSession session, KvLong dtx, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfMssMconMesl(KvSession session, KvLong slot, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfMssMslLoop(KvSession session, KvLong loop, char *buffer);
/* Set_MS_Sigl_Loop_GSM calls this one and not the Msl variant, which takes the same arguments. */
KV_DRIVER RSCMU_GSM_Sig_ConfMssSslLoop(KvSession session, KvLong loop, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfMssTadv(KvSession session, KvLong timingAdvance, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfSlotMode(KvSession session, KvLong slotMode, char *buffer);

/* Network. */
KV_DRIVER RSCMU_GSM_Sig_ConfNetwIdenLac(KvSession session, KvLong lac, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfNetwIdenMcc(KvSession session, KvLong mcc, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfNetwIdenMnc(KvSession session, KvLong mnc, char *buffer);
/* The argument is a code, not a digit count: SetMncAndMccGSM turns 2 digits into 0 and 3 digits
   into 1. It is sent before the MNC itself. */
KV_DRIVER RSCMU_GSM_Sig_ConfNetwIdenMncDig(KvSession session, KvLong threeDigits, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfNetwSmodBits(KvSession session, KvLong bitStream, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfNetwSmodTraf(KvSession session, KvLong trafficMode, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfNetwSystBsp(KvSession session, KvLong bsPaMfrms, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfNetwBal(KvSession session, char *baList, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfNetwTimMtc(KvSession session, KvLong enable, KvLong timeout, char *buffer);
/* The timeout stands second among five integers of one type, so order alone tells them apart. Each
   call sends the whole group. */
KV_DRIVER RSCMU_GSM_Sig_ConfNetwTim(KvSession session, KvLong a, KvLong timeout, KvLong b, KvLong c,
                                    KvLong d, char *buffer);

/* Trigger outputs. */
KV_DRIVER RSCMU_GSM_Sig_ExtTrigOutDelayValue(KvSession session, KvLong delay, char *buffer);
/* The pin is in the driver's numbering, two below the caller's: pin 3 given to TriggerDelayState
   arrives here as 1. */
KV_DRIVER RSCMU_GSM_Sig_ExtTrigOutDelayEnable(KvSession session, KvLong pin, KvLong on, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ExtTrigOutSignal(KvSession session, KvLong pin, KvLong signal, char *buffer);

/* Non-signalling and shared operations. */
KV_DRIVER RSCMU_GSM_SigNSig_ConfIQIFRXTX(KvSession session, KvLong path, char *buffer);
KV_DRIVER RSCMU_GSM_NSig_ConfModCont(KvSession session, KvLong a, KvLong burstNumber, char *buffer);
KV_DRIVER RSCMU_GSM_NSig_SensCorrLossInp(KvSession session, KvLong connector, double attenuation,
                                         char *buffer);
KV_DRIVER RSCMU_GSM_NSig_SourCorrLossOutp(KvSession session, KvLong connector, double attenuation,
                                          char *buffer);

/* Sensitivity and error-ratio measurement. */
KV_DRIVER RSCMU_GSM_Sig_ConfSensContLevUtim(KvSession session, KvLong a, KvLong b, double level,
                                            char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfSensCont(KvSession session, KvLong a, KvLong b, KvLong selector,
                                     KvLong frames, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_ConfSensContRep(KvSession session, KvLong a, KvLong b, KvLong c, KvLong d,
                                        char *buffer);
KV_DRIVER RSCMU_GSM_Sig_InitSens(KvSession session, KvLong a, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_FetcSensStat(KvSession session, KvLong a, KvLong *status, KvLong *x1,
                                     KvLong *x2, char *buffer);
/* Res_BER and Res_Rfer: 5 measures and returns at once, 6 fetches a started measurement. */
KV_DRIVER RSCMU_GSM_Sig_Res_BER(KvSession session, KvLong mode, double *x1, double *ber, double *x2,
                                KvLong *i1, KvLong *i2, KvLong *i3, KvLong *i4, double *x3,
                                char *buffer);
/* The class II ratio comes before class Ib, and neighbouring outputs share a type, so exchanged
   pointers would compile and silently swap results. */
KV_DRIVER RSCMU_GSM_Sig_Res_Rfer(KvSession session, KvLong mode, double *x1, double *berClassII,
                                 double *berClassIb, double *fer, KvLong *i1, KvLong *i2,
                                 KvLong *i3, KvLong *i4, double *x2, char *buffer);

/* Readings. */
KV_DRIVER RSCMU_GSM_Sig_SensSignStat(KvSession session, KvLong *state, char *buffer);
KV_DRIVER RSCMU_GSM_Sig_SensRrepRxl(KvSession session, KvLong *rxLevel, char *buffer);
/* No lengths are passed for the four text groups, so the caller alone must make each array large
   enough. */
KV_DRIVER RSCMU_GSM_Sig_SensMssImei(KvSession session, char *group1, char *group2, char *group3,
                                    char *group4, char *buffer);
/* The integer outputs sit between the doubles, so the pointers must follow this exact order. */
KV_DRIVER RSCMU_GSM_Sig_ReadPow(KvSession session, double *power, double *x1, KvLong *x2, double *x3,
                                double *x4, KvLong *x5, double *x6, char *buffer);
/* The mode goes in by value; the results come back through the pointers, peak phase error before
   RMS. */
KV_DRIVER RSCMU_GSM_NSig_ReadMod(KvSession session, KvLong statMode, double *phaseErrorPeak,
                                 double *phaseErrorRms, double *frequencyError, double *x1,
                                 double *x2, char *buffer);

#undef KV_DRIVER

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_DRIVER_RSCMU_DRIVER_H */
