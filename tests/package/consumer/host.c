/* A host program as a project that installed Korvane builds it: it opens the
 * tester's base session through the driver, the band sessions through the
 * library, reads the GSM900 signalling state and closes. Exit status 0 when
 * the installed header's version is the package's (EXPECTED_VERSION, from
 * find_package or pkg-config) and every step worked against the stand-in. */
#include <stdio.h>
#include <string.h>

#include <korvane/korvane.h>
#include <korvane/version.h>
#include <rscmu/host.h>

#ifndef EXPECTED_VERSION
#error "build with -DEXPECTED_VERSION=\"<the package's version>\""
#endif

static int fail(const char *what) {
  fprintf(stderr, "korvane-host: %s\n", what);
  return 1;
}

int main(void) {
  char resource[] = "SIM";
  char spelled[32];
  RsULong base = 0;
  KvULong gsm850 = 0, gsm900 = 0, dcs1800 = 0, pcs1900 = 0;
  KvLong state = -1;

  sprintf(spelled, "%d.%d.%d", KORVANE_VERSION_MAJOR, KORVANE_VERSION_MINOR, KORVANE_VERSION_PATCH);
  if (strcmp(spelled, KORVANE_VERSION_STRING) != 0) return fail("version macros disagree");
  if (strcmp(KORVANE_VERSION_STRING, EXPECTED_VERSION) != 0) return fail("header is not the package's version");

  if (RSCMU_init(resource, 0, 0, &base) != 0 || base == 0) return fail("no tester session");
  InitGSM(base, &gsm850, &gsm900, &dcs1800, &pcs1900);
  if (gsm900 == 0) return fail("no GSM900 session");
  if (ReadDeviceStateGSM(gsm900, &state) != KV_OK) return fail("state not read");
  if (state != KV_STATE_OFF) return fail("a new cell's signalling is not off");
  if (RSCMU_close(base) != 0) return fail("session not closed");

  printf("Korvane %s: GSM900 signalling off\n", KORVANE_VERSION_STRING);
  return 0;
}
