// A double written as the system's number text: fixed notation with at most six
// decimals and no trailing zeros from 0.0001 up to below 2^24, scientific
// notation otherwise; never a "+" outside the exponent, never "-0".
#pragma once

#include <string>
#include <string_view>

namespace store {

class NumberText {
 public:
  std::string_view view() const { return {buf_, len_}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }

 private:
  friend NumberText format_number(double value);
  char buf_[32];
  unsigned char len_ = 0;
};

// Values that are not finite never come from ordinary use. They are written as
// the largest number text that reads back as a finite value (not-a-number as
// 0), so a later load still reads every slot after them.
NumberText format_number(double value);

// Whole-number counters on the screen: plain decimal, "-" when negative.
std::string format_count(long long value);

}  // namespace store
