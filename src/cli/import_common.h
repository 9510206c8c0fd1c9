// What `quorvane import`, `quorvane batch` and `quorvane definitions` share: the import
// options, and running an import to its end with a progress bar.
#pragma once

#include <cstdint>

#include "cli/cli.h"
#include "import/reader_api.h"

namespace qv {
class Session;
}

namespace qv::cli {

// The import options (--format, --kinds, --mail-db, --forum-db, --method, --masks, PATH...,
// and their older spellings --db, --dir, --mask, --tree) taken from `args` into `settings`.
// False after a message on stderr.
bool importSettingsFromArgs(Context& ctx, Session& s, Args& args, ImportSettings& settings);

// Runs the import to its end without questions (a disk-space shortage ends it), with a
// progress bar and the state texts on stderr and the closing text and counters on stdout.
// Returns the exit status: 0 imported (new or replaced messages, or databases created),
// 1 failed, stopped for lack of disk space, or nothing imported; 3 aborted or interrupted.
int runImportToEnd(Context& ctx, Session& s, const ImportSettings& settings);

// Runs stored import definition `id` (the settings it holds; a definition whose databases or
// files are gone is refused with a message). Returns the exit status as above.
int runDefinition(Context& ctx, Session& s, uint32_t id);

// The stored definitions: `list` (one line each) and `show` of one.
int listDefinitionsCommand(Context& ctx, Session& s);
int showDefinitionCommand(Context& ctx, Session& s, uint32_t id);

// A definition or database number: 1 to 4294967295.
bool parseId(const std::string& text, uint32_t& id);

}  // namespace qv::cli
