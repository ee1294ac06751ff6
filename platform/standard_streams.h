#pragma once
// Standard input, output and error as a run finds them at its start.

namespace platform {

// Opens each of standard input, output and error that is closed on the null
// device, so that no file the run opens later takes its place: a lane file
// on standard input would be read as keys, a transcript on standard output
// would take the console's text. A closed standard input then has no key,
// a closed standard output or error takes what is written and shows nothing.
// Call it first, before anything is opened. False when the null device could
// not be opened for a closed stream.
bool OpenClosedStandardStreams();

// True when standard output is a terminal (a console window on Windows)
// rather than a file, a pipe or the null device.
bool StandardOutputIsTerminal();

}  // namespace platform
