// dBase III and FoxPro tables of other programs: reading any of them with their memo files
// (.DBT of dBase III and IV, .FPT of FoxPro), and writing dBase III tables with a .DBT memo
// file and a .NDX index.
//
// Values are the table's own bytes (no code page conversion): character columns come back
// without trailing blanks, numbers as the text the table holds, trimmed; memo columns are
// resolved to their text. Nothing throws: every operation returns a flag, and errorText()
// says what failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct DbaseColumn {
  std::string name;  // as stored, without the zero bytes after it
  char type = 'C';   // C, N, F, D, L, M, and FoxPro's I, Y, T, B, G, V, ...
  uint8_t length = 0;
  uint8_t decimals = 0;
  uint32_t offset = 0;  // of the column inside the record, after the deletion byte
};

class DbaseReader {
 public:
  DbaseReader() = default;
  ~DbaseReader();
  DbaseReader(const DbaseReader&) = delete;
  DbaseReader& operator=(const DbaseReader&) = delete;

  // Opens the table at `path` and, when its columns need one, the memo file beside it (the
  // table's name with .DBT or .FPT in any case). A table whose memo file is missing still
  // opens; its memo values come back empty and memoMissing() says so.
  bool open(const std::string& path);
  void close();

  uint8_t version() const { return version_; }
  uint32_t recordCount() const { return count_; }
  const std::vector<DbaseColumn>& columns() const { return columns_; }
  // The index of the column named `name` (case ignored), -1 when there is none.
  int column(std::string_view name) const;
  bool memoMissing() const { return memoMissing_; }
  // The last update date of the header (year, month, day).
  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }

  // Reads record `index` (0-based). False when it lies past the records the file holds.
  bool read(uint32_t index);
  bool deleted() const;
  // The record's first byte: ' ' for a live record, '*' for a deleted one (some programs
  // write other bytes for live records).
  char mark() const { return record_.empty() ? ' ' : record_[0]; }
  // The value of column `index` of the record read last (see the head of this file).
  std::string value(int index);
  // The raw bytes of the column inside the record.
  std::string_view raw(int index) const;

  const std::string& errorText() const { return error_; }

 private:
  bool fail(std::string text);
  bool openDbase2(const std::string& path, const uint8_t* h);
  std::string memo(uint32_t block);
  uint32_t memoBlockOf(int index) const;

  std::FILE* f_ = nullptr;
  std::FILE* memo_ = nullptr;
  bool foxMemo_ = false;
  uint32_t memoBlockSize_ = 512;
  bool memoMissing_ = false;
  uint8_t version_ = 0;
  int year_ = 0, month_ = 0, day_ = 0;
  uint32_t count_ = 0;
  uint16_t headerSize_ = 0;
  uint16_t recordSize_ = 0;
  std::vector<DbaseColumn> columns_;
  std::string record_;
  std::string error_;
};

// Writes a dBase III table (version 0x03, or 0x83 with memo columns) with its .DBT memo file
// (512-byte blocks, each text ended by two 0x1A bytes) and a .NDX index on the first column
// (duplicates allowed). The header's record count and the memo file's next free block are
// kept up to date on finish(); a table that was not finished holds a count of the records
// written before the last finish, so other programs never read half a record.
class DbaseWriter {
 public:
  DbaseWriter() = default;
  ~DbaseWriter();
  DbaseWriter(const DbaseWriter&) = delete;
  DbaseWriter& operator=(const DbaseWriter&) = delete;

  // Creates the table at `path` (replacing one that exists) with `columns` (names of at most
  // 10 characters; widths and types C, N, L, D, M), the memo file beside it when a column is
  // a memo, and writes the header. With `append` an existing table of the same columns is
  // opened and its records kept; a table of other columns is refused (nothing is changed).
  // `date` is the header's update date (year, month, day).
  bool create(const std::string& path, const std::vector<DbaseColumn>& columns, bool append,
              int year, int month, int day);
  // Sets the fields of the next record; unset fields stay blank. Character values are cut at
  // the width; numbers are right-aligned and a number wider than its column is written as
  // asterisks; memo values go to the memo file.
  void set(int column, std::string_view value);
  void setNumber(int column, int64_t value);
  // Appends the record. False when the disk refuses it.
  bool append();
  // Writes the record count, the end mark and the index, and closes the files. False when any
  // write failed: the table is then incomplete.
  bool finish();

  const std::string& path() const { return path_; }
  const std::string& errorText() const { return error_; }
  uint32_t recordCount() const { return count_; }

 private:
  bool fail(std::string text);
  bool writeMemo(std::string_view text, uint32_t& block);
  bool writeIndex();

  std::FILE* f_ = nullptr;
  std::FILE* memo_ = nullptr;
  std::string path_, memoPath_;
  std::vector<DbaseColumn> columns_;
  uint16_t headerSize_ = 0;
  uint16_t recordSize_ = 0;
  uint32_t count_ = 0;
  uint32_t nextBlock_ = 1;
  std::string record_;
  std::vector<std::string> memoValues_;
  std::vector<std::pair<std::string, uint32_t>> keys_;  // first column's value, record number
  bool failed_ = false;
  std::string error_;
};

// The path of the index a writer makes for table `path`: its name with the extension NDX.
std::string dbaseIndexPath(const std::string& path);

}  // namespace qv
