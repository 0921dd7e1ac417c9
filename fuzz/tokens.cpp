// The token reader over arbitrary bytes, read the ways the ledger reads: tokens
// of any length whole (the copy), cut to the history view's 49 and the pager's
// 199 bytes, numbers until the first failure (the load), numbers and tokens in
// turn, and typed input a line at a time. File-mode reads must agree with the
// reference reader whatever pieces the bytes arrive in.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/reference_reader.h"
#include "store/tokens.h"

namespace {

using fuzz::Cut;
using fuzz::PieceSource;

constexpr double untouched = -7777.25;

// Once a file stream has failed, reads fail without touching their targets.
void expect_failed_for_good(store::TokenReader& reader) {
  FUZZ_CHECK(reader.failed(), "the stream should be failed");
  double value = untouched;
  FUZZ_CHECK(!reader.read_number(value) && value == untouched, "a number was read after a failure");
  std::string token = "x";
  FUZZ_CHECK(!reader.read_token(token) && token.empty(), "a token was read after a failure");
}

void tokens_whole(std::string_view raw, const std::vector<std::string>& expected, Cut cut) {
  PieceSource source(raw, cut);
  store::TokenReader reader(&source);
  std::string token;
  for (std::size_t i = 0;; ++i) {
    token.clear();
    const bool ok = reader.read_token_into([&](const char* p, std::size_t n) { token.append(p, n); });
    if (!ok) {
      FUZZ_CHECK(i == expected.size(), "tokens ended after %zu of %zu", i, expected.size());
      break;
    }
    FUZZ_CHECK(i < expected.size(), "token %zu is one too many: \"%s\"", i, token.c_str());
    FUZZ_CHECK(token == expected[i], "token %zu: got %zu bytes, expected %zu", i, token.size(), expected[i].size());
  }
  expect_failed_for_good(reader);
}

// The history view keeps 49 bytes of an entry, the pager 199; the rest of the
// token is used up either way.
void tokens_cut(std::string_view raw, const std::vector<std::string>& expected) {
  PieceSource source(raw, Cut::ragged);
  store::TokenReader reader(&source);
  std::string token;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::size_t keep = i % 2 == 0 ? 49 : 199;
    FUZZ_CHECK(reader.read_token(token, keep), "token %zu was not read", i);
    FUZZ_CHECK(token == expected[i].substr(0, keep), "token %zu cut to %zu: got %zu bytes", i, keep, token.size());
  }
  FUZZ_CHECK(!reader.read_token(token, 49) && token.empty(), "a token after the last");
  expect_failed_for_good(reader);
}

// Reads in the order `plan` gives ('n' number, 't' token), again and again,
// and compares every result with the reference.
void mixed(std::string_view raw, std::string_view plan, Cut cut) {
  PieceSource source(raw, cut);
  store::TokenReader reader(&source);
  fuzz::ReferenceReader reference(raw);
  for (std::size_t i = 0;; ++i) {
    if (plan[i % plan.size()] == 'n') {
      double got = untouched, want = untouched;
      const fuzz::Outcome outcome = reference.read_number(want);
      if (outcome == fuzz::Outcome::out_of_range) return;
      const bool ok = reader.read_number(got);
      FUZZ_CHECK(ok == (outcome == fuzz::Outcome::ok), "read %zu: number read %s", i, ok ? "succeeded" : "failed");
      FUZZ_CHECK(std::memcmp(&got, &want, sizeof got) == 0, "read %zu: got %s, expected %s", i,
                 fuzz::exact(got).c_str(), fuzz::exact(want).c_str());
      if (!ok) break;
    } else {
      std::string got, want;
      const bool expected_ok = reference.read_token(want);
      const bool ok = reader.read_token(got);
      FUZZ_CHECK(ok == expected_ok, "read %zu: token read %s", i, ok ? "succeeded" : "failed");
      FUZZ_CHECK(got == want, "read %zu: token of %zu bytes, expected %zu", i, got.size(), want.size());
      if (!ok) break;
    }
  }
  expect_failed_for_good(reader);
}

// Typed input recovers after a failed read, so there is no end to compare
// with: each read must still give a sound result, and the reads must stop
// costing input once it is used up.
void typed(std::string_view raw, const std::vector<std::string>& expected) {
  // Token reads never fail before the end, so they see the same tokens. A
  // byte 26 (Ctrl-D at the terminal) ends only the read it falls in, and the
  // next one begins on a new line: there each read is only checked for
  // soundness, below.
  if (raw.find('\x1a') == std::string_view::npos) {
    PieceSource source(raw, Cut::lines);
    store::TokenReader reader(&source, store::TokenReader::Mode::typed);
    std::string token;
    for (const std::string& want : expected) {
      FUZZ_CHECK(reader.read_token(token) && token == want, "typed token differs");
    }
    FUZZ_CHECK(!reader.read_token(token) && token.empty(), "a typed token after the last");
  }
  PieceSource source(raw, Cut::lines);
  store::TokenReader reader(&source, store::TokenReader::Mode::typed);
  const std::size_t reads = raw.size() + 4;
  for (std::size_t i = 0; i < reads; ++i) {
    if (i % 3 == 1) {
      std::string token;
      if (reader.read_token(token, 199)) {
        FUZZ_CHECK(!token.empty() && token.size() <= 199, "typed token of %zu bytes", token.size());
        for (char c : token) FUZZ_CHECK(!fuzz::is_space_byte(c) && c != 26, "typed token holds byte %d", c);
      } else {
        FUZZ_CHECK(token.empty(), "a failed typed token read left %zu bytes", token.size());
      }
    } else {
      double value = untouched;
      if (!reader.read_number(value)) FUZZ_CHECK(value == untouched, "a failed typed number read changed it");
      FUZZ_CHECK(!std::isnan(value), "a typed number read gave not-a-number");
    }
    FUZZ_CHECK(!reader.failed(), "typed input stayed failed");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = fuzz::as_text(data, size);
  const std::vector<std::string> expected = fuzz::split_tokens(raw);

  for (Cut cut : {Cut::whole, Cut::bytes, Cut::ragged}) tokens_whole(raw, expected, cut);
  tokens_cut(raw, expected);
  // The load's own way: numbers only, until one fails.
  mixed(raw, "n", Cut::whole);
  mixed(raw, "n", Cut::bytes);
  // Every pairing of a number and a token read, one after the other.
  mixed(raw, "ntnnttt", Cut::ragged);
  typed(raw, expected);
  return 0;
}
