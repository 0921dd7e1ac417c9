/*
 * Streams records out as CSV or JSON rows. export_records picks a RecordSink for the format and
 * read_records drives it: a record that arrives whole goes through parse_entry, while a long one
 * comes as a head, pieces and an end and is never parsed. Both sinks must therefore leave a row
 * open between those calls.
 */
#include "commands/export.h"

#include "commands/csv.h"
#include "commands/entry.h"
#include "commands/json.h"
#include "commands/records.h"

namespace commands {

namespace {

class CsvRows : public RecordSink {
 public:
  CsvRows(Output& out, std::optional<std::string_view> item) : out_(out), item_(item) {
    // The header goes out on construction, so a file without records still yields it.
    out_.put("kind,quantity,item,unit_price,total,balance,text,note");
    out_.put(csv_line_end);
  }

  void record(std::string_view text) override {
    const Entry e = parse_entry(text, item_);
    out_.put(kind_name(e.kind));
    out_.put(',');
    out_.put(e.quantity);
    out_.put(',');
    csv_text(out_, e.item);
    out_.put(',');
    out_.put(e.unit_price);
    out_.put(',');
    out_.put(e.total);
    out_.put(',');
    out_.put(e.balance);
    out_.put(',');
    csv_text(out_, text);
    out_.put(',');
    csv_text(out_, e.note);
    out_.put(csv_line_end);
  }

  void long_record_begin(std::string_view head) override {
    // Six commas after the kind leave the five parsed fields empty and reach the text column,
    // whose quote stays open for the pieces.
    out_.put("unknown,,,,,,\"");
    csv_quoted_piece(out_, head);
  }
  void long_record_piece(std::string_view piece) override { csv_quoted_piece(out_, piece); }
  void long_record_end() override {
    // Closes the text and adds the comma before an empty note.
    out_.put("\",");
    out_.put(csv_line_end);
  }

 private:
  Output& out_;
  std::optional<std::string_view> item_;
};

class JsonRows : public RecordSink {
 public:
  JsonRows(Output& out, std::optional<std::string_view> item) : out_(out), item_(item) {}

  void record(std::string_view text) override {
    const Entry e = parse_entry(text, item_);
    out_.put("{\"kind\":\"");
    out_.put(kind_name(e.kind));
    // Other kinds carry null fields, so a reader can tell a missing value from an empty one.
    if (e.kind == Kind::bought || e.kind == Kind::sold) {
      out_.put("\",\"quantity\":\"");
      out_.put(e.quantity);
      out_.put("\",\"item\":");
      json_string(out_, e.item);
      out_.put(",\"unit_price\":\"");
      out_.put(e.unit_price);
      out_.put("\",\"total\":\"");
      out_.put(e.total);
      out_.put("\",\"balance\":\"");
      out_.put(e.balance);
      out_.put("\",\"text\":");
    } else {
      out_.put(no_fields);
    }
    json_string(out_, text);
    out_.put(",\"note\":");
    if (e.note.empty()) {
      out_.put("null");
    } else {
      json_string(out_, e.note);
    }
    out_.put("}\n");
  }

  void long_record_begin(std::string_view head) override {
    out_.put("{\"kind\":\"unknown");
    out_.put(no_fields);
    out_.put('"');
    json_string_piece(out_, head);
  }
  void long_record_piece(std::string_view piece) override { json_string_piece(out_, piece); }
  void long_record_end() override { out_.put("\",\"note\":null}\n"); }

 private:
  // Starts with the quote that closes the kind and stops before the text's value, so both callers
  // must leave the kind's string open.
  static constexpr std::string_view no_fields =
      "\",\"quantity\":null,\"item\":null,\"unit_price\":null,\"total\":null,\"balance\":null,\"text\":";
  Output& out_;
  std::optional<std::string_view> item_;
};

}  // namespace

void export_records(store::TokenReader& records, Format format, Output& out,
                    std::optional<std::string_view> known_item) {
  if (format == Format::json) {
    JsonRows rows(out, known_item);
    read_records(records, rows);
  } else {
    // Plain falls in here along with CSV.
    CsvRows rows(out, known_item);
    read_records(records, rows);
  }
}

}  // namespace commands
