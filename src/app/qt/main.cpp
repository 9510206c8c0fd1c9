// qvmain32: the windowed program. Finds the archive, runs the start-up and opens the frame.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QScreen>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/frame.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_runtime.h"
#include "app/qt/windows.h"
#include "runtime/events.h"
#include "storage/config.h"
#include "storage/session.h"

// The program exits with 1 when start-up declines, with 3 when a qv::FatalStop escapes, and
// otherwise with the event loop's code.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string root;
  std::string openAtStart;  // --open NAME: a window to open once the frame is up (screenshots)
  // Only "--archive PATH" and "--open NAME" are read, and a later copy of either replaces an
  // earlier one. A flag given as the last argument, with no value after it, is ignored, as is any
  // other argument.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--archive") == 0 && i + 1 < argc) root = argv[++i];
    else if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc) openAtStart = argv[++i];
  }
  // With no --archive, the current directory is the archive; mkpath makes the folder and any
  // missing parents.
  if (root.empty()) root = QDir::currentPath().toStdString();
  QDir().mkpath(QString::fromStdString(root));

  qv::QtRuntime runtime;
  runtime.setHelpDirectory(qv::helpDirectory());
  try {
    qv::Session session(root, runtime);
    bool firstRun = false;
    // Asked with 1 for the data files and with any other number for the word indexing files; a
    // cancelled dialog gives an empty string.
    auto pathDialog = [](int which) {
      QString title = which == 1 ? QStringLiteral("Path to your data files")
                                 : QStringLiteral("Path to your word indexing files");
      return QFileDialog::getExistingDirectory(nullptr, title).toStdString();
    };
    // startUp also sets firstRun, which the frame's open receives once the window is shown.
    if (!qv::startUp(session, pathDialog, firstRun)) return 1;

    qv::EventQueue events;
    qv::MainWindow frame(session, events);
    // The runtime outlives the frame, so its pointer is cleared again before the frame goes out of
    // scope.
    runtime.setMainWindow(&frame);
    // Openers are added before the frame opens, so its window checks and the --open request find
    // them.
    qv::addWindows(frame, session, events);
    frame.frame().onPrintSetup = [&runtime] { runtime.printSetup(); };
    qv::SettingValue mode;
    qv::Konfig(session, qv::kKonfigGet, qv::kSetFrameMode, mode);
    qv::WindowPlace place{};
    // Saved geometry is used only when the frame mode is not 1 and both the stored width and
    // height exceed 100; otherwise a non-maximized frame starts at 1000 by 700.
    if (mode.number != 1 && qv::WindowPos(session, 3, 2, place) && place[2] > 100 &&
        place[3] > 100) {
      frame.setGeometry(place[0], place[1], place[2], place[3]);
    } else if (mode.number != 1) {
      frame.resize(1000, 700);
    }
    qv::SettingValue tips;
    qv::Konfig(session, qv::kKonfigDisplayGet, qv::kSetToolTipsOff, tips);
    qv::showToolTips(app, tips.number == 0);  // stored inverted
    if (mode.number == 1) {
      // Maximized also where no window manager does it.
      if (QScreen* screen = QGuiApplication::primaryScreen())
        frame.setGeometry(screen->availableGeometry());
      frame.showMaximized();
    } else
      frame.show();
    frame.frame().open(firstRun);
    if (!openAtStart.empty() && !frame.openWindow(openAtStart))
      std::fprintf(stderr, "qvmain32: no window named %s\n", openAtStart.c_str());
    int rc = app.exec();
    runtime.setMainWindow(nullptr);
    return rc;
  } catch (const qv::FatalStop&) {
    return 3;
  }
}
