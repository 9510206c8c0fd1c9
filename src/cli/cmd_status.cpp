// quorvane status: sets the status code of a message, or of its thread, section, partner,
// mailbox or database, as the browse's status choices do.
#include <algorithm>
#include <iostream>

#include "browse/status.h"
#include "cli/cli.h"
#include "cli/message_set_options.h"
#include "cli/session_open.h"
#include "storage/session.h"

namespace qv::cli {

namespace {

// The index of each word here is the status value handed to statusChoice (normal 0, keep 1, delete
// 2), and kCodes[code] prints the chosen word back.
constexpr const char* kCodes[] = {"normal", "keep", "delete"};

// status normal|keep|delete --set SET ...: every message of the set; without the date range a
// thread, partner, section or database set changes that record instead of its messages.
int statusOfSet(Context& ctx, Args& args) {
  // --db is taken out before the set options, so that neither it nor its value is left among the
  // positional arguments.
  std::string db;
  const bool hasDb = takeOption(args, "db", db);
  MessageSetOptions set;
  if (!takeMessageSetOptions(ctx, args, set)) return 2;
  int code = -1;
  // Exactly one positional argument must remain, and it must match one of the three words exactly,
  // letter case included; for example "keep" gives code 1 and "Keep" is a usage error.
  for (int i = 0; i < 3; ++i)
    if (args.size() == 1 && args[0] == kCodes[i]) code = i;
  if (code < 0) return usageError(ctx, "status");
  // The archive is opened only after every argument has been checked, so a usage error opens
  // nothing.
  OpenedArchive archive(ctx);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;
  const auto status = static_cast<uint8_t>(code);
  const uint8_t kind = set.set.kind;
  // The record itself is changed only for a thread, section or database set without a date range.
  // Every other set, and any set with --from-date/--to-date, is expanded to its messages and each
  // message is recoded.
  if (!set.dateFilter && (kind == kSetThread || kind == kSetSection || kind == kSetDatabase)) {
    const StatusLevel level = kind == kSetThread    ? StatusLevel::kThread
                              : kind == kSetSection ? StatusLevel::kSection
                                                    : StatusLevel::kDatabase;
    // This can only be checked here, because the database type is known only after the database is
    // selected.
    if (kind == kSetSection && s.dbType == kDbMail) {
      ctx.err << "quorvane: a mail database has no sections\n";
      return 2;
    }
    // The record is reached through the message number given with --message; any result other than
    // kSet is reported as a single failure with exit 1.
    if (SetStatus(s, set.set.message, statusChoice(level, status)) != StatusResult::kSet) {
      ctx.err << "quorvane: the status was not changed\n";
      return 1;
    }
    ctx.out << "Status set on the record: " << kCodes[code] << "\n";
    return 0;
  }
  std::vector<uint32_t> numbers;
  // collectSetOption resolves --word and --topic and applies the date range; its message is
  // already on stderr when it fails.
  if (!collectSetOption(ctx, s, set, numbers)) return 1;
  int changed = 0, failedCount = 0;
  // Every message is tried even after a failure, and the two counts split the outcome. An empty
  // set prints "Messages recoded: 0" and exits 0.
  for (uint32_t n : numbers) {
    if (SetStatus(s, n, statusChoice(StatusLevel::kMessage, status)) == StatusResult::kSet)
      ++changed;
    else
      ++failedCount;
  }
  ctx.out << "Messages recoded: " << changed << "\n";
  // Any failure makes the exit 1, but the messages that were changed stay changed.
  if (failedCount) {
    ctx.err << "quorvane: " << failedCount << " messages were not changed\n";
    return 1;
  }
  return 0;
}

}  // namespace

// There are two forms: "--set SET normal|keep|delete" goes to statusOfSet, and "N
// normal|keep|delete [--what W]" changes one message or the record it belongs to.
int cmdStatus(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  // rfind(..., 0) == 0 is a prefix test, so both "--set X" and "--set=X" select the set form.
  if (std::any_of(args.begin(), args.end(),
                  [](const std::string& a) { return a == "--set" || a.rfind("--set=", 0) == 0; }))
    return statusOfSet(ctx, args);
  std::string db, what = "message";
  const bool hasDb = takeOption(args, "db", db);
  takeOption(args, "what", what);
  // The 10-digit limit keeps std::stoull within range, and the UINT32_MAX test then rejects values
  // such as "4294967296". Signs, spaces and empty text fail the digit test.
  if (args.size() != 2 || args[0].empty() || args[0].size() > 10 ||
      args[0].find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(args[0]) > UINT32_MAX) {
    return usageError(ctx, "status");
  }
  const auto number = static_cast<uint32_t>(std::stoull(args[0]));
  int code = -1;
  for (int i = 0; i < 3; ++i)
    if (args[1] == kCodes[i]) code = i;
  if (code < 0) {
    ctx.err << "quorvane: the status is normal, keep or delete\n";
    return usageError(ctx, "status");
  }
  // forMail and forOthers tell which database type has each level: partner and mailbox exist only
  // in mail databases, thread and section only in the others, and message and database exist in
  // both.
  static const struct {
    const char* name;
    StatusLevel level;
    bool forMail, forOthers;
  } kWhat[] = {
      {"message", StatusLevel::kMessage, true, true},
      {"thread", StatusLevel::kThread, false, true},
      {"section", StatusLevel::kSection, false, true},
      {"database", StatusLevel::kDatabase, true, true},
      {"partner", kStatusPartner, true, false},
      {"mailbox", kStatusMailbox, true, false},
  };
  // --what is matched exactly against the names, letter case included.
  const auto* chosen = std::find_if(std::begin(kWhat), std::end(kWhat),
                                    [&](const auto& w) { return what == w.name; });
  if (chosen == std::end(kWhat)) {
    ctx.err << "quorvane: --what takes message, thread, section, database, partner or mailbox\n";
    return 2;
  }

  OpenedArchive archive(ctx);
  if (!archive.session || !selectDatabaseOption(ctx, *archive.session, hasDb, db)) return 1;
  Session& s = *archive.session;
  const bool mail = s.dbType == kDbMail;
  // A level that the current database type lacks is refused with exit 2, before anything is
  // written.
  if (mail ? !chosen->forMail : !chosen->forOthers) {
    ctx.err << "quorvane: a " << (mail ? "mail" : "forum or newsgroup") << " database has no "
            << what << " status\n";
    return 2;
  }

  switch (SetStatus(s, number, statusChoice(chosen->level, static_cast<uint8_t>(code)))) {
    case StatusResult::kSet:
      // For example, "thread of message 12: keep", or "message 12: keep" for the message itself.
      ctx.out << what << (what == "message" ? " " : " of message ") << number << ": "
              << kCodes[code] << "\n";
      return 0;
    case StatusResult::kNoRecord:
      // For a level other than message, kNoRecord means the message exists but has no such record.
      if (what == "message")
        ctx.err << "quorvane: the database has no message " << number << "\n";
      else
        ctx.err << "quorvane: message " << number << " has no " << what << " in the database\n";
      return 1;
    case StatusResult::kFailed:
      ctx.err << "quorvane: the status was not changed\n";
      return 1;
    // kNoChoice prints nothing here and ends with exit 1 below.
    case StatusResult::kNoChoice:
      break;
  }
  return 1;
}

}  // namespace qv::cli
