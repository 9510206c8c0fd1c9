// quorvane definitions: list, show, save and remove the stored import
// definitions; quorvane batch: list, show and run them.
#include <iostream>

#include "cli/import_common.h"
#include "cli/json.h"
#include "cli/session_open.h"
#include "import/definitions.h"
#include "import/formats.h"
#include "storage/text.h"

namespace qv::cli {

namespace {

// Status 2, through usageError.
int usage(Context& ctx) {
  return usageError(ctx, "definitions");
}

// Every selection method other than tree and directory is shown as "files".
const char* methodName(uint8_t m) {
  return m == kSelTree ? "tree" : m == kSelDirectory ? "directory" : "files";
}

}  // namespace

// Shared by `definitions show` and `batch show`. The spec list is the file list when the method is
// kSelFiles and the mask list otherwise.
int showDefinitionCommand(Context& ctx, Session& s, uint32_t id) {
  ImportDefinition d;
  if (!readDefinition(s, id, d)) {
    ctx.err << "quorvane: there is no import definition " << id << "\n";
    return 1;
  }
  const ImportSettings& st = d.settings;
  std::string list = st.selMethod == kSelFiles ? fileListOf(st) : maskListOf(st);
  if (ctx.json) {
    // The unary + prints uint8_t fields such as format and filter as numbers, not as characters.
    ctx.out << "{\"id\": " << d.id
            << ", \"description\": " << jsonString(cp1252ToUtf8(d.description))
            << ", \"format\": " << +st.format << ", \"formatName\": " << jsonString(st.formatName)
            << ", \"method\": " << jsonString(methodName(st.selMethod))
            << ", \"directory\": " << jsonString(cp1252ToUtf8(st.directory))
            << ", \"specs\": " << jsonString(cp1252ToUtf8(list))
            << ", \"mail\": " << (st.mail ? "true" : "false")
            << ", \"forum\": " << (st.forum ? "true" : "false")
            << ", \"news\": " << (st.news ? "true" : "false")
            << ", \"mailDatabase\": " << st.mailDatabase
            << ", \"forumDatabase\": " << st.forumDatabase << ", \"filter\": " << +st.msgFilter
            << ", \"reimport\": " << (st.reimport ? "true" : "false")
            << ", \"topic\": " << st.mailTopic << "}\n";
    return 0;
  }
  // The kinds line names only the enabled kinds and can be empty; filter value 2 reads "yes", any
  // other value "no".
  ctx.out << "Definition " << d.id << ": " << cp1252ToUtf8(d.description) << "\n"
          << "  format:     " << st.formatName << " (" << +st.format << ")\n"
          << "  method:     " << methodName(st.selMethod) << "\n"
          << "  directory:  " << cp1252ToUtf8(st.directory) << "\n"
          << "  " << (st.selMethod == kSelFiles ? "files:      " : "masks:      ")
          << cp1252ToUtf8(list) << "\n"
          << "  kinds:      " << (st.mail ? "mail " : "") << (st.forum ? "forum " : "")
          << (st.news ? "newsgroup" : "") << "\n"
          << "  mail db:    " << st.mailDatabase << "\n"
          << "  forum db:   " << st.forumDatabase << "\n"
          << "  only create databases: " << (st.msgFilter == 2 ? "yes" : "no") << "\n"
          << "  reimport:   " << (st.reimport ? "yes" : "no") << "\n"
          << "  mail topic: " << st.mailTopic << "\n";
  return 0;
}

// Shared by `definitions list` and `batch list`; with --json no definitions means no output at
// all.
int listDefinitionsCommand(Context& ctx, Session& s) {
  auto defs = listDefinitions(s);
  for (const auto& [id, name] : defs) {
    if (ctx.json)
      ctx.out << "{\"id\": " << id << ", \"description\": " << jsonString(cp1252ToUtf8(name))
              << "}\n";
    else
      ctx.out << id << "  " << cp1252ToUtf8(name) << "\n";
  }
  if (!ctx.json && defs.empty()) ctx.out << "There are no import definitions yet.\n";
  return 0;
}

namespace {

// --description is required. After conversion to CP1252 a blank one is refused and one longer than
// 50 characters is cut without notice. The remaining arguments become the settings, startCheck
// vets them before insertion, and the id printed is d.id after insertDefinition.
int save(Context& ctx, Session& s, Args& args) {
  std::string description;
  if (!takeOption(args, "description", description)) return usage(ctx);
  ImportDefinition d;
  d.description = utf8ToCp1252(description);
  if (trimRight(d.description).empty()) {
    ctx.err << "quorvane: the description is blank\n";
    return 1;
  }
  if (d.description.size() > 50) d.description.resize(50);
  if (!importSettingsFromArgs(ctx, s, args, d.settings)) return 1;
  if (!startCheck(s, d.settings, false)) return 1;
  if (!insertDefinition(s, d)) {
    ctx.err << "quorvane: the definition was not saved\n";
    return 1;
  }
  ctx.out << "Saved import definition " << d.id << ": " << cp1252ToUtf8(d.description) << "\n";
  return 0;
}

}  // namespace

int cmdDefinitions(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  if (args.empty()) return usage(ctx);
  std::string verb = args[0];
  args.erase(args.begin());
  HeadlessRuntime runtime(&ctx.err);
  // The archive is opened before the verb is checked, so an unknown verb still needs an archive
  // and reaches the usage error at the end.
  auto s = openSession(ctx, runtime);
  if (!s) return 1;
  if (verb == "list") {
    if (!args.empty()) return usage(ctx);
    return listDefinitionsCommand(ctx, *s);
  }
  if (verb == "save") return save(ctx, *s, args);
  uint32_t id = 0;
  // show and remove take exactly one id that parseId accepts.
  if (args.size() != 1 || !parseId(args[0], id)) return usage(ctx);
  if (verb == "show") return showDefinitionCommand(ctx, *s, id);
  if (verb == "remove") {
    // A failed removal is reported as a definition that does not exist.
    if (!deleteDefinition(*s, id)) {
      ctx.err << "quorvane: there is no import definition " << id << "\n";
      return 1;
    }
    ctx.out << "Removed import definition " << id << " and its task steps\n";
    return 0;
  }
  return usage(ctx);
}

namespace {

// The stored definitions as the task manager's batches: list, show and run them.
}  // namespace

// list takes nothing more; show and run take one id. All of this is checked before the archive is
// opened. run is carried out by runDefinition.
int cmdBatch(Context& ctx, const Args& args) {
  uint32_t id = 0;
  const bool listing = args.size() == 1 && args[0] == "list";
  if (!listing &&
      (args.size() != 2 || (args[0] != "show" && args[0] != "run") || !parseId(args[1], id))) {
    return usageError(ctx, "batch");
  }
  HeadlessRuntime runtime(&ctx.err);
  auto s = openSession(ctx, runtime);
  if (!s) return 1;
  if (listing) return listDefinitionsCommand(ctx, *s);
  if (args[0] == "show") return showDefinitionCommand(ctx, *s, id);
  return runDefinition(ctx, *s, id);
}

}  // namespace qv::cli
