// Close requests for registered windows.
#include "runtime/ui/close_request.h"

#include <QDialog>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "runtime/events.h"

namespace qv {

void answerCloseRequest(EventQueue& events, const std::string& name, QWidget* window) {
  QPointer<QWidget> w(window);
  // A window of the same name that opens later replaces the handler; the token tells this
  // window's handler from that one's when this window goes.
  auto token = std::make_shared<int>(0);
  events.setHandler(name, [w, token](int code, int64_t) {
    if (code != kEventCloseRequest || !w) return;
    if (auto* dialog = qobject_cast<QDialog*>(w.data()))
      dialog->reject();
    else if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
      sub->close();
    else
      w->close();
  });
  std::weak_ptr<int> mine = token;
  QObject::connect(window, &QObject::destroyed, [&events, name, mine] {
    // Only while no other window took the name meanwhile.
    if (!mine.expired() && events.hasHandler(name)) events.removeHandler(name);
  });
}

}  // namespace qv
