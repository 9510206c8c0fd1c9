// The tool's sessions: archive check, settings, and databases named by number or name.
#include "cli/session_open.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "databases/databases.h"
#include "storage/archive.h"
#include "storage/config.h"
#include "storage/records.h"
#include "storage/text.h"

namespace qv::cli {
namespace {

// One database-list entry, as it is read for name matching and messages.
struct ListedDatabase {
  uint32_t id;
  std::string name;
};

// The database list, read without changing anything.
std::vector<ListedDatabase> listedDatabases(Session& s) {
  std::vector<ListedDatabase> out;
  std::string error;
  // An archive without the database-list file gives an empty list, and openNumbered is not called.
  if (!std::filesystem::exists(s.archiveRoot + "/CFG/IDX002.TPS")) return out;
  if (openNumbered(s, kForums, false, error) != kStoreOk) return out;
  StoreFile& forums = *s.file(kForums);
  // The entries come in AlphaKey order.
  forums.set(Forums::AlphaKey);
  while (forums.next() == kStoreOk)
    out.push_back({forums.rec<Forums>().ID, trimmed(forums.rec<Forums>().DESCRIPTION)});
  // The file is closed only when no other user of the session still counts on it; the count is
  // kept from going below 0.
  if (--s.useCount[kForums] <= 0) {
    s.useCount[kForums] = 0;
    forums.close();
  }
  return out;
}

// Builds text such as "Mail (3), News (7)" for error messages.
std::string candidates(const std::vector<ListedDatabase>& list) {
  std::string out;
  for (const ListedDatabase& d : list)
    out += (out.empty() ? "" : ", ") + cp1252ToUtf8(d.name) + " (" + std::to_string(d.id) + ")";
  return out;
}

}  // namespace

std::unique_ptr<Session> openSession(Context& ctx, HeadlessRuntime& runtime, SessionUse use) {
  runtime.setThrowOnStop(true);
  auto s = std::make_unique<Session>(ctx.archive, runtime);
  const std::string cfg = s->archiveRoot + "/CFG";
  // The presence of the CFG directory is what counts as an archive here.
  if (!std::filesystem::is_directory(cfg)) {
    ctx.err << "quorvane: no archive in " << s->archiveRoot << " (run 'quorvane init' there)\n";
    return nullptr;
  }
  // Write permission on CFG is checked before anything is loaded, so a writing command is refused
  // early.
  if (use == SessionUse::kWrite && ::access(cfg.c_str(), W_OK) != 0) {
    ctx.err << "quorvane: the archive in " << s->archiveRoot
            << " cannot be written by this user, and this command changes it\n";
    return nullptr;
  }
  s->readOnly = use == SessionUse::kRead;
  // The paths, then WSVars, then the configuration are loaded in this order before the session is
  // handed out; the temporary directory is checked only after they are loaded.
  AutoPath(*s, 1);
  WSVars(*s, 1);
  Konfig(*s, kKonfigLoad);
  if (s->readOnly && ::access(s->tempDir.c_str(), W_OK | X_OK) != 0) {
    // The work files of a reading command (search results) go to a private directory when
    // the archive's own cannot be written.
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "quorvane-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place; when it fails, tempDir keeps its loaded value.
    if (::mkdtemp(tmpl.data())) s->tempDir = tmpl;
  }
  return s;
}

uint32_t resolveDatabase(Context& ctx, Session& s, const std::string& text) {
  // Text of 1 to 10 digits is taken as a number, and SelectDatabase checks that it exists, which
  // also makes it current.
  if (!text.empty() && text.size() <= 10 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    uint32_t id = static_cast<uint32_t>(std::stoul(text));
    if (SelectDatabase(s, id)) return id;
    ctx.err << "quorvane: the database list has no database " << text << "\n";
    return 0;
  }
  // Trailing spaces are dropped and both sides are upper-cased in cp1252, so matching ignores
  // letter case.
  const std::string typed = upper1252(trimRight(text));
  std::vector<ListedDatabase> begins;
  for (ListedDatabase& d : listedDatabases(s)) {
    const std::string name = upper1252(d.name);
    // An exact match wins at once, even when other names begin with it. For example, "NEWS" picks
    // "News" over "Newsgroups".
    if (name == typed) return d.id;
    // Empty text never counts as a prefix, so it ends in the "no database name begins" message.
    if (!typed.empty() && name.starts_with(typed)) begins.push_back(std::move(d));
  }
  if (begins.size() == 1) return begins[0].id;
  if (begins.empty())
    ctx.err << "quorvane: no database name begins with '" << text << "'\n";
  else
    ctx.err << "quorvane: '" << text << "' begins the names of " << begins.size()
            << " databases: " << candidates(begins) << "; give the whole name or the number\n";
  return 0;
}

uint32_t selectDatabaseOption(Context& ctx, Session& s, bool named, const std::string& text) {
  uint32_t id = 0;
  if (named) {
    id = resolveDatabase(ctx, s, text);
    // For a number, resolveDatabase has already selected the database; it is selected again here
    // in either case.
    if (!id || !SelectDatabase(s, id)) return 0;
    return id;
  }
  const std::vector<ListedDatabase> list = listedDatabases(s);
  SettingValue v;
  // The stored default is used only when it names a database that is still on the list.
  if (Konfig(s, kKonfigGet, kSetDefaultDatabase, v))
    for (const ListedDatabase& d : list)
      if (d.id == static_cast<uint32_t>(v.number)) id = d.id;
  const char* why = "the current database";
  // With no usable default, an archive holding exactly one database uses that one.
  if (!id && list.size() == 1) {
    id = list[0].id;
    why = "the only database";
  }
  if (!id) {
    if (list.empty())
      ctx.err << "quorvane: the archive has no database yet (quorvane db create ...)\n";
    else
      ctx.err << "quorvane: name the database with --db: none is current, and the archive has "
              << list.size() << ": " << candidates(list) << "\n";
    return 0;
  }
  // With --json, the note about which database was chosen goes to ctx.err, so that ctx.out carries
  // only the JSON.
  if (!SelectDatabase(s, id)) return 0;
  (ctx.json ? ctx.err : ctx.out) << "Database: " << cp1252ToUtf8(s.dbDescription) << " (" << id
                                 << ", " << why << ")\n";
  return id;
}

}  // namespace qv::cli
