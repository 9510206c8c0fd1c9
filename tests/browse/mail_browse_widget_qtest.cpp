// The mail browse window under the offscreen Qt platform: the frame's browse command opens it
// as a document on a mail database, it shows the stored mails and text, and keys and tabs
// reach its logic.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTableWidget>

#include "app/qt/main_window.h"
#include "app/qt/shell_fixture.h"
#include "app/qt/windows.h"
#include "browse/ui/mail_browse_widget.h"
#include "browse/ui/message_viewer_widget.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/text.h"

namespace qv {
namespace {

// Fixture that saves a mail database through the setup path, makes it current in the session, and
// stores two persons and a two-mail exchange between them; each test then drives the browse
// window, alone or inside the frame, over that data.
class MailBrowseWidgetTest : public test::ShellWindowsTest {
 protected:
  void SetUp() override {
    ShellWindowsTest::SetUp();
    // UpDateBox with a fresh directory number saves the setup and returns the new database's
    // identifier in id; SelectDatabase then makes it current, so every helper below writes into
    // that database.
    AddForumDatabase dirs(*s);
    MailSetupFields f{"Home Mail", "me@example.org", {}};
    uint32_t id = 0, dirNumber = dirs.nextDirNumber();
    ASSERT_EQ(UpDateBox(*s, 1, dirNumber, f, &id), MailSetupResult::kSaved);
    ASSERT_TRUE(SelectDatabase(*s, id));
    baker = addPerson("Baker", "Bob", "bob@b.org");
    // addMail reads owner to pick each mail's partner, so owner must be assigned before the first
    // mail is added.
    owner = addPerson("Owner", "Olga", "me@example.org");
    // The two mails differ only by date and direction; the tests rely on the date mode listing
    // newer in row 0 and older in row 1.
    older = addMail(80001, "Lunch on Friday", baker, owner, "See you at noon.");
    newer = addMail(80002, "Re: Lunch on Friday", owner, baker, "Fine, at the corner.");
  }

  // Unlike the shared archive helper, this one builds PERSONSTRING from the last name and address
  // only and does not set FROMCOUNT or TOCOUNT.
  uint32_t addPerson(const std::string& last, const std::string& first, const std::string& addr) {
    OP_CLOSE(*s, kOpOpenShared, {kPerson});
    StoreFile& f = *s->file(kPerson);
    f.clear();
    Person& p = f.rec<Person>();
    p.PERSONID = nextId++;
    setField(p.PERSONSTRING, upper1252(last) + " " + addr);
    setField(p.LASTNAME, last);
    setField(p.FIRSTNAME, first);
    setField(p.ADDRESS, addr);
    const uint32_t id = p.PERSONID;
    EXPECT_EQ(f.add(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kPerson});
    return id;
  }

  uint32_t addMail(int32_t date, const std::string& subject, uint32_t from, uint32_t to,
                   const std::string& text) {
    const uint32_t id = nextId++;
    // The person file is opened with the mail files because the lambda reads last names from it
    // before the mail record is filled.
    OP_CLOSE(*s, kOpOpenShared, {kMail, kMsgText, kPerson});
    // Looks a person up by identifier and returns the trimmed last name in the buffer; a failed
    // get is recorded as a test failure.
    auto last = [&](uint32_t person) {
      StoreFile& p = *s->file(kPerson);
      p.clear();
      p.rec<Person>().PERSONID = person;
      EXPECT_EQ(p.get(Person::PersonKey), kStoreOk);
      return trimmed(p.rec<Person>().LASTNAME);
    };
    // The partner is whoever is not the owner: for older, from baker, it is baker; for newer, from
    // owner to baker, it is also baker.
    const uint32_t pair = from == owner ? to : from;
    const std::string fromLast = last(from), toLast = last(to), pairLast = last(pair);
    StoreFile& m = *s->file(kMail);
    m.clear();
    Mail& r = m.rec<Mail>();
    r.MAILID = id;
    r.DATE = date;
    r.TIME = 1;
    setField(r.SUBJECT, subject);
    r.FROMID = from;
    setField(r.FROMALPHA, fromLast);
    r.TOID = to;
    setField(r.TOALPHA, toLast);
    r.PAIRID = pair;
    setField(r.PAIRALPHA, pairLast);
    EXPECT_EQ(m.add(), kStoreOk);
    StoreFile& t = *s->file(kMsgText);
    t.clear();
    t.rec<MsgText>().MSGNUMBER = id;
    t.text() = text;
    EXPECT_EQ(t.add(), kStoreOk);
    OP_CLOSE(*s, kOpClose, {kMail, kMsgText, kPerson});
    return id;
  }

  // Reads DUMMY through a second session on the same directory, so the check sees what the mail
  // file holds, not the browse's in-memory line; the status keys are stored there.
  uint8_t storedStatus(uint32_t mail) {
    HeadlessRuntime rt;
    Session other(dir.path().string(), rt);
    EXPECT_TRUE(SelectDatabase(other, s->dbId));
    OP_CLOSE(other, kOpOpenShared, {kMail});
    StoreFile& f = *other.file(kMail);
    f.clear();
    f.rec<Mail>().MAILID = mail;
    EXPECT_EQ(f.get(Mail::IdKey), kStoreOk);
    const uint8_t status = f.rec<Mail>().DUMMY;
    OP_CLOSE(other, kOpClose, {kMail});
    return status;
  }

  // Sends the key straight to the widget, whatever has focus; text is needed for keys the widget
  // takes as characters, such as status letters and the locator.
  static void press(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &e);
  }

  // One counter for persons and mails: baker gets 400000, owner 400001, older 400002 and newer
  // 400003.
  uint32_t nextId = 400000;
  uint32_t baker = 0, owner = 0, older = 0, newer = 0;
};

TEST_F(MailBrowseWidgetTest, FrameOpensItAsADocumentShowingTheStoredMail) {
  MainWindow frame(*s, events);
  addMailBrowseWindow(frame, *s, events);
  // The window opens through the frame's menu command, so what opens is what addMailBrowseWindow
  // registered with the frame.
  frame.frame().command(menu::kBrowseMessages);
  ASSERT_EQ(frame.documents()->subWindowList().size(), 1);
  auto* w = qobject_cast<MailBrowseWidget*>(frame.documents()->subWindowList()[0]->widget());
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(runtime.windowOpen(kMailBrowseName));
  EXPECT_EQ(w->windowTitle(), QStringLiteral(" Mail database: Home Mail [2]"));

  QTableWidget* list = w->list();
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->horizontalHeaderItem(2)->text(), QStringLiteral("Subject"));
  // Row 0 is newer, since the date mode lists newest first; column 3 shows the sender as
  // "Last,First <address>".
  EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("Re: Lunch on Friday"));
  EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("Owner,Olga <me@example.org>"));
  EXPECT_EQ(list->item(1, 3)->text(), QStringLiteral("Baker,Bob <bob@b.org>"));
  EXPECT_EQ(w->viewer()->textBox()->toPlainText(), QStringLiteral("Fine, at the corner."));

  // A second browse command brings the open window forward instead of opening another.
  frame.frame().command(menu::kBrowseMessages);
  // Queued events from the second command are delivered before the sub-windows are counted.
  events.deliverAll();
  EXPECT_EQ(frame.documents()->subWindowList().size(), 1);
  frame.documents()->subWindowList()[0]->close();
  // Closing a sub-window finishes through the event loop, so events are processed before the
  // runtime is asked whether the window is still open.
  QApplication::processEvents();
  EXPECT_FALSE(runtime.windowOpen(kMailBrowseName));
}

TEST_F(MailBrowseWidgetTest, FrameFilterButtonsAndTheMailContextFollowTheMode) {
  MainWindow frame(*s, events);
  addMailBrowseWindow(frame, *s, events);
  frame.frame().command(menu::kBrowseMessages);
  ASSERT_EQ(frame.documents()->subWindowList().size(), 1);
  auto* w = qobject_cast<MailBrowseWidget*>(frame.documents()->subWindowList()[0]->widget());
  ASSERT_NE(w, nullptr);
  // Frame command identifiers of the previous, filter and next buttons.
  const int previous = -127, filter = -128, next = -129;
  struct Case {
    int mode;
    bool enabled;
    const char *previousTip, *filterTip, *nextTip;
  } cases[] = {
      {mail_mode::kDate, false, "", "", ""},
      {mail_mode::kPartner, true, "Previous Mail Partner", "Filter Mail Partner",
       "Next Mail Partner"},
      {mail_mode::kSender, true, "Previous Sender", "Filter Sender", "Next Sender"},
      {mail_mode::kReceiver, true, "Previous Receiver", "Filter Receiver", "Next Receiver"},
      {mail_mode::kSubject, false, "", "", ""},
  };
  for (const Case& c : cases) {
    // The tab index is the mode minus one, so changing the tab switches the browse mode through
    // the widget.
    w->tabs()->setCurrentIndex(c.mode - 1);
    ASSERT_EQ(w->browse().mode(), c.mode);
    // Only partner, sender and receiver enable the three buttons; their tooltips and the filter's
    // status text follow the mode and are empty otherwise.
    for (int id : {previous, filter, next})
      EXPECT_EQ(frame.frame().enabled(id), c.enabled) << c.mode << " " << id;
    EXPECT_EQ(frame.frame().toolTip(previous), c.previousTip) << c.mode;
    EXPECT_EQ(frame.frame().toolTip(filter), c.filterTip) << c.mode;
    EXPECT_EQ(frame.frame().statusText(filter), c.filterTip) << c.mode;
    EXPECT_EQ(frame.frame().toolTip(next), c.nextTip) << c.mode;
    // The companion windows find the mode and the current mail in the mail context.
    std::optional<MailContext> published = publishedMailContext(*s);
    ASSERT_TRUE(published) << c.mode;
    EXPECT_EQ(published->SORTORDER, c.mode);
    ASSERT_NE(w->browse().current(), nullptr);
    EXPECT_EQ(published->XMAILID, w->browse().current()->MAILID);
  }
  w->tabs()->setCurrentIndex(mail_mode::kDate - 1);
  // Row 1 in date mode is older, so selecting it must republish the context with older.
  w->browse().select(1);
  EXPECT_EQ(publishedMailContext(*s)->XMAILID, older);
  EXPECT_EQ(s->contexts.at(kMailContextName).size(), 74u);

  // Closed, the browse leaves the buttons as the frame has them without one.
  frame.documents()->subWindowList()[0]->close();
  QApplication::processEvents();
  // After closing, filter is enabled with an empty tooltip, the frame's state without a browse.
  EXPECT_TRUE(frame.frame().enabled(filter));
  EXPECT_EQ(frame.frame().toolTip(filter), "");
}

TEST_F(MailBrowseWidgetTest, KeysAndTabsReachTheLogic) {
  // Built without the frame; it opens on the database selected in SetUp.
  MailBrowseWidget w(*s, events);
  w.resize(800, 600);
  w.show();
  QTableWidget* list = w.list();
  list->setFocus();
  ASSERT_GE(list->rowCount(), 2);

  // Down moves from newer in row 0 to older in row 1, and the viewer text follows.
  press(list, Qt::Key_Down, Qt::NoModifier);
  EXPECT_EQ(w.browse().current()->MAILID, older);
  EXPECT_EQ(w.viewer()->textBox()->toPlainText(), QStringLiteral("See you at noon."));

  // Shift+K stores keep in the mail record and turns row 1 navy; Delete then stores delete and
  // turns it red.
  press(list, Qt::Key_K, Qt::ShiftModifier, QStringLiteral("K"));
  EXPECT_EQ(storedStatus(older), kStatusKeep);
  EXPECT_EQ(list->item(1, 2)->foreground().color(), QColor(0, 0, 128));  // the keep colour (navy)
  press(list, Qt::Key_Delete, Qt::NoModifier);
  EXPECT_EQ(storedStatus(older), kStatusDelete);
  EXPECT_EQ(list->item(1, 2)->foreground().color(), QColor(255, 0, 0));

  // The partner tab: its label, then a typed partner limits the list.
  w.tabs()->setCurrentIndex(mail_mode::kPartner - 1);
  EXPECT_EQ(w.browse().mode(), mail_mode::kPartner);
  EXPECT_EQ(w.modeLabel()->text(), QStringLiteral("Filter Partner"));
  w.tabs()->setCurrentIndex(mail_mode::kSubject - 1);
  // The subject tab has no label.
  EXPECT_EQ(w.modeLabel()->text(), QString());
  list->setFocus();
  // In subject order "Lunch on Friday" comes before "Re: Lunch on Friday", so typing r moves to
  // newer.
  press(list, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));  // the incremental locator
  EXPECT_EQ(w.browse().current()->MAILID, newer);
}

TEST_F(MailBrowseWidgetTest, HelpAndTheDateEntryInTheConfiguredFormat) {
  SettingValue dd{6, ""};  // dd-mm-yyyy
  // The list then shows dates in the configured form, as the expectation below checks.
  ASSERT_TRUE(Konfig(*s, kKonfigSet, 10, dd));
  MailBrowseWidget w(*s, events);
  w.resize(800, 600);
  w.show();
  press(w.list(), Qt::Key_F1, Qt::NoModifier);
  ASSERT_EQ(runtime.helpShown().size(), 1u);
  EXPECT_EQ(runtime.helpShown()[0], "~Browsing_Mail_Messages");

  EXPECT_EQ(w.list()->item(1, 0)->text(), QStringLiteral("10-01-2020"));
  // The entry takes a date in another form; returnPressed locates it, makes older current and
  // rewrites the entry in the configured form.
  w.entry()->setText(QStringLiteral("2020-01-10"));
  QMetaObject::invokeMethod(w.entry(), "returnPressed");
  EXPECT_EQ(w.browse().current()->MAILID, older);
  EXPECT_EQ(w.entry()->text(), QStringLiteral("10-01-2020"));
}

}  // namespace
}  // namespace qv
