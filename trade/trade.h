// The buy and sell screens and the item change.
//   trade_screen.cpp  `buy` and `sell`: one screen, drawn from the table of
//                     what differs between the two
//   chgitem.cpp       `chgitem`: the prompt for a new item name
#pragma once

#include "session/session.h"
#include "store/ledger.h"

namespace trade {

void buy(store::Prices& prices, store::Item& items, session::Session& session);
void sell(store::Prices& prices, store::Item& items, session::Session& session);
void chgitem(store::Prices& prices, store::Item& items, session::Session& session);

}  // namespace trade
