// quorvane export: writes messages of a database in another program's format.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "browse/browse_layout.h"
#include "cli/cli.h"
#include "cli/session_open.h"
#include "export/copy_msg.h"
#include "export/eudora_toc.h"
#include "storage/dates.h"
#include "storage/file_access.h"
#include "storage/originals.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/index_files.h"

namespace qv::cli {

namespace {

struct Named {
  const char* name;
  uint8_t value;
};

constexpr Named kFormats[] = {
    {"tapcis", kExportTapcis},     {"eudora", kExportEudora},     {"generic1", kExportGeneric1},
    {"generic2", kExportGeneric2}, {"unixnews", kExportGeneric2}, {"ozwin", kExportOzWin},
    {"dbase", kExportDbase},
};
constexpr Named kSets[] = {
    {"message", kSetMessage},   {"sender", kSetSender},   {"receiver", kSetReceiver},
    {"thread", kSetThread},     {"partner", kSetThread},  {"section", kSetSection},
    {"database", kSetDatabase}, {"keyword", kSetKeyWord}, {"topic", kSetTopic},
    {"search", kSetSearch},
};

template <size_t N>
bool lookup(const Named (&table)[N], const std::string& text, uint8_t& out) {
  for (const Named& n : table)
    if (equalsNoCase(n.name, text)) {
      out = n.value;
      return true;
    }
  return false;
}

bool number(const std::string& text, uint32_t& out) {
  // Accepts only plain decimal digits, up to ten of them, so std::stoull cannot throw. Ten digits
  // can still exceed 32 bits: "4294967296" passes the digit test but fails the range test. Zero is
  // accepted here, unlike parseId in the import command.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long long v = std::stoull(text);
  if (v > UINT32_MAX) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

// A separator line for a message that came from a file of its own, dated as the mail is.
std::string envelopeFor(Session& s, uint32_t id) {
  // The weekday and month names are fixed English abbreviations, as the mbox "From " line expects,
  // so they must not follow the locale.
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // These defaults are printed when the mail record cannot be read or has no date, giving "Thu Jan
  // 1 00:00:00 1970"; wd 4 indexes "Thu".
  int y = 1970, m = 1, d = 1, wd = 4, hh = 0, mm = 0;
  OP_CLOSE(s, kOpOpenShared, {kMail});
  StoreFile& mail = *s.file(kMail);
  if (mail.isOpen()) {
    // The record buffer is cleared so that only MAILID is set before the keyed read by IdKey.
    mail.clear();
    mail.rec<Mail>().MAILID = id;
    if (mail.get(Mail::IdKey) == kStoreOk && mail.rec<Mail>().DATE > 0) {
      const Mail& r = mail.rec<Mail>();
      ymdFromDate(r.DATE, y, m, d);
      // Day 4 (1 January 1801) was a Thursday.
      wd = static_cast<int>(r.DATE % 7);
      // The arithmetic reads TIME as hundredths of a second, offset by one, with 0 meaning no
      // time. For example, TIME 4500001 gives t 45000 seconds, so hh is 12 and mm is 30.
      int t = r.TIME > 0 ? (r.TIME - 1) / 100 : 0;
      hh = t / 3600;
      mm = t / 60 % 60;
    }
    OP_CLOSE(s, kOpClose, {kMail});
  }
  char line[80];
  std::snprintf(line, sizeof line, "From MAILER-DAEMON %s %s %2d %02d:%02d:00 %d", kDays[wd],
                kMonths[std::clamp(m, 1, 12) - 1], d, hh, mm, y);
  return line;
}

// `export --format eml|mbox`: the originals of imported Internet messages, byte for byte.
int exportOriginals(Context& ctx, const Args& argsIn) {
  // The arguments are copied because takeOption removes what it consumes. Whatever is left
  // afterwards is read as message numbers.
  Args args = argsIn;
  std::string format, db, out;
  const bool hasDb = takeOption(args, "db", db);
  takeOption(args, "format", format);
  const bool hasOut = takeOption(args, "out", out);
  // cmdExport sends only eml and mbox here. This check also covers a missing --format, which
  // leaves format empty.
  if (format != "eml" && format != "mbox") {
    ctx.err << "quorvane: export needs --format eml or --format mbox\n";
    return usageError(ctx, "export");
  }
  std::vector<uint32_t> ids;
  for (const std::string& a : args) {
    uint32_t id = 0;
    // A single argument that is not a plain number makes the whole command a usage error, and
    // nothing is exported.
    if (!number(a, id)) return usageError(ctx, "export");
    ids.push_back(id);
  }
  OpenedArchive archive(ctx);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;
  OriginalsStore store;
  if (!store.open(OriginalsStore::currentPath(s), false)) {
    ctx.err << "quorvane: the database keeps no originals\n";
    return 1;
  }
  const bool all = ids.empty();
  // With no numbers given, every id the originals store holds is exported.
  if (all) ids = store.ids();
  // eml writes one message per file. It goes to a directory whenever more than one id is involved,
  // or all were requested, even if the store holds just one. Example: "export --format eml 12"
  // writes to stdout or --out, while "export --format eml 12 13" needs --out DIRECTORY.
  const bool toDirectory = format == "eml" && (ids.size() != 1 || all);
  if (toDirectory && !hasOut) {
    ctx.err << "quorvane: several messages as eml need --out DIRECTORY\n";
    return 2;
  }
  std::ofstream file;
  std::ostream* sink = &ctx.out;
  if (hasOut && !toDirectory) {
    file.open(out, std::ios::binary | std::ios::trunc);
    if (!file) {
      ctx.err << "quorvane: cannot write " << out << "\n";
      return 1;
    }
    sink = &file;
  }
  // An error from create_directories is held in ec rather than thrown. The per-file writes below
  // report the failure instead.
  if (toDirectory) {
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
  }
  int written = 0, missing = 0;
  for (uint32_t id : ids) {
    Original o;
    // A message without an original is reported and counted, and the loop goes on. The exit status
    // then becomes 1.
    if (!store.get(id, o)) {
      ctx.err << "quorvane: message " << id << " has no original\n";
      ++missing;
      continue;
    }
    if (format == "mbox") {
      *sink << mboxEntry(o, envelopeFor(s, id));
    } else if (toDirectory) {
      // Each file is named after its message id, for example 42.eml, and truncates any older file
      // of that name.
      std::ofstream one(out + "/" + std::to_string(id) + ".eml", std::ios::binary | std::ios::trunc);
      one.write(o.bytes.data(), static_cast<std::streamsize>(o.bytes.size()));
      // A failed single-file write ends the command at once. Files already written stay on disk.
      if (!one) {
        ctx.err << "quorvane: cannot write " << out << "/" << id << ".eml\n";
        return 1;
      }
    } else {
      sink->write(o.bytes.data(), static_cast<std::streamsize>(o.bytes.size()));
    }
    ++written;
  }
  // The flush makes a write error on stdout or the --out file show in the stream state before it
  // is tested.
  sink->flush();
  if (!*sink) {
    ctx.err << "quorvane: the export could not be written\n";
    return 1;
  }
  // The count goes to ctx.err, so stdout carries only message bytes when no --out file is given.
  ctx.err << written << (written == 1 ? " message" : " messages") << " written\n";
  return missing == 0 ? 0 : 1;
}

}  // namespace

int cmdExport(Context& ctx, const Args& argsIn) {
  {
    // The copy lets the options be checked without consuming them. exportOriginals then parses the
    // untouched argsIn. Any other --format value falls through to the format-table export below.
    Args peek = argsIn;
    std::string format;
    if (takeOption(peek, "format", format) && (format == "eml" || format == "mbox"))
      return exportOriginals(ctx, argsIn);
  }
  Args args = argsIn;
  std::string db, formatText, setText, messageText, word, topicText, fromText, toText, wrapText;
  ExportOptions o;
  const bool hasDb = takeOption(args, "db", db);
  const bool hasFormat = takeOption(args, "format", formatText);
  const bool hasSet = takeOption(args, "set", setText);
  const bool hasMessage = takeOption(args, "message", messageText);
  const bool hasWord = takeOption(args, "word", word);
  const bool hasTopic = takeOption(args, "topic", topicText);
  const bool hasFrom = takeOption(args, "from-date", fromText);
  const bool hasTo = takeOption(args, "to-date", toText);
  const bool hasWrap = takeOption(args, "wrap", wrapText);
  o.hardCrs = takeFlag(args, "hard-crs");
  o.ansiToAscii = takeFlag(args, "ansi-to-ascii");
  o.append = takeFlag(args, "append");
  takeOption(args, "out", o.dir);
  takeOption(args, "inbox", o.inboxName);
  takeOption(args, "outbox", o.outboxName);
  // takeFlag and takeOption remove everything they recognise. Any leftover argument is therefore
  // an unknown option or a stray word, and it is rejected.
  if (!args.empty() || !hasFormat) {
    return usageError(ctx, "export");
  }
  // Format names match case-insensitively, so "Eudora" works. "unixnews" is an alias that selects
  // the same format as "generic2".
  if (!lookup(kFormats, formatText, o.format)) {
    ctx.err << "quorvane: unknown export format \"" << formatText << "\"\n";
    return usageError(ctx, "export");
  }
  if (hasSet && !lookup(kSets, setText, o.set.kind)) {
    ctx.err << "quorvane: unknown message set \"" << setText << "\"\n";
    return usageError(ctx, "export");
  }
  if (hasMessage && !number(messageText, o.set.message)) {
    ctx.err << "quorvane: --message takes a message number\n";
    return 2;
  }
  if (hasTopic && !number(topicText, o.set.topicId)) {
    ctx.err << "quorvane: --topic takes a topic number\n";
    return 2;
  }
  if (hasWrap) {
    uint32_t w = 0;
    // The column must lie from 1 to 400. A non-number and "0" both fail here.
    if (!number(wrapText, w) || w < 1 || w > 400) {
      ctx.err << "quorvane: --wrap takes a column from 1 to 400\n";
      return 2;
    }
    o.wrap = static_cast<int>(w);
  }
  if (hasFrom != hasTo) {
    ctx.err << "quorvane: --from-date and --to-date go together\n";
    return 2;
  }
  if (hasFrom) {
    o.dateFilter = true;
    // parseEntryDate yields a false value for text it cannot read, so both dates are checked
    // together after parsing.
    o.fromDate = parseEntryDate(fromText, "");
    o.toDate = parseEntryDate(toText, "");
    if (!o.fromDate || !o.toDate) {
      ctx.err << "quorvane: --from-date and --to-date take dates YYYY-MM-DD\n";
      return 2;
    }
  }
  if (o.set.kind == kSetKeyWord && !hasWord) {
    ctx.err << "quorvane: --set keyword needs --word WORD\n";
    return 2;
  }
  if (o.set.kind == kSetTopic && !hasTopic) {
    ctx.err << "quorvane: --set topic needs --topic N\n";
    return 2;
  }
  // Without a current message the set is the whole database.
  if (o.set.kind <= kSetSection && !hasMessage) o.set.kind = kSetDatabase;

  OpenedArchive archive(ctx);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;

  if (o.set.kind == kSetKeyWord) {
    IndexFiles idx;
    IndexFiles::Word w;
    // Words are looked up in upper case, as upper1252 converts them. A missing index and a missing
    // word give the same message.
    if (idx.open(s, false) != IndexFiles::kOk || idx.findWord(upper1252(word), w) != 0) {
      ctx.err << "quorvane: the word index has no word \"" << word << "\"\n";
      return 1;
    }
    o.set.keyWordId = w.id;
  }

  CopyMsg copy(s);
  // The copy runs in steps. start may already finish it, and next is repeated while it reports
  // kMore. A single kFailed step marks the whole export as failed, though the loop stops on it.
  CopyMsg::Result r = copy.start(o);
  bool ok = r != CopyMsg::kFailed;
  while (r == CopyMsg::kMore) {
    r = copy.next();
    if (r == CopyMsg::kFailed) ok = false;
  }
  // finish is called even after a failure, so the files are closed. Its own failure also counts.
  if (!copy.finish()) ok = false;
  const std::vector<std::string> files = copy.files();
  if (!ok) {
    // On failure the partly written files are listed so the user can delete them, and the exit
    // status is 1.
    if (!files.empty()) {
      ctx.err << "quorvane: the export failed; these files are incomplete:\n";
      for (const std::string& f : files) ctx.err << "  " << f << "\n";
    }
    return 1;
  }

  std::vector<std::string> written = files;
  // Eudora exports of a mail database also need table-of-contents files for the inbox and outbox,
  // plus a desk map. The names are worked out again here the way the export chose them: an empty
  // option means the default, and an empty --out means the session's temp directory.
  if (o.format == kExportEudora && s.dbType == kDbMail) {
    // The names the export used, defaults filled in.
    const ExportNames def = defaultExportNames(o.format, s.dbType, s.dbDescription);
    const std::string in = o.inboxName.empty() ? def.inbox : o.inboxName;
    const std::string out = o.outboxName.empty() ? def.outbox : o.outboxName;
    const std::string dir = o.dir.empty() ? s.tempDir : o.dir;
    CreateTOC(s, kTocInbox, in, dir);
    CreateTOC(s, kTocOutbox, out, dir);
    for (const std::string& n : {in, out})
      if (!tocName(n).empty()) written.push_back(dir + "/" + tocName(n));
    if (CreateDeskMap(s, out, in, dir)) written.push_back(dir + "/descmap.pce");
  }
  // The paths go to stdout, one per line, followed by the message count that CopyMsg reports.
  for (const std::string& f : written) ctx.out << f << "\n";
  ctx.out << "Messages exported: " << copy.written() << "\n";
  return 0;
}

}  // namespace qv::cli
