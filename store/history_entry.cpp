#include "store/history_entry.h"

#include <algorithm>
#include <cmath>

#include "store/number_text.h"
#include "store/tokens.h"

namespace store {

namespace {

constexpr std::string_view at = ".at.";
constexpr std::string_view each = ".each(";
constexpr std::string_view balance_label = "gp).Balance:";

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
}

// Cuts the number at the end of `text`, which `separator` must stand before:
// the number goes to `number`, and `text` keeps what stands before the
// separator. Numbers hold no letter of the separators but "." and "e", so the
// run of number bytes at the end is the number, with the separator's last
// byte in front of it when that byte is ".".
bool cut_last(std::string_view& text, std::string_view separator, std::string_view& number) {
  std::size_t start = text.size();
  while (start > 0 && is_number_byte(text[start - 1])) --start;
  const std::size_t lent = separator.back() == '.' ? 1 : 0;
  if (text.size() - start < lent) return false;
  number = text.substr(start + lent);
  if (!text.substr(0, start + lent).ends_with(separator)) return false;
  text = text.substr(0, start + lent - separator.size());
  return is_number_text(number);
}

// Half the step of the last place that number text keeps: 6 decimals in fixed
// notation, 6 decimals of the mantissa in scientific notation.
double half_step(std::string_view text) {
  const std::size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return 5e-7;
  const auto exponent = number_value(text.substr(e + 1));
  return exponent ? 5e-7 * std::pow(10.0, *exponent) : 0.0;
}

// Whether some money and quantity that the texts round from give the price
// text: the program writes price = money ÷ quantity and total = price ×
// quantity, each rounded to its own number text.
bool price_within_rounding(std::string_view quantity_text, double quantity, std::string_view price_text,
                           double price, std::string_view total_text, double total) {
  // A little more than the texts' own steps, for the rounding of the doubles.
  constexpr double slack = 1 + 1e-9;
  const double hq = half_step(quantity_text) * slack, ht = half_step(total_text) * slack;
  const double hp = half_step(price_text) * slack;
  if (quantity - hq <= 0 && quantity + hq >= 0) return false;
  const double corners[] = {(total - ht) / (quantity - hq), (total - ht) / (quantity + hq),
                            (total + ht) / (quantity - hq), (total + ht) / (quantity + hq)};
  const double low = *std::min_element(std::begin(corners), std::end(corners));
  const double high = *std::max_element(std::begin(corners), std::end(corners));
  return high >= price - hp && low <= price + hp;
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The item of a log's name: letter case does not matter, and a "_" of the
// file name stands for the "/" or "\" that the name cannot hold.
bool names_item(std::string_view written, std::string_view known) {
  if (written.size() != known.size()) return false;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const char w = written[i], k = known[i];
    if (fold(w) == fold(k) || (k == '_' && (w == '/' || w == '\\'))) continue;
    return false;
  }
  return true;
}

}  // namespace

std::string history_entry(std::string_view kind, double quantity, const Item& items, double price,
                          double total, double balance) {
  std::string entry;
  entry.reserve(128);
  entry += kind;
  entry += format_number(quantity).view();
  entry += '.';
  entry += items;
  entry += at;
  entry += format_number(price).view();
  entry += each;
  entry += format_number(total).view();
  entry += balance_label;
  entry += format_number(balance).view();
  return entry;
}

RecordFields read_record(std::string_view record, std::optional<std::string_view> known_item) {
  RecordFields f;
  if (record == reset_marker) {
    f.kind = RecordKind::reset;
    return f;
  }
  RecordKind kind;
  if (record.starts_with(entry_kind::bought)) {
    kind = RecordKind::bought;
    record.remove_prefix(entry_kind::bought.size());
  } else if (record.starts_with(entry_kind::sold)) {
    kind = RecordKind::sold;
    record.remove_prefix(entry_kind::sold.size());
  } else {
    return f;
  }
  std::string_view balance, total, price;
  if (!cut_last(record, balance_label, balance) || !cut_last(record, each, total) || !cut_last(record, at, price))
    return f;

  // What is left is quantity "." item.
  auto take = [&](std::size_t cut, Split split) {
    f.kind = kind;
    f.quantity = record.substr(0, cut);
    f.item = record.substr(cut + 1);
    f.unit_price = price;
    f.total = total;
    f.balance = balance;
    f.split = split;
    return f;
  };
  if (known_item && record.size() > known_item->size()) {
    const std::size_t cut = record.size() - known_item->size() - 1;
    if (record[cut] == '.' && is_number_text(record.substr(0, cut)) && names_item(record.substr(cut + 1), *known_item))
      return take(cut, Split::by_name);
  }
  // A quantity holds at most one ".", so only the first two dots can end it.
  const std::size_t first = record.find('.');
  if (first == std::string_view::npos) return f;
  const std::size_t second = record.find('.', first + 1);
  const std::string_view short_text = record.substr(0, first);
  const std::string_view long_text = second == std::string_view::npos ? std::string_view() : record.substr(0, second);
  const bool short_number = is_number_text(short_text);
  const bool long_number = second != std::string_view::npos && is_number_text(long_text);
  if (!short_number && !long_number) return f;
  if (!long_number) return take(first, Split::single);
  if (!short_number) return take(second, Split::single);
  const auto short_q = number_value(short_text), long_q = number_value(long_text);
  const auto p = number_value(price), t = number_value(total);

  // Two cuts: the one by which the program's own arithmetic gives the price.
  // Not "total ÷ quantity writes as the price": the total on record is
  // rounded too, and that alone can tip the price text to its neighbour.
  const bool short_fits = price_within_rounding(short_text, *short_q, price, *p, total, *t);
  const bool long_fits = price_within_rounding(long_text, *long_q, price, *p, total, *t);
  if (short_fits != long_fits) return take(short_fits ? first : second, Split::by_price);
  // The program writes only its own number text: "2" and never "2.".
  const bool short_own = format_number(*short_q).view() == short_text;
  const bool long_own = format_number(*long_q).view() == long_text;
  if (short_fits && short_own != long_own) return take(short_own ? first : second, Split::by_price);
  take(first, short_fits ? Split::both_fit : Split::none_fits);
  f.other_quantity = long_text;
  return f;
}

}  // namespace store
