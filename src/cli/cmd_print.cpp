// quorvane print: prints a message set as the message set window does, into a PDF file.
#include <iostream>

#include "cli/cli.h"
#include "cli/message_set_options.h"
#include "cli/session_open.h"
#include "browse/message_set_run.h"
#include "export/report_pdf.h"
#include "runtime/report.h"
#include "storage/session.h"

namespace qv::cli {

namespace {

// Prints into the PDF file instead of a printer.
class PdfRuntime : public HeadlessRuntime {
 public:
  PdfRuntime(std::ostream* log, std::string path) : HeadlessRuntime(log), path_(std::move(path)) {}
  bool printReport(const Report& report) override {
    // Lays the report out in pages of kPdfPageLines lines and writes it to the path; the write's
    // result is the print's result.
    return writeReportPdf(layoutReport(report, kPdfPageLines), path_);
  }

 private:
  std::string path_;
};

}  // namespace

int cmdPrint(Context& ctx, const Args& argsIn) {
  Args args = argsIn;
  std::string db, pdf;
  const bool hasDb = takeOption(args, "db", db);
  const bool hasPdf = takeOption(args, "pdf", pdf);
  MessageSetOptions set;
  // A bad message set option exits with 2 without the usage text.
  if (!takeMessageSetOptions(ctx, args, set)) return 2;
  // --pdf is required and must name a file.
  if (!args.empty() || !hasPdf || pdf.empty()) {
    return usageError(ctx, "print");
  }
  // The session is opened on this runtime, so the report is written to the PDF file.
  PdfRuntime runtime(&ctx.err, pdf);
  std::unique_ptr<Session> session = openSession(ctx, runtime);
  if (!session) return 1;
  Session& s = *session;
  if (!selectDatabaseOption(ctx, s, hasDb, db)) return 1;
  std::vector<uint32_t> numbers;
  if (!collectSetOption(ctx, s, set, numbers)) return 1;
  // An empty set is refused, so no empty PDF is written.
  if (numbers.empty()) {
    ctx.err << "quorvane: the set holds no messages; nothing printed\n";
    return 1;
  }
  // "@D10" is the date picture the report is printed with.
  if (!runtime.printReport(printReportOf(s, numbers, "@D10"))) {
    ctx.err << "quorvane: the PDF file " << pdf << " cannot be written\n";
    return 1;
  }
  ctx.out << pdf << "\nMessages printed: " << numbers.size() << "\n";
  return 0;
}

}  // namespace qv::cli
