// The 56 GSM operations of the driver (librscmuk2g / rscmuk2g.dll): each packs
// its arguments and hands them to the device model in rscmu200. The message
// buffer is not used.
#include <cstddef>

#include "driver/rscmu_driver.h"
#include "pack.h"

using namespace sim::pack;

#define SIM_OP extern "C" KvStatus KORVANE_CALL

// IMEI groups: the driver writes at most 6, 2, 6 and 2 digits with their terminators.
constexpr KvLong kWideGroup = 7;
constexpr KvLong kNarrowGroup = 3;

SIM_OP RSCMU_Init_GSM_Sig(KvSession base, KvSession *bandSession, KvLong bandNumber, char *) {
  return call("Init_GSM_Sig", base, {out(bandSession), integer(bandNumber)});
}

SIM_OP RSCMU_GSM_Sig_CallToMobile(KvSession s, char *) { return call("Sig_CallToMobile", s); }
SIM_OP RSCMU_GSM_Sig_ReleaseCallFromCMU(KvSession s, char *) { return call("Sig_ReleaseCallFromCMU", s); }
SIM_OP RSCMU_GSM_Sig_ProcSignAct(KvSession s, KvLong action, char *) {
  return call("Sig_ProcSignAct", s, {integer(action)});
}
SIM_OP RSCMU_GSM_Sig_ProcSignMsPcl(KvSession s, KvLong pcl, char *) {
  return call("Sig_ProcSignMsPcl", s, {integer(pcl)});
}
SIM_OP RSCMU_GSM_Sig_ProcSignTchChan(KvSession s, KvLong channel, char *) {
  return call("Sig_ProcSignTchChan", s, {integer(channel)});
}
SIM_OP RSCMU_GSM_Sig_ProcBssTchFhopSeq(KvSession s, KvLong sequence, char *) {
  return call("Sig_ProcBssTchFhopSeq", s, {integer(sequence)});
}
SIM_OP RSCMU_GSM_Sig_ProcBssTchLevUtim(KvSession s, double level, char *) {
  return call("Sig_ProcBssTchLevUtim", s, {real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfHandTarg(KvSession s, KvLong target, char *) {
  return call("Sig_ConfHandTarg", s, {integer(target)});
}
SIM_OP RSCMU_GSM_Sig_HandOver(KvSession s, KvSession targetSession, char *) {
  return call("Sig_HandOver", s, {session(targetSession)});
}

SIM_OP RSCMU_GSM_Sig_ConfBssCchChan(KvSession s, KvLong channel, char *) {
  return call("Sig_ConfBssCchChan", s, {integer(channel)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssCchMode(KvSession s, KvLong mode, char *) {
  return call("Sig_ConfBssCchMode", s, {integer(mode)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssCchLevAbs(KvSession s, double level, char *) {
  return call("Sig_ConfBssCchLevAbs", s, {real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssFmDev(KvSession s, double offset, char *) {
  return call("Sig_ConfBssFmDev", s, {real(offset)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchChan(KvSession s, KvLong channel, char *) {
  return call("Sig_ConfBssTchChan", s, {integer(channel)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchTim(KvSession s, KvLong timeslot, char *) {
  return call("Sig_ConfBssTchTim", s, {integer(timeslot)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchLevUnt(KvSession s, double level, char *) {
  return call("Sig_ConfBssTchLevUnt", s, {real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchLevUtim(KvSession s, double level, char *) {
  return call("Sig_ConfBssTchLevUtim", s, {real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchFhopChan(KvSession s, KvLong sequence, char *channels, char *) {
  return call("Sig_ConfBssTchFhopChan", s, {integer(sequence), text(channels)});
}
SIM_OP RSCMU_GSM_Sig_Inp(KvSession s, KvLong connector, char *) {
  return call("Sig_Inp", s, {integer(connector)});
}
SIM_OP RSCMU_GSM_Sig_Outp(KvSession s, KvLong connector, char *) {
  return call("Sig_Outp", s, {integer(connector)});
}

SIM_OP RSCMU_GSM_Sig_ConfMssDtx(KvSession s, KvLong dtx, char *) {
  return call("Sig_ConfMssDtx", s, {integer(dtx)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssMconMesl(KvSession s, KvLong slot, char *) {
  return call("Sig_ConfMssMconMesl", s, {integer(slot)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssMslLoop(KvSession s, KvLong loop, char *) {
  return call("Sig_ConfMssMslLoop", s, {integer(loop)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssSslLoop(KvSession s, KvLong loop, char *) {
  return call("Sig_ConfMssSslLoop", s, {integer(loop)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssTadv(KvSession s, KvLong timingAdvance, char *) {
  return call("Sig_ConfMssTadv", s, {integer(timingAdvance)});
}
SIM_OP RSCMU_GSM_Sig_ConfSlotMode(KvSession s, KvLong slotMode, char *) {
  return call("Sig_ConfSlotMode", s, {integer(slotMode)});
}

SIM_OP RSCMU_GSM_Sig_ConfNetwIdenLac(KvSession s, KvLong lac, char *) {
  return call("Sig_ConfNetwIdenLac", s, {integer(lac)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwIdenMcc(KvSession s, KvLong mcc, char *) {
  return call("Sig_ConfNetwIdenMcc", s, {integer(mcc)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwIdenMnc(KvSession s, KvLong mnc, char *) {
  return call("Sig_ConfNetwIdenMnc", s, {integer(mnc)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwIdenMncDig(KvSession s, KvLong threeDigits, char *) {
  return call("Sig_ConfNetwIdenMncDig", s, {integer(threeDigits)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwSmodBits(KvSession s, KvLong bitStream, char *) {
  return call("Sig_ConfNetwSmodBits", s, {integer(bitStream)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwSmodTraf(KvSession s, KvLong trafficMode, char *) {
  return call("Sig_ConfNetwSmodTraf", s, {integer(trafficMode)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwSystBsp(KvSession s, KvLong bsPaMfrms, char *) {
  return call("Sig_ConfNetwSystBsp", s, {integer(bsPaMfrms)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwBal(KvSession s, char *baList, char *) {
  return call("Sig_ConfNetwBal", s, {text(baList)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwTimMtc(KvSession s, KvLong enable, KvLong timeout, char *) {
  return call("Sig_ConfNetwTimMtc", s, {integer(enable), integer(timeout)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwTim(KvSession s, KvLong a, KvLong timeout, KvLong b, KvLong c, KvLong d,
                                 char *) {
  return call("Sig_ConfNetwTim", s, {integer(a), integer(timeout), integer(b), integer(c), integer(d)});
}

SIM_OP RSCMU_GSM_Sig_ExtTrigOutDelayValue(KvSession s, KvLong delay, char *) {
  return call("Sig_ExtTrigOutDelayValue", s, {integer(delay)});
}
SIM_OP RSCMU_GSM_Sig_ExtTrigOutDelayEnable(KvSession s, KvLong pin, KvLong on, char *) {
  return call("Sig_ExtTrigOutDelayEnable", s, {integer(pin), integer(on)});
}
SIM_OP RSCMU_GSM_Sig_ExtTrigOutSignal(KvSession s, KvLong pin, KvLong signal, char *) {
  return call("Sig_ExtTrigOutSignal", s, {integer(pin), integer(signal)});
}

SIM_OP RSCMU_GSM_SigNSig_ConfIQIFRXTX(KvSession s, KvLong path, char *) {
  return call("SigNSig_ConfIQIFRXTX", s, {integer(path)});
}
SIM_OP RSCMU_GSM_NSig_ConfModCont(KvSession s, KvLong a, KvLong burstNumber, char *) {
  return call("NSig_ConfModCont", s, {integer(a), integer(burstNumber)});
}
SIM_OP RSCMU_GSM_NSig_SensCorrLossInp(KvSession s, KvLong connector, double attenuation, char *) {
  return call("NSig_SensCorrLossInp", s, {integer(connector), real(attenuation)});
}
SIM_OP RSCMU_GSM_NSig_SourCorrLossOutp(KvSession s, KvLong connector, double attenuation, char *) {
  return call("NSig_SourCorrLossOutp", s, {integer(connector), real(attenuation)});
}

SIM_OP RSCMU_GSM_Sig_ConfSensContLevUtim(KvSession s, KvLong a, KvLong b, double level, char *) {
  return call("Sig_ConfSensContLevUtim", s, {integer(a), integer(b), real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfSensCont(KvSession s, KvLong a, KvLong b, KvLong selector, KvLong frames,
                                  char *) {
  return call("Sig_ConfSensCont", s, {integer(a), integer(b), integer(selector), integer(frames)});
}
SIM_OP RSCMU_GSM_Sig_ConfSensContRep(KvSession s, KvLong a, KvLong b, KvLong c, KvLong d, char *) {
  return call("Sig_ConfSensContRep", s, {integer(a), integer(b), integer(c), integer(d)});
}
SIM_OP RSCMU_GSM_Sig_InitSens(KvSession s, KvLong a, char *) {
  return call("Sig_InitSens", s, {integer(a)});
}
SIM_OP RSCMU_GSM_Sig_FetcSensStat(KvSession s, KvLong a, KvLong *status, KvLong *x1, KvLong *x2,
                                  char *) {
  return call("Sig_FetcSensStat", s, {integer(a), out(status), out(x1), out(x2)});
}
SIM_OP RSCMU_GSM_Sig_Res_BER(KvSession s, KvLong mode, double *x1, double *ber, double *x2, KvLong *i1,
                             KvLong *i2, KvLong *i3, KvLong *i4, double *x3, char *) {
  return call("Sig_Res_BER", s,
              {integer(mode), out(x1), out(ber), out(x2), out(i1), out(i2), out(i3), out(i4), out(x3)});
}
SIM_OP RSCMU_GSM_Sig_Res_Rfer(KvSession s, KvLong mode, double *x1, double *berClassII,
                              double *berClassIb, double *fer, KvLong *i1, KvLong *i2, KvLong *i3,
                              KvLong *i4, double *x2, char *) {
  return call("Sig_Res_Rfer", s,
              {integer(mode), out(x1), out(berClassII), out(berClassIb), out(fer), out(i1), out(i2),
               out(i3), out(i4), out(x2)});
}

SIM_OP RSCMU_GSM_Sig_SensSignStat(KvSession s, KvLong *state, char *) {
  return call("Sig_SensSignStat", s, {out(state)});
}
SIM_OP RSCMU_GSM_Sig_SensRrepRxl(KvSession s, KvLong *rxLevel, char *) {
  return call("Sig_SensRrepRxl", s, {out(rxLevel)});
}
SIM_OP RSCMU_GSM_Sig_SensMssImei(KvSession s, char *group1, char *group2, char *group3, char *group4,
                                 char *) {
  return call("Sig_SensMssImei", s,
              {out_text(group1, kWideGroup), out_text(group2, kNarrowGroup), out_text(group3, kWideGroup),
               out_text(group4, kNarrowGroup)});
}
SIM_OP RSCMU_GSM_Sig_ReadPow(KvSession s, double *power, double *x1, KvLong *x2, double *x3, double *x4,
                             KvLong *x5, double *x6, char *) {
  return call("Sig_ReadPow", s, {out(power), out(x1), out(x2), out(x3), out(x4), out(x5), out(x6)});
}
SIM_OP RSCMU_GSM_NSig_ReadMod(KvSession s, KvLong statMode, double *phaseErrorPeak, double *phaseErrorRms,
                              double *frequencyError, double *x1, double *x2, char *) {
  return call("NSig_ReadMod", s,
              {integer(statMode), out(phaseErrorPeak), out(phaseErrorRms), out(frequencyError), out(x1), out(x2)});
}
