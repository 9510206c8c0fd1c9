// How a registered window answers the frame's close request.
#pragma once

#include <string>

class QWidget;

namespace qv {

class EventQueue;

// Until `window` is destroyed, a close request posted to `name` closes it: a dialog is
// rejected (its exec() returns), any other window is closed, and a window inside the frame's
// document area closes with its sub-window. The frame closes a group of windows before a tool
// starts and waits until each has gone from the registry, so every window that registers must
// answer this way.
void answerCloseRequest(EventQueue& events, const std::string& name, QWidget* window);

}  // namespace qv
