// Opening a session on the tool's archive the way the program starts: paths and settings
// loaded first.
#pragma once

#include <memory>

#include "cli/cli.h"
#include "runtime/headless_runtime.h"
#include "storage/session.h"

namespace qv::cli {

// A session on the archive of `ctx` with the path, word index and general settings loaded,
// or nullptr after a message on ctx.err when the directory holds no archive.
std::unique_ptr<Session> openSession(Context& ctx, HeadlessRuntime& runtime);

// What a command opens first: its runtime, whose messages go to ctx.err, and a session on the
// archive as openSession opens it. `session` is null, after the message, when the directory
// holds no archive.
struct OpenedArchive {
  explicit OpenedArchive(Context& ctx) : runtime(&ctx.err), session(openSession(ctx, runtime)) {}
  HeadlessRuntime runtime;
  std::unique_ptr<Session> session;
};

// The database named by `text`: a database number, or a name as the lookup matches it (the
// first name that begins with the text, letter case ignored). 0 after a message on ctx.err.
uint32_t resolveDatabase(Context& ctx, Session& s, const std::string& text);

// Makes current the database named by `text` when `named` is set, else the default database
// of the settings. 0 after a message on ctx.err when there is none.
uint32_t selectDatabaseOption(Context& ctx, Session& s, bool named, const std::string& text);

}  // namespace qv::cli
