// quorvane print: prints a message set as the message set window does, into a PDF file.
#include <iostream>

#include "app/report.h"
#include "cli/cli.h"
#include "cli/message_set_options.h"
#include "cli/session_open.h"
#include "export/message_set_run.h"
#include "export/report_pdf.h"
#include "storage/session.h"

namespace qv::cli {

namespace {

constexpr const char* kUsage =
    "usage: quorvane [--archive DIR] print [--db DB] --pdf FILE\n"
    "         [--set SET] [--message N] [--word WORD] [--topic T] [--from-date D --to-date D]\n"
    "  Prints the messages of the set (the whole database without --set and --message) with\n"
    "  their headers, one page header per page and page numbers, into the PDF file.\n";

// Prints into the PDF file instead of a printer.
class PdfRuntime : public HeadlessRuntime {
 public:
  PdfRuntime(std::ostream* log, std::string path) : HeadlessRuntime(log), path_(std::move(path)) {}
  bool printReport(const Report& report) override {
    return writeReportPdf(layoutReport(report, kPdfPageLines), path_);
  }

 private:
  std::string path_;
};

int cmdPrint(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, pdf;
  const bool hasDb = takeOption(args, "db", db);
  const bool hasPdf = takeOption(args, "pdf", pdf);
  MessageSetOptions set;
  if (!takeMessageSetOptions(ctx, args, set)) return 2;
  if (!args.empty() || !hasPdf || pdf.empty()) {
    ctx.err << kUsage;
    return 2;
  }
  PdfRuntime runtime(&ctx.err, pdf);
  std::unique_ptr<Session> session = openSession(ctx, runtime);
  if (!session) return 1;
  Session& s = *session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return 1;
  std::vector<uint32_t> numbers;
  if (!collectSetOption(ctx, s, set, numbers)) return 1;
  if (numbers.empty()) {
    ctx.err << "quorvane: the set holds no messages; nothing printed\n";
    return 1;
  }
  if (!runtime.printReport(printReportOf(s, numbers, "@D10"))) {
    ctx.err << "quorvane: the PDF file " << pdf << " cannot be written\n";
    return 1;
  }
  ctx.out << pdf << "\nMessages printed: " << numbers.size() << "\n";
  return 0;
}

const CommandRegistration kRegistered({"print",
                                       "print [--db DB] --pdf FILE [--set SET] [--message N] "
                                       "[--word W] [--topic T] [--from-date D --to-date D]",
                                       cmdPrint});

}  // namespace

}  // namespace qv::cli
