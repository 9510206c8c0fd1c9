// The windows the frame of qvmain32 can start.
#include "app/qt/windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "app/frame.h"
#include "app/qt/main_window.h"
#include "app/semafore.h"
#include "app/ui/about_dialog.h"
#include "app/ui/preferences_dialog.h"
#include "app/ui/startup_wizard_dialog.h"
#include "app/ui/word_index_status_dialog.h"
#include "browse/ui/mail_browse_widget.h"
#include "browse/ui/message_browse_window.h"
#include "databases/ui/database_windows.h"
#include "import/ui/import_windows.h"
#include "maintenance/ui/maintenance_dialogs.h"
#include "runtime/ui/close_request.h"
#include "storage/config.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "storage/ui/next_id_check_dialog.h"
#include "wordindex/ui/search_dialogs.h"
#include "wordindex/ui/word_index_dialogs.h"

namespace qv {

namespace {

// When installed on the application, this filter swallows every tool tip event and lets all other
// events through.
class ToolTipFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::ToolTip; }
};

}  // namespace

// Uses the "help" folder beside the executable when it is a directory, else the folder fixed at
// build time.
QString helpDirectory() {
  // Installed beside the program, else the source tree's pages.
  QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help"));
  if (QFileInfo(beside).isDir()) return beside;
  return QStringLiteral(QV_HELP_DIR);
}

void showToolTips(QApplication& app, bool on) {
  // The one static filter makes repeated calls with the same value do nothing: false installs it
  // once, and true removes and deletes it.
  static ToolTipFilter* filter = nullptr;
  if (!on && !filter) {
    filter = new ToolTipFilter(&app);
    app.installEventFilter(filter);
  } else if (on && filter) {
    app.removeEventFilter(filter);
    delete filter;
    filter = nullptr;
  }
}

void addWindows(MainWindow& frame, Session& s, EventQueue& events) {
  // A tool's opener: however the tool ends (done, cancelled, or not opened at all), the frame
  // gets its items back when it returns.
  auto addTool = [&frame, &events](const std::string& name, std::function<void(int)> run) {
    frame.addWindow(name, [run = std::move(run), &events](int code) {
      run(code);
      events.post(kFrameName, frame_event::kToolFinished);
      return true;
    });
  };

  frame.addWindow("About", [&frame](int) {
    AboutDialog about(&frame);
    about.exec();
    return true;
  });
  // The database selection: the choice becomes the active database and the last one used.
  frame.addWindow("ChangeForum", [&frame, &s, &events](int) {
    // The window is registered only while the dialog runs, so windowOpen and windowsInGroup see it
    // exactly for that time.
    s.runtime().registerWindow("ChangeForum", "NotToolsGroup");
    DatabaseSelectionDialog selection(s, 0, kDbNone, &frame);
    answerCloseRequest(events, "ChangeForum", &selection);
    selection.exec();
    s.runtime().unregisterWindow("ChangeForum");
    // The choice is applied after the dialog closes however it closed, and the frame is then told
    // the database changed.
    useChosenDatabase(s, selection.choice());
    events.post(kFrameName, frame_event::kDatabaseChanged);
    return true;
  });
  addTool("UserPanel", [&frame, &s, &events](int) {
    s.runtime().registerWindow("UserPanel", "NotToolsGroup");
    PreferencesDialog preferences(s, &frame);
    answerCloseRequest(events, "UserPanel", &preferences);
    // A dialog that failed to open is never shown, yet it is still unregistered and the settings
    // below are still re-read.
    if (preferences.opened()) preferences.exec();
    s.runtime().unregisterWindow("UserPanel");
    SettingValue tips;
    Konfig(s, kKonfigDisplayGet, kSetToolTipsOff, tips);
    // Tool tips and wallpaper are re-applied so any change made in the dialog shows at once.
    showToolTips(*qApp, tips.number == 0);
    frame.showWallpaper();
  });
  addTool("BrowseBox", [&frame, &s, &events](int) {
    s.runtime().registerWindow("BrowseBox", "NotToolsGroup");
    MailSetupDialog mail(s, 1, &frame);
    answerCloseRequest(events, "BrowseBox", &mail);
    mail.exec();
    s.runtime().unregisterWindow("BrowseBox");
  });
  addMailBrowseWindow(frame, s, events);
  frame.addWindow(StartUpWizard::kName, [&frame, &s, &events](int) {
    StartUpWizardDialog wizard(s, events, &frame);
    answerCloseRequest(events, StartUpWizard::kName, &wizard);
    wizard.exec();
    return true;
  });
  frame.addWindow(WordIndexStatus::kName, [&frame, &s, &events](int) {
    WordIndexStatusDialog status(s, &frame);
    answerCloseRequest(events, WordIndexStatus::kName, &status);
    status.exec();
    return true;
  });
  // The Import Wizard; on Start its run window takes over until the run has closed.
  addTool(kImportWizardName, [&frame, &s, &events](int) {
    s.runtime().registerWindow(kImportWizardName, "NotToolsGroup");
    ImportWizardDialog wizard(s, &frame);
    answerCloseRequest(events, kImportWizardName, &wizard);
    // A run starts only when the wizard was accepted and continued() is false.
    bool start = wizard.exec() == QDialog::Accepted && !wizard.continued();
    s.runtime().unregisterWindow(kImportWizardName);
    if (start) {
      // When startImportRun gives no run, no run window opens.
      if (std::unique_ptr<ImportRun> run = startImportRun(s, &events, wizard.settings())) {
        ImportRunWindow window(std::move(run), &frame);
        window.exec();
      }
    }
  });
  addTool("BrowseBatch", [&frame, &s, &events](int) {
    s.runtime().registerWindow("BrowseBatch", "NotToolsGroup");
    DefinitionListDialog list(s, &frame);
    answerCloseRequest(events, "BrowseBatch", &list);
    list.exec();
    s.runtime().unregisterWindow("BrowseBatch");
  });
  // Counting and purging (code 2 counts, 1 purges) and duplicate person merging.
  addTool(kPurgeMessName, [&frame, &s, &events](int code) {
    // Code 2 counts, and every other code, not only 1, purges.
    PurgeMessDialog window(s, code == 2 ? PurgeMess::kCount : PurgeMess::kPurge, &frame);
    answerCloseRequest(events, kPurgeMessName, &window);
    window.exec();
    // A removed database also posts kDatabaseReset, before addTool posts kToolFinished.
    if (window.databaseRemoved()) events.post(kFrameName, frame_event::kDatabaseReset);
  });
  addTool(kDuplicatesName, [&frame, &s, &events](int) {
    DuplicatesDialog window(s, &frame);
    answerCloseRequest(events, kDuplicatesName, &window);
    window.exec();
  });
  // The word index windows.
  addTool(IndexingDialog::kName, [&frame, &s, &events](int) {
    IndexingDialog indexing(s, &frame);
    answerCloseRequest(events, IndexingDialog::kName, &indexing);
    if (indexing.opened()) indexing.exec();
  });
  frame.addWindow(WordListDialog::kName, [&frame, &s, &events](int) {
    WordListDialog words(s, &frame);
    answerCloseRequest(events, WordListDialog::kName, &words);
    words.exec();
    return true;
  });
  frame.addWindow(IgnoreListDialog::kName, [&frame, &s, &events](int) {
    IgnoreListDialog stopWords(s, &frame);
    answerCloseRequest(events, IgnoreListDialog::kName, &stopWords);
    stopWords.exec();
    return true;
  });
  // The message browse of forum and newsgroup databases: a document window of the frame.
  frame.addWindow(kBrowseName, [&frame, &s, &events](int) {
    // This window is not modal. The sub-window owns it and deletes it on close, and a failed start
    // closes it again, but the opener still returns true.
    auto* browse = new MessageBrowseWindow(s, &events);
    browse->onFilterButtons = [&frame](const FilterButtons& f) {
      frame.frame().setFilterButtons(f.enabled, f.previousTip, f.filterTip, f.nextTip,
                                     f.filterStatus);
    };
    browse->onFilterButtonsCleared = [&frame] { frame.frame().clearFilterButtons(); };
    QMdiSubWindow* sub = frame.documents()->addSubWindow(browse);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(frame.documents()->size());
    sub->show();
    if (!browse->start()) sub->close();
    return true;
  });
  addTool(SetupWizardDialog::kName, [&frame, &s, &events](int) {
    SetupWizardDialog wizard(s, &frame);
    answerCloseRequest(events, SetupWizardDialog::kName, &wizard);
    wizard.exec();
  });
  // The procedure runs the check against whichever session the SemaFore table passes in, not the
  // one captured by addWindows.
  frame.semaFore().add(kSemaIdentifierCheck, [&frame, &events](Session& session) {
    NextIdCheckDialog check(session, &frame);
    answerCloseRequest(events, NextIdCheckDialog::kName, &check);
    check.exec();
  });
}

void addMailBrowseWindow(MainWindow& frame, Session& s, EventQueue& events) {
  frame.addWindow(kMailBrowseName, [&frame, &s, &events](int) {
    auto* widget = new MailBrowseWidget(s, events);
    // A widget that did not open is deleted and the opener returns false, so openWindow reports
    // failure for it.
    if (!widget->opened()) {
      delete widget;
      return false;
    }
    widget->onFilterButtons = [&frame](const MailFilterButtons& f) {
      // The mail widget has one filter text, which serves as both the filter tip and the filter
      // status.
      frame.frame().setFilterButtons(f.enabled, f.previous, f.filter, f.next, f.filter);
    };
    widget->onFilterButtonsCleared = [&frame] { frame.frame().clearFilterButtons(); };
    QMdiSubWindow* sub = frame.documents()->addSubWindow(widget);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->resize(900, 640);
    sub->show();
    // The saved layout is restored only after the sub-window is shown.
    widget->restoreLayout();
    return true;
  });
}

}  // namespace qv
