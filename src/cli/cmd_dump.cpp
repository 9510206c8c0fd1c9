// quorvane dump: the records of an archive file as JSON lines, in record or key order.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "cli/cli.h"
#include "cli/json.h"
#include "cli/session_open.h"
#include "databases/databases.h"
#include "runtime/headless_runtime.h"
#include "storage/archive.h"
#include "storage/catalogue.h"
#include "storage/records.h"
#include "storage/text.h"
#include "wordindex/index_files.h"

namespace qv::cli {

namespace {

// The word list, the master index and the purge file are kept as the word index keeps them
// (posting lists, not record files); they are read through it and shown as their records, in
// the order of the chosen key.
int dumpWordIndex(Context& ctx, Session& s, const FileDef& def, int key, bool reverse,
                  long long limit) {
  // kMissing gets a plain message; any other failure code adds the index's error text.
  IndexFiles index;
  int code = index.open(s, false);
  if (code != IndexFiles::kOk) {
    ctx.err << "quorvane: the database has no word index"
            << (code == IndexFiles::kMissing ? "" : " that can be read: " + index.errorText())
            << "\n";
    return 1;
  }
  std::vector<std::vector<uint8_t>> records;
  // Copies the raw bytes of a record struct so that recordJson reads it exactly as a record from a
  // file.
  auto keep = [&](const auto& r) {
    const auto* b = reinterpret_cast<const uint8_t*>(&r);
    records.emplace_back(b, b + sizeof r);
  };
  if (def.number == kWordList) {
    std::vector<IndexFiles::Word> words;
    // The word-count key asks forEachWord for its count order; the word key sorts by upper1252, so
    // case is ignored, and the stable sort keeps words that compare equal in the order forEachWord
    // gave. Without --key (key -1) that order stands.
    index.forEachWord(key == WordList::by_WordCount, [&](const IndexFiles::Word& w) {
      words.push_back(w);
      return true;
    });
    if (key == WordList::by_theWord)
      std::stable_sort(words.begin(), words.end(),
                       [](const IndexFiles::Word& a, const IndexFiles::Word& b) {
                         return upper1252(a.word) < upper1252(b.word);
                       });
    for (const IndexFiles::Word& w : words) {
      WordList r{};
      r.WORDID = w.id;
      setField(r.THEWORD, w.word);
      r.WORDCOUNT = w.count;
      keep(r);
    }
  } else if (def.number == kMasIdx) {
    // Every posting becomes a (message, word) pair. The default order is by message, then word;
    // the word key uses a stable sort, so messages stay ascending within a word. Word 5 in
    // messages {2, 9} and word 3 in {9} give (2,5),(9,3),(9,5) by default and (9,3),(2,5),(9,5) by
    // word.
    std::vector<std::pair<uint32_t, int32_t>> links;  // message, word
    index.forEachWord(false, [&](const IndexFiles::Word& w) {
      for (uint32_t m : index.postings(w.id)) links.emplace_back(m, w.id);
      return true;
    });
    if (key == MasIdx::by_WordId)
      std::stable_sort(links.begin(), links.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
    else
      std::sort(links.begin(), links.end());
    for (const auto& [m, w] : links) {
      MasIdx r{};
      r.SYSID = m;
      r.WORDID = static_cast<uint32_t>(w);
      keep(r);
    }
  } else {
    // The purge records come in the order purRecords returns them; a --key does not reorder them.
    for (const auto& [m, w] : index.purRecords()) {
      PUR r{};
      r.SYSID = static_cast<int32_t>(m);
      r.WORDID = w;
      keep(r);
    }
  }
  // Reversal follows the sort, so --limit counts from the end of the chosen order.
  if (reverse) std::reverse(records.begin(), records.end());
  long long n = 0;
  for (const std::vector<uint8_t>& r : records) {
    // -1 means no limit; a limit of 0 prints nothing.
    if (limit >= 0 && n++ >= limit) break;
    ctx.out << recordJson(def, r.data()) << "\n";
  }
  return 0;
}

}  // namespace

int cmdDump(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, keyName, limitText;
  bool hasDb = takeOption(args, "db", db);
  bool hasKey = takeOption(args, "key", keyName);
  bool hasLimit = takeOption(args, "limit", limitText);
  bool reverse = takeFlag(args, "reverse");
  bool withText = takeFlag(args, "text");
  if (args.size() != 1) {
    return usageError(ctx, "dump");
  }
  // -1 stands for no limit; an unparsable number becomes -2 so it meets the same error as a
  // negative one.
  long long limit = -1;
  if (hasLimit) {
    try {
      limit = std::stoll(limitText);
    } catch (...) {
      limit = -2;
    }
    if (limit < 0) {
      ctx.err << "quorvane: --limit takes a whole number\n";
      return 2;
    }
  }

  const FileDef* def = nullptr;
  const std::string& name = args[0];
  // A name of one to three digits is a file number; anything else, "0123" included, is looked up
  // as a file name.
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && name.size() < 4)
    def = fileDef(std::stoi(name));
  else
    def = fileDefByName(name);
  if (!def) {
    ctx.err << "quorvane: unknown file '" << name << "'\n";
    return 1;
  }
  // Only keyed and flat files are dumped; other kinds are refused with status 1.
  if (def->kind != FileKind::kKeyed && def->kind != FileKind::kFlat) {
    ctx.err << "quorvane: file " << def->number << " (" << def->name
            << ") is another program's file, not an archive file\n";
    return 1;
  }
  // Without --key, key stays -1 and is passed on as it is.
  int key = -1;
  if (hasKey) {
    key = def->keyIndex(keyName);
    if (key < 0) {
      ctx.err << "quorvane: " << def->name << " has no key '" << keyName << "'\n";
      return 1;
    }
  }

  OpenedArchive archive(ctx, SessionUse::kRead);
  if (!archive.session) return 1;
  Session& s = *archive.session;
  // A file kept per database or in the word index needs --db; selecting that database decides
  // which files are read.
  const bool perDatabase = def->place == Place::kDatabase || def->place == Place::kWordIndex;
  if (perDatabase) {
    if (!hasDb) {
      ctx.err << "quorvane: " << def->name << " belongs to a database: name it with --db ID\n";
      return 1;
    }
    uint32_t id = resolveDatabase(ctx, s, db);
    if (id == 0) return 1;
    SelectDatabase(s, id);
  }

  if (def->number == kWordList || def->number == kMasIdx || def->number == kPUR)
    return dumpWordIndex(ctx, s, *def, key, reverse, limit);

  StoreFile& f = *s.file(def->number);
  // The path comes from the session's current database, so it is set only after the selection
  // above.
  f.setPath(filePath(s, def->number));
  int code = f.open(Access::kReadOnly);
  if (code != kStoreOk) {
    ctx.err << "quorvane: " << f.path() << ": " << f.errorText() << " (" << code << ")\n";
    return 1;
  }
  f.set(key);
  long long n = 0;
  // Steps from the position set by f.set(key) until the limit or the first code that is not
  // kStoreOk.
  while (limit < 0 || n < limit) {
    code = reverse ? f.previous() : f.next();
    if (code != kStoreOk) break;
    std::string line = recordJson(*def, f.buffer());
    // --text applies only to files with maxText: the closing brace is dropped and a PREFIX:MSGTEXT
    // member with the text in UTF-8 is added.
    if (withText && def->maxText) {
      line.pop_back();
      line += ", " + jsonString(std::string(def->prefix) + ":MSGTEXT") + ": " +
              jsonString(cp1252ToUtf8(f.text())) + "}";
    }
    ctx.out << line << "\n";
    ++n;
  }
  // kNoRecord is the normal end of the file; any other code stops with status 1. Stopping at the
  // limit leaves code kStoreOk.
  if (code != kStoreOk && code != kNoRecord) {
    ctx.err << "quorvane: " << f.path() << ": " << f.errorText() << " (" << code << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace qv::cli
