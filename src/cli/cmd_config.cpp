// quorvane config get N | config set N VALUE: one numbered setting of the archive.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "cli/cli.h"
#include "cli/json.h"
#include "runtime/headless_runtime.h"
#include "databases/databases.h"
#include "import/formats.h"
#include "storage/config.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "storage/text.h"

namespace qv::cli {

namespace {

// Accepts only whole decimal text in [low, high]. Empty text, trailing characters ("12x"), an
// overflow reported by strtoll through errno, or a value out of range all give false and leave
// `out` unchanged.
bool parseNumber(const std::string& text, long long low, long long high, long long& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

// A value as the user reads and types it: texts in UTF-8, a font as "NAME,SIZE".
std::string shown(const SettingDef& d, const SettingValue& v) {
  // A font is shown in the same form parseValue reads it back, for example text Arial with number
  // 8 becomes "Arial,8".
  switch (d.kind) {
    case SettingKind::kText:
      return cp1252ToUtf8(v.text);
    case SettingKind::kFont:
      return cp1252ToUtf8(v.text) + "," + std::to_string(v.number);
    default:
      return std::to_string(v.number);
  }
}

// One JSON object per setting; a font gets separate "font" and "size" members instead of "value".
std::string shownJson(const SettingDef& d, const SettingValue& v) {
  std::string out = "{\"setting\": " + std::to_string(d.number);
  switch (d.kind) {
    case SettingKind::kText:
      return out + ", \"value\": " + jsonString(cp1252ToUtf8(v.text)) + "}";
    case SettingKind::kFont:
      return out + ", \"font\": " + jsonString(cp1252ToUtf8(v.text)) +
             ", \"size\": " + std::to_string(v.number) + "}";
    default:
      return out + ", \"value\": " + std::to_string(v.number) + "}";
  }
}

// Turns the typed value into the setting's value; false with `error` when it is not one.
bool parseValue(const SettingDef& d, const std::string& typed, SettingValue& v,
                std::string& error) {
  const std::string n = std::to_string(d.number);
  long long number = 0;
  switch (d.kind) {
    case SettingKind::kText:
      v.text = utf8ToCp1252(typed);
      return true;
    case SettingKind::kFont: {
      // The last comma splits name from size, so a name with commas keeps them: "My,Font,10" gives
      // name "My,Font" and size 10. The size must lie in 1..32767.
      const size_t comma = typed.rfind(',');
      if (comma == std::string::npos || !parseNumber(typed.substr(comma + 1), 1, 32767, number)) {
        error = "setting " + n + " is a font: give NAME,SIZE (for example Arial,8)";
        return false;
      }
      v.text = utf8ToCp1252(typed.substr(0, comma));
      v.number = static_cast<int32_t>(number);
      return true;
    }
    default:
      // Bounded to the int32_t range so the cast below cannot change the value.
      if (!parseNumber(typed, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max(), number)) {
        error = "setting " + n + " takes a number, not '" + typed + "'";
        return false;
      }
      v.number = static_cast<int32_t>(number);
      return true;
  }
}

// What only the archive's other parts know: the format catalogue and the database list.
bool validForArchive(Session& s, const SettingDef& d, const SettingValue& v, std::string& error) {
  const std::string n = "setting " + std::to_string(d.number);
  // Settings whose defaultFrom is kTempDir or later, given a text starting with '/', must name an
  // existing directory. Empty or other texts skip this check. The error_code overload keeps
  // is_directory from throwing.
  if (d.defaultFrom >= DefaultFrom::kTempDir && !v.text.empty() && v.text[0] == '/') {
    std::error_code ec;
    if (std::filesystem::is_directory(v.text, ec)) return true;
    error = "Setting " + std::to_string(d.number) +
            " takes an existing directory (or nothing for the default); " + v.text + " is not one";
    return false;
  }
  // The default file type must be 1..255 and not reserved in the format catalogue; the error lists
  // every number that is allowed.
  if (d.number == kSetDefaultFileType) {
    if (v.number >= 1 && v.number <= 255 && !formatInfo(static_cast<uint8_t>(v.number)).reserved())
      return true;
    error = n + " takes the number of a format of the catalogue:";
    for (int f = 1; f <= 255; ++f)
      if (!formatInfo(static_cast<uint8_t>(f)).reserved()) error += " " + std::to_string(f);
    return false;
  }
  // 0 means none. The number is checked by selecting that database, then the previous current
  // database is selected again; if that fails, the session is left with no current database. Only
  // a mail-type database passes for the default mail database, while any listed database passes
  // for the default database.
  if (d.number == kSetDefaultDatabase || d.number == kSetDefaultMailDb) {
    if (v.number == 0) return true;
    const uint32_t current = s.dbId;
    const bool listed = SelectDatabase(s, static_cast<uint32_t>(v.number));
    const bool mail = listed && s.dbType == kDbMail;
    if (!SelectDatabase(s, current)) ClearCurrentDatabase(s);
    if (listed && (mail || d.number == kSetDefaultDatabase)) return true;
    error = n + " takes the number of a " +
            (d.number == kSetDefaultMailDb ? "mail database" : "database") +
            " of the list (quorvane db list), or 0 for none";
    return false;
  }
  return true;
}

// Called only after cmdConfig checked the shape: args[1] is the setting number, args[2] exists
// only for set. A number outside 1..1000 is a usage error (2); one in range without a definition
// is status 1.
int run(Context& ctx, Session& s, const Args& args) {
  long long number = 0;
  if (!parseNumber(args[1], 1, 1000, number)) {
    ctx.err << "quorvane: '" << args[1] << "' is not a setting number\n";
    return 2;
  }
  const SettingDef* d = findSetting(static_cast<int>(number));
  if (!d) {
    ctx.err << "quorvane: no setting has the number " << number << "\n";
    return 1;
  }
  std::string error;
  // Anything that is not "get" is "set", since cmdConfig lets through only those two.
  if (args[0] == "get") {
    SettingValue v;
    if (!getSetting(s, d->number, v, error)) {
      ctx.err << "quorvane: " << error << "\n";
      return 1;
    }
    ctx.out << (ctx.json ? shownJson(*d, v) : shown(*d, v)) << "\n";
    return 0;
  }
  SettingValue v;
  // The typed text is converted, then checked against the archive, then stored; evaluation stops
  // at the first failure and `error` holds its message.
  if (!parseValue(*d, args[2], v, error) || !validForArchive(s, *d, v, error) ||
      !setSetting(s, d->number, v, error)) {
    ctx.err << "quorvane: " << error << "\n";
    return 1;
  }
  // The confirmation uses shown(), so the new value reads as `config get` would print it.
  ctx.out << "Setting " << d->number << " is now " << shown(*d, v) << "\n";
  return 0;
}

}  // namespace

// get takes exactly two arguments, set exactly three.
int cmdConfig(Context& ctx, const Args& args) {
  const bool get = args.size() == 2 && args[0] == "get";
  const bool set = args.size() == 3 && args[0] == "set";
  if (!get && !set) {
    return usageError(ctx, "config");
  }
  HeadlessRuntime runtime(&ctx.err);
  // A stop becomes this command's failure, not the end of a process that runs it in-process.
  runtime.setThrowOnStop(true);
  Session s(ctx.archive, runtime);
  if (!std::filesystem::is_directory(s.archiveRoot + "/CFG")) {
    ctx.err << "quorvane: no archive in " << s.archiveRoot << " (run 'quorvane init' there)\n";
    return 1;
  }
  try {
    return run(ctx, s, args);
  } catch (const FatalStop& stop) {
    ctx.err << stop.title << ": " << stop.text << "\n" << finalStopMessage() << "\n";
    return 3;
  }
}

}  // namespace qv::cli
