#pragma once
// The console key test of the connection wait.

// True when a key has been pressed and waits to be read. When standard input
// is not a terminal, a readable byte counts as a key and end of file does not.
bool KeyPressed();

// Reads the pressed key without echo; it is consumed.
void ConsumeKey();
