// `check`: whether the ledger's files add up, for a user who has edited them
// by hand, restored a backup or moved a ledger. It reads, as the other
// commands do, and changes nothing. One problem a line, "FILE:LINE: what is
// wrong" (LINE 0 for the file as a whole), or JSON Lines.
#pragma once

#include <string>
#include <vector>

#include "commands/output.h"
#include "store/file_system.h"

namespace commands {

struct Problem {
  std::string file;  // host path
  long long line = 0;
  std::string what;
};

std::vector<Problem> check_ledger(const store::Drive& drive);

void write_problems(const std::vector<Problem>& problems, Format format, Output& out);

}  // namespace commands
