#include "trade/trade.h"

namespace trade {

// Not built yet: each returns to the main menu without saving.
void buy(store::Prices&, store::Item&, cycle::Session&) {}
void sell(store::Prices&, store::Item&, cycle::Session&) {}
void chgitem(store::Prices&, store::Item&, cycle::Session&) {}

}  // namespace trade
