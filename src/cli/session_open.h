// Opening a session on the tool's archive the way the program starts: paths and settings
// loaded first; and the database a command works on.
#pragma once

#include <memory>

#include "runtime/headless_runtime.h"
#include "cli/cli.h"
#include "storage/session.h"

namespace qv::cli {

// What a command does with the archive: a reading command opens every file read-only and
// creates nothing, so it works on an archive the user cannot write (a backup, another
// user's); a writing command is refused, with a message, on such an archive.
enum class SessionUse { kWrite, kRead };

// A session on the archive of `ctx` with the path, word index and general settings loaded,
// or nullptr after a message on ctx.err when the directory holds no archive, or `use` writes
// and the user may not write it.
std::unique_ptr<Session> openSession(Context& ctx, HeadlessRuntime& runtime,
                                     SessionUse use = SessionUse::kWrite);

// What a command opens first: its runtime, whose messages go to ctx.err, and a session on the
// archive as openSession opens it for `use`. `session` is null, after the message, when the
// directory holds no archive (or `use` writes and the user may not write it).
struct OpenedArchive {
  explicit OpenedArchive(Context& ctx, SessionUse use = SessionUse::kWrite)
      : runtime(&ctx.err), session(openSession(ctx, runtime, use)) {}
  HeadlessRuntime runtime;
  std::unique_ptr<Session> session;
};

// The database named by `text`: a database number, or a name. A name that is some database's
// whole name (letter case ignored) names that one; otherwise it must begin the name of exactly
// one database: when it begins several, the candidates are listed and nothing is chosen.
// 0 after a message on ctx.err.
uint32_t resolveDatabase(Context& ctx, Session& s, const std::string& text);

// Makes current the database named by `text` when `named` is set. Otherwise the current
// database (the last one made current, setting 6) or, when that names none, the only database
// of the archive; which one is said before the command's output (on ctx.out, or ctx.err with
// --json). 0 after a message on ctx.err when there is none or the choice is not clear.
uint32_t selectDatabaseOption(Context& ctx, Session& s, bool named, const std::string& text);

}  // namespace qv::cli
