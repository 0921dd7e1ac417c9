/*
 * Blanks the window, then leaves by throwing ProgramEnd through the callers.
 */
#include "session/session.h"

namespace session {

void end_of_program(Session& session) {
  session.con.clrscr();
  throw console::ProgramEnd{0};
}

}  // namespace session
