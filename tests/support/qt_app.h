// The one QApplication of the widget tests, on the offscreen platform unless another is set.
#pragma once

#include <QApplication>

namespace qv::test {

inline void ensureQtApplication() {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "qv_qt_tests";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
}

}  // namespace qv::test
