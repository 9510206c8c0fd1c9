// The Qt runtime: message boxes, popup menus, the window registry, the busy cursor, help and the
// fatal stop, timers and printing, on Qt Widgets.
#pragma once

#include <QString>
#include <map>
#include <memory>
#include <string>

#include "runtime/runtime.h"

class QPrinter;
class QTimer;
class QWidget;

namespace qv {

class QtRuntime : public Runtime {
 public:
  QtRuntime();
  ~QtRuntime() override;
  QtRuntime(const QtRuntime&) = delete;
  QtRuntime& operator=(const QtRuntime&) = delete;
  // The window dialogs are centred on.
  void setMainWindow(QWidget* w) { main_ = w; }
  // The folder of the HTML help pages.
  void setHelpDirectory(const QString& dir) { helpDir_ = dir; }
  const QString& helpDirectory() const { return helpDir_; }

  int message(std::string_view text, std::string_view title, Icon icon, int buttons,
              int defaultButton) override;
  void beep() override;
  void registerWindow(std::string_view name, std::string_view group) override;
  void unregisterWindow(std::string_view name) override;
  bool windowOpen(std::string_view name) const override;
  std::vector<std::string> windowsInGroup(std::string_view group) const override;
  [[noreturn]] void fatalStop(std::string_view text, std::string_view title) override;
  int popupMenu(std::string_view items) override;
  void setBusy(bool on) override;
  void showHelp(std::string_view topic) override;
  void setClipboard(std::string_view text) override;
  int startTimer(int intervalMs, std::function<void()> tick) override;
  void stopTimer(int id) override;

  // Reports go to the print dialog; with no printer installed the user picks a PDF file. When a
  // PDF file is set here, reports are written to it with no dialog at all.
  bool printReport(const Report& report) override;
  void setPrintToPdf(const QString& path) { pdfFile_ = path; }
  // "Print Setup ...": the page set-up dialog for the printer reports go to (with no printer
  // installed, for the PDF files written instead). What is chosen holds for later reports.
  void printSetup();
  // The printer settings "Print Setup ..." works on; reports take its page layout.
  QPrinter& pageSetup();

 private:
  QWidget* main_ = nullptr;
  QString helpDir_;
  std::map<std::string, std::string, std::less<>> windows_;
  bool busy_ = false;
  std::map<int, QTimer*> timers_;
  int lastTimer_ = 0;
  QString pdfFile_;
  std::unique_ptr<QPrinter> printer_;  // the settings "Print Setup ..." chose; made on first use
};

}  // namespace qv
