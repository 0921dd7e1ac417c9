#include "store/tokens.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Hands its text out a few bytes at a time, so reads cross refills.
class TextSource : public store::Source {
 public:
  explicit TextSource(std::string text, std::size_t chunk = 3) : text_(std::move(text)), chunk_(chunk) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    const std::size_t n = std::min({cap, chunk_, text_.size() - at_});
    text_.copy(buf, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string text_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

struct NumberCase {
  const char* input;
  bool ok;
  double value;      // when ok
  const char* next;  // the token the next read sees ("" = none)
};

TEST(Tokens, ReadsNumbersAsTheyAreWritten) {
  const NumberCase cases[] = {
      {"42", true, 42, ""},
      {"  \t\r\n -13.5\r\n", true, -13.5, ""},
      {"+2.5E-1", true, 0.25, ""},
      {"1e3", true, 1000, ""},
      {".5", true, 0.5, ""},
      {"5.", true, 5, ""},
      {"-.5x", true, -0.5, "x"},
      {"1.2.3", true, 1.2, ".3"},
      {"1\r2", true, 12, ""},    // CR is ignored wherever it stands
      {"12 5", true, 12, "5"},
      {"7abc", true, 7, "abc"},
      {"1e", false, 0, ""},
      {"1e+", false, 0, ""},
      {"abc", false, 0, ""},
      {"-", false, 0, ""},
      {".", false, 0, ""},
      {"+.e5", false, 0, ""},
      {"", false, 0, ""},
      {"   \r\n", false, 0, ""},
      {"\x1a" "5", false, 0, ""},  // byte 26 ends the input
      {"5\x1a" "7", true, 5, ""},
      {"1e999", false, 0, ""},     // out of range
      {"-1e999", false, 0, ""},
  };
  for (const NumberCase& c : cases) {
    TextSource source(c.input);
    store::TokenReader reader(&source);
    double value = -99;
    EXPECT_EQ(reader.read_number(value), c.ok) << '"' << c.input << '"';
    EXPECT_EQ(value, c.ok ? c.value : -99) << '"' << c.input << '"';
    std::string next;
    (void)reader.read_token(next);
    EXPECT_EQ(next, c.ok ? c.next : "") << '"' << c.input << '"';
  }
}

// Numbers with far more digits than a double holds keep only a bounded part
// of them, and still convert to the nearest double, as the whole text would.
TEST(Tokens, LongNumbersConvertToTheNearestDouble) {
  // 1 + 2^-53 is exactly half-way between 1 and the next double; a non-zero
  // digit a thousand places further on must tip it up.
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
  std::string digits2000;
  for (int i = 0; i < 2000; ++i) digits2000 += static_cast<char>('1' + (i * 7) % 9);
  const std::string cases[] = {
      halfway,
      halfway + std::string(1000, '0') + "1",
      std::string(5000, '0') + "1.5",
      "0." + std::string(300, '0') + digits2000,
      digits2000 + "e-1990",
      digits2000.substr(0, 300) + "." + digits2000,
      "1e" + std::string(3000, '0') + "5",
      "-0." + std::string(4000, '0'),
  };
  for (const std::string& text : cases) {
    TextSource source(text, 4096);
    store::TokenReader reader(&source);
    double value = -99;
    EXPECT_TRUE(reader.read_number(value)) << text.substr(0, 60);
    EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << text.substr(0, 60);
  }
  const std::string too_big = digits2000 + "e" + std::string(40, '9');
  TextSource source(too_big, 4096);
  store::TokenReader reader(&source);
  double value = -99;
  EXPECT_FALSE(reader.read_number(value));
  EXPECT_EQ(value, -99);
}

TEST(Tokens, ReadsTokensWholeAndKeepsAsMuchAsFits) {
  TextSource source("  Wood Oak\r\n\tIron\xff\x01Ore  ", 2);
  store::TokenReader reader(&source);
  std::string t;
  EXPECT_TRUE(reader.read_token(t));
  EXPECT_EQ(t, "Wood");
  EXPECT_TRUE(reader.read_token(t, 2));
  EXPECT_EQ(t, "Oa");  // the rest of the token is used up, not left for the next read
  EXPECT_TRUE(reader.read_token(t));
  EXPECT_EQ(t, "Iron\xff\x01Ore");
  EXPECT_FALSE(reader.read_token(t));
  EXPECT_EQ(t, "");
}

TEST(Tokens, FileStreamStaysFailedAfterAFailedRead) {
  TextSource source("1 abc 2 3");
  store::TokenReader reader(&source);
  double v = 0;
  EXPECT_TRUE(reader.read_number(v));
  EXPECT_FALSE(reader.read_number(v));
  EXPECT_TRUE(reader.failed());
  EXPECT_FALSE(reader.read_number(v));
  EXPECT_EQ(v, 1);
  std::string t = "kept?";
  EXPECT_FALSE(reader.read_token(t));
  EXPECT_EQ(t, "");
}

TEST(Tokens, StreamThatDidNotOpenIsFailedFromTheStart) {
  store::TokenReader reader(nullptr);
  double v = 3;
  std::string t = "x";
  EXPECT_FALSE(reader.read_number(v));
  EXPECT_FALSE(reader.read_token(t));
  EXPECT_EQ(v, 3);
  EXPECT_EQ(t, "");
}

// Standard input: one line per refill, like a person typing.
class Lines : public store::Source {
 public:
  explicit Lines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    if (next_ == lines_.size()) return 0;
    ++refills;
    const std::string& l = lines_[next_++];
    return l.copy(buf, cap);
  }
  int refills = 0;

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

TEST(Tokens, TypedInputDropsTheRestOfTheLineAfterAFailedRead) {
  Lines lines({"abc 5 6\n", "7\n"});
  store::TokenReader reader(&lines, store::TokenReader::Mode::typed);
  double v = 1;
  EXPECT_FALSE(reader.read_number(v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(reader.failed());
  EXPECT_TRUE(reader.read_number(v));
  EXPECT_EQ(v, 7);  // not 5: the rest of the failed line was dropped
}

TEST(Tokens, TypedNumbersOnOneLineFeedTheFollowingReads) {
  Lines lines({"25 10\n", "3\n"});
  store::TokenReader reader(&lines, store::TokenReader::Mode::typed);
  double a = 0, b = 0, c = 0;
  EXPECT_TRUE(reader.read_number(a));
  EXPECT_TRUE(reader.read_number(b));
  EXPECT_EQ(lines.refills, 1);
  EXPECT_TRUE(reader.read_number(c));
  EXPECT_EQ(a, 25);
  EXPECT_EQ(b, 10);
  EXPECT_EQ(c, 3);
}

// A typed line ended by Ctrl-D arrives with byte 26 in it: it ends that one
// read as the end of input does, and the next read waits for a new line.
TEST(Tokens, TypedEndOfInputEndsOneReadOnly) {
  Lines lines({"Oak\x1a\n", "30\n", "\x1a\n", "2 9\x1a 8\n", "5\n"});
  store::TokenReader reader(&lines, store::TokenReader::Mode::typed);
  std::string t;
  EXPECT_TRUE(reader.read_token(t));
  EXPECT_EQ(t, "Oak");
  double v = 1;
  EXPECT_TRUE(reader.read_number(v));
  EXPECT_EQ(v, 30);
  EXPECT_EQ(lines.refills, 2);
  EXPECT_FALSE(reader.read_number(v));  // an empty line ended by Ctrl-D
  EXPECT_EQ(v, 30);
  EXPECT_TRUE(reader.read_number(v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(reader.read_number(v));  // the end comes after the 9
  EXPECT_EQ(v, 9);
  EXPECT_TRUE(reader.read_number(v));  // "8" after the end is gone with it
  EXPECT_EQ(v, 5);
  EXPECT_FALSE(reader.failed());
}

TEST(Tokens, TypedBlankLinesKeepATokenReadWaiting) {
  Lines lines({"\n", "   \n", "Iron Ore\n"});
  store::TokenReader reader(&lines, store::TokenReader::Mode::typed);
  std::string t;
  EXPECT_TRUE(reader.read_token(t));
  EXPECT_EQ(t, "Iron");
  EXPECT_EQ(lines.refills, 3);
  double v = 4;
  EXPECT_FALSE(reader.read_number(v));  // "Ore" is not a number
  EXPECT_EQ(v, 4);
}

TEST(Tokens, MegabyteTokenWithoutWhitespaceReadsInOnePiece) {
  std::string big(1 << 20, 'z');
  TextSource source(big + " 5", 4096);
  store::TokenReader reader(&source);
  std::string t;
  EXPECT_TRUE(reader.read_token(t, 19));
  EXPECT_EQ(t, std::string(19, 'z'));
  double v = 0;
  EXPECT_TRUE(reader.read_number(v));
  EXPECT_EQ(v, 5);
}

}  // namespace
