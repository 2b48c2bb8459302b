// The 56 GSM operations of the driver (librscmuk2g / rscmuk2g.dll): each packs
// its arguments and hands them to the device model in rscmu200. The message
// buffer is not used.
#include <cstddef>

#include <rscmu/operations.h>
#include "pack.h"

using namespace sim::pack;

// C linkage gives each entry point an unmangled name, so the operations cannot be overloaded:
// every one needs a name of its own, even where the parameters differ.
#define SIM_OP extern "C" RsStatus RSCMU_CALL

// IMEI groups: the driver writes at most 6, 2, 6 and 2 digits with their terminators.
constexpr RsLong kWideGroup = 7;
// Both capacities count the terminator: write_text copies at most capacity - 1 characters, so 7
// holds six digits and 3 holds two. A caller's area smaller than its capacity would be overrun,
// because the driver interface carries no length for it.
constexpr RsLong kNarrowGroup = 3;

// Runs on the base session and hands the new band session back through bandSession. The pointer
// type selects the out() overload that tags the argument SIM_ARG_SESSION_OUT. The band number is
// forwarded unchecked, as are the values in all the operations below.
SIM_OP RSCMU_Init_GSM_Sig(RsSession base, RsSession *bandSession, RsLong bandNumber, char *) {
  return call("Init_GSM_Sig", base, {out(bandSession), integer(bandNumber)});
}

// With nothing to pack, this takes the plain call() overload, which sends a null argument pointer
// and a count of 0; the template needs at least one element to deduce its array size.
SIM_OP RSCMU_GSM_Sig_CallToMobile(RsSession s, char *) { return call("Sig_CallToMobile", s); }
SIM_OP RSCMU_GSM_Sig_ReleaseCallFromCMU(RsSession s, char *) { return call("Sig_ReleaseCallFromCMU", s); }
// The braced list becomes a temporary SimArg array whose length call() deduces, here 1. It lives
// until the call returns, so the count cannot drift from the list, but nothing may keep a pointer
// to the array afterwards.
SIM_OP RSCMU_GSM_Sig_ProcSignAct(RsSession s, RsLong action, char *) {
  return call("Sig_ProcSignAct", s, {integer(action)});
}
SIM_OP RSCMU_GSM_Sig_ProcSignMsPcl(RsSession s, RsLong pcl, char *) {
  return call("Sig_ProcSignMsPcl", s, {integer(pcl)});
}
SIM_OP RSCMU_GSM_Sig_ProcSignTchChan(RsSession s, RsLong channel, char *) {
  return call("Sig_ProcSignTchChan", s, {integer(channel)});
}
SIM_OP RSCMU_GSM_Sig_ProcBssTchFhopSeq(RsSession s, RsLong sequence, char *) {
  return call("Sig_ProcBssTchFhopSeq", s, {integer(sequence)});
}
// real() puts the level in the real field and leaves integer at 0. The tag and the field go
// together: packing a level with integer() would drop its fraction and send the wrong kind of
// argument.
SIM_OP RSCMU_GSM_Sig_ProcBssTchLevUtim(RsSession s, double level, char *) {
  return call("Sig_ProcBssTchLevUtim", s, {real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfHandTarg(RsSession s, RsLong target, char *) {
  return call("Sig_ConfHandTarg", s, {integer(target)});
}
// Two sessions are involved: s is the one the operation runs on, while the target travels as an
// argument tagged SIM_ARG_SESSION, in the unsigned session field rather than the signed integer
// one.
SIM_OP RSCMU_GSM_Sig_HandOver(RsSession s, RsSession targetSession, char *) {
  return call("Sig_HandOver", s, {session(targetSession)});
}

SIM_OP RSCMU_GSM_Sig_ConfBssCchChan(RsSession s, RsLong channel, char *) {
  return call("Sig_ConfBssCchChan", s, {integer(channel)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssCchMode(RsSession s, RsLong mode, char *) {
  return call("Sig_ConfBssCchMode", s, {integer(mode)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssCchLevAbs(RsSession s, double level, char *) {
  return call("Sig_ConfBssCchLevAbs", s, {real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssFmDev(RsSession s, double offset, char *) {
  return call("Sig_ConfBssFmDev", s, {real(offset)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchChan(RsSession s, RsLong channel, char *) {
  return call("Sig_ConfBssTchChan", s, {integer(channel)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchTim(RsSession s, RsLong timeslot, char *) {
  return call("Sig_ConfBssTchTim", s, {integer(timeslot)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchLevUnt(RsSession s, double level, char *) {
  return call("Sig_ConfBssTchLevUnt", s, {real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfBssTchLevUtim(RsSession s, double level, char *) {
  return call("Sig_ConfBssTchLevUtim", s, {real(level)});
}
// Only the pointer to the channel text is packed, without a copy, so the caller's buffer has to
// stay valid until the call returns. No length is given, so most is -1 and the text must end with
// a terminator.
SIM_OP RSCMU_GSM_Sig_ConfBssTchFhopChan(RsSession s, RsLong sequence, char *channels, char *) {
  return call("Sig_ConfBssTchFhopChan", s, {integer(sequence), text(channels)});
}
SIM_OP RSCMU_GSM_Sig_Inp(RsSession s, RsLong connector, char *) {
  return call("Sig_Inp", s, {integer(connector)});
}
SIM_OP RSCMU_GSM_Sig_Outp(RsSession s, RsLong connector, char *) {
  return call("Sig_Outp", s, {integer(connector)});
}

SIM_OP RSCMU_GSM_Sig_ConfMssDtx(RsSession s, RsLong dtx, char *) {
  return call("Sig_ConfMssDtx", s, {integer(dtx)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssMconMesl(RsSession s, RsLong slot, char *) {
  return call("Sig_ConfMssMconMesl", s, {integer(slot)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssMslLoop(RsSession s, RsLong loop, char *) {
  return call("Sig_ConfMssMslLoop", s, {integer(loop)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssSslLoop(RsSession s, RsLong loop, char *) {
  return call("Sig_ConfMssSslLoop", s, {integer(loop)});
}
SIM_OP RSCMU_GSM_Sig_ConfMssTadv(RsSession s, RsLong timingAdvance, char *) {
  return call("Sig_ConfMssTadv", s, {integer(timingAdvance)});
}
SIM_OP RSCMU_GSM_Sig_ConfSlotMode(RsSession s, RsLong slotMode, char *) {
  return call("Sig_ConfSlotMode", s, {integer(slotMode)});
}

SIM_OP RSCMU_GSM_Sig_ConfNetwIdenLac(RsSession s, RsLong lac, char *) {
  return call("Sig_ConfNetwIdenLac", s, {integer(lac)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwIdenMcc(RsSession s, RsLong mcc, char *) {
  return call("Sig_ConfNetwIdenMcc", s, {integer(mcc)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwIdenMnc(RsSession s, RsLong mnc, char *) {
  return call("Sig_ConfNetwIdenMnc", s, {integer(mnc)});
}
// The flag goes through as the caller's integer; it is not reduced to 0 or 1 here.
SIM_OP RSCMU_GSM_Sig_ConfNetwIdenMncDig(RsSession s, RsLong threeDigits, char *) {
  return call("Sig_ConfNetwIdenMncDig", s, {integer(threeDigits)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwSmodBits(RsSession s, RsLong bitStream, char *) {
  return call("Sig_ConfNetwSmodBits", s, {integer(bitStream)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwSmodTraf(RsSession s, RsLong trafficMode, char *) {
  return call("Sig_ConfNetwSmodTraf", s, {integer(trafficMode)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwSystBsp(RsSession s, RsLong bsPaMfrms, char *) {
  return call("Sig_ConfNetwSystBsp", s, {integer(bsPaMfrms)});
}
// The list is passed as text up to its terminator, and nothing in it is parsed or checked at this
// level.
SIM_OP RSCMU_GSM_Sig_ConfNetwBal(RsSession s, char *baList, char *) {
  return call("Sig_ConfNetwBal", s, {text(baList)});
}
SIM_OP RSCMU_GSM_Sig_ConfNetwTimMtc(RsSession s, RsLong enable, RsLong timeout, char *) {
  return call("Sig_ConfNetwTimMtc", s, {integer(enable), integer(timeout)});
}
// All five values are packed as the same kind, so neither the compiler nor a check of argument
// kinds would notice two of them swapped. The timeout belongs in the second position, index 1,
// between a and b.
SIM_OP RSCMU_GSM_Sig_ConfNetwTim(RsSession s, RsLong a, RsLong timeout, RsLong b, RsLong c, RsLong d,
                                 char *) {
  return call("Sig_ConfNetwTim", s, {integer(a), integer(timeout), integer(b), integer(c), integer(d)});
}

SIM_OP RSCMU_GSM_Sig_ExtTrigOutDelayValue(RsSession s, RsLong delay, char *) {
  return call("Sig_ExtTrigOutDelayValue", s, {integer(delay)});
}
// The pin comes first and the switch second; both are integers, so only their position tells them
// apart.
SIM_OP RSCMU_GSM_Sig_ExtTrigOutDelayEnable(RsSession s, RsLong pin, RsLong on, char *) {
  return call("Sig_ExtTrigOutDelayEnable", s, {integer(pin), integer(on)});
}
SIM_OP RSCMU_GSM_Sig_ExtTrigOutSignal(RsSession s, RsLong pin, RsLong signal, char *) {
  return call("Sig_ExtTrigOutSignal", s, {integer(pin), integer(signal)});
}

SIM_OP RSCMU_GSM_SigNSig_ConfIQIFRXTX(RsSession s, RsLong path, char *) {
  return call("SigNSig_ConfIQIFRXTX", s, {integer(path)});
}
SIM_OP RSCMU_GSM_NSig_ConfModCont(RsSession s, RsLong a, RsLong burstNumber, char *) {
  return call("NSig_ConfModCont", s, {integer(a), integer(burstNumber)});
}
// The kinds are mixed: index 0 has to be read with Args::integer and index 1 with Args::real.
// Reading the attenuation as an integer would yield the 0 that real() leaves in that field.
SIM_OP RSCMU_GSM_NSig_SensCorrLossInp(RsSession s, RsLong connector, double attenuation, char *) {
  return call("NSig_SensCorrLossInp", s, {integer(connector), real(attenuation)});
}
SIM_OP RSCMU_GSM_NSig_SourCorrLossOutp(RsSession s, RsLong connector, double attenuation, char *) {
  return call("NSig_SourCorrLossOutp", s, {integer(connector), real(attenuation)});
}

// Here the level is the third argument, after two integers, unlike the other level operations,
// where it is the only one.
SIM_OP RSCMU_GSM_Sig_ConfSensContLevUtim(RsSession s, RsLong a, RsLong b, double level, char *) {
  return call("Sig_ConfSensContLevUtim", s, {integer(a), integer(b), real(level)});
}
SIM_OP RSCMU_GSM_Sig_ConfSensCont(RsSession s, RsLong a, RsLong b, RsLong selector, RsLong frames,
                                  char *) {
  return call("Sig_ConfSensCont", s, {integer(a), integer(b), integer(selector), integer(frames)});
}
SIM_OP RSCMU_GSM_Sig_ConfSensContRep(RsSession s, RsLong a, RsLong b, RsLong c, RsLong d, char *) {
  return call("Sig_ConfSensContRep", s, {integer(a), integer(b), integer(c), integer(d)});
}
SIM_OP RSCMU_GSM_Sig_InitSens(RsSession s, RsLong a, char *) {
  return call("Sig_InitSens", s, {integer(a)});
}
// One input is followed by three result pointers, four arguments in all. The results share the
// type RsLong, so their order in the list alone decides which variable receives which value.
SIM_OP RSCMU_GSM_Sig_FetcSensStat(RsSession s, RsLong a, RsLong *status, RsLong *x1, RsLong *x2,
                                  char *) {
  return call("Sig_FetcSensStat", s, {integer(a), out(status), out(x1), out(x2)});
}
// Nine arguments: the mode, three reals, four integers and a last real. out() picks
// SIM_ARG_REAL_OUT or SIM_ARG_LONG_OUT from each pointer's type, so changing a parameter's type
// also changes the shape the model receives.
SIM_OP RSCMU_GSM_Sig_Res_BER(RsSession s, RsLong mode, double *x1, double *ber, double *x2, RsLong *i1,
                             RsLong *i2, RsLong *i3, RsLong *i4, double *x3, char *) {
  return call("Sig_Res_BER", s,
              {integer(mode), out(x1), out(ber), out(x2), out(i1), out(i2), out(i3), out(i4), out(x3)});
}
// Ten arguments, one more than Sig_Res_BER, because four reals precede the integers here. Class II
// comes before class Ib, and fer follows both.
SIM_OP RSCMU_GSM_Sig_Res_Rfer(RsSession s, RsLong mode, double *x1, double *berClassII,
                              double *berClassIb, double *fer, RsLong *i1, RsLong *i2, RsLong *i3,
                              RsLong *i4, double *x2, char *) {
  return call("Sig_Res_Rfer", s,
              {integer(mode), out(x1), out(berClassII), out(berClassIb), out(fer), out(i1), out(i2),
               out(i3), out(i4), out(x2)});
}

// rscmu_sim_call runs the test hook before and after this operation under the name given here, so
// a test can hold this thread just before the state is read. Renaming the string would break such
// a test.
SIM_OP RSCMU_GSM_Sig_SensSignStat(RsSession s, RsLong *state, char *) {
  return call("Sig_SensSignStat", s, {out(state)});
}
SIM_OP RSCMU_GSM_Sig_SensRrepRxl(RsSession s, RsLong *rxLevel, char *) {
  return call("Sig_SensRrepRxl", s, {out(rxLevel)});
}
// The identity comes back in four separate areas, wide and narrow in turn. The handset's default
// 3512340501234501 splits 6-2-6-2 into 351234, 05, 012345 and 01, so swapping the two capacities
// would cut the long groups to two digits.
SIM_OP RSCMU_GSM_Sig_SensMssImei(RsSession s, char *group1, char *group2, char *group3, char *group4,
                                 char *) {
  return call("Sig_SensMssImei", s,
              {out_text(group1, kWideGroup), out_text(group2, kNarrowGroup), out_text(group3, kWideGroup),
               out_text(group4, kNarrowGroup)});
}
// The seven results mix reals with integers at indexes 2 and 5; the list has to follow that
// pattern exactly.
SIM_OP RSCMU_GSM_Sig_ReadPow(RsSession s, double *power, double *x1, RsLong *x2, double *x3, double *x4,
                             RsLong *x5, double *x6, char *) {
  return call("Sig_ReadPow", s, {out(power), out(x1), out(x2), out(x3), out(x4), out(x5), out(x6)});
}
// statMode is the only input, at index 0; the five real results take indexes 1 to 5.
SIM_OP RSCMU_GSM_NSig_ReadMod(RsSession s, RsLong statMode, double *phaseErrorPeak, double *phaseErrorRms,
                              double *frequencyError, double *x1, double *x2, char *) {
  return call("NSig_ReadMod", s,
              {integer(statMode), out(phaseErrorPeak), out(phaseErrorRms), out(frequencyError), out(x1), out(x2)});
}
