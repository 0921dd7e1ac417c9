// The pseudo-terminal driver the fault tests and the terminal benchmarks
// share lives in tests/support/.
#pragma once

#include "support/pty_program.h"
