// Program events between windows.
#include "runtime/events.h"

namespace qv {

void EventQueue::setHandler(std::string_view window, Handler handler) {
  handlers_[std::string(window)] = std::move(handler);
}

void EventQueue::removeHandler(std::string_view window) {
  auto it = handlers_.find(window);
  if (it != handlers_.end()) handlers_.erase(it);
}

bool EventQueue::hasHandler(std::string_view window) const {
  return handlers_.find(window) != handlers_.end();
}

void EventQueue::post(std::string_view window, int code, int64_t param) {
  queue_.push_back({std::string(window), code, param});
  if (onPosted) onPosted();
}

bool EventQueue::deliverOne() {
  if (queue_.empty()) return false;
  // The event leaves the queue before its handler runs, so events the handler posts queue behind
  // any others.
  Event e = std::move(queue_.front());
  queue_.pop_front();
  auto it = handlers_.find(e.window);
  // With no handler registered, the event is dropped but still counts as delivered.
  if (it != handlers_.end()) {
    // Calls a copy, because a handler that calls setHandler for its own window replaces the stored
    // function while it is still running.
    Handler h = it->second;  // the handler may replace itself
    h(e.code, e.param);
  }
  return true;
}

int EventQueue::deliverAll(int limit) {
  int n = 0;
  while (n < limit && deliverOne()) ++n;
  return n;
}

}  // namespace qv
