#include "commands/entry.h"

#include <charconv>

#include "store/ledger_files.h"
#include "store/number_text.h"

namespace commands {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t digits_from(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

bool is_number_byte(char c) { return is_digit(c) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'; }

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

bool gives_total(std::string_view quantity, double price, std::string_view total) {
  const auto q = number_value(quantity);
  return q && store::format_number(*q * price).view() == total;
}

}  // namespace

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::bought: return "bought";
    case Kind::sold: return "sold";
    case Kind::reset: return "reset";
    case Kind::unknown: break;
  }
  return "unknown";
}

bool is_number_text(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_end = digits_from(s, i);
  std::size_t digits = int_end - i;
  i = int_end;
  if (i < s.size() && s[i] == '.') {
    const std::size_t frac_end = digits_from(s, i + 1);
    digits += frac_end - (i + 1);
    i = frac_end;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_end = digits_from(s, i);
    if (exp_end == i) return false;
    i = exp_end;
  }
  return i == s.size();
}

std::optional<double> number_value(std::string_view text) {
  if (!is_number_text(text)) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  // A zero in front, so that ".5" and "5." convert as they read.
  char small[64];
  std::string large;
  char* buf = small;
  if (text.size() + 1 > sizeof small) {
    large.resize(text.size() + 1);
    buf = large.data();
  }
  buf[0] = '0';
  text.copy(buf + 1, text.size());
  const char* const end = buf + text.size() + 1;
  double value = 0;
  const auto r = std::from_chars(buf, end, value, std::chars_format::general);
  if (r.ec != std::errc{} || r.ptr != end) return std::nullopt;
  return negative ? -value : value;
}

Entry parse_entry(std::string_view record) {
  Entry e;
  if (record == store::reset_marker) {
    e.kind = Kind::reset;
    return e;
  }
  Kind kind;
  if (record.starts_with("Bought.")) {
    kind = Kind::bought;
    record.remove_prefix(7);
  } else if (record.starts_with("Sold.")) {
    kind = Kind::sold;
    record.remove_prefix(5);
  } else {
    return e;
  }
  std::string_view balance, total, price;
  if (!cut_last(record, "gp).Balance:", balance) || !cut_last(record, ".each(", total) ||
      !cut_last(record, ".at.", price))
    return e;

  // What is left is quantity "." item. A quantity holds at most one ".", so
  // only the first two dots can end it.
  const std::size_t first = record.find('.');
  if (first == std::string_view::npos) return e;
  const std::size_t second = record.find('.', first + 1);
  const bool short_one = is_number_text(record.substr(0, first));
  const bool long_one = second != std::string_view::npos && is_number_text(record.substr(0, second));
  if (!short_one && !long_one) return e;

  std::size_t cut = short_one ? first : second;
  if (short_one && long_one) {
    const std::string_view a = record.substr(0, first), b = record.substr(0, second);
    const auto p = number_value(price);
    const bool a_fits = p && gives_total(a, *p, total);
    const bool b_fits = p && gives_total(b, *p, total);
    if (b_fits != a_fits) {
      cut = b_fits ? second : first;
    } else {
      e.note = "ambiguous split: quantity ";
      e.note += a;
      e.note += " or ";
      e.note += b;
      e.note += a_fits ? "; both give the total, took " : "; neither gives the total, took ";
      e.note += a;
    }
  }
  e.kind = kind;
  e.quantity = record.substr(0, cut);
  e.item = record.substr(cut + 1);
  e.unit_price = price;
  e.total = total;
  e.balance = balance;
  return e;
}

}  // namespace commands
