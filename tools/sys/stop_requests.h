// Requests to stop a run from outside: SIGINT, SIGTERM and SIGHUP, or on Windows
// Ctrl-C, Ctrl-Break and closing the console. The handlers only note the
// request; the watchdog acts on it. A second request ends the program at
// once with the aborted exit status. SIGPIPE is ignored: a write to a closed
// pipe fails like any other write.
#ifndef KORVANE_TOOLS_STOP_REQUESTS_H
#define KORVANE_TOOLS_STOP_REQUESTS_H

namespace korvane::sys {

void install_stop_handlers();

// Notes a request (what the handlers call); `name` must be a string literal.
void request_stop(const char *name);

// The name of the first request ("SIGINT", "Ctrl-C"), or nullptr when none came.
const char *stop_request();

// True when the system ends the program a few seconds after the request
// (closing the console on Windows): there is less time to give the export
// under way.
bool stop_request_is_final();

// Called when the program has written everything: a console that is being
// closed may then end the process.
void stop_handlers_done();

}  // namespace korvane::sys

#endif
