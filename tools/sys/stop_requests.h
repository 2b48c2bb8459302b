// Requests to stop a run from outside: SIGINT, SIGTERM, SIGHUP and SIGQUIT,
// or on Windows Ctrl-C, Ctrl-Break and closing the console. The handlers
// only note the request; the watchdog acts on it. Nothing here ends the
// program: every band is switched off and the run's record kept first.
//
// Requests that come within kRepeatSeconds of the first are the same request
// (closing a terminal sends SIGHUP twice, from the shell and the kernel; a
// key held down repeats). A request after that insists: the waits that may
// be cut short are (the export under way, the database, the page's
// browsers), never the switch-off or the record on the station's disk.
//
// The page's Stop is a stop of the run under way alone: the watchdog stops
// the run for it as for a request, and the station then goes on. A request
// that follows it counts it as the first: within kRepeatSeconds it is the
// same stop, later it insists.
//
// Ctrl-Z (SIGTSTP) holds the process as the terminal asks: a held station
// cannot switch anything off, so the call stays up until it is resumed. The
// time it was held is noted (held_seconds) and counts against the step's
// deadline. SIGPIPE is ignored: a write to a closed pipe fails like any other
// write.
#ifndef KORVANE_TOOLS_STOP_REQUESTS_H
#define KORVANE_TOOLS_STOP_REQUESTS_H

namespace korvane::sys {

// Requests this soon after the first count as one.
constexpr double kRepeatSeconds = 1.0;

void install_stop_handlers();

// Notes a request (what the handlers call); `name` must be a string literal.
void request_stop(const char *name);

// The name of the first request ("SIGINT", "Ctrl-C"), or nullptr when none came.
const char *stop_request();

// Notes a stop of the run under way alone (the page's Stop); false when
// one was asked for already. `name` must be a string literal.
bool request_run_stop(const char *name);

// What stops the run under way: the first request, else the run's own stop,
// else nullptr.
const char *run_stop_request();

// A new run begins: the last run's own stop is over.
void clear_run_stop();

// True once a request came more than kRepeatSeconds after the first.
bool stop_is_urgent();

// True when the system ends the program a few seconds after the request
// (closing the console on Windows): there is less time to give the export
// under way.
bool stop_request_is_final();

// True once a request insists or the console is being closed: what is slow
// and can wait (the database, the page's browsers) is left for later.
bool end_at_once();

// The seconds the process has been held by Ctrl-Z (SIGTSTP) since it began,
// a hold that has just ended included even before its handler has returned.
double held_seconds();

// Called when the program has written everything: a console that is being
// closed may then end the process.
void stop_handlers_done();

}  // namespace korvane::sys

#endif
