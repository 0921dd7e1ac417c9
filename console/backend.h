// The seam between the console and whatever shows its cells: a real terminal
// (curses_console.h) or the headless backend that tests script (headless_console.h).
#pragma once

#include "console/screen.h"

namespace console {

// Thrown to end the program: by the end of program, by Ctrl-C, a hang-up or
// the end of input. The main cycle catches it and exits with `status`.
struct ProgramEnd {
  int status = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows `screen` (unless a key is already waiting), then waits for one key
  // and returns its code, 0 to 255. A key without a character code gives 0.
  // Throws ProgramEnd when the input has ended or the program is interrupted.
  virtual int wait_key(const Screen& screen) = 0;
  // Throws ProgramEnd when the program has been interrupted (Ctrl-C, SIGTERM,
  // a hang-up); otherwise does nothing. Cheap: the console asks it at every
  // piece of output, so a long record shown does not hold the program.
  virtual void check() {}
};

}  // namespace console
