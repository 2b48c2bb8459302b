// Standard input as the --loop prompt reads it: a read that a stop request
// ends at once, so that Ctrl-C at the prompt is answered without waiting for
// Enter. On POSIX the read waits for input in short polls and looks at the
// stop requests between them; on Windows, Ctrl-C and Ctrl-Break end a
// console read themselves (it returns nothing), which the stream takes as
// the end of the input.
#ifndef KORVANE_TOOLS_SYS_PROMPT_INPUT_H
#define KORVANE_TOOLS_SYS_PROMPT_INPUT_H

#include <istream>

namespace korvane::sys {

// The stream over the program's standard input: it ends (end of file) when
// the input does or a stop request has come. Its in_avail() never waits:
// what can be read now without waiting (a plan's prompt looks at it while
// the run goes on).
std::istream &prompt_input();

// Standard input can answer the operator's prompts: a terminal (a console
// on Windows) or a pipe that a program writes the answers into; not a file,
// not /dev/null (NUL), not a closed input (a service).
bool standard_input_is_interactive();

}  // namespace korvane::sys

#endif
