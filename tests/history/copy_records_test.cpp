// The copy's reading of the history: the records it makes must be, byte for
// byte, what reading each entry with the token reader gives, whatever the
// history holds and however its reads are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "history/copy.h"
#include "history/ledger_fixture.h"
#include "store/tokens.h"

namespace {

using namespace std::string_literals;

// The records as the token reader gives them: the first `count` tokens, each
// after a CR LF.
std::string read_by_tokens(std::string_view text, std::int64_t count) {
  // A token may arrive in several pieces. The CR LF goes before the first one and is then emptied,
  // so "ab" and "c" give one record "\r\nabc". A count of zero or less gives no record.
  store::TextSource source(text);
  store::TokenReader history(&source);
  std::string records;
  for (std::int64_t i = 0; i < count; ++i) {
    std::string_view record_start = "\r\n";
    const bool read = history.read_token_into([&](const char* piece, std::size_t n) {
      records += record_start;
      record_start = {};
      records.append(piece, n);
    });
    // The text ran out before the count was reached; what has been read so far stands.
    if (!read) break;
  }
  return records;
}

// Counts by the same reader that makes the expected records, so the counts tried around it sit
// right at the end of what that reader finds.
std::int64_t count_tokens(std::string_view text) {
  store::TextSource source(text);
  store::TokenReader history(&source);
  std::int64_t tokens = 0;
  while (history.read_token_into([](const char*, std::size_t) {})) ++tokens;
  return tokens;
}

// Hands its text out at most `chunk` bytes at a time.
class ChunkedSource : public store::Source {
 public:
  // The chunk must be at least 1, since a fill that returns 0 looks like the end of the text. The
  // text is only viewed, so the caller's string has to outlive the source.
  ChunkedSource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    // The last term shortens the final read and makes the ones after it return 0. Five bytes in
    // chunks of 2 come out as 2, 2, 1 and then 0.
    const std::size_t n = std::min({cap, chunk_, text_.size()});
    std::copy_n(text_.data(), n, buf);
    text_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view text_;
  std::size_t chunk_;
};

// Takes every piece, or refuses from the `refuse_at`-th on (from 0).
class Collect : public history::RecordSink {
 public:
  // The default is a number that no run reaches, so that sink takes everything.
  explicit Collect(std::size_t refuse_at = SIZE_MAX) : refuse_at_(refuse_at) {}
  bool add(std::string_view bytes) override {
    // The refused piece is counted too. With a limit of 1 the first piece is taken, the second is
    // refused, and the count stands at 2.
    if (pieces++ >= refuse_at_) return false;
    records.append(bytes);
    // Refused pieces have returned above, so this covers only what was taken.
    largest = std::max(largest, bytes.size());
    return true;
  }
  std::string records;
  std::size_t pieces = 0, largest = 0;

 private:
  std::size_t refuse_at_;
};

std::string read_by_copy(std::string_view text, std::int64_t count, std::size_t chunk) {
  ChunkedSource source(text, chunk);
  Collect out;
  // Success is expected for a count beyond the last entry as well: running out of text is not a
  // failure.
  EXPECT_TRUE(history::copy_records(source, count, out));
  return out.records;
}

// Every count around the number of entries, through reads cut at sizes that
// fall inside entries, line ends and blocks, and whole.
void expect_same_records(const std::string& text, const std::string& name) {
  const std::int64_t tokens = count_tokens(text);
  // For an empty text some of these values coincide, which only repeats a comparison. The last one
  // does not fit in 32 bits.
  const std::vector<std::int64_t> counts = {-1, 0, 1, 2, tokens - 1, tokens, tokens + 1, std::int64_t{1} << 40};
  // Reads of one byte part each CR from its LF, so what was seen has to be carried over from one
  // read to the next.
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{63}, std::size_t{64}, std::size_t{4097},
                                  std::size_t{1} << 20})
    for (const std::int64_t count : counts)
      ASSERT_EQ(read_by_copy(text, count, chunk), read_by_tokens(text, count))
          << name << ", count " << count << ", reads of " << chunk;
}

std::string repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(CopyRecords, GiveWhatTheTokenReaderReads) {
  using history_testing::history_text;
  const std::string plain = history_text(200);
  const std::string long_entry(200000, 'x');
  std::string entry_with_crs;
  // 300 stretches of 998 bytes make one entry of 299,400. As 998 is not a multiple of 64, the CRs
  // fall at different places within 64-byte blocks.
  for (int i = 0; i < 300; ++i) entry_with_crs += std::string(997, 'y') + "\r";
  struct Case {
    std::string name, text;
  };
  // Where a letter from a to f would follow a hex escape, the literal is split: "\x1a" directly
  // before an a would be read as one longer escape.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"only whitespace", " \t\r\n\v\f \r\n"},
      {"one entry, no line end", "Sold.1"},
      {"entries, no final line end", "a\r\nb\r\nc"},
      {"runs of spaces and tabs", "   a  \t  b\t\t\tc   "},
      {"every kind of space", "a\tb\nc\vd\fe f"},
      {"a lone CR joins", "ab\rcd\r\ref\r"},
      {"lone LF", "a\nb\nc\n"},
      {"LF CR", "a\n\rb\n\rc"},
      {"CR CR LF", "a\r\r\nb\r\r\n"},
      {"blank lines", "\r\n\r\na\r\n\r\n\r\nb\r\n\r\n"},
      {"leading whitespace", "  \r\n\ta\r\nb\r\n"},
      {"byte 26 ends it", "a\r\nb\x1a\r\nc\r\n"},
      {"byte 26 first", "\x1a" "a\r\nb\r\n"},
      {"byte 26 inside a plain run", history_text(40) + "\x1a" + history_text(3)},
      {"NUL and control bytes", "a\0b\r\n\x01\x02\x1b\x1f c\r\n\x7f"s},
      {"high bytes", "\x80\xff\xa0\r\n\xc3\xa9t\xe9\r\n\xfe"},
      {"plain entries", plain},
      {"plain entries without their last line end", plain.substr(0, plain.size() - 2)},
      {"plain entries with a space in the middle", history_text(60) + " " + history_text(60, 61)},
      {"plain entries with a lone LF in the middle", history_text(60) + "\n" + history_text(60, 61)},
      {"plain entries with a space inside one", history_text(60) + "Sold.4.Wood at.3\r\n" + history_text(60, 61)},
      {"long entries one space apart", "Bought.10.Wood.at.2.5 Sold.4.Wood.at.3.each Bought.7.Wood.at.1\r\n"},
      {"plain entries with a CR inside one", history_text(60) + "Sold.\r7\r\n" + history_text(60, 61)},
      {"plain entries with a NUL inside one", history_text(60) + "So\0ld\r\n"s + history_text(60, 61)},
      {"short plain entries", repeated("a\r\n", 500)},
      {"plain entries of every length", [] {
         std::string text;
         // Lengths 1 to 149 move the line end one byte further each time, past 64 and 128.
         for (int n = 1; n < 150; ++n) text += std::string(static_cast<std::size_t>(n), 'k') + "\r\n";
         return text;
       }()},
      {"an entry longer than a read", "a\r\n" + long_entry + "\r\nb\r\n"},
      {"a long entry full of CRs", entry_with_crs + "\r\nz"},
      {"a long entry alone", long_entry},
      {"a history longer than a batch", history_text(4000)},
  };
  // A mismatch leaves expect_same_records at once but not this loop, so each text that differs is
  // reported.
  for (const Case& c : cases) expect_same_records(c.text, c.name);
}

TEST(CopyRecords, GiveWhatTheTokenReaderReadsOfRandomHistories) {
  // Mostly plain entries, so whole blocks go over as they are, with odd
  // bytes sown at random among them.
  std::mt19937 random(18);
  // The suffix s keeps the NUL and the bytes after it in the set.
  const std::string odd = " \t\n\r\v\f\x1a\x00\x01\x80\xff"s;
  for (int round = 0; round < 1000; ++round) {
    std::string text;
    // From one odd byte in 2 stretches to one in 401, so some rounds are mostly odd and others
    // nearly plain.
    const int odd_one_in = 2 + static_cast<int>(random() % 400);
    // Each tenth round may reach almost 40,000 bytes and the others almost 2,000. A size of 0
    // leaves the text empty.
    const std::size_t size = random() % (round % 10 == 0 ? 40000 : 2000);
    while (text.size() < size) {
      // The stretch may have no letters at all, which puts blank lines and neighbouring odd bytes
      // into the text.
      text.append(random() % 70, static_cast<char>('a' + random() % 26));
      if (random() % odd_one_in == 0)
        text += odd[random() % odd.size()];
      else
        text += "\r\n";
    }
    // Adding 3 keeps the divisor above zero for a text without tokens and lets the count run up to
    // two past the last one.
    const auto count = static_cast<std::int64_t>(random() % static_cast<unsigned>(count_tokens(text) + 3));
    // A third of the rounds read 1 to 5 bytes at a time. The 1 added in front rules out a chunk of
    // 0, which would look like an empty history.
    const std::size_t chunk = 1 + random() % (round % 3 == 0 ? 5 : 70000);
    ASSERT_EQ(read_by_copy(text, count, chunk), read_by_tokens(text, count))
        << "round " << round << ", count " << count << ", reads of " << chunk;
  }
}

TEST(CopyRecords, HandOverPiecesOfBoundedSize) {
  // Neither a long history nor one long entry is ever held whole.
  const std::string many = history_testing::history_text(60000);
  // 4 MiB without any whitespace, so there is no entry boundary at which the copy could hand over
  // what it has.
  const std::string one(4 << 20, 'w');
  for (const std::string* text : {&many, &one}) {
    store::TextSource source(*text);
    Collect out;
    ASSERT_TRUE(history::copy_records(source, std::int64_t{1} << 40, out));
    // In the long history each entry's CR LF moves from behind to in front, so the size stays the
    // same. The single entry has no line end of its own and grows by the 2 bytes put before it.
    EXPECT_EQ(out.records.size(), text == &one ? one.size() + 2 : many.size());
    // The limit is 262,144 bytes, so the 4,194,306 bytes of the single entry need at least 17
    // pieces.
    EXPECT_LE(out.largest, std::size_t{256} << 10);
  }
}

TEST(CopyRecords, StopWhenThePiecesAreRefused) {
  // Must be long enough to be handed over in four pieces or more. With fewer, the limit of 3 would
  // never be reached and the copy would succeed.
  const std::string text = history_testing::history_text(20000);
  for (const std::size_t refuse_at : {0, 1, 3}) {
    store::TextSource source(text);
    Collect out(refuse_at);
    EXPECT_FALSE(history::copy_records(source, 20000, out)) << refuse_at;
    // The refused piece is in the count, hence the 1; a higher number would mean that the copy
    // went on after the refusal.
    EXPECT_EQ(out.pieces, refuse_at + 1) << "no piece is offered after a refusal";
  }
}

}  // namespace
