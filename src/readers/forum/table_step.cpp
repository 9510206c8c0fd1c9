/*
 * Drives a dBase table through the reader's step protocol. The first call, with status
 * kReaderStart, opens the table and checks its columns through the subclass's hasLayout. Each
 * later call reads up to one slice of records and hands each readable, undeleted one to the
 * subclass's convert. convert fetches columns of that record through value and passes results to
 * write, which cuts the text and ends the table when the sink refuses it. Unreadable and deleted
 * records go through badRecord, which counts them as skipped and, for a named client, gives the
 * table up at the fifth.
 */
#include "readers/forum/table_step.h"

#include <filesystem>
#include <limits>
#include <system_error>

#include "databases/persons.h"
#include "storage/session.h"
#include "storage/text.h"

namespace qv::forum {

TableStep::TableStep(ReadSink& sink, std::string path, std::string program)
    : sink_(sink), path_(std::move(path)), program_(std::move(program)) {}

void TableStep::tell(const std::string& text) {
  if (!sink_.settings().unattended) sink_.session().message(text, "Warning!");
}

// Returns 1 when the table is finished or skipped and 0 while records remain; the first call also
// resets the record, bad-record and end state.
uint8_t TableStep::step(uint8_t& status, double& position) {
  if (status == kReaderStart) {
    status = kReaderContinue;
    next_ = 0;
    bad_ = 0;
    ended_ = false;
    if (!table_.open(path_)) {
      tell(path_ + " cannot be read as a dBase table: " + table_.errorText() +
           "\r\nThis file will be skipped!");
      return 1;
    }
    if (!hasLayout()) {
      tell(path_ + " does not hold the columns of this format's table.\r\n" +
           "This file will be skipped!");
      return 1;
    }
    std::error_code ec;
    fileSize_ = static_cast<double>(std::filesystem::file_size(path_, ec));
    if (ec) fileSize_ = 0;
    position = 0;
    // A table with no records is finished at once.
    return table_.recordCount() == 0 ? 1 : 0;
  }
  const uint32_t count = table_.recordCount();
  // A slice size of 0 still reads one record per call, so each call advances.
  const uint32_t slice = std::max<uint32_t>(1, sink_.sliceSize());
  for (uint32_t n = 0; n < slice && next_ < count && !ended_; ++n) {
    uint32_t index = next_++;
    if (!table_.read(index)) {
      // The record is cut off by the end of the file, and so are all after it: a table that
      // claims more records than it holds ends here.
      if (!badRecord(index) || program_.empty()) ended_ = true;
      continue;
    }
    // A deleted record is passed over; with an unnamed client it never ends the table, since
    // badRecord then returns true.
    if (table_.deleted()) {
      if (!badRecord(index)) ended_ = true;
      continue;
    }
    convert();
  }
  // The progress by records, in bytes of the file as the run counts it.
  position = count == 0 ? 0 : fileSize_ * next_ / count;
  // ended_ is set by a given-up table or a refused write, and both close the table here as a
  // finished one does.
  if (next_ >= count || ended_) {
    table_.close();
    return 1;
  }
  return 0;
}

bool TableStep::badRecord(uint32_t index) {
  sink_.countSkipped();
  if (program_.empty()) return true;
  // The first four bad records are tolerated; the fifth gives the table up, with a message unless
  // the run is unattended.
  if (++bad_ < 5) return true;
  // The 64-bit product keeps index * 100 from passing 32 bits in tables of more than about 42
  // million records.
  uint32_t percent = static_cast<uint32_t>(uint64_t(index) * 100 / table_.recordCount());
  std::string text = "Quorvane has processed " + std::to_string(percent) + " % of this " +
                     program_ + " file " +
                     "and have encountered 5 bad records! They are probably deleted records "
                     "that are still " +
                     "retained in the file. To ensure data integrity this file will be skipped! "
                     "\r\n\r\n" +
                     "To physically remove deleted records from your " + program_ +
                     " file, always use the EXIT and PACK " + "option when closing your " +
                     program_ + " session after records have been purged!";
  if (!sink_.settings().unattended)
    sink_.session().message(text, path_ + ": " + table_.errorText());
  return false;
}

std::string TableStep::value(std::string_view column) {
  int index = table_.column(column);
  if (index < 0) return {};
  std::string v = table_.value(index);
  if (v.size() > kMemoLimit) v.resize(kMemoLimit);
  return v;
}

void TableStep::write(const NHR& nhr, std::string_view text) {
  // Text beyond kMaxTextLength is dropped; a refused write sets ended_, so the loop in step stops
  // and the table is closed.
  if (!sink_.writeMessage(nhr, text.substr(0, kMaxTextLength))) ended_ = true;
}

uint32_t columnNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  uint64_t n = 0;
  // Example: "  42 " gives 42; a value past UINT32_MAX, like "4294967296", returns the cap at once
  // instead of wrapping.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    if (n > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(n);
}

std::string tableAddress(std::string_view address, bool exactPrefix) {
  std::string raw(address);
  std::string out = NormaliseCisId(raw);
  // A value NormaliseCisId changed is returned as it came; only an unchanged one is checked for
  // the prefix, so "internet:jo@host" becomes "jo@host" unless exactPrefix demands upper case.
  if (out != raw) return out;
  std::string head = out.substr(0, 9);
  if (exactPrefix ? head == "INTERNET:" : upper1252(head) == "INTERNET:") out.erase(0, 9);
  return out;
}

std::string withoutCrLf(std::string text) {
  // Only one pair goes: "a\r\n\r\n" becomes "a\r\n", and a lone LF at the end stays.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  return text;
}

}  // namespace qv::forum
