// The reader of today's Internet mail through GMime.
#include "readers/internet/mime_mail_reader.h"

#include <bzlib.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <lzma.h>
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
    if (parser_ == nullptr) {
      position = static_cast<double>(fileSize_);
      return 1;
    }
    uint32_t slice = std::max<uint32_t>(sink_.sliceSize(), 1);
    bool more = true;
    for (uint32_t i = 0; i < slice && more; ++i) more = readOne();
    position = progress();
    if (!more) {
      closeFile();
      position = static_cast<double>(fileSize_);
      return 1;
    }
    return 0;
  }

 private:
  double progress() const {
    if (parser_ == nullptr || dataSize_ == 0) return 0;
    double done = static_cast<double>(g_mime_parser_tell(parser_)) / static_cast<double>(dataSize_);
    return std::min(done, 1.0) * static_cast<double>(fileSize_);
  }

  // Opens the file, unpacks it when it is compressed, and decides whether it is a mailbox or
  // one message. A file that is neither, or cannot be read, counts as one message skipped.
  bool openFile() {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      sink_.countSkipped();
      return false;
    }
    fileSize_ = static_cast<uint64_t>(st.st_size);
    unsigned char probe[kProbeSize];
    ssize_t got = ::pread(fd, probe, sizeof probe, 0);
    if (got <= 0) {
      ::close(fd);
      // An empty file holds no message; one that cannot be read is counted.
      if (got < 0) sink_.countSkipped();
      return false;
    }
    Packing packing = packingOf(probe, static_cast<size_t>(got));
    if (packing != Packing::kNone) {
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
      got = ::pread(fd, probe, sizeof probe, 0);
      if (got <= 0) {
        ::close(fd);
        sink_.countSkipped();
        return false;
      }
    }
    fd_ = fd;
    struct stat ust {};
    ::fstat(fd_, &ust);
    dataSize_ = static_cast<uint64_t>(ust.st_size);

    std::string_view head(reinterpret_cast<const char*>(probe), static_cast<size_t>(got));
    base_ = 0;
    if (head.substr(0, 3) == "\xEF\xBB\xBF") base_ = 3;
    std::string_view rest = head.substr(base_);
    // Some tools leave blank lines before the first message.
    size_t lead = 0;
    while (lead < rest.size() && (rest[lead] == '\n' || rest[lead] == '\r')) ++lead;
    rest = rest.substr(lead);
    if (rest.substr(0, 5) == "From ") {
      mbox_ = true;
    } else if (startsWithHeader(rest) && !isFolderBookkeeping(path_)) {
      mbox_ = false;
    } else if (isFolderBookkeeping(path_)) {
      closeFile();
      return false;
    } else {
      closeFile();
      sink_.countSkipped();
      return false;
    }
    base_ += lead;
    stream_ = g_mime_stream_fs_new(::dup(fd_));
    g_mime_stream_fs_set_owner(GMIME_STREAM_FS(stream_), TRUE);
    GMimeStream* from = g_mime_stream_substream(stream_, static_cast<gint64>(base_), -1);
    parser_ = g_mime_parser_new_with_stream(from);
    g_object_unref(from);
    g_mime_parser_set_format(parser_, mbox_ ? GMIME_FORMAT_MBOX : GMIME_FORMAT_MESSAGE);
    g_mime_parser_set_respect_content_length(parser_, TRUE);
    return true;
  }

  void closeFile() {
    if (parser_ != nullptr) g_object_unref(parser_);
    if (stream_ != nullptr) g_object_unref(stream_);
    parser_ = nullptr;
    stream_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::string bytesAt(uint64_t begin, uint64_t end) {
    std::string out;
    if (end <= begin) return out;
    out.resize(static_cast<size_t>(end - begin));
    size_t done = 0;
    while (done < out.size()) {
      ssize_t r = ::pread(fd_, out.data() + done, out.size() - done,
                          static_cast<off_t>(begin + done));
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    out.resize(done);
    return out;
  }

  // Reads and delivers the next message; false when the file holds no further one.
  bool readOne() {
    if (done_ || g_mime_parser_eos(parser_)) return false;
    GMimeMessage* m = g_mime_parser_construct_message(parser_, mimeParserOptions());
    if (m == nullptr) {
      // In a mailbox the parser gives nothing only where no separator line follows.
      return false;
    }
    std::string envelope;
    uint64_t begin = base_;
    if (mbox_) {
      char* marker = g_mime_parser_get_mbox_marker(parser_);
      if (marker != nullptr) envelope = marker;
      g_free(marker);
      while (!envelope.empty() && (envelope.back() == '\r' || envelope.back() == '\n'))
        envelope.pop_back();
      begin = static_cast<uint64_t>(g_mime_parser_get_headers_begin(parser_));
    }
    uint64_t end = mbox_ ? static_cast<uint64_t>(g_mime_parser_tell(parser_)) : dataSize_;
    const bool last = g_mime_parser_eos(parser_);
    bool headerless = g_mime_parser_get_headers_end(parser_) <=
                      g_mime_parser_get_headers_begin(parser_);
    // The last message of an archive that ended early is not stored half.
    if (headerless || (last && truncated_)) {
      sink_.countSkipped();
    } else {
      deliver(m, envelope, bytesAt(begin, end));
    }
    g_object_unref(m);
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
  int fd_ = -1;
  uint64_t fileSize_ = 0;  // of the file as picked (compressed or not)
  uint64_t dataSize_ = 0;  // of the data read (unpacked)
  uint64_t base_ = 0;      // where the first message starts (after a byte order mark)
  bool mbox_ = false;
  bool truncated_ = false;
  bool done_ = false;
  GMimeStream* stream_ = nullptr;
  GMimeParser* parser_ = nullptr;
};

const ReaderRegistration kMime41(kFormatMimeMail, [](ReadSink& s, const std::string& p) {
  return makeMimeMailReader(s, p);
});

}  // namespace

std::unique_ptr<Reader> makeMimeMailReader(ReadSink& sink, const std::string& path) {
  return std::make_unique<MimeMailReader>(sink, path);
}

}  // namespace qv
