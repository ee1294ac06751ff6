#pragma once
// The settings of one run, kept between runs in <executable>.SET.

struct LoaderSettings {
  int portNumber = 1;        // 1..4, meaning COM1..COM4
  int baudRate = 115200;     // 38400 or 115200
  char downloadMode = 's';   // 's' save or 'f' fast (RAM loader only)
  bool dirty = false;        // the file must be rewritten; never cleared
  bool verbose = false;      // -I: connection time and trace; not stored
};

// The process-wide settings.
extern LoaderSettings loaderSettings;
