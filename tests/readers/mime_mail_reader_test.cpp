// The reader of today's Internet mail: decoding, senders, dates, attachment lines, mailbox
// dialects, compressed files, bad input, and the originals it hands to the run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "import/format_numbers.h"
#include "readers/fake_sink.h"
#include "readers/internet/mime_mail_reader.h"
#include "readers/internet/mime_message.h"
#include "storage/dates.h"
#include "storage/originals.h"
#include "support/temp_dir.h"

namespace qv {
namespace {

using testing::FakeSink;

// Expectations are written in UTF-8 and passed through utf8ToCp1252 before comparing, because the
// checks treat the stored text and header fields as Windows-1252.
std::string cp(std::string_view utf8) { return utf8ToCp1252(utf8); }

// Keeps the temporary directory, the sink that collected the output and the run's result together,
// so a test can still inspect all three after readBytes has returned.
struct Read {
  test::TempDir dir;  // the source file lives as long as what was read from it
  FakeSink sink;
  testing::ReadRun run;
};

// Writes the bytes to a file called name in a fresh temporary directory and reads it as Internet
// mail. The name matters to some cases: "box.mbox" and ".mh_sequences" are read differently from
// the default "in.eml".
std::unique_ptr<Read> readBytes(const std::string& bytes, const std::string& name = "in.eml") {
  auto r = std::make_unique<Read>();
  std::string path = r->dir / name;
  test::writeFile(path, bytes);
  r->run = testing::readFile(source_format::kInternetMail, r->sink, path);
  // Every read, even of empty, binary or cut input, must run to its end; this is a non-fatal check
  // so the caller's own checks still run.
  EXPECT_TRUE(r->run.ended);
  return r;
}

// A complete header block with no closing empty line: each case appends its own headers, then the
// empty line that starts the body.
const char* kHeader =
    "From: Anna <anna@example.org>\n"
    "To: me@home.example\n"
    "Date: Tue, 22 Jun 2004 15:00:04 +0200\n"
    "Subject: test\n"
    "MIME-Version: 1.0\n";

struct BodyCase {
  const char* what;
  std::string headersAndBody;  // after kHeader
  std::string text;            // the stored text, UTF-8 (converted to 1252 for the check)
};

TEST(MimeMailReader, DecodesEveryEncodingCharsetAndStructure) {
  // In the attachment case, "QUJDREVGR0g=" is 12 base64 characters, three groups of three bytes
  // less one for the padding, which gives the "8 bytes" in the expected line. In the
  // quoted-printable case, "=3D" ends a hard line and is kept as "=", while "soft=" followed by a
  // line break joins two lines.
  const std::vector<BodyCase> cases = {
      {"base64 UTF-8",
       "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
       "Y2Fmw6kgbmHDr3ZlCg==\n",
       "café naïve"},
      {"quoted-printable Latin-2, a letter 1252 lacks loses its accent",
       "Content-Type: text/plain; charset=iso-8859-2\n"
       "Content-Transfer-Encoding: quoted-printable\n\n"
       "Dzie=F1 dobry, =E6ma =3D\nlong line soft=\nbreak\n",
       "Dzien dobry, cma =\nlong line softbreak"},
      {"undeclared 8-bit UTF-8", "\nGr\xC3\xBC\xC3\x9F" "e\n", "Grüße"},
      {"undeclared 8-bit Latin-1", "\nGr\xFC\xDF" "e\n", "Grüße"},
      {"typographic quotes become plain, CJK a question mark",
       "Content-Type: text/plain; charset=utf-8\n\n\xE2\x80\x9Equote\xE2\x80\x9C \xE6\x97\xA5 "
       "\xE2\x80\x94 ok\xE2\x80\xA6\n",
       "\"quote\" ? - ok..."},
      {"alternative keeps the plain version",
       "Content-Type: multipart/alternative; boundary=b\n\n--b\n"
       "Content-Type: text/html\n\n<p>html <b>version</b></p>\n--b\n"
       "Content-Type: text/plain\n\nplain version\n--b--\n",
       "plain version"},
      {"HTML alone is converted to text",
       "Content-Type: text/html; charset=utf-8\n\n<html><body><p>caf&eacute; "
       "<b>bold</b></p></body></html>\n",
       "café bold"},
      {"signed mail: the text, not the signature",
       "Content-Type: multipart/signed; boundary=s; protocol=\"application/pgp-signature\"\n\n"
       "--s\nContent-Type: text/plain\n\nsigned text\n--s\n"
       "Content-Type: application/pgp-signature\n\nSIG\n--s--\n",
       "signed text"},
      {"attachments are listed with name (RFC 2231), type and size",
       "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nsee "
       "attached\n--m\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n"
       "Content-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf\n\n"
       "QUJDREVGR0g=\n--m--\n",
       "see attached\n\n[attached: résumé.pdf, application/pdf, 8 bytes]"},
      {"a forwarded message becomes quoted text",
       "Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: text/plain\n\nFYI\n--m\n"
       "Content-Type: message/rfc822\n\nFrom: Bob <bob@example.net>\nSubject: inner\n\n"
       "inner text\n--m--\n",
       "FYI\n\n---------- Forwarded message ----------\n> From: Bob <bob@example.net>\n"
       "> Subject: inner\n>\n> inner text"},
  };
  // Each case is one message read on its own, so exactly one text must come out. The bodies end in
  // a line break but the expected texts do not, so the final break is dropped.
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = readBytes(std::string(kHeader) + c.headersAndBody);
    ASSERT_EQ(r->sink.written.size(), 1u);
    std::string want = cp(c.text);
    // The stored text breaks lines with CR LF, so each "\n" of the expectation gets a "\r" in
    // front: "FYI\n\n---" becomes "FYI\r\n\r\n---".
    std::string crlf;
    for (char ch : want) {
      if (ch == '\n') crlf += '\r';
      crlf += ch;
    }
    EXPECT_EQ(r->sink.written[0].text, crlf);
  }
}

// Subject, address and name are expected in UTF-8. The date fields give the sender's local time as
// written in the header.
struct HeaderCase {
  const char* what;
  std::string headers;
  std::string subject, address, name;
  int year, month, day, hour, minute;
};

TEST(MimeMailReader, ReadsSubjectsSendersAndDates) {
  const std::vector<HeaderCase> cases = {
      {"folded subject of several encoded words",
       "From: Anna <Anna@Example.ORG>\nDate: Tue, 22 Jun 2004 15:00:04 +0200\n"
       "Subject: [R] =?utf-8?q?Gr=C3=BC=C3=9Fe?=\n =?iso-8859-1?q?_aus_K=F6ln?= und mehr\n",
       "[R] Grüße aus Köln und mehr", "anna@example.org", "Anna", 2004, 6, 22, 15, 0},
      {"munged list sender and asctime date",
       "From: pd.mes at cbs.dk (Peter Dalgaard)\nDate: Tue Jun 22 15:00:04 2004\n"
       "Subject: Re: lists\n",
       "lists", "pd.mes@cbs.dk", "Peter Dalgaard", 2004, 6, 22, 15, 0},
      {"newer munging",
       "From: j@goreck| @end|ng |rom w|t@edu@p| (Jan Gorecki)\nDate: 1 Jan 2020 07:16:31 "
       "-0000\nSubject: x\n",
       "x", "j@goreck|@w|t@edu@p|", "Jan Gorecki", 2020, 1, 1, 7, 16},
      {"encoded name", "From: =?UTF-8?B?SsO8cmdlbiBNw7xsbGVy?= <jm@example.de>\nSubject: y\n"
       "Date: Mon, 3 Feb 2020 08:09:10 +0000\n",
       "y", "jm@example.de", "Jürgen Müller", 2020, 2, 3, 8, 9},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each header set gets a To line, the empty line and a one-line body, so only the header
    // fields under test vary.
    auto r = readBytes(c.headers + "To: me@home.example\n\nbody\n");
    ASSERT_EQ(r->sink.written.size(), 1u);
    const NHR& nhr = r->sink.written[0].nhr;
    // The second case shows that a leading "Re: " is dropped from the stored subject, and the
    // first that the sender's address is stored in lower case.
    EXPECT_EQ(trimmed(nhr.HEADING), cp(c.subject));
    EXPECT_EQ(trimmed(nhr.S_CISADRESS), cp(c.address));
    EXPECT_EQ(trimmed(nhr.S_NAME), cp(c.name));
    // The unary plus turns the stored field into a plain integer for the comparison and its
    // failure message.
    EXPECT_EQ(+nhr.DATE, dateFromYmd(c.year, c.month, c.day));
    // TIME holds hundredths of a second plus one, so this gives minutes. For 15:00:04 it is
    // 900*6000 + 400 + 1 = 5400401, and (5400401 - 1) / 6000 = 900 = 15*60. The "+0200" offset is
    // not applied.
    EXPECT_EQ((nhr.TIME - 1) / 6000, c.hour * 60 + c.minute);
    EXPECT_EQ(+nhr.MAILTYPE, 1);
  }
}

TEST(MimeMailReader, MailboxDialectsSplitAndFallBackToTheSeparatorDate) {
  // Mailman's " at " separators, a byte order mark, CR LF line ends, a message without a Date
  // header (dated by its separator line), and a Content-Length that covers a "From " line.
  std::string mbox =
      "\xEF\xBB\xBF"
      "From anna at example.org  Tue Aug 29 10:11:12 2006\r\n"
      "From: anna at example.org (Anna)\r\nSubject: one\r\n\r\nfirst\r\n\r\n"
      "From bob at example.net  Wed Aug 30 10:11:12 2006\r\n"
      "From: bob@example.net\r\nSubject: two\r\nContent-Length: 29\r\n\r\n"
      "text\r\nFrom the start, a line\r\n\r\n"
      "From x  Thu Aug 31 10:11:12 2006\r\n"
      "From: x@example.com\r\nDate: Thu, 31 Aug 2006 10:11:12 +0000\r\nSubject: three\r\n\r\n"
      "last\r\n";
  auto r = readBytes(mbox, "box.mbox");
  ASSERT_EQ(r->sink.subjects(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(r->sink.skipped, 0);
  // The first message has no Date header, so its date comes from its separator line, "Tue Aug 29
  // 10:11:12 2006".
  EXPECT_EQ(+r->sink.written[0].nhr.DATE, dateFromYmd(2006, 8, 29));
  EXPECT_EQ(r->sink.written[0].text, "first");
  // The Content-Length of the second message reaches past its line that begins with "From ", so
  // that line stays in the text instead of starting a new message.
  EXPECT_EQ(r->sink.written[1].text, "text\r\nFrom the start, a line");

  // The originals are the messages' bytes as they stood, with their separator lines apart,
  // so that the mailbox comes back whole from them.
  ASSERT_EQ(r->sink.originals.size(), 3u);
  // The byte order mark is not part of any original, so it is put back by hand. mboxEntry ends
  // each entry with an empty line. The last message ends with only "last\r\n", so the rebuilt
  // mailbox has one more CR LF than the source.
  std::string back = "\xEF\xBB\xBF";
  for (const FakeSink::Kept& k : r->sink.originals) back += mboxEntry({k.envelope, k.bytes}, "");
  EXPECT_EQ(back, mbox + "\r\n");
  // The envelope is the separator line without its line break.
  EXPECT_EQ(r->sink.originals[1].envelope, "From bob at example.net  Wed Aug 30 10:11:12 2006");
  // An original is filed under the REFNUMBER of the message written from it.
  EXPECT_EQ(r->sink.originals[0].id, +r->sink.written[0].nhr.REFNUMBER);
}

// Builds count messages with subjects "m1" to "mN", all under the same separator date, each ending
// in an empty line.
std::string sampleMbox(int count) {
  std::string box;
  for (int i = 1; i <= count; ++i)
    box += "From a@b.c  Mon Jan  5 10:00:00 1998\nFrom: a@b.c\nSubject: m" + std::to_string(i) +
           "\nDate: Mon, 5 Jan 1998 10:00:00 +0000\n\nline " + std::to_string(i) + "\n\n";
  return box;
}

TEST(MimeMailReader, CompressedMailboxesAndATruncatedOne) {
  test::TempDir dir;
  const std::string box = sampleMbox(300);
  for (const char* tool : {"gzip", "bzip2", "xz"}) {
    SCOPED_TRACE(tool);
    std::string plain = dir / (std::string("box-") + tool);
    test::writeFile(plain, box);
    // Needs gzip, bzip2 and xz on the path. "-k" keeps the plain file and "-f" overwrites a packed
    // file from an earlier run; zero means the tool succeeded.
    ASSERT_EQ(std::system((std::string(tool) + " -kf " + plain).c_str()), 0);
    // The suffix is picked by the tool's first letter: "g" gives ".gz", "b" gives ".bz2", anything
    // else ".xz".
    std::string packed = plain + (tool[0] == 'g' ? ".gz" : tool[0] == 'b' ? ".bz2" : ".xz");
    FakeSink sink;
    testing::readFile(source_format::kInternetMail, sink, packed);
    EXPECT_EQ(sink.written.size(), 300u);
    EXPECT_EQ(sink.skipped, 0);

    // Cut in the middle: what was unpacked is read, the message cut short is skipped and
    // counted, nothing else is lost.
    std::string bytes = test::readFile(packed);
    std::string cut = packed + ".cut";
    // Keeps the first half of the compressed bytes, so the stream ends inside some message.
    test::writeFile(cut, bytes.substr(0, bytes.size() / 2));
    FakeSink part;
    testing::ReadRun run = testing::readFile(source_format::kInternetMail, part, cut);
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(part.skipped, 1);
    EXPECT_LT(part.written.size(), 300u);
    // What was read is an unbroken run from the start: message i carries subject "m" + (i + 1).
    for (size_t i = 0; i < part.written.size(); ++i)
      EXPECT_EQ(part.written[i].subject(), "m" + std::to_string(i + 1));
  }
}

TEST(MimeMailReader, FilesThatHoldNoMailAreCountedUnlessFolderBookkeeping) {
  struct Case {
    const char* name;
    std::string bytes;
    int skipped;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"garbage.bin", std::string("\x00\x01\x02 binary", 10), 1},
      {".mh_sequences", "unseen: 1-3\n", 0},
      {"mbox-of-headerless", "From x  Mon Jan  5 10:00:00 1998\n\nFrom y  Mon Jan  5 10:00:00 1998\n"
                             "From: a@b.c\nSubject: s\n\nt\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = readBytes(c.bytes, c.name);
    EXPECT_EQ(r->sink.skipped, c.skipped);
  }
  FakeSink missing;
  // A path that does not exist still ends the run normally and counts as one skipped file.
  EXPECT_TRUE(testing::readFile(source_format::kInternetMail, missing, "/nonexistent/mail.eml").ended);
  EXPECT_EQ(missing.skipped, 1);
}

TEST(MimeMailReader, FurtherReceiversGoToTheReceiverList) {
  auto r = readBytes(
      "From: a@b.c\nTo: Me <me@home.example>, Other <Other@x.org>\nCc: c@d.e\nSubject: s\n\nt\n");
  ASSERT_EQ(r->sink.written.size(), 1u);
  const uint32_t id = r->sink.written[0].nhr.REFNUMBER;
  ASSERT_EQ(r->sink.receivers.size(), 2u);
  EXPECT_EQ(r->sink.receivers[0].mailId, id);
  EXPECT_EQ(r->sink.receivers[0].address, "other@x.org");
  EXPECT_EQ(r->sink.receivers[0].name, "Other");
  EXPECT_EQ(r->sink.receivers[0].type, "TO");
  EXPECT_EQ(r->sink.receivers[1].address, "c@d.e");
  EXPECT_EQ(r->sink.receivers[1].type, "CC");
}

TEST(MimeMessage, TransliterationKeepsWhatTheCodePageHolds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"naïve €5", "naïve €5"},
      {"Łódź", "?ódz"},
      {"ﬁne", "fine"},
      {"日本", "??"},
      {"a\xC2\xA0" "b\xE2\x80\x8B" "c", "a bc"},
      {"bad \xFF byte", "bad ? byte"},
  };
  // Characters that Windows-1252 holds stay, letters it lacks lose their accent or become "?", the
  // ligature is spelled out, and a bad UTF-8 byte becomes "?". The escaped characters in the fifth
  // case become one blank and nothing.
  for (const auto& [in, want] : cases) EXPECT_EQ(toArchiveText(in), cp(want)) << in;
}

TEST(MimeMessage, AttachmentsCanBeTakenOutOfTheOriginal) {
  const std::string raw =
      "From: a@b.c\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: "
      "text/plain\n\nhi\n--m\nContent-Type: image/png; name=\"p.png\"\n"
      "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n--m--\n";
  DecodedMail d;
  // Only the image counts as an attachment; the text part is not listed.
  ASSERT_TRUE(decodeRawMessage(raw, d));
  ASSERT_EQ(d.attachments.size(), 1u);
  EXPECT_EQ(d.attachments[0].filename, "p.png");
  // "iVBORw0KGgo=" is 12 base64 characters with one padding sign: 9 - 1 = 8 bytes.
  EXPECT_EQ(d.attachments[0].size, 8u);
  std::string bytes;
  ASSERT_TRUE(attachmentContent(raw, 0, bytes));
  EXPECT_EQ(bytes, "\x89PNG\r\n\x1A\n");
  // The index counts attachments only, so index 1 is past the single one and the call fails.
  EXPECT_FALSE(attachmentContent(raw, 1, bytes));
}

TEST(OriginalsStore, KeepsReadsReplacesAndDrops) {
  test::TempDir dir;
  const std::string path = dir / "IDXORG.DAT";
  OriginalsStore store;
  // Opening without permission to create fails while the file does not exist yet.
  EXPECT_FALSE(store.open(path, false));
  ASSERT_TRUE(store.open(path, true));
  std::string big(100000, 'x');
  ASSERT_TRUE(store.put(250001, "From a  Mon Jan  5 10:00:00 1998", "A\r\n\0B"));
  ASSERT_TRUE(store.put(250002, "", big));
  // Putting an id a second time replaces both the bytes and the envelope, as the empty envelope
  // read back below shows.
  ASSERT_TRUE(store.put(250001, "", "replaced"));
  store.close();
  ASSERT_TRUE(store.open(path, false));
  Original o;
  ASSERT_TRUE(store.get(250002, o));
  EXPECT_EQ(o.bytes, big);
  ASSERT_TRUE(store.get(250001, o));
  EXPECT_EQ(o.bytes, "replaced");
  EXPECT_EQ(o.envelope, "");
  // The ids come back in ascending order.
  EXPECT_EQ(store.ids(), (std::vector<uint32_t>{250001, 250002}));
  ASSERT_TRUE(store.erase(250001));
  EXPECT_FALSE(store.get(250001, o));
  EXPECT_EQ(store.count(), 1);
  // The 100000 repeated bytes take far less room in the file, so the store compresses what it
  // keeps.
  EXPECT_LT(std::filesystem::file_size(path), 20000u);  // compressed
}

TEST(OriginalsStore, MboxEntriesQuoteTheFromLinesOfSingleMessages) {
  // An original with no envelope gets the separator passed to mboxEntry. Lines starting with "From
  // " or ">From" get one more ">", while "Fromage" stays, and an empty line closes the entry.
  Original single{"", "From: a@b.c\n\nFrom here\n>From there\nFromage\n"};
  EXPECT_EQ(mboxEntry(single, "From MAILER-DAEMON Mon Jan  5 10:00:00 1998"),
            "From MAILER-DAEMON Mon Jan  5 10:00:00 1998\nFrom: a@b.c\n\n>From here\n"
            ">>From there\nFromage\n\n");
  // An original that came from a mailbox keeps its own envelope and ignores the one passed in. Its
  // bytes are written unchanged, already quoted and with their CR LF endings, which the separator
  // line follows too.
  Original fromBox{"From a  Mon Jan  5 10:00:00 1998", "From: a@b.c\r\n\r\n>From x\r\n\r\n"};
  EXPECT_EQ(mboxEntry(fromBox, "unused"),
            "From a  Mon Jan  5 10:00:00 1998\r\nFrom: a@b.c\r\n\r\n>From x\r\n\r\n");
}

}  // namespace
}  // namespace qv
