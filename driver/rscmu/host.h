/*
 * The host's half of the driver: the session calls of the base driver
 * (librscmu200 / rscmu200.dll) that a host program makes and the library never
 * does. A host opens the base session, hands it to InitGSM, and closes it at
 * the end. The simulated tester implements them as described here.
 *
 * Resource names (the name in any case, simulator_resource.h):
 *   "SIM"                      a simulated tester with the default handset
 *   "SIM::opt=value;opt=value" the same with options:
 *       scenario=<built-in name or file>  handset and fault injection
 *                                         (docs/simulator.md)
 *       trace=<file or stderr>            one line per driver call
 *       seed=<n>                          measurement noise (default 1)
 * Any other resource, an unknown option or a scenario that does not parse
 * gives a non-zero status and no session (*session is set to 0).
 *
 * Closing a base session closes its band sessions; closing a band session
 * closes only that band. RSCMU_error_message describes any status the
 * simulator returns; with session 0 it describes the last failed RSCMU_init
 * (e.g. "scenario.txt:3: unknown operation 'Foo'").
 */
#ifndef RSCMU_HOST_H
#define RSCMU_HOST_H

#include <rscmu/types.h>

#ifdef __cplusplus
extern "C" {
#endif

RsLong RSCMU_CALL RSCMU_init(char *resourceName, RsLong idQuery, RsLong resetDevice,
                               RsULong *session);
RsLong RSCMU_CALL RSCMU_close(RsULong session);
/* Writes at most 255 characters and a terminator into message. */
RsLong RSCMU_CALL RSCMU_error_message(RsULong session, RsLong status, char message[256]);

#ifdef __cplusplus
}
#endif

#endif /* RSCMU_HOST_H */
