// The Qt runtime.
#include "app/qt/qt_runtime.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "runtime/report.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"

namespace qv {

namespace {

// Pairs each of the runtime's button flags with a Qt button; the table's order is the order the
// buttons are added.
struct ButtonMap {
  int ours;
  QMessageBox::StandardButton qt;
};
constexpr ButtonMap kButtons[] = {
    {kButtonOk, QMessageBox::Ok},         {kButtonYes, QMessageBox::Yes},
    {kButtonNo, QMessageBox::No},         {kButtonAbort, QMessageBox::Abort},
    {kButtonRetry, QMessageBox::Retry},   {kButtonIgnore, QMessageBox::Ignore},
    {kButtonCancel, QMessageBox::Cancel},
};

QMessageBox::Icon qtIcon(Icon icon) {
  switch (icon) {
    case Icon::kInformation:
      return QMessageBox::Information;
    case Icon::kExclamation:
      return QMessageBox::Warning;
    case Icon::kQuestion:
      return QMessageBox::Question;
    case Icon::kHand:
      return QMessageBox::Critical;
    case Icon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

int QtRuntime::message(std::string_view text, std::string_view title, Icon icon, int buttons,
                       int defaultButton) {
  QMessageBox box(qtIcon(icon), fromCp(title), messageText(text), QMessageBox::NoButton, main_);
  for (const ButtonMap& b : kButtons) {
    // buttons is a bit mask. Each set flag adds its button, and defaultButton takes effect only
    // when its flag is in the mask.
    if (!(buttons & b.ours)) continue;
    box.addButton(b.qt);
    if (b.ours == defaultButton) box.setDefaultButton(b.qt);
  }
  // An empty mask still gives the box an Ok button, which maps back to kButtonOk.
  if (buttons == 0) box.addButton(QMessageBox::Ok);
  bool wasBusy = busy_;
  // While busy, an arrow cursor is pushed over the wait cursor for the box and popped again
  // afterwards.
  if (wasBusy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  int pressed = box.exec();
  if (wasBusy) QApplication::restoreOverrideCursor();
  // Anything exec returns that is not in the table, such as a box closed without a matching
  // button, yields defaultButton.
  for (const ButtonMap& b : kButtons)
    if (pressed == b.qt) return b.ours;
  return defaultButton;
}

void QtRuntime::beep() {
  QApplication::beep();
}

void QtRuntime::registerWindow(std::string_view name, std::string_view group) {
  // Each name belongs to one group; registering it again replaces the group.
  windows_[std::string(name)] = std::string(group);
}

void QtRuntime::unregisterWindow(std::string_view name) {
  // An unregistered name is ignored.
  auto it = windows_.find(name);
  if (it != windows_.end()) windows_.erase(it);
}

bool QtRuntime::windowOpen(std::string_view name) const {
  return windows_.find(name) != windows_.end();
}

// Names come out in the map's sorted order.
std::vector<std::string> QtRuntime::windowsInGroup(std::string_view group) const {
  std::vector<std::string> out;
  for (const auto& [name, g] : windows_)
    if (g == group) out.push_back(name);
  return out;
}

void QtRuntime::fatalStop(std::string_view text, std::string_view title) {
  while (busy_) setBusy(false);
  message(text, title, Icon::kHand, kButtonOk, kButtonOk);
  message(finalStopMessage(), "Quorvane", Icon::kHand, kButtonOk, kButtonOk);
  // std::exit ends the process here without unwinding the stack, so no local destructors run.
  std::exit(3);
}

// Items are separated by '|'. "-" makes a separator and takes no number, and a leading '+' shows
// the item checked. For "Open|-|+Save", Open returns 1 and Save returns 2.
int QtRuntime::popupMenu(std::string_view items) {
  QMenu menu(main_);
  QString all = fromCp(items);
  int number = 0;
  std::map<QAction*, int> numbers;
  for (const QString& raw : all.split(QLatin1Char('|'))) {
    if (raw == QLatin1String("-")) {
      menu.addSeparator();
      continue;
    }
    ++number;
    bool checked = raw.startsWith(QLatin1Char('+'));
    QAction* a = menu.addAction(checked ? raw.mid(1) : raw);
    if (checked) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    numbers[a] = number;
  }
  QAction* chosen = menu.exec(QCursor::pos());
  auto it = numbers.find(chosen);
  // A dismissed menu gives a null action, which is not in the map, so the result is 0.
  return it == numbers.end() ? 0 : it->second;
}

void QtRuntime::setBusy(bool on) {
  // Setting the same state twice does nothing, so exactly one override cursor is pushed while
  // busy.
  if (on == busy_) return;
  busy_ = on;
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void QtRuntime::showHelp(std::string_view topic) {
  // "~Name" is the page Name.html; no topic is the contents page.
  QString name = fromCp(topic);
  // Example: "~Start" opens Start.html and an empty topic opens index.html; a page that does not
  // exist falls back to index.html.
  if (name.startsWith(QLatin1Char('~'))) name = name.mid(1);
  if (name.isEmpty()) name = QStringLiteral("index");
  QString file = QDir(helpDir_).filePath(name + QStringLiteral(".html"));
  if (!QFileInfo::exists(file)) file = QDir(helpDir_).filePath(QStringLiteral("index.html"));
  // The help dialog is not modal and deletes itself when closed.
  auto* dialog = new QDialog(main_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Quorvane Help"));
  auto* browser = new QTextBrowser(dialog);
  browser->setOpenLinks(true);
  // The search path lets relative links between help pages resolve inside the help folder.
  browser->setSearchPaths({helpDir_});
  browser->setSource(QUrl::fromLocalFile(file));
  auto* layout = new QVBoxLayout(dialog);
  layout->addWidget(browser);
  dialog->resize(640, 480);
  dialog->show();
}

void QtRuntime::setClipboard(std::string_view text) {
  QApplication::clipboard()->setText(fromCp(text));
}

QtRuntime::QtRuntime() = default;

QtRuntime::~QtRuntime() {
  // The timers have no Qt parent, so they are deleted here; stopped ones have already left the
  // map.
  for (auto& [id, timer] : timers_) delete timer;
}

int QtRuntime::startTimer(int intervalMs, std::function<void()> tick) {
  auto* timer = new QTimer;
  // A negative interval is treated as 0.
  timer->setInterval(std::max(intervalMs, 0));
  // The timer is the connection's context, so the tick goes with the timer; an empty tick is
  // skipped.
  QObject::connect(timer, &QTimer::timeout, timer, [tick = std::move(tick)] {
    if (tick) tick();
  });
  // Ids start at 1 and only grow, so a stopped timer's id is never handed out again.
  timers_[++lastTimer_] = timer;
  timer->start();
  return lastTimer_;
}

void QtRuntime::stopTimer(int id) {
  auto it = timers_.find(id);
  // An unknown or already stopped id is ignored.
  if (it == timers_.end()) return;
  it->second->stop();
  // The tick being run may be this timer's own.
  it->second->deleteLater();
  // Leaving the map keeps the destructor from deleting this timer a second time.
  timers_.erase(it);
}

namespace {

// Paints the laid-out pages in a fixed-pitch font, as many lines to a page as fit.
bool paintReport(const Report& report, QPrinter& printer) {
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  painter.setFont(font);
  const QFontMetrics metrics(painter.font(), painter.device());
  // Lines per page are the viewport height divided by the line height, at least 1. Example: a
  // 6000-pixel viewport with 50-pixel lines gives 120 lines a page. Each page's first baseline
  // sits at the font's ascent.
  const int lineHeight = std::max(metrics.lineSpacing(), 1);
  const QRect area = painter.viewport();
  const int lines = std::max(area.height() / lineHeight, 1);
  const auto pages = layoutReport(report, lines);
  for (size_t p = 0; p < pages.size(); ++p) {
    // Every page after the first begins with newPage; a failure stops printing and returns false.
    if (p > 0 && !printer.newPage()) return false;
    int y = metrics.ascent();
    for (const std::string& line : pages[p]) {
      painter.drawText(0, y, fromCp(line));
      y += lineHeight;
    }
  }
  return painter.end();
}

}  // namespace

QPrinter& QtRuntime::pageSetup() {
  // Made on first use; with no printer installed it writes PDF.
  if (!printer_) {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    if (QPrinterInfo::availablePrinters().isEmpty()) printer_->setOutputFormat(QPrinter::PdfFormat);
  }
  return *printer_;
}

void QtRuntime::printSetup() {
  QPrinter& chosen = pageSetup();
  if (QPrinterInfo::availablePrinters().isEmpty()) {
    QMessageBox::information(main_, QStringLiteral("Print Setup"),
                             QStringLiteral("No printer is installed: reports are written to "
                                            "PDF files with the page set-up chosen here."));
  }
  QPageSetupDialog dialog(&chosen, main_);
  dialog.exec();
}

bool QtRuntime::printReport(const Report& report) {
  QPrinter printer(QPrinter::HighResolution);
  // A report takes the page layout chosen in Print Setup, and that printer's name only when it was
  // a real printer rather than PDF.
  if (printer_) {
    printer.setPageLayout(printer_->pageLayout());
    if (printer_->outputFormat() == QPrinter::NativeFormat)
      printer.setPrinterName(printer_->printerName());
  }
  printer.setDocName(fromCp(report.title));
  // A PDF path given to setPrintToPdf wins and shows no dialog. With no printer, the user picks a
  // file; cancelling returns false, and ".pdf" is added when missing. Otherwise the print dialog
  // is shown, and cancelling it returns false.
  if (!pdfFile_.isEmpty()) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfFile_);
  } else if (QPrinterInfo::availablePrinters().isEmpty()) {
    QString file = QFileDialog::getSaveFileName(main_, QStringLiteral("Print to PDF File"),
                                                QString(), QStringLiteral("PDF files (*.pdf)"));
    if (file.isEmpty()) return false;
    if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) file += QStringLiteral(".pdf");
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
  } else {
    QPrintDialog dialog(&printer, main_);
    if (dialog.exec() != QDialog::Accepted) return false;
  }
  return paintReport(report, printer);
}

}  // namespace qv
