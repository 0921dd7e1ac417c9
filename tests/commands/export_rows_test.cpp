// Rows of the export, from records read the way the system reads them.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

#include "commands/export.h"
#include "commands/records.h"

namespace commands {
namespace {

// Hands the bytes out a few at a time, so records cross every boundary.
class Chunks : public store::Source {
 public:
  explicit Chunks(std::string bytes, std::size_t step = 7) : bytes_(std::move(bytes)), step_(step) {}
  std::size_t fill(char* buf, std::size_t cap) override {
    const std::size_t n = std::min({cap, step_, bytes_.size() - at_});
    std::memcpy(buf, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_, at_ = 0;
};

std::string exported(const std::string& file, Format format, std::size_t step = 7) {
  Chunks source(file, step);
  store::TokenReader records(&source);
  Output out;
  export_records(records, format, out);
  out.flush();
  return out.held();
}

const std::string header = "kind,quantity,item,unit_price,total,balance,text,note\r\n";

TEST(ExportRows, CsvQuotesATextWithACommaOrAQuoteAndNothingElse) {
  EXPECT_EQ(exported("Bought.1.a,b.at.2.each(2gp).Balance:-2\r\n", Format::csv),
            header + "bought,1,\"a,b\",2,2,-2,\"Bought.1.a,b.at.2.each(2gp).Balance:-2\",\r\n");
  EXPECT_EQ(exported("Sold.1.5\"x.at.2.each(2gp).Balance:2\r\n", Format::csv),
            header + "sold,1,\"5\"\"x\",2,2,2,\"Sold.1.5\"\"x.at.2.each(2gp).Balance:2\",\r\n");
  EXPECT_EQ(exported("\"\r\n,\r\nplain\r\n", Format::csv),
            header + "unknown,,,,,,\"\"\"\",\r\nunknown,,,,,,\",\",\r\nunknown,,,,,,plain,\r\n");
  EXPECT_EQ(exported("", Format::csv), header);
}

TEST(ExportRows, JsonLinesEscapeQuotesBackslashesAndNul) {
  EXPECT_EQ(exported(std::string("Sold.1.\"\\\0.at.2.each(2gp).Balance:2", 35), Format::json),
            "{\"kind\":\"sold\",\"quantity\":\"1\",\"item\":\"\\\"\\\\\\u0000\",\"unit_price\":\"2\",\"total\":\"2\","
            "\"balance\":\"2\",\"text\":\"Sold.1.\\\"\\\\\\u0000.at.2.each(2gp).Balance:2\",\"note\":null}\n");
  EXPECT_EQ(exported("Balance.Reset.to.0gp", Format::json),
            "{\"kind\":\"reset\",\"quantity\":null,\"item\":null,\"unit_price\":null,\"total\":null,"
            "\"balance\":null,\"text\":\"Balance.Reset.to.0gp\",\"note\":null}\n");
  EXPECT_EQ(exported("", Format::json), "");
}

TEST(ExportRows, TextIsDecodedFromCodePage437) {
  // Byte 1 is the console's face picture, 127 its house, 0x82 e acute, 0xB0
  // the light shade, 0xFF the no-break space.
  EXPECT_EQ(exported("\x01\x7f\x82\xb0\xff\x14", Format::csv),
            header + "unknown,,,,,,\u263A\u2302\u00E9\u2591\u00A0\u00B6,\r\n");
}

TEST(ExportRows, RecordsAreTokensAsTheSystemReadsThem) {
  // Any whitespace separates records, CR is dropped wherever it stands, and
  // byte 26 ends the file.
  EXPECT_EQ(exported("\r\na\tb\x0b" "c\fd  e\r\nf\rg\x1ah", Format::csv),
            header + "unknown,,,,,,a,\r\nunknown,,,,,,b,\r\nunknown,,,,,,c,\r\nunknown,,,,,,d,\r\n"
                     "unknown,,,,,,e,\r\nunknown,,,,,,fg,\r\n");
}

TEST(ExportRows, ARecordTooLongToParseGoesOutWholeInPieces) {
  // Quotes on both sides of the point where the record stops being held.
  std::string longer(record_cap - 1, 'x');
  longer += "\"\"";
  longer += std::string(3 * record_cap, 'y');
  std::string quoted = longer;
  for (std::size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2) quoted.insert(at, 1, '"');
  const std::string file = "Bought.1.Wood.at.2.each(2gp).Balance:-2\r\n" + longer + "\r\nSold.1.Wood.at.2.each(2gp).Balance:0";
  for (std::size_t step : {std::size_t{7}, std::size_t{4096}}) {
    EXPECT_EQ(exported(file, Format::csv, step),
              header + "bought,1,Wood,2,2,-2,Bought.1.Wood.at.2.each(2gp).Balance:-2,\r\nunknown,,,,,,\"" + quoted +
                  "\",\r\nsold,1,Wood,2,2,0,Sold.1.Wood.at.2.each(2gp).Balance:0,\r\n");
  }
  std::string escaped = longer;
  for (std::size_t at = 0; (at = escaped.find('"', at)) != std::string::npos; at += 2) escaped.insert(at, 1, '\\');
  EXPECT_EQ(exported(longer, Format::json),
            "{\"kind\":\"unknown\",\"quantity\":null,\"item\":null,\"unit_price\":null,\"total\":null,"
            "\"balance\":null,\"text\":\"" + escaped + "\",\"note\":null}\n");
  // A record of exactly the cap is still parsed whole.
  const std::string at_cap = "Bought.1." + std::string(record_cap - 35, 'w') + ".at.2.each(2gp).Balance:-2";
  ASSERT_EQ(at_cap.size(), record_cap);
  EXPECT_EQ(exported(at_cap, Format::csv).substr(header.size(), 9), "bought,1,");
}

}  // namespace
}  // namespace commands
