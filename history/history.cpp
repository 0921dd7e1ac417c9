#include "history/history.h"

namespace history {

// Not built yet: each returns to the main menu without saving.
void list(store::Prices&, store::Item&, cycle::Session&) {}
void histdump(store::Prices&, store::Item&, cycle::Session&) {}
void dumpall(store::Prices&, store::Item&, cycle::Session&) {}

}  // namespace history
