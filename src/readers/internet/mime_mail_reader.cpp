// The reader of today's Internet mail through GMime.
#include "readers/internet/mime_mail_reader.h"

#include <bzlib.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "readers/internet/headers.h"
#include "readers/internet/mime_message.h"
#include "storage/dates.h"
#include "storage/text.h"

namespace qv {

namespace {

constexpr size_t kProbeSize = 4096;

enum class Packing { kNone, kGzip, kBzip2, kXz };

Packing packingOf(const unsigned char* b, size_t n) {
  if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B) return Packing::kGzip;
  if (n >= 3 && b[0] == 'B' && b[1] == 'Z' && b[2] == 'h') return Packing::kBzip2;
  if (n >= 6 && std::memcmp(b, "\xFD" "7zXZ\0", 6) == 0) return Packing::kXz;
  return Packing::kNone;
}

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Unpacks `in` into the open file `out`. False when the packed data ended early or is damaged;
// what was unpacked before stays in `out`.
bool unpack(Packing packing, int in, int out) {
  std::vector<char> ibuf(1 << 16), obuf(1 << 17);
  if (packing == Packing::kGzip) {
    gzFile gz = gzdopen(::dup(in), "rb");
    if (gz == nullptr) return false;
    int n;
    while ((n = gzread(gz, obuf.data(), static_cast<unsigned>(obuf.size()))) > 0)
      if (!writeAll(out, obuf.data(), static_cast<size_t>(n))) break;
    int err = Z_OK;
    gzerror(gz, &err);
    bool ok = n == 0 && (err == Z_OK || err == Z_STREAM_END);
    gzclose(gz);
    return ok;
  }
  if (packing == Packing::kBzip2) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return false;
    bool ended = false;  // the last stream read ended properly
    while (true) {
      if (bz.avail_in == 0) {
        ssize_t r = ::read(in, ibuf.data(), ibuf.size());
        if (r <= 0) break;
        bz.next_in = ibuf.data();
        bz.avail_in = static_cast<unsigned>(r);
      }
      bz.next_out = obuf.data();
      bz.avail_out = static_cast<unsigned>(obuf.size());
      int rc = BZ2_bzDecompress(&bz);
      writeAll(out, obuf.data(), obuf.size() - bz.avail_out);
      ended = rc == BZ_STREAM_END;
      if (ended) {
        // Several streams may follow one another (parallel compressors write them so).
        char* next = bz.next_in;
        unsigned left = bz.avail_in;
        BZ2_bzDecompressEnd(&bz);
        bz = bz_stream{};
        if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return true;
        bz.next_in = next;
        bz.avail_in = left;
      } else if (rc != BZ_OK) {
        break;
      }
    }
    BZ2_bzDecompressEnd(&bz);
    return ended;
  }
  lzma_stream xz = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&xz, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return false;
  lzma_ret rc = LZMA_OK;
  lzma_action action = LZMA_RUN;
  while (true) {
    if (xz.avail_in == 0 && action == LZMA_RUN) {
      ssize_t r = ::read(in, ibuf.data(), ibuf.size());
      if (r <= 0) action = LZMA_FINISH;
      xz.next_in = reinterpret_cast<const uint8_t*>(ibuf.data());
      xz.avail_in = r > 0 ? static_cast<size_t>(r) : 0;
    }
    xz.next_out = reinterpret_cast<uint8_t*>(obuf.data());
    xz.avail_out = obuf.size();
    rc = lzma_code(&xz, action);
    writeAll(out, obuf.data(), obuf.size() - xz.avail_out);
    if (rc != LZMA_OK) break;
  }
  lzma_end(&xz);
  return rc == LZMA_STREAM_END;
}

// Whether the text at the start of a file is a message header: a field name and a colon.
bool startsWithHeader(std::string_view head) {
  size_t i = 0;
  while (i < head.size() && head[i] > ' ' && head[i] < 127 && head[i] != ':') ++i;
  return i > 0 && i < head.size() && head[i] == ':';
}

std::string lowerAscii(std::string s);

// The files that mail programs keep beside the messages of a Maildir or MH folder: no
// messages, so not counted when a folder is read as a tree.
bool isFolderBookkeeping(const std::string& path) {
  std::string name = lowerAscii(path.substr(path.find_last_of('/') + 1));
  return name == ".mh_sequences" || name == ".mh_profile" || name == "maildirfolder" ||
         name == ".uidvalidity" || name == "subscriptions" || name.rfind("dovecot", 0) == 0 ||
         name.rfind(".ds_store", 0) == 0 ||
         (name.size() > 4 && name.substr(name.size() - 4) == ".msf");
}

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string crlfText(std::string_view lf) {
  std::string out;
  out.reserve(lf.size() + lf.size() / 32);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The stored text: the readable text in the archive's code page with CR LF line ends, blank
// lines at the end dropped, and one line per attachment after it; a text too long for the
// record is cut before the attachment lines, which are always kept.
std::string storedText(const DecodedMail& d) {
  std::string body = crlfText(toArchiveText(d.text));
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ' ||
                           body.back() == '\t'))
    body.pop_back();
  std::string tail;
  for (const MimeAttachment& a : d.attachments)
    tail += "\r\n" + toArchiveText(attachmentLine(a));
  if (!tail.empty() && !body.empty()) tail.insert(0, "\r\n");
  if (tail.size() > kMaxTextLength / 2) tail.resize(kMaxTextLength / 2);
  if (body.size() + tail.size() > kMaxTextLength) body.resize(kMaxTextLength - tail.size());
  return body + tail;
}

class MimeMailReader : public Reader {
 public:
  MimeMailReader(ReadSink& sink, std::string path) : sink_(sink), path_(std::move(path)) {
    ensureGMime();
  }
  ~MimeMailReader() override { closeFile(); }

  uint8_t step(uint8_t& status, double& position) override {
    if (status == kReaderStart) {
      closeFile();
      position = 0;
      if (!openFile()) return 1;
      status = kReaderContinue;
      return 0;
    }
    if (data_ == nullptr) {
      position = static_cast<double>(fileSize_);
      return 1;
    }
    uint32_t slice = std::max<uint32_t>(sink_.sliceSize(), 1);
    bool more = true;
    for (uint32_t i = 0; i < slice && more; ++i) more = readOne();
    position = std::min(1.0, static_cast<double>(pos_) / static_cast<double>(size_)) *
               static_cast<double>(fileSize_);
    if (!more) {
      closeFile();
      position = static_cast<double>(fileSize_);
      return 1;
    }
    return 0;
  }

 private:
  // Opens the file, unpacks it when it is compressed, maps it, and decides whether it is a
  // mailbox or one message. A file that is neither, or cannot be read, counts as one message
  // skipped.
  bool openFile() {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      sink_.countSkipped();
      return false;
    }
    fileSize_ = static_cast<uint64_t>(st.st_size);
    unsigned char probe[8];
    ssize_t got = ::pread(fd, probe, sizeof probe, 0);
    if (got <= 0) {
      ::close(fd);
      // An empty file holds no message; one that cannot be read is counted.
      if (got < 0) sink_.countSkipped();
      return false;
    }
    if (Packing packing = packingOf(probe, static_cast<size_t>(got)); packing != Packing::kNone) {
      std::string tmpl = sink_.scratchDirectory() + "/qvmimeXXXXXX";
      int out = ::mkstemp(tmpl.data());
      if (out < 0) {
        ::close(fd);
        sink_.countSkipped();
        return false;
      }
      ::unlink(tmpl.c_str());
      truncated_ = !unpack(packing, fd, out);
      ::close(fd);
      fd = out;
    }
    struct stat ust {};
    ::fstat(fd, &ust);
    size_ = static_cast<uint64_t>(ust.st_size);
    void* map = size_ > 0 ? ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (map == MAP_FAILED) {
      sink_.countSkipped();
      return false;
    }
    data_ = static_cast<const char*>(map);
    ::madvise(map, size_, MADV_SEQUENTIAL);

    std::string_view all(data_, size_);
    pos_ = all.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // Some tools leave blank lines before the first message.
    while (pos_ < size_ && (data_[pos_] == '\n' || data_[pos_] == '\r')) ++pos_;
    std::string_view rest = all.substr(pos_, kProbeSize);
    if (rest.substr(0, 5) == "From ") {
      mbox_ = true;
      return true;
    }
    const bool bookkeeping = isFolderBookkeeping(path_);
    if (startsWithHeader(rest) && !bookkeeping) return true;
    if (!bookkeeping) sink_.countSkipped();
    closeFile();
    return false;
  }

  void closeFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
  }

  // Where the line after `from` starts; the end of the data when there is none.
  uint64_t nextLine(uint64_t from) const {
    const void* nl = std::memchr(data_ + from, '\n', size_ - from);
    return nl == nullptr ? size_ : static_cast<uint64_t>(static_cast<const char*>(nl) - data_) + 1;
  }

  // The next "From " line at or after `from` (which starts a line); the end when none.
  uint64_t nextSeparator(uint64_t from) const {
    std::string_view all(data_, size_);
    if (all.substr(from, 5) == "From ") return from;
    size_t at = all.find("\nFrom ", from);
    return at == std::string_view::npos ? size_ : at + 1;
  }

  // The end of a message whose header starts at `begin` and which would run to `next`: a
  // Content-Length header moves it to the separator line after that many bytes of body, when
  // one is there (so "From " lines inside the body stay in it); a length that does not end at
  // a separator or at the end of the file is wrong and is ignored.
  uint64_t messageEnd(uint64_t begin, uint64_t next) const {
    std::string_view all(data_, size_);
    uint64_t line = begin;
    while (line < next) {
      uint64_t end = nextLine(line);
      std::string_view text = all.substr(line, end - line);
      if (text == "\n" || text == "\r\n") {
        uint64_t body = end;
        for (uint64_t h = begin; h < line;) {
          uint64_t he = nextLine(h);
          std::string_view header = all.substr(h, he - h);
          if (header.size() > 15 && lowerAscii(std::string(header.substr(0, 15))) == "content-length:") {
            uint64_t length = std::strtoull(std::string(header.substr(15)).c_str(), nullptr, 10);
            uint64_t stop = body + length;
            if (stop > next && stop <= size_) {
              while (stop < size_ && (data_[stop] == '\n' || data_[stop] == '\r')) ++stop;
              if (stop >= size_ || all.substr(stop, 5) == "From ") return stop;
            }
            break;
          }
          h = he;
        }
        return next;
      }
      line = end;
    }
    return next;
  }

  // Reads and delivers the next message; false when the file holds no further one.
  bool readOne() {
    if (done_ || pos_ >= size_) return false;
    std::string envelope;
    uint64_t begin = pos_, end = size_;
    if (mbox_) {
      uint64_t eol = nextLine(pos_);
      envelope.assign(data_ + pos_, eol - pos_);
      while (!envelope.empty() && (envelope.back() == '\r' || envelope.back() == '\n'))
        envelope.pop_back();
      begin = eol;
      end = messageEnd(begin, begin < size_ ? nextSeparator(begin) : size_);
    }
    pos_ = mbox_ ? end : size_;
    const bool last = pos_ >= size_;
    std::string raw(data_ + begin, end - begin);
    GMimeMessage* m = nullptr;
    bool headerless = raw.empty() || raw[0] == '\n' || raw[0] == '\r';
    if (!headerless && !(last && truncated_)) {
      GMimeStream* stream = g_mime_stream_mem_new_with_buffer(raw.data(), raw.size());
      GMimeParser* parser = g_mime_parser_new_with_stream(stream);
      g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
      m = g_mime_parser_construct_message(parser, mimeParserOptions());
      g_object_unref(parser);
      g_object_unref(stream);
    }
    // A message without a header, and the last message of an archive that ended early, are
    // not stored half.
    if (m == nullptr)
      sink_.countSkipped();
    else
      deliver(m, envelope, raw);
    if (m != nullptr) g_object_unref(m);
    if (!mbox_) done_ = true;
    return !done_ && !last;
  }

  void deliver(GMimeMessage* m, const std::string& envelope, const std::string& raw) {
    DecodedMail d = decodeMessage(m, envelope);
    NHR nhr{};
    setField(nhr.HEADING, StripRe(toArchiveText(d.subject)));
    std::string sender = lowerAscii(toArchiveText(d.from.address));
    std::string senderName = toArchiveText(d.from.name);
    const MimeAddress* first = !d.to.empty() ? &d.to.front() : !d.cc.empty() ? &d.cc.front()
                                                                              : nullptr;
    std::string receiver = first != nullptr ? lowerAscii(toArchiveText(first->address)) : "";
    std::string receiverName = first != nullptr ? toArchiveText(first->name) : "";
    if (d.date.valid()) {
      nhr.DATE = dateFromYmd(d.date.year, d.date.month, d.date.day);
      if (nhr.DATE != 0) nhr.TIME = timeFromHms(d.date.hour, d.date.minute, d.date.second);
    }
    nhr.MAILTYPE = sink_.classifyMail(sender, receiver);
    setField(nhr.S_CISADRESS, sender);
    setField(nhr.S_NAME, senderName);
    setField(nhr.R_CISADRESS, receiver);
    setField(nhr.R_NAME, receiverName);
    const std::string owner = sink_.ownerName().substr(0, 40);
    if (nhr.MAILTYPE == 2) setField(nhr.S_NAME, owner);
    if (nhr.MAILTYPE == 1) setField(nhr.R_NAME, owner);
    setField(nhr.FOR_DESCRIPTION, owner);

    TargetResult target = sink_.lookupTarget(nhr, 2);
    if (!target.takes(sink_.settings())) {
      sink_.countSkipped();
      return;
    }
    setField(nhr.RECIPTYPE, "TO");
    nhr.MSGNUMBER = sink_.runCounter()++;
    nhr.REFNUMBER = nhr.MSGNUMBER;
    if (!sink_.writeMessage(nhr, storedText(d))) {
      // A failed write aborts the run; nothing more is read.
      done_ = true;
      return;
    }
    sink_.keepOriginal(target.id, nhr.MSGNUMBER, envelope, raw);
    for (size_t i = 0; i < d.to.size() + d.cc.size(); ++i) {
      const MimeAddress& a = i < d.to.size() ? d.to[i] : d.cc[i - d.to.size()];
      if (&a == first) continue;
      sink_.addReceiver(nhr.MSGNUMBER, toArchiveText(a.name).substr(0, 40),
                        lowerAscii(toArchiveText(a.address)).substr(0, 60),
                        i < d.to.size() ? "TO" : "CC");
    }
  }

  ReadSink& sink_;
  std::string path_;
  uint64_t fileSize_ = 0;  // of the file as picked (compressed or not)
  const char* data_ = nullptr;  // the mapped (unpacked) data
  uint64_t size_ = 0;
  uint64_t pos_ = 0;  // where the next message (or its separator line) starts
  bool mbox_ = false;
  bool truncated_ = false;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<Reader> makeMimeMailReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<MimeMailReader>(sink, path);
}

}  // namespace qv
