// A backend without a terminal, for tests: keys come from a script, and the
// screen at every wait can be kept for inspection.
#pragma once

#include <deque>
#include <string_view>
#include <vector>

#include "console/backend.h"

namespace console {

class HeadlessBackend : public Backend {
 public:
  // Queues each byte of `keys` as one key ("\r" is Enter).
  void keys(std::string_view keys);
  void key(int code) { script_.push_back(code); }
  // Queues a typed line: its bytes, then Enter.
  void type(std::string_view line);

  // Keep a copy of the screen at every wait (off by default).
  void record(bool on) { record_ = on; }
  const std::vector<Screen>& waits() const { return waits_; }
  // The screen as it stood at the last wait.
  const Screen& last_wait() const { return last_; }
  std::size_t wait_count() const { return wait_count_; }
  bool exhausted() const { return script_.empty(); }

  // Throws ProgramEnd{end_status} once the script is used up.
  int wait_key(const Screen& screen) override;

  int end_status = 0;

 private:
  std::deque<int> script_;
  std::vector<Screen> waits_;
  Screen last_;
  std::size_t wait_count_ = 0;
  bool record_ = false;
};

}  // namespace console
