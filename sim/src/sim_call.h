/*
 * The one interface between the two simulator libraries. The device model
 * lives once per process in rscmu200; the GSM operations of rscmuk2g are thin
 * adapters that pack their arguments into an array and call rscmu_sim_call.
 * Plain C only: the same sources are built as two Windows DLLs.
 */
#ifndef SIM_CALL_H
#define SIM_CALL_H

#include <rscmu/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  SIM_ARG_LONG,        /* 32-bit integer in */
  SIM_ARG_REAL,        /* double in */
  SIM_ARG_TEXT,        /* zero-terminated text in (may be null) */
  SIM_ARG_SESSION,     /* a second session in */
  SIM_ARG_LONG_OUT,    /* RsLong * out */
  SIM_ARG_REAL_OUT,    /* double * out */
  SIM_ARG_TEXT_OUT,    /* char * out, with its capacity including the terminator */
  SIM_ARG_SESSION_OUT  /* RsULong * out */
} SimArgKind;

typedef struct {
  SimArgKind kind;
  RsLong integer;   /* SIM_ARG_LONG; capacity of SIM_ARG_TEXT_OUT; for SIM_ARG_TEXT the most
                       characters to read, or -1 for up to the terminator */
  RsULong session;  /* SIM_ARG_SESSION */
  double real;      /* SIM_ARG_REAL */
  const char *text; /* SIM_ARG_TEXT */
  void *out;        /* the *_OUT kinds */
} SimArg;

/* Runs driver operation `operation` (its name without "RSCMU_" and "GSM_",
 * e.g. "Sig_ProcSignAct") on `session` and returns its driver status. */
RsLong RSCMU_CALL rscmu_sim_call(const char *operation, RsULong session, const SimArg *args,
                                   RsLong count);

#ifdef __cplusplus
}
#endif

#endif /* SIM_CALL_H */
