// quorvane words: the word list of a database's index.
#include <iostream>

#include "cli/cli.h"
#include "cli/json.h"
#include "cli/session_open.h"
#include "databases/databases.h"
#include "storage/config.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/index_files.h"

namespace qv::cli {

int cmdWords(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, limitText;
  bool hasDb = takeOption(args, "db", db);
  bool byCount = takeFlag(args, "by-count");
  // -1 means no limit. -2 marks a --limit value that std::stoll could not parse, so it is refused
  // along with every value below -1.
  long long limit = -1;
  if (takeOption(args, "limit", limitText)) {
    try {
      limit = std::stoll(limitText);
    } catch (...) {
      limit = -2;
    }
  }
  if (!args.empty() || limit < -1) {
    return usageError(ctx, "words");
  }
  // A reading session, so the list can be shown from an archive the user cannot write.
  OpenedArchive archive(ctx, SessionUse::kRead);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;
  IndexFiles files;
  int code = files.open(s, false);
  if (code != IndexFiles::kOk) {
    // kBadLayout adds a note that the index files exist but have another layout; every other code
    // gives the plain message.
    ctx.err << "quorvane: the database is not indexed"
            << (code == IndexFiles::kBadLayout ? " (its index files have another layout)" : "")
            << "\n";
    return 1;
  }
  long long n = 0;
  // byCount picks the order in which forEachWord visits the words; the callback returns false to
  // end the walk.
  files.forEachWord(byCount, [&](const IndexFiles::Word& w) {
    // The limit is tested before counting. For example, with --limit 3, three words are printed
    // and the fourth call ends the walk; --limit 0 prints nothing.
    if (limit >= 0 && n >= limit) return false;
    ++n;
    // With --json, each word is one JSON object on its own line rather than a single array.
    if (ctx.json)
      ctx.out << "{\"id\": " << w.id << ", \"word\": " << jsonString(cp1252ToUtf8(w.word))
              << ", \"count\": " << w.count << "}\n";
    else
      ctx.out << w.count << "\t" << cp1252ToUtf8(w.word) << "\n";
    return true;
  });
  return 0;
}

}  // namespace qv::cli
