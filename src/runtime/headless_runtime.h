// The runtime of the command-line tool and the tests: scripted answers, recorded messages.
#pragma once

#include <deque>
#include <map>
#include <ostream>
#include <string>

#include "runtime/report.h"
#include "runtime/runtime.h"

namespace qv {

class HeadlessRuntime : public Runtime {
 public:
  struct Shown {
    std::string text, title;
    Icon icon;
    int buttons;
  };

  // Messages go to `log` when given (the command-line tool's stderr), and are recorded.
  explicit HeadlessRuntime(std::ostream* log = nullptr) : log_(log) {}

  // The answers of the next dialogs, in order; a dialog without a scripted answer takes its
  // default button.
  void answer(int button) { answers_.push_back(button); }
  // When set, a fatal stop throws FatalStop (tests); otherwise it ends the process.
  void setThrowOnStop(bool on) { throwOnStop_ = on; }

  const std::vector<Shown>& shown() const { return shown_; }
  void clearShown() { shown_.clear(); }
  int beeps() const { return beeps_; }
  // The help topics asked for, in order.
  const std::vector<std::string>& helpShown() const { return help_; }

  int message(std::string_view text, std::string_view title, Icon icon, int buttons,
              int defaultButton) override;
  void beep() override { ++beeps_; }
  void showHelp(std::string_view topic) override { help_.emplace_back(topic); }
  void registerWindow(std::string_view name, std::string_view group) override;
  void unregisterWindow(std::string_view name) override;
  bool windowOpen(std::string_view name) const override;
  std::vector<std::string> windowsInGroup(std::string_view group) const override;
  [[noreturn]] void fatalStop(std::string_view text, std::string_view title) override;

  // Timers do not run by themselves: runTimers() fires every running timer once, oldest first,
  // and returns how many fired. Timers started by a tick wait for the next call.
  int startTimer(int intervalMs, std::function<void()> tick) override;
  void stopTimer(int id) override;
  int runTimers();
  size_t runningTimers() const { return timers_.size(); }
  // The interval of a running timer, -1 for none.
  int timerInterval(int id) const;

  // Reports are laid out in pages of `lines` lines (60 unless set) and kept, in print order.
  void setPageLines(int lines) { pageLines_ = lines; }
  bool printReport(const Report& report) override;
  using Pages = std::vector<std::vector<std::string>>;
  const std::vector<Pages>& printed() const { return printed_; }

 private:
  struct Timer {
    int interval;
    std::function<void()> tick;
  };

  std::ostream* log_;
  std::deque<int> answers_;
  std::vector<Shown> shown_;
  std::map<std::string, std::string, std::less<>> windows_;  // name -> group
  bool throwOnStop_ = false;
  int beeps_ = 0;
  std::vector<std::string> help_;
  std::map<int, Timer> timers_;
  int lastTimer_ = 0;
  int pageLines_ = 60;
  std::vector<Pages> printed_;
};

}  // namespace qv
