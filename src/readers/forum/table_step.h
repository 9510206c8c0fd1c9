// The reading of the forum and mail tables of the dBase clients: up to one slice of records
// per call, the record count as the progress, and the counting of unreadable records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "import/reader_api.h"
#include "storage/dbase_table.h"

namespace qv::forum {

// Memo values are taken up to this many characters before they are cut to their field.
inline constexpr size_t kMemoLimit = 65280;

class TableStep : public Reader {
 public:
  // `program` names the client in the message that gives a table up after five bad records;
  // empty: bad records are skipped without limit.
  TableStep(ReadSink& sink, std::string path, std::string program);

  uint8_t step(uint8_t& status, double& position) override;

  uint32_t badRecords() const { return bad_; }

 protected:
  // Converts the record read last: writes it, counts it as skipped, or passes over it.
  virtual void convert() = 0;
  // Checks the table's columns once it is open; false when the table is not of the layout.
  virtual bool hasLayout() = 0;

  ReadSink& sink() { return sink_; }
  DbaseReader& table() { return table_; }
  // The value of a column of the record read last (empty when the table lacks it); memo values
  // at most kMemoLimit characters.
  std::string value(std::string_view column);
  // Writes the record; a failed write ends the table.
  void write(const NHR& nhr, std::string_view text);

 private:
  // A record that could not be read. False when the table is given up.
  bool badRecord(uint32_t index);
  void tell(const std::string& text);

  ReadSink& sink_;
  std::string path_;
  std::string program_;
  DbaseReader table_;
  uint32_t next_ = 0;
  uint32_t bad_ = 0;
  double fileSize_ = 0;
  bool ended_ = false;
};

// The number a character or numeric column holds: its leading digits (after blanks), capped
// at UINT32_MAX; 0 when it starts with none.
uint32_t columnNumber(std::string_view text);

// An address in its one form: numeric service identifiers with a comma; an address that keeps
// its form loses a leading "INTERNET:" (letter case ignored unless `exactPrefix`).
std::string tableAddress(std::string_view address, bool exactPrefix);

// A text without one trailing CR LF.
std::string withoutCrLf(std::string text);

}  // namespace qv::forum
