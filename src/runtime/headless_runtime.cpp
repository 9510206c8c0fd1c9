// Headless runtime: dialogs answered from a script, windows only registered, stops recorded.
#include "runtime/headless_runtime.h"

#include <cstdlib>

namespace qv {

std::string finalStopMessage() {
  return std::string("Quorvane has stopped to protect your archive.\r\n") +
         "If this happens again, please write to " + kSupportAddress + ".";
}

// Every dialog is recorded, and logged when a stream was given, before it is answered, so tests
// see it even when a scripted answer decides it. Scripted answers are used first in, first out.
// For example, with answer(2) and answer(4) queued, three dialogs return 2, then 4, then the third
// dialog's own defaultButton.
int HeadlessRuntime::message(std::string_view text, std::string_view title, Icon icon, int buttons,
                             int defaultButton) {
  shown_.push_back({std::string(text), std::string(title), icon, buttons});
  if (log_) *log_ << title << ": " << text << "\n";
  if (answers_.empty()) return defaultButton;
  int a = answers_.front();
  answers_.pop_front();
  return a;
}

void HeadlessRuntime::registerWindow(std::string_view name, std::string_view group) {
  windows_[std::string(name)] = std::string(group);
}

void HeadlessRuntime::unregisterWindow(std::string_view name) {
  auto it = windows_.find(name);
  if (it != windows_.end()) windows_.erase(it);
}

bool HeadlessRuntime::windowOpen(std::string_view name) const {
  return windows_.find(name) != windows_.end();
}

std::vector<std::string> HeadlessRuntime::windowsInGroup(std::string_view group) const {
  std::vector<std::string> out;
  for (const auto& [name, g] : windows_)
    if (g == group) out.push_back(name);
  return out;
}

void HeadlessRuntime::fatalStop(std::string_view text, std::string_view title) {
  // Two entries are recorded in this order: the caller's text, then the final stop message. Both
  // use the hand icon and only an OK button, and both are recorded before the throw, so a test
  // that catches FatalStop finds them in shown().
  shown_.push_back({std::string(text), std::string(title), Icon::kHand, kButtonOk});
  shown_.push_back({finalStopMessage(), "Quorvane", Icon::kHand, kButtonOk});
  if (log_) *log_ << title << ": " << text << "\n" << finalStopMessage() << "\n";
  if (throwOnStop_) throw FatalStop{std::string(text), std::string(title)};
  // Reached only when throwOnStop_ is off; the process ends with status 3.
  std::exit(3);
}

int HeadlessRuntime::startTimer(int intervalMs, std::function<void()> tick) {
  // lastTimer_ starts at 0 and only grows, so the first id is 1 and a stopped timer's id is never
  // handed out again.
  timers_[++lastTimer_] = {intervalMs, std::move(tick)};
  return lastTimer_;
}

void HeadlessRuntime::stopTimer(int id) {
  timers_.erase(id);
}

int HeadlessRuntime::timerInterval(int id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? -1 : it->second.interval;
}

int HeadlessRuntime::runTimers() {
  // A tick may start or stop timers, so walk a list of the ids taken beforehand and keep the
  // function alive while it runs.
  std::vector<int> ids;
  for (const auto& [id, t] : timers_) ids.push_back(id);
  int fired = 0;
  for (int id : ids) {
    auto it = timers_.find(id);
    // A tick earlier in this pass may have stopped this timer; it is then skipped and not counted.
    if (it == timers_.end()) continue;
    std::function<void()> tick = it->second.tick;
    // Every timer still running is counted, even one whose function is empty and so does nothing.
    ++fired;
    if (tick) tick();
  }
  return fired;
}

bool HeadlessRuntime::printReport(const Report& report) {
  // Nothing here can cancel or fail to write, so a print always succeeds.
  printed_.push_back(layoutReport(report, pageLines_));
  return true;
}

}  // namespace qv
