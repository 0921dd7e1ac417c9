/*
 * Plays queued key codes back in order, one for each wait.
 */
#include "console/headless_console.h"

#include "console/keys.h"

namespace console {

void HeadlessBackend::keys(std::string_view keys) {
  for (char c : keys) script_.push_back(static_cast<unsigned char>(c));
}

void HeadlessBackend::type(std::string_view line) {
  keys(line);
  script_.push_back(key::enter);
}

int HeadlessBackend::wait_key(const Screen& screen) {
  last_ = screen;
  ++wait_count_;
  if (record_) waits_.push_back(screen);
  // The screen is already kept and counted here, so the wait that finds the script empty shows
  // too.
  if (script_.empty()) throw ProgramEnd{end_status};
  const int k = script_.front();
  script_.pop_front();
  return k;
}

}  // namespace console
