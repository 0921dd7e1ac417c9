#include <string_view>

#include "store/number_text.h"
#include "store/trade_record.h"
#include "trade/trade.h"

namespace trade {

namespace {

// Everything in which the sell screen differs from the buy screen.
// (The price slot, the change of the balance and the kind of the entry
// follow from the deal, in store/trade_record.h.)
struct Side {
  store::Deal deal;
  std::string_view opening;
  int total_colour;
  std::string_view first_choice;
  std::string_view money_prompt;
};

constexpr Side buying{
    store::Deal::purchase, "You are buying ", console::colour::light_red, "\n1. Enter Money Lost and Quantity\n", "Enter the money lost : ",
};

constexpr Side selling{
    store::Deal::sale, "You are selling ", console::colour::light_green, "\n1. Enter Money Earnt and Quantity\n", "Enter the money earnt : ",
};

// One visit's values, dropped when the screen ends.
struct Visit {
  double price;
  double cash = 0;
  double amount = 0;
};

void draw(const Side& side, const Visit& v, const store::Item& items, console::Console& con) {
  con.window(1, 10, 80, 23);
  con.textcolor(console::colour::dark_grey);
  con.textbackground(console::colour::black);
  con.clrscr();
  con.write(side.opening);
  con.write(store::format_number(v.amount));
  con.write(" ");
  con.write(items);
  con.write(" at ");
  con.write(store::format_number(v.price));
  con.write(" each.\n");
  con.write("The total is: ");
  con.textcolor(side.total_colour);
  con.clreol();
  const double sum = v.amount * v.price;
  con.write(store::format_number(sum));
  con.write("\n");
  con.textcolor(console::colour::dark_grey);
  con.clreol();
  con.write(side.first_choice);
  con.write("2. Update (History and Price)\n");
  con.write("x. Return (Don't Save)");
}

// Key "1": reads the money and the quantity, typed after prompts on rows 17
// and 18, and works out the unit price from them.
void enter_money_and_quantity(const Side& side, Visit& v, const store::Item& items, session::Session& session) {
  console::Console& con = session.con;
  con.gotoxy(1, 8);
  con.write(side.money_prompt);
  con.textcolor(console::colour::white);
  con.clreol();
  // A failed read keeps the old value: typed values are neither tested nor refused.
  (void)session.typed.read_number(v.cash);
  con.textcolor(console::colour::dark_grey);
  con.clreol();
  con.write("Enter how many ");
  con.write(items);
  con.write("'s : ");
  con.textcolor(console::colour::white);
  con.clreol();
  (void)session.typed.read_number(v.amount);
  con.textcolor(console::colour::dark_grey);
  con.clreol();
  v.price = store::unit_price(v.cash, v.amount, v.price);
}

// Key "2": the trade goes to the balance, the history and the item's log, and
// its unit price becomes the stored price; then the table is saved.
void record(const Side& side, const Visit& v, store::Prices& prices, const store::Item& items,
            session::Session& session) {
  const std::string entry = store::apply_trade(side.deal, v.amount, v.price, prices, items);
  // The entry and the save together, all or nothing; failures are silent.
  (void)store::record_trade(session.drive, session.last_load, entry, prices, items);
}

void trade_screen(const Side& side, store::Prices& prices, const store::Item& items, session::Session& session) {
  Visit v{prices[store::price_slot(side.deal)]};
  for (;;) {
    draw(side, v, items, session.con);
    switch (session.con.getch()) {
      case '1': enter_money_and_quantity(side, v, items, session); break;
      case '2': record(side, v, prices, items, session); return;
      case 'x': return;  // nothing of the table has changed
      default: break;    // drawn again with the same values
    }
  }
}

}  // namespace

void buy(store::Prices& prices, store::Item& items, session::Session& session) {
  trade_screen(buying, prices, items, session);
}

void sell(store::Prices& prices, store::Item& items, session::Session& session) {
  trade_screen(selling, prices, items, session);
}

}  // namespace trade
