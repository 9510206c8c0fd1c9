// quorvane search: the search engine over a database's word index.
#include <algorithm>
#include <iostream>

#include "cli/cli.h"
#include "cli/json.h"
#include "cli/session_open.h"
#include "databases/databases.h"
#include "storage/config.h"
#include "storage/session.h"
#include "storage/text.h"
#include "wordindex/message_info.h"
#include "wordindex/search.h"

namespace qv::cli {

namespace {

std::vector<std::string> takeAll(Args& args, const std::string& name) {
  std::vector<std::string> out;
  std::string v;
  while (takeOption(args, name, v)) out.push_back(v);
  return out;
}

bool number(const std::string& text, long long& out) {
  try {
    size_t used = 0;
    out = std::stoll(text, &used);
    return used == text.size() && out >= 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

int cmdSearch(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, phraseText, lookup = "exact", diffText, limitText, pauseText;
  bool hasDb = takeOption(args, "db", db);
  std::vector<std::string> ands = takeAll(args, "and"), nots = takeAll(args, "not"),
                           ors = takeAll(args, "or");
  bool hasPhrase = takeOption(args, "phrase", phraseText);
  const bool save = takeFlag(args, "save");
  takeOption(args, "lookup", lookup);
  long long diff = 1, limit = -1, pause = -1;
  bool ok = true;
  if (takeOption(args, "diff", diffText)) ok = ok && number(diffText, diff);
  if (takeOption(args, "limit", limitText)) ok = ok && number(limitText, limit);
  if (takeOption(args, "pause", pauseText)) ok = ok && number(pauseText, pause) && pause > 0;
  LookupMode mode = LookupMode::kExact;
  if (lookup == "soundex")
    mode = LookupMode::kSoundex;
  else if (lookup == "approx")
    mode = LookupMode::kApprox;
  else if (lookup != "exact" && lookup != "wildcard")
    ok = false;
  if (!args.empty() || !ok) {
    return usageError(ctx, "search");
  }
  OpenedArchive archive(ctx, SessionUse::kRead);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;

  SearchEngine engine(s);
  if (!engine.open()) return 1;
  if (pause > 0) {
    engine.pause = pause;
    engine.onPause = [](size_t) { return false; };
  }
  // A word the lookup cannot place stops the search: searching without it would answer
  // another question than the one asked.
  // A typed word that the lookup expands (a wildcard, Soundex or approximate word) asks for
  // any one of the words it found, beside the rest of the query.
  auto place = [&](const std::string& typed, LookupMode m, bool toOr, bool isNot) {
    LookupResult r;
    if (!lookupWords(s, engine.files(), utf8ToCp1252(typed), m, static_cast<int>(diff), r))
      return false;
    if (isNot) {
      for (QueryEntry& e : r.words) e.isNot = true;
      r.alsoFor.clear();
    }
    engine.add(r, toOr, !toOr && !isNot);
    return true;
  };
  for (const std::string& w : ands)
    if (!place(w, mode, false, false)) return 1;
  for (const std::string& w : nots)
    if (!place(w, LookupMode::kExact, false, true)) return 1;
  for (const std::string& w : ors)
    if (!place(w, mode, true, false)) return 1;
  if (hasPhrase && !place(phraseText, LookupMode::kPhrase, false, false)) return 1;
  if (ands.empty() && nots.empty() && ors.empty() && !hasPhrase) {
    return usageError(ctx, "search");
  }

  std::vector<uint32_t> found;
  std::vector<std::string> hits;
  if (!engine.search(found, hits)) return 1;
  // The results are printed; the search file, the work file of a browse's search, is
  // written only when asked for, so that a search runs beside another one or a browse.
  std::vector<MessageInfo> infos = messageInfos(s, found);
  // Message numbers follow the order of import, not of writing: newest first is by date.
  std::stable_sort(infos.begin(), infos.end(), [](const MessageInfo& a, const MessageInfo& b) {
    if (a.date != b.date) return a.date > b.date;
    if (a.time != b.time) return a.time > b.time;
    return a.number > b.number;
  });
  long long n = 0;
  for (const MessageInfo& info : infos) {
    if (limit >= 0 && n >= limit) break;
    ++n;
    const uint32_t m = info.number;
    std::string date = formatDate(info.date, "@D10");
    if (ctx.json)
      ctx.out << "{\"message\": " << m << ", \"date\": " << jsonString(date)
              << ", \"sender\": " << jsonString(cp1252ToUtf8(info.sender))
              << ", \"subject\": " << jsonString(cp1252ToUtf8(info.subject)) << "}\n";
    else
      ctx.out << m << "\t" << date << "\t" << cp1252ToUtf8(info.sender) << "\t"
              << cp1252ToUtf8(info.subject) << "\n";
  }
  if (!ctx.json) ctx.err << found.size() << " messages found\n";
  if (save) {
    std::vector<uint32_t> ordered;
    for (const MessageInfo& info : infos) ordered.push_back(info.number);
    // Another program's browse holding the file stops this with the store's message.
    if (!writeSearchFile(s, ordered)) {
      ctx.err << "quorvane: the search result set could not be written\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace qv::cli
