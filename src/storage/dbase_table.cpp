// dBase III and FoxPro tables: the reader of every variant the import meets and the writer of
// the export tables.
#include "storage/dbase_table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "storage/text.h"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Block size of dBase III memo files. The writer always uses it, and the reader falls back to it
// when the memo header gives none. It is also the chunk size for scanning memo text.
constexpr uint32_t kMemoBlock = 512;
// Every NDX page, the header page included, is this size. After a 4-byte entry count, a page fits
// (512 - 4) / entrySize entries.
constexpr size_t kNdxPage = 512;

// Little-endian read; for example, bytes 0x21 0x03 give 0x0321 = 801.
uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Big-endian, used only for the length in an FPT memo block header.
uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
// Writes the low two bytes of `v` little-endian; any higher bits are dropped.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The file beside `path` with the same name and extension `ext`, whatever the case of either;
// empty when there is none.
std::string sibling(const std::string& path, std::string_view ext) {
  // Stem and extension are both compared after upper1252, so `ext` must be given uppercase with
  // its dot, as ".FPT". An unreadable directory sets `ec` and yields no entries, giving empty. If
  // several files match, the first in directory order wins.
  fs::path p(path);
  const std::string stem = upper1252(p.stem().string());
  std::error_code ec;
  // A bare file name has an empty parent path, so the current directory is searched.
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const fs::path& q = e.path();
    if (upper1252(q.stem().string()) == stem && upper1252(q.extension().string()) == ext)
      return q.string();
  }
  return {};
}

std::string errnoText() {
  return std::strerror(errno);
}

}  // namespace

// The extension is replaced with exactly ".NDX", so "out/people.dbf" gives "out/people.NDX".
std::string dbaseIndexPath(const std::string& path) {
  return fs::path(path).replace_extension(".NDX").string();
}

// ---------------------------------------------------------------- reader

DbaseReader::~DbaseReader() {
  close();
}

// Clears the columns and count as well, so read() returns false until the next successful open.
// The error text, version and date are left as they were.
void DbaseReader::close() {
  if (f_) std::fclose(f_);
  if (memo_) std::fclose(memo_);
  f_ = memo_ = nullptr;
  columns_.clear();
  count_ = 0;
}

// Returns false so callers can write `return fail(...)`. A later failure overwrites an earlier
// message.
bool DbaseReader::fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool DbaseReader::open(const std::string& path) {
  close();
  memoMissing_ = false;
  f_ = std::fopen(path.c_str(), "rb");
  if (!f_) return fail(path + ": " + errnoText());
  uint8_t h[32];
  if (std::fread(h, 1, 32, f_) != 32) return fail(path + ": not a dBase table (short header)");
  version_ = h[0];
  // Version byte 0x02 has a different layout from byte 1 on, so the 32 bytes already read are
  // handed to the dBase II parser.
  if (version_ == 0x02) return openDbase2(path, h);
  year_ = h[1] + 1900;
  month_ = h[2];
  day_ = h[3];
  // Count is at bytes 4-7, header size at 8-9 and record size at 10-11. A header needs at least
  // its 32-byte prologue plus the terminator (33). A record needs at least its deletion flag.
  count_ = le32(h + 4);
  headerSize_ = le16(h + 8);
  recordSize_ = le16(h + 10);
  if (headerSize_ < 33 || recordSize_ < 1) return fail(path + ": not a dBase table (sizes)");
  // Column descriptors follow until the 0x0D mark (Visual FoxPro adds a 263-byte backlink
  // after it, which the header size covers).
  uint32_t offset = 1;
  bool needsMemo = false;
  // One 32-byte descriptor per step while it fits inside headerSize_. With a header size of 97,
  // positions 32 and 64 are read and then 96 + 32 > 97 stops the loop. Only the first byte is read
  // before testing for 0x0D, so the terminator is never overrun.
  for (uint32_t pos = 32; pos + 32 <= headerSize_; pos += 32) {
    uint8_t d[32];
    if (std::fread(d, 1, 1, f_) != 1) return fail(path + ": truncated header");
    if (d[0] == 0x0D) break;
    if (std::fread(d + 1, 1, 31, f_) != 31) return fail(path + ": truncated header");
    DbaseColumn c;
    size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    // The name is the bytes before the first NUL, at most 11.
    c.name.assign(reinterpret_cast<const char*>(d), n);
    c.type = static_cast<char>(d[11]);
    c.length = d[16];
    c.decimals = d[17];
    // Wide character columns of Clipper keep the high byte of the width in the decimals.
    c.offset = offset;
    uint32_t width = c.length;
    // With length 44 and decimals 1, the width becomes 44 + 256 = 300, but only if the record has
    // room. Otherwise the decimals are ignored and the width stays 44.
    if (c.type == 'C' && c.decimals && offset + c.length + c.decimals * 256u <= recordSize_)
      width += c.decimals * 256u;
    offset += width;
    // These columns hold memo block numbers. A 'B' column of any other width is returned raw by
    // value().
    if (c.type == 'M' || c.type == 'G' || c.type == 'P' || (c.type == 'B' && c.length == 10))
      needsMemo = true;
    columns_.push_back(std::move(c));
  }
  // A table without columns is legal: its records are deletion marks alone.
  if (offset > recordSize_) return fail(path + ": the columns do not fit the record size");
  // One record's buffer, filled by read() and viewed by raw().
  record_.assign(recordSize_, ' ');
  // These version bytes, or bit 1 of header byte 28, ask for a memo file even when no memo column
  // was found.
  const bool memoFlag = version_ == 0x83 || version_ == 0x8B || version_ == 0x8E ||
                        version_ == 0xF5 || version_ == 0x30 || version_ == 0x31 ||
                        version_ == 0x32 || (h[28] & 0x02);
  if (needsMemo || memoFlag) {
    // An FPT file is preferred over a DBT file, and foxMemo_ selects which block layout memo()
    // expects.
    std::string m = sibling(path, ".FPT");
    foxMemo_ = !m.empty();
    if (m.empty()) m = sibling(path, ".DBT");
    if (!m.empty()) memo_ = std::fopen(m.c_str(), "rb");
    if (!memo_) {
      // A missing memo file is only flagged when a memo column needs it. The open still succeeds,
      // and memo() returns empty for every block.
      memoMissing_ = needsMemo;
    } else {
      uint8_t mh[8];
      memoBlockSize_ = kMemoBlock;
      if (std::fread(mh, 1, 8, memo_) == 8) {
        // FPT keeps its block size big-endian in bytes 6-7; for example, 00 40 gives 64.
        if (foxMemo_) memoBlockSize_ = static_cast<uint32_t>((mh[6] << 8) | mh[7]);
        // dBase IV keeps its block size in the header too (bytes 20-21).
        else if (version_ == 0x8B || version_ == 0x8E) {
          uint8_t bs[2];
          // A zero at bytes 20-21, or a failed read, keeps 512.
          if (std::fseek(memo_, 20, SEEK_SET) == 0 && std::fread(bs, 1, 2, memo_) == 2 && le16(bs))
            memoBlockSize_ = le16(bs);
        }
      }
      // memo() multiplies block numbers by this size, so zero (an FPT header with zeros in bytes
      // 6-7) falls back to 64 for FPT and 512 otherwise.
      if (memoBlockSize_ == 0) memoBlockSize_ = foxMemo_ ? 64 : kMemoBlock;
    }
  }
  return true;
}

// dBase II (FoxBase) tables: a 16-bit record count, 16-byte column descriptors and a header of
// 521 bytes; they have no memo columns.
bool DbaseReader::openDbase2(const std::string& path, const uint8_t* h) {
  // Count is at bytes 1-2, the date at 3-5 as month, day and year, and the record size at 6-7.
  // Descriptors start at byte 8.
  count_ = le16(h + 1);
  month_ = h[3];
  day_ = h[4];
  year_ = h[5] + 1900;
  recordSize_ = le16(h + 6);
  headerSize_ = 521;
  std::string d(512, '\0');
  if (std::fseek(f_, 8, SEEK_SET) != 0) return fail(path + ": " + errnoText());
  // A short file shrinks `d` to what was read, so the loop below stops earlier.
  d.resize(std::fread(d.data(), 1, d.size(), f_));
  uint32_t offset = 1;
  // Each 16-byte descriptor has the name at 0-10, type at 11, length at 12 and decimals at 15. A
  // 0x0D name byte or the end of the read bytes ends the list, so at most 32 descriptors are read.
  for (size_t pos = 0; pos + 16 <= d.size() && d[pos] != 0x0D; pos += 16) {
    DbaseColumn c;
    size_t n = 0;
    while (n < 11 && d[pos + n] != 0) ++n;
    c.name = d.substr(pos, n);
    c.type = d[pos + 11];
    c.length = static_cast<uint8_t>(d[pos + 12]);
    c.decimals = static_cast<uint8_t>(d[pos + 15]);
    c.offset = offset;
    offset += c.length;
    columns_.push_back(std::move(c));
  }
  // Unlike the later format, a dBase II table without columns is rejected.
  if (columns_.empty()) return fail(path + ": the table has no columns");
  if (offset > recordSize_) return fail(path + ": the columns do not fit the record size");
  record_.assign(recordSize_, ' ');
  return true;
}

// Linear search with equalsNoCase; the first match wins, and the result is -1 when there is none.
int DbaseReader::column(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (equalsNoCase(columns_[i].name, name)) return static_cast<int>(i);
  return -1;
}

// `index` is zero-based. With header 97 and record 31, index 2 is at 97 + 62 = 159. An
// out-of-range index or an unopened table returns false without setting a message.
bool DbaseReader::read(uint32_t index) {
  if (!f_ || index >= count_) return false;
  const long pos = static_cast<long>(headerSize_) + static_cast<long>(index) * recordSize_;
  if (std::fseek(f_, pos, SEEK_SET) != 0) return fail(errnoText());
  if (std::fread(record_.data(), 1, recordSize_, f_) != recordSize_)
    return fail("record " + std::to_string(index + 1) + " is cut short");
  return true;
}

// '*' in the first byte marks a deleted record. Before any open the buffer is empty, so the result
// is false.
bool DbaseReader::deleted() const {
  return !record_.empty() && record_[0] == '*';
}

// The view points into record_ and stays valid only until the next read(), open() or close(). The
// width rule matches open(), so wide Clipper columns are returned whole.
std::string_view DbaseReader::raw(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= columns_.size()) return {};
  const DbaseColumn& c = columns_[index];
  size_t width = c.length;
  if (c.type == 'C' && c.decimals && c.offset + c.length + c.decimals * 256u <= recordSize_)
    width += c.decimals * 256u;
  return std::string_view(record_).substr(c.offset, width);
}

// A 4-byte field is read as a binary block number. Otherwise decimal digits are collected and
// spaces are skipped, so "        42" gives 42. A blank field gives 0, which memo() treats as no
// memo.
uint32_t DbaseReader::memoBlockOf(int index) const {
  std::string_view r = raw(index);
  // FoxPro 3 and later keep the block as a 4-byte integer; older tables as text.
  if (r.size() == 4) return le32(reinterpret_cast<const uint8_t*>(r.data()));
  uint32_t block = 0;
  for (char ch : r)
    if (ch >= '0' && ch <= '9') block = block * 10 + static_cast<uint32_t>(ch - '0');
  return block;
}

std::string DbaseReader::memo(uint32_t block) {
  // Block 0 is the memo file's header, so it means no memo. Reads start at block × memoBlockSize_.
  if (!memo_ || block == 0) return {};
  if (std::fseek(memo_, static_cast<long>(block) * memoBlockSize_, SEEK_SET) != 0) return {};
  if (foxMemo_) {
    uint8_t h[8];
    if (std::fread(h, 1, 8, memo_) != 8) return {};
    // After a 4-byte type comes a big-endian length. Lengths over 64 MiB (1 << 26) are refused,
    // and a short read shrinks the result.
    uint32_t len = be32(h + 4);
    if (len > (1u << 26)) return {};
    std::string out(len, '\0');
    out.resize(std::fread(out.data(), 1, len, memo_));
    return out;
  }
  // dBase IV blocks start with FF FF 08 00 and the length of the block's content with these
  // eight bytes; dBase III texts run to the first 0x1A.
  uint8_t h[8];
  size_t got = std::fread(h, 1, 8, memo_);
  if (got == 8 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
    uint32_t len = le32(h + 4);
    // The stored length counts the 8 header bytes, so a length of 20 yields 12 bytes of text.
    // Anything below 8 is invalid.
    if (len < 8 || len > (1u << 26)) return {};
    std::string out(len - 8, '\0');
    out.resize(std::fread(out.data(), 1, len - 8, memo_));
    return out;
  }
  // Without the dBase IV mark, the 8 bytes already read are the start of the text.
  std::string out(reinterpret_cast<const char*>(h), got);
  size_t end = out.find('\x1A');
  if (end != std::string::npos) {
    out.resize(end);
    return out;
  }
  char buf[kMemoBlock];
  // Reads on in 512-byte chunks until a 0x1A, the end of the file, or text beyond 64 MiB.
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, memo_);
    if (n == 0) break;
    const char* stop = static_cast<const char*>(std::memchr(buf, 0x1A, n));
    out.append(buf, stop ? static_cast<size_t>(stop - buf) : n);
    if (stop || out.size() > (1u << 26)) break;
  }
  return out;
}

// Memo columns yield their memo text. N and F values are trimmed on both sides, and C, D and L on
// the right. Anything else is returned as raw bytes, and an unknown index gives empty.
std::string DbaseReader::value(int index) {
  if (index < 0 || static_cast<size_t>(index) >= columns_.size()) return {};
  const DbaseColumn& c = columns_[index];
  std::string_view r = raw(index);
  switch (c.type) {
    case 'M':
    case 'G':
    case 'P':
      return memo(memoBlockOf(index));
    case 'B':
      if (c.length == 10) return memo(memoBlockOf(index));
      return std::string(r);
    case 'N':
    case 'F': {
      // Numbers are right-aligned, so leading spaces go too; an all-blank field gives empty.
      size_t a = r.find_first_not_of(' ');
      if (a == std::string_view::npos) return {};
      return std::string(trimRight(r.substr(a)));
    }
    case 'C':
    case 'D':
    case 'L':
      return std::string(trimRight(r));
    default:
      return std::string(r);
  }
}

// ---------------------------------------------------------------- writer

DbaseWriter::~DbaseWriter() {
  // Closing without finish() leaves the record count at zero, the end mark and the memo header
  // unwritten, and no index.
  if (f_) std::fclose(f_);
  if (memo_) std::fclose(memo_);
}

// Only the first error is kept. failed_ then makes append() refuse work and finish() return false.
bool DbaseWriter::fail(std::string text) {
  if (!failed_) error_ = std::move(text);
  failed_ = true;
  return false;
}

// M, L and D columns get the fixed widths 10, 1 and 8; other types keep their given length. The
// record is 1 + the sum of the widths, and the header is 32 + 32 × columns + 1, so 3 columns give
// 129.
bool DbaseWriter::create(const std::string& path, const std::vector<DbaseColumn>& columns,
                         bool append, int year, int month, int day) {
  path_ = path;
  columns_ = columns;
  failed_ = false;
  error_.clear();
  count_ = 0;
  nextBlock_ = 1;
  keys_.clear();
  bool hasMemo = false;
  uint32_t offset = 1;
  for (DbaseColumn& c : columns_) {
    // A descriptor's name field is 11 bytes, so at most 10 characters fit with room for a NUL.
    if (c.name.empty() || c.name.size() > 10)
      return fail("column name \"" + c.name + "\" is not 1-10 characters");
    if (c.type == 'M') c.length = 10, hasMemo = true;
    if (c.type == 'L') c.length = 1;
    if (c.type == 'D') c.length = 8;
    c.offset = offset;
    offset += c.length;
  }
  if (offset > 4000) return fail("the record is wider than 4000 bytes");
  recordSize_ = static_cast<uint16_t>(offset);
  headerSize_ = static_cast<uint16_t>(32 + 32 * columns_.size() + 1);
  memoPath_ = hasMemo ? fs::path(path).replace_extension(".DBT").string() : std::string();
  memoValues_.assign(columns_.size(), {});
  record_.assign(recordSize_, ' ');

  std::error_code ec;
  // When appending, the existing table must have the same version and the same name, type, length
  // and decimals for every column. Its first-column values are read back so the index covers old
  // records too.
  if (append && fs::exists(path, ec)) {
    DbaseReader r;
    if (!r.open(path)) return fail(r.errorText());
    bool same = r.columns().size() == columns_.size() && r.version() == (hasMemo ? 0x83 : 0x03);
    for (size_t i = 0; same && i < columns_.size(); ++i) {
      const DbaseColumn& a = r.columns()[i];
      same = a.name == columns_[i].name && a.type == columns_[i].type &&
             a.length == columns_[i].length && a.decimals == columns_[i].decimals;
    }
    if (!same) return fail(path + ": the table has other columns; records cannot be appended");
    for (uint32_t i = 0; i < r.recordCount(); ++i) {
      if (!r.read(i)) return fail(path + ": " + r.errorText());
      // keys_ pairs the first column's value with a 1-based record number.
      keys_.emplace_back(r.value(0), i + 1);
    }
    count_ = r.recordCount();
    r.close();
    f_ = std::fopen(path.c_str(), "r+b");
    if (!f_) return fail(path + ": " + errnoText());
    if (hasMemo) {
      memo_ = std::fopen(memoPath_.c_str(), "r+b");
      if (!memo_) memo_ = std::fopen(memoPath_.c_str(), "w+b");
      if (!memo_) return fail(memoPath_ + ": " + errnoText());
      uint8_t mh[4] = {};
      // The memo header's first 4 bytes hold the next free block; zero or a short read keeps 1.
      if (std::fread(mh, 1, 4, memo_) == 4 && le32(mh) > 0) nextBlock_ = le32(mh);
    }
    // Records go where the end mark was.
    const long end = static_cast<long>(headerSize_) + static_cast<long>(count_) * recordSize_;
    // Records are written from here, over the old 0x1A end mark.
    if (std::fseek(f_, end, SEEK_SET) != 0) return fail(path + ": " + errnoText());
  } else {
    f_ = std::fopen(path.c_str(), "w+b");
    if (!f_) return fail(path + ": " + errnoText());
    std::string header(headerSize_, '\0');
    auto* h = reinterpret_cast<uint8_t*>(header.data());
    h[0] = hasMemo ? 0x83 : 0x03;
    // The year is stored as an offset from 1900 clamped to 0-255; for example, 2024 gives 124.
    h[1] = static_cast<uint8_t>(std::clamp(year - 1900, 0, 255));
    h[2] = static_cast<uint8_t>(month);
    h[3] = static_cast<uint8_t>(day);
    put32(h + 4, 0);
    put16(h + 8, headerSize_);
    put16(h + 10, recordSize_);
    for (size_t i = 0; i < columns_.size(); ++i) {
      uint8_t* d = h + 32 + 32 * i;
      // No terminator is copied; the zeroed header supplies the NUL padding after names of at most
      // 10 bytes.
      std::memcpy(d, columns_[i].name.data(), columns_[i].name.size());
      d[11] = static_cast<uint8_t>(columns_[i].type);
      d[16] = columns_[i].length;
      d[17] = columns_[i].decimals;
    }
    h[headerSize_ - 1] = 0x0D;
    if (std::fwrite(header.data(), 1, header.size(), f_) != header.size())
      return fail(path + ": " + errnoText());
    if (hasMemo) {
      memo_ = std::fopen(memoPath_.c_str(), "w+b");
      if (!memo_) return fail(memoPath_ + ": " + errnoText());
      // Block 0 is the memo header. Its first 4 bytes hold the next free block (1), so memo text
      // starts at block 1.
      std::string block(kMemoBlock, '\0');
      put32(reinterpret_cast<uint8_t*>(block.data()), nextBlock_);
      block[16] = 0x03;  // the version byte dBase III leaves there
      if (std::fwrite(block.data(), 1, block.size(), memo_) != block.size())
        return fail(memoPath_ + ": " + errnoText());
    }
  }
  return true;
}

// Out-of-range columns are ignored, and memo text waits in memoValues_ until append(). Numbers are
// right-aligned, and one too wide fills the field with '*', so "1234" in a 3-wide column becomes
// "***".
void DbaseWriter::set(int column, std::string_view value) {
  if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return;
  const DbaseColumn& c = columns_[column];
  if (c.type == 'M') {
    memoValues_[column].assign(value);
    return;
  }
  char* field = record_.data() + c.offset;
  if (c.type == 'N' || c.type == 'F') {
    std::memset(field, ' ', c.length);
    if (value.size() > c.length) {
      std::memset(field, '*', c.length);
      return;
    }
    std::memcpy(field + c.length - value.size(), value.data(), value.size());
    return;
  }
  setField(field, c.length, value);
}

// Zero decimals are appended to the integer; for example, 42 with 2 decimals becomes "42.00".
void DbaseWriter::setNumber(int column, int64_t value) {
  if (column < 0 || static_cast<size_t>(column) >= columns_.size()) return;
  std::string text = std::to_string(value);
  const DbaseColumn& c = columns_[column];
  if (c.decimals) text += "." + std::string(c.decimals, '0');
  set(column, text);
}

// Writes at nextBlock_: the text plus two 0x1A marks, padded with NULs to whole 512-byte blocks.
// 600 bytes of text become 602, which take 2 blocks, so nextBlock_ grows by 2.
bool DbaseWriter::writeMemo(std::string_view text, uint32_t& block) {
  block = nextBlock_;
  if (std::fseek(memo_, static_cast<long>(block) * kMemoBlock, SEEK_SET) != 0)
    return fail(memoPath_ + ": " + errnoText());
  // A 0x1A inside the text would end it early for every reader; it cannot be kept.
  std::string body(text);
  std::replace(body.begin(), body.end(), '\x1A', ' ');
  body += "\x1A\x1A";
  const size_t blocks = (body.size() + kMemoBlock - 1) / kMemoBlock;
  body.resize(blocks * kMemoBlock, '\0');
  if (std::fwrite(body.data(), 1, body.size(), memo_) != body.size())
    return fail(memoPath_ + ": " + errnoText());
  nextBlock_ += static_cast<uint32_t>(blocks);
  return true;
}

// Memo texts are written first so their block numbers can go, right-aligned, into the record's
// 10-byte fields. An empty memo leaves the field blank, which reads back as block 0. The buffer
// and memo texts are reset afterwards for the next record.
bool DbaseWriter::append() {
  if (failed_ || !f_) return false;
  for (size_t i = 0; i < columns_.size(); ++i) {
    const DbaseColumn& c = columns_[i];
    if (c.type != 'M') continue;
    char* field = record_.data() + c.offset;
    std::memset(field, ' ', c.length);
    if (memoValues_[i].empty()) continue;
    uint32_t block = 0;
    if (!writeMemo(memoValues_[i], block)) return false;
    std::string n = std::to_string(block);
    std::memcpy(field + c.length - n.size(), n.data(), n.size());
  }
  record_[0] = ' ';
  if (std::fwrite(record_.data(), 1, record_.size(), f_) != record_.size())
    return fail(path_ + ": " + errnoText());
  ++count_;
  const DbaseColumn& first = columns_[0];
  std::string key(record_.data() + first.offset, first.length);
  // C keys are trimmed on the right; other types keep the field's bytes as written.
  keys_.emplace_back(first.type == 'C' ? std::string(trimRight(key)) : key, count_);
  record_.assign(recordSize_, ' ');
  for (std::string& m : memoValues_) m.clear();
  return true;
}

// Builds an NDX index over the first column. Numeric keys are stored as 8-byte doubles in host
// byte order, and text keys at the column's width. Entries are 8 bytes plus the key rounded up to
// 4. A 10-wide text key gives 20-byte entries and 508 / 20 = 25 per page; a numeric key gives 16
// and 31.
bool DbaseWriter::writeIndex() {
  const DbaseColumn& c = columns_[0];
  const bool numeric = c.type == 'N' || c.type == 'F';
  const uint32_t keyLength = numeric ? 8 : c.length;
  const uint32_t entrySize = 8 + ((keyLength + 3) / 4) * 4;
  const uint32_t perPage = static_cast<uint32_t>((kNdxPage - 4) / entrySize);

  // Keys in order: numbers by value, text by its bytes; equal keys by record number.
  struct Key {
    std::string image;
    double number = 0;
    uint32_t record = 0;
  };
  std::vector<Key> keys;
  keys.reserve(keys_.size());
  for (auto& [value, record] : keys_) {
    Key k;
    k.record = record;
    if (numeric) {
      std::string t(trimRight(value));
      size_t a = t.find_first_not_of(' ');
      k.number = a == std::string::npos ? 0.0 : std::strtod(t.c_str() + a, nullptr);
      k.image.assign(8, '\0');
      std::memcpy(k.image.data(), &k.number, 8);
    } else {
      k.image = value;
      k.image.resize(keyLength, ' ');
    }
    keys.push_back(std::move(k));
  }
  // keys_ is in record order, so a stable sort keeps equal keys ordered by record number.
  std::stable_sort(keys.begin(), keys.end(), [numeric](const Key& a, const Key& b) {
    if (numeric) return a.number < b.number;
    return a.image < b.image;
  });

  // A page's number is its position counting from 1, which equals pages.size() right after
  // newPage().
  std::vector<std::string> pages;  // page 1 first; page 0 is the header
  auto newPage = [&pages]() -> uint8_t* {
    pages.emplace_back(kNdxPage, '\0');
    return reinterpret_cast<uint8_t*>(pages.back().data());
  };
  // A level of pages over its children: each child's last key and page number.
  struct Child {
    std::string lastKey;
    uint32_t page;
  };
  std::vector<Child> level;
  {
    // Leaf entries hold a zero child page, the record number and the key. The do-while makes an
    // empty table still get one empty leaf page as its root.
    size_t i = 0;
    do {
      uint8_t* p = newPage();
      const uint32_t pageNo = static_cast<uint32_t>(pages.size());
      uint32_t n = 0;
      std::string last;
      for (; n < perPage && i < keys.size(); ++n, ++i) {
        uint8_t* e = p + 4 + n * entrySize;
        put32(e, 0);
        put32(e + 4, keys[i].record);
        std::memcpy(e + 8, keys[i].image.data(), keyLength);
        last = keys[i].image;
      }
      put32(p, n);
      level.push_back({last, pageNo});
    } while (i < keys.size());
  }
  // Inner pages hold keyed entries for all children but the last, whose page number stands
  // alone at the end.
  while (level.size() > 1) {
    std::vector<Child> up;
    size_t i = 0;
    while (i < level.size()) {
      uint8_t* p = newPage();
      const uint32_t pageNo = static_cast<uint32_t>(pages.size());
      // A page takes up to perPage + 1 children: perPage keyed entries plus a trailing bare one,
      // and take - 1 is stored as its count. With perPage 25 and 27 children, take would be 26 and
      // leave 1, so it drops to 25 and the next page gets 2.
      size_t take = std::min<size_t>(perPage + 1, level.size() - i);
      // Never leave a single child for the next page.
      if (level.size() - i - take == 1) --take;
      for (size_t n = 0; n < take; ++n) {
        uint8_t* e = p + 4 + n * entrySize;
        put32(e, level[i + n].page);
        put32(e + 4, 0);
        // The trailing entry holds only a page number; its key area stays zero.
        if (n + 1 < take) std::memcpy(e + 8, level[i + n].lastKey.data(), keyLength);
      }
      put32(p, static_cast<uint32_t>(take - 1));
      // The parent is keyed by the last key of its last child, for the level above.
      up.push_back({level[i + take - 1].lastKey, pageNo});
      i += take;
    }
    level = std::move(up);
  }

  std::string header(kNdxPage, '\0');
  auto* h = reinterpret_cast<uint8_t*>(header.data());
  // Root page, next free page (the pages plus the header), key length, keys per page, numeric flag
  // and entry size. The column name at byte 24 serves as the key expression.
  put32(h, level.front().page);
  put32(h + 4, static_cast<uint32_t>(pages.size() + 1));
  put16(h + 12, keyLength);
  put16(h + 14, perPage);
  put16(h + 16, numeric ? 1 : 0);
  put16(h + 18, entrySize);
  h[21] = 0;  // duplicates allowed
  std::memcpy(h + 24, c.name.data(), c.name.size());

  const std::string path = dbaseIndexPath(path_);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return fail(path + ": " + errnoText());
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  for (const std::string& p : pages) ok = ok && std::fwrite(p.data(), 1, p.size(), f) == p.size();
  // fclose is checked even after a failed write, so a flush error on close is also reported.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) return fail(path + ": " + errnoText());
  return true;
}

// Appends the 0x1A end mark, writes the record count into bytes 4-7 and the next free block into
// the memo header, closes both files, then writes the index. Once f_ is null, a second call only
// returns !failed_.
bool DbaseWriter::finish() {
  if (!f_) return !failed_;
  bool ok = !failed_;
  if (ok && std::fputc(0x1A, f_) == EOF) ok = fail(path_ + ": " + errnoText());
  if (ok) {
    uint8_t n[4];
    put32(n, count_);
    if (std::fseek(f_, 4, SEEK_SET) != 0 || std::fwrite(n, 1, 4, f_) != 4)
      ok = fail(path_ + ": " + errnoText());
  }
  if (ok && memo_) {
    uint8_t n[4];
    put32(n, nextBlock_);
    if (std::fseek(memo_, 0, SEEK_SET) != 0 || std::fwrite(n, 1, 4, memo_) != 4)
      ok = fail(memoPath_ + ": " + errnoText());
  }
  // Files are closed even after an earlier failure; fail() keeps the first message.
  if (std::fclose(f_) != 0 && ok) ok = fail(path_ + ": " + errnoText());
  f_ = nullptr;
  if (memo_) {
    if (std::fclose(memo_) != 0 && ok) ok = fail(memoPath_ + ": " + errnoText());
    memo_ = nullptr;
  }
  if (ok) ok = writeIndex();
  return ok;
}

}  // namespace qv
