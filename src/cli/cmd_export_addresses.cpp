// quorvane export-addresses: writes the persons of a database as another program's address
// book, as the address export window does.
#include <iostream>

#include "browse/browse_layout.h"
#include "cli/cli.h"
#include "cli/message_set_options.h"
#include "cli/session_open.h"
#include "export/address_export.h"

namespace qv::cli {

int cmdExportAddresses(Context& ctx, const Args& argsIn) {
  // The arguments are copied because takeOption removes each option it finds, and any leftover
  // word makes a usage error.
  Args args = argsIn;
  std::string db, formatText, topic, fromText, toText;
  AddressExportOptions o;
  const bool hasDb = takeOption(args, "db", db);
  const bool hasFormat = takeOption(args, "format", formatText);
  o.topicFilter = takeOption(args, "topic", topic);
  const bool hasFrom = takeOption(args, "from-date", fromText);
  const bool hasTo = takeOption(args, "to-date", toText);
  takeOption(args, "out", o.dir);
  takeOption(args, "file", o.fileName);
  if (!args.empty() || !hasFormat) {
    return usageError(ctx, "export-addresses");
  }
  const struct {
    const char* name;
    uint8_t number;
  } kFormats[] = {{"tapcis", kAddrTapcis},    {"eudora", kAddrEudora}, {"generic", kAddrGeneric},
                  {"unixnews", kAddrGeneric}, {"ozwin", kAddrOzWin},   {"dbase", kAddrDbase}};
  // Zero marks "not found". Names match exactly and case-sensitively, unlike the message export's
  // table, and "unixnews" selects the generic format.
  o.format = 0;
  for (const auto& f : kFormats)
    if (formatText == f.name) o.format = f.number;
  if (!o.format) {
    ctx.err << "quorvane: unknown address format \"" << formatText << "\"\n";
    return usageError(ctx, "export-addresses");
  }
  // Only a bare file name is taken, and both slash kinds are refused. The directory comes from
  // --out, or the session's temp directory.
  if (o.fileName.find_first_of("\\/") != std::string::npos) {
    ctx.err << "quorvane: Do not include the path, just the filename!\n";
    return 2;
  }
  if (hasFrom != hasTo) {
    ctx.err << "quorvane: --from-date and --to-date go together\n";
    return 2;
  }
  // The dates are only parsed here. checkDateRange tests them once a database is selected.
  if (hasFrom) {
    o.dateFilter = true;
    o.fromDate = parseEntryDate(fromText, "");
    o.toDate = parseEntryDate(toText, "");
  }

  OpenedArchive archive(ctx);
  if (!archive.session) return 1;
  Session& s = *archive.session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return 1;
  bool offered = false;
  // A format must also be one the selected database type offers. For example, a format known by
  // name may still be refused for this database.
  for (const AddressFormatChoice& c : addressFormatsFor(s.dbType)) offered |= c.number == o.format;
  if (!offered) {
    ctx.err << "quorvane: this kind of database has no " << formatText << " address format\n";
    return 2;
  }
  if (o.dateFilter && checkDateRange(s, o.fromDate, o.toDate) != 0) return 1;
  // resolveTopic returns 0 for a topic it cannot resolve, and that ends the command. Otherwise its
  // id is stored in the options.
  if (o.topicFilter && !(o.topicId = resolveTopic(ctx, s, topic))) return 1;
  // A negative count means the address copy failed. Zero is a normal result that writes no path
  // line.
  const int n = runCopyAddress(s, o);
  if (n < 0) return 1;
  const std::string name = o.fileName.empty() ? defaultAddressFileName(o.format) : o.fileName;
  // The file's path is printed only when at least one address was written.
  if (n > 0) ctx.out << (o.dir.empty() ? s.tempDir : o.dir) << "/" << name << "\n";
  ctx.out << "Addresses exported: " << n << "\n";
  return 0;
}

}  // namespace qv::cli
