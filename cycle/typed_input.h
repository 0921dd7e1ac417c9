// Standard input as a token stream: each refill is one line typed on the
// console, with echo.
#pragma once

#include <string>

#include "console/console.h"
#include "store/tokens.h"

namespace cycle {

class TypedSource : public store::Source {
 public:
  explicit TypedSource(console::Console& con) : con_(con) {}
  std::size_t fill(char* buf, std::size_t cap) override;
  void drop_line() override { given_ = line_.size(); }

 private:
  console::Console& con_;
  std::string line_;
  std::size_t given_ = 0;  // bytes of line_ already handed out
};

}  // namespace cycle
