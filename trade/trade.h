// The buy and sell screens and the item change.
#pragma once

#include "cycle/session.h"
#include "store/ledger.h"

namespace trade {

void buy(store::Prices& prices, store::Item& items, cycle::Session& session);
void sell(store::Prices& prices, store::Item& items, cycle::Session& session);
void chgitem(store::Prices& prices, store::Item& items, cycle::Session& session);

}  // namespace trade
