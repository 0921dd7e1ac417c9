/*
 * Hands out one typed line in pieces of at most `cap` bytes, reading the next once it is used up.
 */
#include "cycle/typed_input.h"

#include <algorithm>
#include <cstring>

namespace cycle {

std::size_t TypedSource::fill(char* buf, std::size_t cap) {
  if (given_ == line_.size()) {
    line_.clear();
    given_ = 0;
    con_.read_line(line_);
  }
  const std::size_t n = std::min(cap, line_.size() - given_);
  std::memcpy(buf, line_.data() + given_, n);
  given_ += n;
  return n;
}

}  // namespace cycle
