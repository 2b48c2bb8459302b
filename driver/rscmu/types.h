/*
 * The types and the calling convention of the tester's instrument driver, as
 * every part of this project sees it: the library, which imports the driver's
 * operations; the stand-in driver, which defines them; and the host programs,
 * which open and close the tester's sessions.
 *
 * Every integer is exactly 32 bits on every platform: on 32-bit Windows the
 * driver's own spelling (unsigned long, long), elsewhere uint32_t / int32_t.
 * Every operation is __stdcall on 32-bit Windows.
 */
#ifndef RSCMU_TYPES_H
#define RSCMU_TYPES_H

#if defined(_WIN32)
typedef unsigned long RsULong;
typedef long RsLong;
#else
#include <stdint.h>
typedef uint32_t RsULong;
typedef int32_t RsLong;
#endif

typedef RsULong RsSession; /* a driver session: base or band */
typedef RsLong RsStatus;   /* 0 success, anything else a failure */

#if defined(_WIN32) && !defined(_WIN64)
#define RSCMU_CALL __stdcall
#else
#define RSCMU_CALL
#endif

#endif /* RSCMU_TYPES_H */
