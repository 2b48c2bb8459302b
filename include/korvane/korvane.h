/*
 * Korvane: drive a CMU200 radio communication tester, acting as a GSM base
 * station, through its instrument driver.
 *
 * Conventions (they hold for every function below and are not repeated):
 *
 *  - Calling convention. On 32-bit Windows every function is __stdcall (the
 *    called function removes its arguments) except FormatString, which is
 *    __cdecl. Other platforms use their one C convention.
 *  - Integer widths. Every integer is exactly 32 bits on every platform. On
 *    32-bit Windows the types are spelled unsigned long / long / int, so
 *    existing hosts compile unchanged; elsewhere KvULong, KvLong and KvInt
 *    map to uint32_t / int32_t. Reals are double, texts char *.
 *  - Sessions. vsHandle is the driver session of one GSM band, opened by
 *    InitGSM; 0 marks a band whose open failed. The library never tests a
 *    handle and never closes a session: the host owns them and ends them
 *    through the driver.
 *  - Ownership and pointers. The caller owns every variable and buffer. The
 *    library allocates nothing, keeps no pointer after it returns and tests no
 *    pointer: every pointer argument must be valid.
 *  - Results. A long result is a driver status (0 success, anything else a
 *    failure), the bitwise OR of several driver statuses, or a library result
 *    code (1, 0, -1, -2) that shares the value space with driver statuses.
 *    Measurements also report failure through sentinels: 0.0 for power, -200
 *    for receive level, -1.0 for an error ratio.
 *  - Signalling state (viSignState): 0 off, 1 on, 2 synchronised, 3 call
 *    established; 4, 5 and 6 by number (6: call to the mobile being set up).
 *    On return the variable holds the state of the function's last read.
 *  - In-out variables. The state and reading out-parameters are read as well
 *    as written: a function tests what the variable holds after its driver
 *    call, so when that call fails without writing it, the function acts on
 *    the value the variable already held. Initialise them before the call
 *    (KV_STATE_OFF for a state, 0 for a reading).
 *  - Names. The states, the tester's no-result values, the sentinels the
 *    library writes in place of a missing result and the library's own result
 *    codes have names below (plain macros, usable from C89 and from importers
 *    that read #define constants). A library result code shares its value
 *    with driver statuses: a -1 from the library and a driver status of -1
 *    cannot be told apart.
 *  - Blocking. Every function runs on the caller's thread and blocks until
 *    done; call-control functions poll with fixed waits and some wait without
 *    bound (an attempt count of 0 means "until it happens").
 *  - Threads. One message buffer is shared by all calls: call the library
 *    from one thread at a time.
 */
#ifndef KORVANE_KORVANE_H
#define KORVANE_KORVANE_H

#if defined(_WIN32)
typedef unsigned long KvULong;
typedef long KvLong;
typedef int KvInt;
#else
#include <stdint.h>
typedef uint32_t KvULong;
typedef int32_t KvLong;
typedef int32_t KvInt;
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define KORVANE_CALL __stdcall
#define KORVANE_CDECL __cdecl
#else
#define KORVANE_CALL
#define KORVANE_CDECL
#endif

/* ---- Names of the values the functions exchange -------------------------- */

/* Signalling states (viSignState). 4 and 5 have no name of their own: 5 counts
 * like 3 for in-call changes, release and error ratios; 3 to 5 count as a call
 * present at switch-off. */
#define KV_STATE_OFF 0
#define KV_STATE_ON 1
#define KV_STATE_SYNCHRONISED 2
#define KV_STATE_CALL_ESTABLISHED 3
#define KV_STATE_4 4
#define KV_STATE_5 5
#define KV_STATE_CALL_SETTING_UP 6 /* a call to the mobile is being set up */

/* What the tester reports for a reading without a result (a NaN counts the
 * same), and for a receive level the handset did not report. */
#define KV_NO_RESULT 9.91e37
#define KV_NO_RX_LEVEL (-2147483647 - 1)

/* What the library writes in place of a result that stayed missing. */
#define KV_POWER_MISSING 0.0     /* ReadPowerGSM */
#define KV_RX_LEVEL_MISSING (-200) /* ReadRxLevelGSM */
#define KV_RATIO_INVALID (-1.0)  /* error ratios: the output on KV_RATIO_* results */

/* Library result codes. */
#define KV_OK 0                  /* the call is established; or a driver success */
#define KV_SYNCHRONISED 1        /* SynchroniseMobileGSM: state 2 reached */
#define KV_NOT_SYNCHRONISED (-1) /* SynchroniseMobileGSM: the attempts ran out */
#define KV_NO_RESTART 1          /* ResumeCallFromMobileGSM: no new location area code set */
#define KV_SETUP_NOT_STARTED (-1) /* ManualCallToMobileGSM: first state neither 3 nor 6 */
#define KV_SETUP_FAILED (-2)     /* ManualCallToMobileGSM: state 6 seen, then neither 3 nor 6 */
#define KV_MODULATION_MISSING (-1) /* ReadPhaseFreqErrorGSM: peak phase or frequency error missing */
#define KV_RATIO_NO_CALL (-1)    /* error ratios: a result came, but no call was up */
#define KV_RATIO_MISSING (-2)    /* error ratios: a tested result is missing */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Sessions and state ------------------------------------------------- */

/* Opens the four band sessions on the base session, in the order GSM900,
 * GSM850, DCS1800, PCS1900, and turns the driver's status checking off for
 * each. A band whose open fails gets the handle 0; all four are attempted. */
void KORVANE_CALL InitGSM(KvULong vsBaseHandle, KvULong *vsGSM850_Handle,
                          KvULong *vsGSM900_Handle, KvULong *vsDCS1800_Handle,
                          KvULong *vsPCS1900_Handle);

/* Reads the signalling state into *viSignState; returns the driver status. */
KvLong KORVANE_CALL ReadDeviceStateGSM(KvULong vsHandle, KvLong *viSignState);

/* ---- Single settings: one driver call each, its status returned ---------- */

KvLong KORVANE_CALL Set_Mode_GSM(KvULong vsHandle, KvLong viMode);
/* The integer offset is passed to the driver as a double. */
KvLong KORVANE_CALL Set_Freq_Offset_GSM(KvULong vsHandle, KvLong viFreqOffset);
KvLong KORVANE_CALL Set_Timeslot_GSM(KvULong vsHandle, KvLong viTimeslot);
KvLong KORVANE_CALL Set_Traffic_Mode_GSM(KvULong vsHandle, KvLong viTrafficMode);
KvLong KORVANE_CALL Set_Bit_Stream_GSM(KvULong vsHandle, KvLong viBitStream);
KvLong KORVANE_CALL Set_BSPAMFRMS_GSM(KvULong vsHandle, KvLong viBSPAMFRMS);
KvLong KORVANE_CALL Set_MS_Sigl_Slot_Mode_GSM(KvULong vsHandle, KvLong viMsSiglSlotMode);
KvLong KORVANE_CALL Set_MS_Signal_DTX_GSM(KvULong vsHandle, KvLong viMsSignalDTX);
KvLong KORVANE_CALL Set_MS_Sigl_Timing_Adv_GSM(KvULong vsHandle, KvLong viMsSiglTimingAdv);
/* Always the single-slot test loop, whatever slot mode is set. */
KvLong KORVANE_CALL Set_MS_Sigl_Loop_GSM(KvULong vsHandle, KvLong viMsSiglLoop);
/* Texts go to the driver as the caller's own pointer. */
KvLong KORVANE_CALL Set_Hooping_Seq_GSM(KvULong vsHandle, char *cHoopingSeq);
KvLong KORVANE_CALL Set_BA_List_GSM(KvULong vsHandle, char *cBaList);
/* Any non-zero value switches hopping on. */
KvLong KORVANE_CALL ActivateHoopingGSM(KvULong vsHandle, KvInt iActivateHooping);
/* Trigger pins are numbered two higher than the driver's: pin 2 is driver pin 0. */
KvLong KORVANE_CALL ActivateTriggerClock(KvULong vsHandle, KvLong iPinNber);
KvLong KORVANE_CALL TriggerDelayState(KvULong vsHandle, KvLong iPinNber, KvLong vbOn);
KvLong KORVANE_CALL TriggerDelayValue(KvULong vsHandle, KvLong iSlotNber);
KvLong KORVANE_CALL SetIQ_PathGSM(KvULong vsHandle, KvLong viPath);
KvLong KORVANE_CALL Set_BurstNumber(KvULong vsHandle, KvLong viBurstNber);
KvLong KORVANE_CALL Set_MeasuredSlot(KvULong vsHandle, KvLong viSlotNber);
KvLong KORVANE_CALL Set_MtcTimeout(KvULong vsHandle, KvLong viMtcTimeout);
KvLong KORVANE_CALL SetTimeLimitForTestSetGSM(KvULong vsHandle, KvLong viTimeout);

/* ---- Network identity: OR of the driver statuses ------------------------- */

/* Operator presets 0 to 3 (preset 0: MNC 20 when iShortMNC is 1, else 200);
 * any other iOperator sends nothing and returns 0. */
KvLong KORVANE_CALL Set_MNC_MCC_GSM(KvULong vsHandle, KvInt iOperator, KvInt iShortMNC);
/* viDigitNber 2 or 3 also sets the MNC length; other values leave it. */
KvLong KORVANE_CALL SetMncAndMccGSM(KvULong vsHandle, KvLong viMcc, KvLong viMnc,
                                    KvLong viDigitNber);

/* ---- Cell set-up in bulk: OR of the driver statuses ---------------------- */

KvLong KORVANE_CALL SetAttnGSM(KvULong vsHandle, KvLong viInRF, KvLong viOutRF,
                               double vrAttnIn, double vrAttnOut);
/* A non-zero iRandomLAC draws a location area code from 0 to 999 (seeded
 * from the calendar second) and then blocks for 1.0 s. */
KvLong KORVANE_CALL ConfigCmuGSM(KvULong vsHandle, KvInt iRandomLAC, KvLong viLAC,
                                 KvLong viInRF, KvLong viOutRF, double vrAttnIn,
                                 double vrAttnOut, double vrBcchLevel,
                                 KvLong viBcchNumber, double vrTchUnusedLevel);
KvLong KORVANE_CALL AdvanceConfigCmuGSM(KvULong vsHandle, KvLong viMode, double vrFreqOffset,
                                        KvLong viTimeslot, KvLong viTrafficMode,
                                        KvLong viBitStream, KvLong viBSPAMFRMS,
                                        KvLong viMsSiglSlotMode, KvLong viMsSignalDTX,
                                        KvLong viMsSiglTimingAdv, KvLong viMsSiglLoop,
                                        KvInt iOperator, KvInt iShortMNC,
                                        char *cHoopingSeq, char *cBaList);

/* ---- Traffic-channel settings that follow the signalling state ----------- */
/* In state 3 or 5 the running call is changed, otherwise the configuration. */

KvLong KORVANE_CALL SetTchNumberGSM(KvULong vsHandle, KvLong *viSignState, KvLong viTchNumber);
KvLong KORVANE_CALL SetTchLevelGSM(KvULong vsHandle, KvLong *viSignState, double vrTchLevel);
/* Outside a call sends the raw command "CONF:MSS:MS:PCL  <pcl>" and returns 0. */
KvLong KORVANE_CALL SetPclGSM(KvULong vsHandle, KvLong *viSignState, KvLong viPcl);

/* ---- Call control (blocking; 5.0 s per polling pass) --------------------- */
/* Attempt counts: N >= 1 allows N + 1 counted passes, 0 no bound, < 0 one pass. */

/* 0 with state 3 when the call is established, else the last call request's status. */
KvLong KORVANE_CALL CallToMobileGSM(KvULong vsHandle, KvLong *viSignState, KvInt iCallAttempt);
/* 0 established; -1 the set-up did not start; -2 it started and failed. Polls every 0.1 s. */
KvLong KORVANE_CALL ManualCallToMobileGSM(KvULong vsHandle, KvLong *viSignState);
/* 1 (not 0) when synchronised, -1 when the attempts ran out. */
KvLong KORVANE_CALL SynchroniseMobileGSM(KvULong vsHandle, KvLong *viSignState, KvInt iAttempt);
/* Waits without bound for a call from the mobile; the status of the last state read. */
KvLong KORVANE_CALL WaitCallFromMobileGSM(KvULong vsHandle, KvLong *viSignState);
/* Restarts the cell under a new location area code (states 0 and 1), then waits
 * while a call is up; 1 when no restart was made, else the code setting's status. */
KvLong KORVANE_CALL ResumeCallFromMobileGSM(KvULong vsHandle, KvLong *viSignState);
/* Restarts the cell (states 0 and 1) and calls the mobile with ManualCallToMobileGSM
 * attempts; 0 established, else the last attempt's result. */
KvLong KORVANE_CALL ResumeCallToMobileGSM(KvULong vsHandle, KvLong *viSignState,
                                          KvInt iCallAttempt);
/* Releases a call in state 3 or 5 (its status), else 0. */
KvLong KORVANE_CALL ReleaseCallGSM(KvULong vsHandle, KvLong *viSignState);
/* iEmergencyCallBand 2 or 3: handover order (target 1 or 2), its status. Negative:
 * tear down the first band and call the mobile on the last band, without bound.
 * 0, 1, 4 or more: nothing, 0. */
KvLong KORVANE_CALL HandoverGSM(KvULong vsFirstHandle, KvULong vsLastHandle,
                                KvInt iEmergencyCallBand, KvLong *viSignState);
/* Switches signalling off (action 4 first with a call present); 0 if already off. */
KvLong KORVANE_CALL SwitchOffCMU(KvULong vsHandle, KvLong *viSignState);

/* ---- Readings ------------------------------------------------------------ */

/* Retried once after dDelay seconds when missing; 0.0 if still missing. */
KvLong KORVANE_CALL ReadPowerGSM(KvULong vsHandle, double *vrPower, double dDelay);
/* Waits dDelay before reading; retried once; -200 if still missing. */
KvLong KORVANE_CALL ReadRxLevelGSM(KvULong vsHandle, KvLong *viRxLevel, double dDelay);
/* -1 when the peak phase error or the frequency error is missing. */
KvLong KORVANE_CALL ReadPhaseFreqErrorGSM(KvULong vsHandle, KvLong viStatMode,
                                          double *vrPhErrPeak, double *vrPhErrRMS,
                                          double *vrFreqErr);

/* ---- Error ratios (-2 result missing, -1 no call up; main output -1.0) --- */

KvLong KORVANE_CALL ReadBER_GSM(KvULong vsHandle, KvLong *viSignState, KvLong viFramesNber,
                                double *dOutputPower, double *dBER);
KvLong KORVANE_CALL ReadFERGSM(KvULong vsHandle, KvLong *viSignState, KvLong viFramesNber,
                               double *dOutputPower, double *dBerClassIb,
                               double *dBerClassII, double *dFer);

/* ---- Sensitivity measurement: start, poll, fetch ------------------------- */

KvLong KORVANE_CALL InitSensitivityMeas(KvULong vsHandle, KvLong viFramesNber,
                                        double *dOutputPower);
KvLong KORVANE_CALL SensitivityMeasStatusGSM(KvULong vsHandle, KvLong *viMeasureStatus);
/* viFramesNber and dOutputPower are not used (dOutputPower may be null). */
KvLong KORVANE_CALL FetchSensitivityMeasGSM(KvULong vsHandle, KvLong viFramesNber,
                                            double *dOutputPower, double *dBerClassIb,
                                            double *dBerClassII, double *dFer);

/* ---- Mobile identity ----------------------------------------------------- */

/* cIMEI (at least 20 bytes): "NAN", or four zero-filled groups of 6, 2, 6 and 2
 * digits joined by single blanks. Returns the driver status. */
KvLong KORVANE_CALL ReadImeiGSM(KvULong vsHandle, char *cIMEI);
/* Puts zeros before the text until it is longueur characters long, when that
 * takes 1 to 6 zeros; otherwise leaves it unchanged. Never cuts. */
void KORVANE_CDECL FormatString(char *buffer, KvInt longueur);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_KORVANE_H */
