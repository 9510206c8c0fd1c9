// quorvane topic: lists, adds, renames and removes the topics of a database, and attaches
// them to or detaches them from messages.
#include <iostream>

#include "browse/topics.h"
#include "cli/cli.h"
#include "cli/message_set_options.h"
#include "cli/session_open.h"
#include "storage/session.h"

namespace qv::cli {

namespace {

// What a failed change prints; the store's own message went to stderr already.
int failed(Context& ctx, CodeResult r) {
  // An empty name exits 2, as a usage error does; a duplicate or unknown topic exits 1.
  switch (r) {
    case CodeResult::kEmptyName:
      ctx.err << "quorvane: the topic name is empty\n";
      return 2;
    case CodeResult::kDuplicate:
      ctx.err << "quorvane: a topic of that name exists\n";
      return 1;
    case CodeResult::kNotFound:
      ctx.err << "quorvane: the database has no such topic\n";
      return 1;
    // The remaining results, kDone included, get only the general message and exit 1.
    case CodeResult::kChanged:
    case CodeResult::kFailed:
    case CodeResult::kDone:
      break;
  }
  ctx.err << "quorvane: nothing was changed\n";
  return 1;
}

// Resolves the topic, collects the message set, and attaches the topic to each message or detaches
// it from each one.
int setCommand(Context& ctx, Session& s, bool attach, const std::string& topicText,
               MessageSetOptions& o) {
  const uint32_t id = resolveTopic(ctx, s, topicText);
  if (!id) return 1;
  std::vector<uint32_t> numbers;
  if (!collectSetOption(ctx, s, o, numbers)) return 1;
  int changed = 0;
  for (uint32_t n : numbers) {
    // Messages already in the wanted state are skipped and not counted, so running the same attach
    // twice changes nothing the second time.
    const bool had = attachedTopics(s, n).count(id) != 0;
    if (had == attach) continue;
    const CodeResult r = attach ? attachTopic(s, id, n) : detachTopic(s, id, n);
    // The loop stops at the first failure; the changes already made are kept, and the count
    // reported is how many were made before it.
    if (r != CodeResult::kDone) {
      ctx.err << "quorvane: stopped at message " << n << " after " << changed << " changes\n";
      return failed(ctx, r);
    }
    ++changed;
  }
  ctx.out << (attach ? "Messages attached: " : "Messages detached: ") << changed << "\n";
  return 0;
}

}  // namespace

int cmdTopic(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db;
  // --db is taken out before the verb is read, so it may appear anywhere on the line.
  const bool hasDb = takeOption(args, "db", db);
  if (args.empty()) {
    return usageError(ctx, "topic");
  }
  const std::string verb = args[0];
  // With the verb removed, args holds only the verb's own arguments.
  args.erase(args.begin());
  MessageSetOptions set;
  const bool onSet = verb == "attach" || verb == "detach";
  // Only attach and detach take the set options; for any other verb, --set or --message stays in
  // args and fails the count check below.
  if (onSet && !takeMessageSetOptions(ctx, args, set)) return 2;
  if (onSet && !set.hasMessage && !set.hasSet) {
    ctx.err << "quorvane: topic " << verb << " needs --message N or --set SET\n";
    return 2;
  }
  // Expected positional counts: list 0, rename 2 (the number and the new name), and add, remove,
  // attach and detach 1 each.
  const size_t want = verb == "list" ? 0 : verb == "rename" ? 2 : 1;
  const bool known =
      verb == "list" || verb == "add" || verb == "rename" || verb == "remove" || onSet;
  uint32_t id = 0;
  // rename and remove take the topic by number only, and parseNumber fills id for them.
  if (!known || args.size() != want ||
      ((verb == "rename" || verb == "remove") && !parseNumber(args[0], id))) {
    return usageError(ctx, "topic");
  }

  OpenedArchive archive(ctx);
  if (!archive.session) return 1;
  Session& s = *archive.session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return 1;

  if (verb == "list") {
    // The counts are recounted before they are listed, so even list opens the archive for writing;
    // a negative result gives exit 1.
    if (recountTopics(s) < 0) return 1;
    for (const CodeEntry& e : listCodes(s, kCodeTopic))
      ctx.out << e.id << "\t" << e.count << "\t" << e.name << "\n";
    return 0;
  }
  if (verb == "add") {
    // addCode fills in e.id, which the confirmation then prints.
    CodeEntry e;
    e.type = kCodeTopic;
    e.name = args[0];
    const CodeResult r = addCode(s, e);
    if (r != CodeResult::kDone) return failed(ctx, r);
    ctx.out << "Topic " << e.id << " added: " << e.name << "\n";
    return 0;
  }
  if (verb == "rename" || verb == "remove") {
    CodeEntry e;
    // A code that exists but is not a topic is reported as not found.
    if (!findCode(s, id, e) || e.type != kCodeTopic) return failed(ctx, CodeResult::kNotFound);
    CodeEntry changed = e;
    // For remove, the name is left as it was and `changed` is not used.
    changed.name = verb == "rename" ? args[1] : e.name;
    const CodeResult r = verb == "rename" ? updateCode(s, e, changed) : deleteCode(s, id);
    if (r != CodeResult::kDone) return failed(ctx, r);
    ctx.out << "Topic " << id << (verb == "rename" ? " renamed" : " removed") << "\n";
    return 0;
  }
  // Only attach and detach reach this point; args[0] is the topic, given by number or by name.
  return setCommand(ctx, s, verb == "attach", args[0], set);
}

}  // namespace qv::cli
