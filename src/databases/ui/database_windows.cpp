// The Qt windows of the database list.
#include "databases/ui/database_windows.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"

namespace qv {

namespace {

// Both tabs are built here with the same six columns, and fill relies on that order when it writes
// columns 0 to 5.
QTreeWidget* makeList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setHeaderLabels({QStringLiteral("Database"), QStringLiteral("Type"),
                         QStringLiteral("Directory"), QStringLiteral("Messages"),
                         QStringLiteral("Counted"), QStringLiteral("Import allowed")});
  // Only the name column stretches, and the last column keeps its own width.
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list->header()->setStretchLastSection(false);
  // With a custom menu policy, a right click emits customContextMenuRequested, which the
  // constructor handles.
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  return list;
}

}  // namespace

// logic_ holds the selection rules, and the dialog only shows its rows and passes choices on. s_
// is a reference, so the Session must outlive the dialog.
DatabaseSelectionDialog::DatabaseSelectionDialog(Session& s, int kind, uint8_t type,
                                                 QWidget* parent)
    : QDialog(parent),
      s_(s),
      logic_(s, kind, type),
      tabs_(new QTabWidget(this)),
      byName_(makeList(this)),
      byDirectory_(makeList(this)),
      locator_(new QLineEdit(this)) {
  setWindowTitle(fromCp(logic_.title()));
  auto* layout = new QVBoxLayout(this);
  if (!logic_.header().empty()) layout->addWidget(new QLabel(fromCp(logic_.header()), this));
  tabs_->addTab(byName_, QStringLiteral("By &name"));
  tabs_->addTab(byDirectory_, QStringLiteral("By &directory"));
  layout->addWidget(tabs_);
  locator_->setPlaceholderText(QStringLiteral("Type to locate"));
  layout->addWidget(locator_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* select = buttons->addButton(QStringLiteral("&Select"), QDialogButtonBox::AcceptRole);
  select->setObjectName(QStringLiteral("select"));
  // The button exists only when logic_ allows it; its label and the dialog that addNew opens both
  // follow insertOpensMailSetup.
  if (logic_.insertVisible()) {
    QPushButton* insert = buttons->addButton(
        QString::fromLatin1(logic_.insertOpensMailSetup() ? "Add a new Mail Database"
                                                          : "Add a new Forum"),
        QDialogButtonBox::ActionRole);
    insert->setObjectName(QStringLiteral("insert"));
    connect(insert, &QPushButton::clicked, this, [this] { addNew(); });
  }
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // Select has the accept role, so a click goes to chooseCurrent instead of closing the dialog
  // directly.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { chooseCurrent(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  for (QTreeWidget* list : {byName_, byDirectory_}) {
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { chooseCurrent(); });
    // The item under the cursor is made current first, so the popup acts on the row that was
    // clicked and not on the earlier selection.
    connect(list, &QTreeWidget::customContextMenuRequested, this, [this, list](const QPoint& p) {
      QTreeWidgetItem* item = list->itemAt(p);
      if (!item) return;
      list->setCurrentItem(item);
      int row = list->indexOfTopLevelItem(item);
      auto& rows = rows_[currentTab() - 1];
      // A result of 0 means no menu entry was chosen. The row bound check keeps the index inside
      // the stored rows.
      int chosen = s_.runtime().popupMenu(DatabaseSelection::kPopup);
      if (chosen != 0 && row >= 0 && row < static_cast<int>(rows.size()))
        logic_.popup(rows[row], chosen);
      // Both lists are refilled even after an empty choice, because a popup action may have
      // changed the database list.
      fill();
    });
  }
  connect(locator_, &QLineEdit::textEdited, this, [this](const QString& t) { locate(t); });
  // Switching tabs runs the locator text again against the list that is now shown.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { locate(locator_->text()); });
  resize(720, 420);
  // The lists are filled once the widgets and connections exist.
  fill();
}

DatabaseSelection::Tab DatabaseSelectionDialog::currentTab() const {
  return tabs_->currentIndex() == 0 ? DatabaseSelection::kByName : DatabaseSelection::kByDirectory;
}

void DatabaseSelectionDialog::fill() {
  // Each tab is rebuilt from logic_ so that rows_[t] and the list items keep the same order; a
  // widget row index is therefore also an index into rows_[t].
  for (int t = 0; t < 2; ++t) {
    auto tab = t == 0 ? DatabaseSelection::kByName : DatabaseSelection::kByDirectory;
    QTreeWidget* list = t == 0 ? byName_ : byDirectory_;
    rows_[t] = logic_.rows(tab);
    list->clear();
    for (const SelectionRow& r : rows_[t]) {
      auto* item = new QTreeWidgetItem(list);
      item->setText(0, fromCp(trimRight(r.description)));
      item->setText(1, fromCp(r.typeName));
      item->setText(2, fromCp(r.directory));
      item->setText(3, QString::number(r.messages));
      item->setText(4, fromCp(r.counted));
      item->setText(5, fromCp(r.importAllowed));
      // The session's current database becomes the selection; when it is not in the tab, the first
      // row is chosen below.
      if (r.id == s_.dbId) list->setCurrentItem(item);
    }
    if (!list->currentItem() && list->topLevelItemCount() > 0)
      list->setCurrentItem(list->topLevelItem(0));
  }
}

void DatabaseSelectionDialog::locate(const QString& typed) {
  // Clearing the text leaves the selection where it is.
  if (typed.isEmpty()) return;
  int row = logic_.locate(currentTab(), toCp(typed));
  QTreeWidget* list = currentTab() == DatabaseSelection::kByName ? byName_ : byDirectory_;
  // A row outside the list, for example -1, leaves the selection unchanged.
  if (row >= 0 && row < list->topLevelItemCount()) list->setCurrentItem(list->topLevelItem(row));
}

void DatabaseSelectionDialog::chooseCurrent() {
  QTreeWidget* list = currentTab() == DatabaseSelection::kByName ? byName_ : byDirectory_;
  // -1 when nothing is selected, which the bound check below rejects.
  int row = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
  auto& rows = rows_[currentTab() - 1];
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  choice_ = logic_.choose(rows[row]);
  // The dialog stays open when logic_ declines the row; choice_ keeps the result either way.
  if (choice_.made) accept();
}

void DatabaseSelectionDialog::addNew() {
  if (logic_.insertOpensMailSetup()) {
    // Request 1 is the add mode of MailSetupDialog.
    MailSetupDialog mail(s_, 1, this);
    mail.exec();
  } else {
    AddForumDialog add(s_, this);
    add.exec();
  }
  // The lists are refilled whatever the sub-dialog did, so a database that was just added shows
  // up.
  fill();
}

AddForumDialog::AddForumDialog(Session& s, QWidget* parent)
    : QDialog(parent), logic_(s), name_(new QLineEdit(this)) {
  setWindowTitle(QStringLiteral(" Add New Forum"));
  auto* layout = new QFormLayout(this);
  name_->setMaxLength(100);
  layout->addRow(QStringLiteral("Forum name"), name_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* save =
      buttons->addButton(QStringLiteral("Save new Forum"), QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Close);
  layout->addRow(buttons);
  // The dialog stays open after Save. On success the name is cleared for another forum and added_
  // records that at least one was saved; on failure the typed text remains.
  connect(save, &QPushButton::clicked, this, [this] {
    if (logic_.save(toCp(name_->text()))) {
      added_ = true;
      name_->clear();
    }
    name_->setFocus();
  });
  // The Close button has the reject role, so it ends the dialog through reject.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(460, 100);
}

// Request 1 adds a new mail database; any other value edits the alternative addresses of the
// current one.
MailSetupDialog::MailSetupDialog(Session& s, int request, QWidget* parent)
    : QDialog(parent),
      s_(s),
      request_(request),
      name_(new QLineEdit(this)),
      address_(new QLineEdit(this)) {
  setWindowTitle(
      QString::fromLatin1(request == 1 ? "Add New Mail Database" : "Update alternative addresses"));
  auto* outer = new QVBoxLayout(this);
  auto* info = new QLabel(
      QStringLiteral("A mail database belongs to one owner. Mails sent from the default address "
                     "or one of the alternative addresses are filed as sent, all others as "
                     "received."),
      this);
  info->setWordWrap(true);
  outer->addWidget(info);
  auto* form = new QFormLayout;
  name_->setMaxLength(100);
  address_->setMaxLength(60);
  form->addRow(QStringLiteral("Mail database name"), name_);
  form->addRow(QStringLiteral("Default mail address"), address_);
  // The pointers are taken by reference so that the created edits are stored in alternatives_; the
  // loops below read and write ten of them.
  for (QLineEdit*& alt : alternatives_) {
    alt = new QLineEdit(this);
    alt->setMaxLength(60);
    form->addRow(QStringLiteral("Alternative mail address"), alt);
  }
  outer->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)
      ->setToolTip(QString::fromLatin1(request == 1 ? "Accept new Mail Database"
                                                    : "Accept updated Mail Database"));
  outer->addWidget(buttons);
  // OK goes to the overriding accept, which saves first and closes only on success.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  if (request == 1) {
    // A new database takes its directory number now, and accept passes it to UpDateBox.
    dirNumber_ = AddForumDatabase(s).nextDirNumber();
  } else if (s.dbType == kDbMail) {
    const MailSetupFields f = currentMailSetup(s);
    name_->setText(fromCp(f.name));
    address_->setText(fromCp(f.address));
    for (int i = 0; i < 10; ++i) alternatives_[i]->setText(fromCp(f.alternatives[i]));
    name_->setEnabled(false);
    address_->setEnabled(false);
  }
}

void MailSetupDialog::accept() {
  MailSetupFields f;
  f.name = toCp(name_->text());
  f.address = toCp(address_->text());
  for (int i = 0; i < 10; ++i) f.alternatives[i] = toCp(alternatives_[i]->text());
  // kSaved closes the dialog. A blank field puts focus on the name, and kFailed leaves the dialog
  // open unchanged.
  switch (UpDateBox(s_, request_, dirNumber_, f, &id_)) {
    case MailSetupResult::kSaved:
      QDialog::accept();
      break;
    case MailSetupResult::kBlankField:
      name_->setFocus();
      break;
    case MailSetupResult::kFailed:
      break;
  }
}

}  // namespace qv
