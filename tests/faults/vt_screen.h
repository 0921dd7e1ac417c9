// The small terminal of the pseudo-terminal driver lives in tests/support/.
#pragma once

#include "support/vt_screen.h"
