// The Qt windows of the import.
#include "import/ui/import_windows.h"

#include <algorithm>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "databases/databases.h"
#include "databases/ui/database_windows.h"
#include "storage/file_access.h"
#include "storage/records.h"
#include "storage/session.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"

namespace qv {

namespace {

// Adds the titled instructions group to `layout` and returns its word-wrapped label, whose text
// each dialog sets from its current instruction number.
QLabel* instructionBox(QWidget* parent, QVBoxLayout* layout) {
  auto* group = new QGroupBox(QStringLiteral(" Instructions for import "), parent);
  auto* inner = new QVBoxLayout(group);
  auto* label = new QLabel(group);
  label->setWordWrap(true);
  label->setObjectName(QStringLiteral("instructions"));
  inner->addWidget(label);
  layout->addWidget(group);
  return label;
}

// Adds each format that formatList returns, shown by its right-trimmed type string, with the
// format number kept as item data; selectFormat() and the change handlers read that number back.
// `current` and `name` only receive formatList's out-values.
void fillFormats(QComboBox* box) {
  uint8_t current = 0;
  std::string name;
  for (const FormatEntry& e : formatList(current, name))
    box->addItem(fromCp(trimRight(e.TYPESTRING)), e.TYPENUMBER);
}

// When no item carries the format number, the current item stays as it was.
void selectFormat(QComboBox* box, uint8_t format) {
  int i = box->findData(format);
  if (i >= 0) box->setCurrentIndex(i);
}

// Returns the database's trimmed description, or its number as text when its Forums record cannot
// be read (17 shows as "17"). Returns an empty string for 0, which stands for no database chosen.
QString databaseText(Session& s, uint32_t id) {
  if (id == 0) return {};
  // Forums is opened for this single read and closed again before returning.
  OP_CLOSE(s, kOpOpenShared, {kForums});
  StoreFile& f = *s.file(kForums);
  f.clear();
  f.rec<Forums>().ID = id;
  QString text = f.get(Forums::ForumKey) == kStoreOk ? fromCp(trimmed(f.rec<Forums>().DESCRIPTION))
                                                     : QString::number(id);
  OP_CLOSE(s, kOpClose, {kForums});
  return text;
}

// The database lookup: the selection dialog restricted to `type`. 0 when
// cancelled.
uint32_t lookupDatabase(Session& s, uint8_t type, QWidget* parent) {
  DatabaseSelectionDialog dialog(s, 1, type, parent);
  dialog.exec();
  // A cancelled dialog makes no choice, and it yields 0, the same as no database.
  return dialog.choice().made ? dialog.choice().id : 0;
}

// Returns the file list for the chosen-files method and the mask list for the two directory
// methods.
QString specsText(const ImportSettings& st) {
  return fromCp(st.selMethod == kSelFiles ? fileListOf(st) : maskListOf(st));
}

}  // namespace

// The selection dialog.

SelectionWidget::SelectionWidget(SelectionDialog& logic, QWidget* parent)
    : QDialog(parent),
      logic_(logic),
      model_(new QFileSystemModel(this)),
      tree_(new QTreeView(this)),
      files_(new QListWidget(this)),
      masks_(new QLineEdit(this)),
      current_(new QLabel(this)) {
  // The widget only shows the SelectionDialog logic and hands every user change back to it. The
  // logic decides the file list, the labels and whether a selection is accepted.
  setWindowTitle(fromCp(logic_.title()));
  auto* layout = new QVBoxLayout(this);
  // The tree shows directories only; the files of the current directory come from the logic into
  // the list on the right.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  model_->setRootPath(QStringLiteral("/"));
  tree_->setModel(model_);
  // Only the name column of the filesystem model stays visible.
  for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
  tree_->setHeaderHidden(true);
  auto* split = new QSplitter(this);
  auto* left = new QGroupBox(fromCp(logic_.directoryLabel()), split);
  (new QVBoxLayout(left))->addWidget(tree_);
  auto* right = new QGroupBox(QStringLiteral(" Select file(s)"), split);
  (new QVBoxLayout(right))->addWidget(files_);
  // When only one file may be chosen, the list cannot be selected: it shows what the masks match,
  // and the label shows the directory.
  files_->setSelectionMode(logic_.multipleFiles() ? QAbstractItemView::ExtendedSelection
                                                  : QAbstractItemView::NoSelection);
  layout->addWidget(split);
  auto* form = new QFormLayout;
  form->addRow(fromCp(logic_.maskLabel()), masks_);
  form->addRow(fromCp(logic_.currentLabel()), current_);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* selectButton =
      buttons->addButton(QStringLiteral("&Select"), QDialogButtonBox::AcceptRole);
  selectButton->setObjectName(QStringLiteral("select"));
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // Accepting goes through select(), which closes the dialog only when the logic accepts the
  // selection.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { select(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  masks_->setText(fromCp(logic_.maskList()));
  // Each edit of the masks goes to the logic at once, and the file list is refilled with what the
  // new masks match.
  connect(masks_, &QLineEdit::textEdited, this, [this] {
    logic_.setMasks(toCp(masks_->text()));
    refreshFiles();
  });
  // Moving in the tree makes the path of the current index the logic's directory and refills the
  // file list.
  connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            logic_.setDirectory(toCp(model_->filePath(index)));
            refreshFiles();
          });
  // The selected names are handed to the logic, which builds the file list shown in the label.
  connect(files_, &QListWidget::itemSelectionChanged, this, [this] {
    std::vector<std::string> names;
    for (QListWidgetItem* item : files_->selectedItems()) names.push_back(toCp(item->text()));
    logic_.chooseFiles(names);
    current_->setText(fromCp(logic_.fileList()));
  });
  // The dialog opens at the logic's directory, and showDirectory() fills the file list before the
  // dialog is shown.
  showDirectory(fromCp(logic_.directory()));
  resize(640, 420);
}

void SelectionWidget::showDirectory(const QString& dir) {
  // An empty directory opens the filesystem root, both in the tree and in the logic.
  QModelIndex index = model_->index(dir.isEmpty() ? QStringLiteral("/") : dir);
  tree_->setCurrentIndex(index);
  tree_->scrollTo(index);
  logic_.setDirectory(toCp(dir.isEmpty() ? QStringLiteral("/") : dir));
  refreshFiles();
}

void SelectionWidget::refreshFiles() {
  files_->clear();
  for (const std::string& name : logic_.files()) files_->addItem(fromCp(name));
  // The label shows the chosen files when several may be chosen, and the directory otherwise.
  current_->setText(logic_.multipleFiles() ? fromCp(logic_.fileList())
                                           : fromCp(logic_.directory()));
}

void SelectionWidget::select() {
  // The current masks text is handed over before the logic's select() decides; when it refuses,
  // the dialog stays open.
  logic_.setMasks(toCp(masks_->text()));
  if (logic_.select()) accept();
}

// The wizard.

ImportWizardDialog::ImportWizardDialog(Session& s, QWidget* parent)
    : QDialog(parent), s_(s), logic_(s), pages_(new QStackedWidget(this)) {
  // Every widget writes into the ImportWizard logic, and sync() then copies the logic's state back
  // into all widgets and shows the page the logic names.
  setWindowTitle(QStringLiteral("Import Wizard"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  instructions_ = instructionBox(this, layout);

  // Each page is a widget on the stack, with a bold heading. Pages are added in order, so the
  // stack index is the page number minus one, which sync() relies on.
  auto page = [this](const char* title) {
    auto* w = new QWidget(pages_);
    auto* l = new QVBoxLayout(w);
    auto* heading = new QLabel(QString::fromLatin1(title), w);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    l->addWidget(heading);
    pages_->addWidget(w);
    return l;
  };

  QVBoxLayout* p1 = page(" Welcome to the Import Wizard!");
  save_ = new QCheckBox(QStringLiteral(" Save this session for use in the Import Scheduler"));
  p1->addWidget(save_);
  p1->addStretch();

  QVBoxLayout* p2 = page(" Import file type ");
  formats_ = new QComboBox;
  fillFormats(formats_);
  p2->addWidget(formats_);
  p2->addStretch();

  QVBoxLayout* p3 = page("Msg types");
  // A row that has a database field makes it read-only and puts its lookup button beside it; the
  // newsgroup row has neither.
  auto kindRow = [p3](QCheckBox* box, QLineEdit* db, QPushButton* lookupButton) {
    auto* row = new QHBoxLayout;
    row->addWidget(box);
    if (db) {
      db->setReadOnly(true);
      row->addWidget(db);
      row->addWidget(lookupButton);
    }
    p3->addLayout(row);
  };
  mail_ = new QCheckBox(QStringLiteral(" Mail import to:"));
  forum_ = new QCheckBox(QStringLiteral(" Forum message import to:"));
  news_ = new QCheckBox(QStringLiteral(" Newsgroup message import"));
  mailDb_ = new QLineEdit;
  forumDb_ = new QLineEdit;
  auto* mailLookup = new QPushButton(QStringLiteral("..."));
  auto* forumLookup = new QPushButton(QStringLiteral("..."));
  kindRow(mail_, mailDb_, mailLookup);
  kindRow(forum_, forumDb_, forumLookup);
  kindRow(news_, nullptr, nullptr);
  all_ = new QRadioButton(QStringLiteral(" Import all messages"));
  none_ = new QRadioButton(QStringLiteral(" Import no messages (database creation only)"));
  p3->addWidget(all_);
  p3->addWidget(none_);
  p3->addStretch();

  QVBoxLayout* p4 = page(" Preferred selection method ");
  const char* methodNames[3] = {" Directory Tree Selection ", " Directory Selection ",
                                " File selection "};
  // A button's index is its selection method: 0 directory tree, 1 directory, 2 chosen files.
  // sync() runs even when a button is switched off, while the logic changes only for the button
  // switched on.
  for (int m = 0; m < 3; ++m) {
    methods_[m] = new QRadioButton(QString::fromLatin1(methodNames[m]));
    p4->addWidget(methods_[m]);
    connect(methods_[m], &QRadioButton::toggled, this, [this, m](bool on) {
      if (on && !syncing_) logic_.setMethod(static_cast<uint8_t>(m));
      sync();
    });
  }
  p4->addStretch();

  // The files page has no heading text; sync() fills its title label from pageTitle().
  QVBoxLayout* p5 = page("");
  filesTitle_ = new QLabel;
  directory_ = new QLabel;
  specs_ = new QLabel;
  specs_->setWordWrap(true);
  auto* selectButton = new QPushButton(QStringLiteral("&Select"));
  selectButton->setObjectName(QStringLiteral("selectFiles"));
  p5->addWidget(filesTitle_);
  p5->addWidget(directory_);
  p5->addWidget(specs_);
  p5->addWidget(selectButton);
  p5->addStretch();

  QVBoxLayout* p6 = page(" Options ");
  reimport_ = new QCheckBox(QStringLiteral(" Allow reimport"));
  topic_ = new QLineEdit;
  topic_->setPlaceholderText(QStringLiteral("Topic number"));
  p6->addWidget(reimport_);
  p6->addWidget(new QLabel(QStringLiteral(" Attach a topic to all imported mail messages")));
  p6->addWidget(topic_);
  p6->addStretch();

  auto* buttons = new QHBoxLayout;
  back_ = new QPushButton(QStringLiteral("< &Back"));
  next_ = new QPushButton(QStringLiteral("&Next >"));
  start_ = new QPushButton(QStringLiteral("&Start"));
  auto* cancel = new QPushButton(QStringLiteral("Cancel"));
  back_->setObjectName(QStringLiteral("back"));
  next_->setObjectName(QStringLiteral("next"));
  start_->setObjectName(QStringLiteral("start"));
  cancel->setObjectName(QStringLiteral("cancel"));
  buttons->addStretch();
  for (QPushButton* b : {back_, next_, start_, cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);

  // Back and Next only move the logic's page; sync() then shows that page and enables the buttons.
  connect(back_, &QPushButton::clicked, this, [this] {
    logic_.back();
    sync();
  });
  connect(next_, &QPushButton::clicked, this, [this] {
    logic_.next();
    sync();
  });
  connect(start_, &QPushButton::clicked, this, [this] { startImport(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QCheckBox::toggled, this, [this](bool on) { logic_.saveSession = on; });
  // Changes made by sync() itself are ignored through syncing_, so setting widgets from the logic
  // does not feed back into it; an index of -1 (no item) is ignored too.
  connect(formats_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (syncing_ || i < 0) return;
    logic_.setFormat(static_cast<uint8_t>(formats_->itemData(i).toInt()));
    sync();
  });
  connect(mail_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    logic_.setMail(on);
    sync();
  });
  connect(forum_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    logic_.setForum(on);
    sync();
  });
  // News and database-creation-only go to the logic without calling sync() afterwards.
  connect(news_, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) logic_.setNews(on);
  });
  connect(none_, &QRadioButton::toggled, this, [this](bool on) {
    if (!syncing_) logic_.setDatabaseCreationOnly(on);
  });
  connect(reimport_, &QCheckBox::toggled, this, [this](bool on) { logic_.setReimport(on); });
  // toUInt() yields 0 for text that is not a number, which the settings read as no topic.
  connect(topic_, &QLineEdit::textEdited, this,
          [this](const QString& t) { logic_.setMailTopic(t.toUInt()); });
  connect(mailLookup, &QPushButton::clicked, this, [this] { lookup(kDbMail); });
  connect(forumLookup, &QPushButton::clicked, this, [this] { lookup(kDbForum); });
  connect(selectButton, &QPushButton::clicked, this, [this] { chooseFiles(); });
  sync();
}

// Finds a button by its object name, such as back, next, start, cancel or selectFiles.
QPushButton* ImportWizardDialog::button(const char* name) const {
  return findChild<QPushButton*>(QString::fromLatin1(name));
}

// Kind 1 gives the forum box and 2 the mail box; any other number gives the newsgroup box.
QCheckBox* ImportWizardDialog::kindBox(int kind) const {
  return kind == 1 ? forum_ : kind == 2 ? mail_ : news_;
}

void ImportWizardDialog::sync() {
  // syncing_ stays set while the widgets take the logic's values, so the handlers of their signals
  // leave the logic alone.
  syncing_ = true;
  const ImportSettings& st = logic_.settings();
  pages_->setCurrentIndex(logic_.page() - 1);
  instructions_->setText(messageText(instructionText(logic_.instructionNumber())));
  selectFormat(formats_, st.format);
  mail_->setEnabled(logic_.mailEnabled());
  forum_->setEnabled(logic_.forumEnabled());
  news_->setEnabled(logic_.newsEnabled());
  mail_->setChecked(st.mail);
  forum_->setChecked(st.forum);
  news_->setChecked(st.news);
  mailDb_->setText(databaseText(s_, st.mailDatabase));
  forumDb_->setText(databaseText(s_, st.forumDatabase));
  (st.msgFilter == 2 ? none_ : all_)->setChecked(true);
  // A method number of 3 or more checks no method button.
  if (st.selMethod < 3) methods_[st.selMethod]->setChecked(true);
  filesTitle_->setText(fromCp(logic_.pageTitle()));
  directory_->setText(fromCp(st.directory));
  specs_->setText(specsText(st));
  back_->setEnabled(logic_.page() > ImportWizard::kWelcome);
  // Next and Start exclude each other: Start is enabled only once the logic can start.
  next_->setEnabled(!logic_.canStart());
  start_->setEnabled(logic_.canStart());
  syncing_ = false;
}

void ImportWizardDialog::lookup(uint8_t type) {
  uint32_t id = lookupDatabase(s_, type, this);
  // A cancelled lookup (0) keeps the database chosen before, and no sync is needed.
  if (id == 0) return;
  if (type == kDbMail)
    logic_.setMailDatabase(id);
  else
    logic_.setForumDatabase(id);
  sync();
}

void ImportWizardDialog::chooseFiles() {
  const ImportSettings& st = logic_.settings();
  // Outlook formats choose folders rather than files, so they never open the file selection.
  if (isOutlook(st)) {
    chooseOutlookFolders();
    sync();
    return;
  }
  // The selection works on its own copy of the directory, the masks and the files. The settings
  // take them only when the dialog is accepted; otherwise the logic is told of the cancel.
  SelectionDialog dialog(s_.runtime(), st.selMethod, logic_.selectionCallerText(), st.directory,
                         maskListOf(st), fileListOf(st));
  SelectionWidget widget(dialog, this);
  if (widget.exec() == QDialog::Accepted)
    logic_.applySelection(dialog);
  else
    logic_.cancelSelection();
  sync();
}

void ImportWizardDialog::chooseOutlookFolders() {
  std::vector<OutlookFolder> folders;
  // Nothing is shown when the logic cannot list the folders.
  if (!logic_.outlookFolders(folders)) return;
  const ImportSettings& st = logic_.settings();
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral(" Outlook folders "));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QListWidget(&dialog);
  for (const OutlookFolder& f : folders) {
    // Each row shows the key with its item count, for example "Inbox::Projects  (12)", and keeps
    // the bare key as data, which is what the chosen list stores.
    auto* row = new QListWidgetItem(fromCp(f.key() + "  (" + std::to_string(f.count) + ")"), list);
    row->setData(Qt::UserRole, fromCp(f.key()));
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    // A folder starts checked when its key is already among the settings' chosen files.
    bool chosen = std::find(st.files.begin(), st.files.end(), f.key()) != st.files.end();
    row->setCheckState(chosen ? Qt::Checked : Qt::Unchecked);
  }
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) {
    logic_.cancelSelection();
    return;
  }
  std::vector<std::string> chosen;
  // Only checked rows are kept, in list order, replacing the chosen folders as a whole.
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked)
      chosen.push_back(toCp(list->item(i)->data(Qt::UserRole).toString()));
  logic_.setOutlookFolders(std::move(chosen));
}

void ImportWizardDialog::startImport() {
  // A refused start leaves the wizard open for changes. Any other result closes it, and continued_
  // notes whether the result was kContinued.
  ImportWizard::StartResult r = logic_.start({});
  if (r == ImportWizard::StartResult::kRefused) return;
  continued_ = r == ImportWizard::StartResult::kContinued;
  // The settings are the run's from now on: nothing may change them.
  for (QWidget* w : findChildren<QWidget*>()) w->setEnabled(false);
  accept();
}

// The definition form.

DefinitionFormDialog::DefinitionFormDialog(Session& s, int request, uint32_t id, QWidget* parent)
    : QDialog(parent), s_(s), logic_(s, request, id), tabs_(new QTabWidget(this)) {
  // The form edits one stored definition through the DefinitionForm logic. The request is the
  // list's button number (1 insert, 2 update, 3 delete); for 3 every tab is disabled, so the
  // definition can only be looked at.
  setWindowTitle(fromCp(logic_.windowTitle()));
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(fromCp(logic_.title()), this);
  layout->addWidget(title);
  layout->addWidget(tabs_);
  instructions_ = instructionBox(this, layout);

  auto* general = new QWidget;
  auto* gl = new QFormLayout(general);
  description_ = new QLineEdit;
  // The description takes at most 50 characters.
  description_->setMaxLength(50);
  formats_ = new QComboBox;
  fillFormats(formats_);
  gl->addRow(QStringLiteral(" Import Batch Description "), description_);
  gl->addRow(QStringLiteral(" Import file type "), formats_);
  tabs_->addTab(general, QStringLiteral("General"));

  auto* kinds = new QWidget;
  auto* kl = new QFormLayout(kinds);
  mail_ = new QCheckBox(QStringLiteral(" Mail import to:"));
  forum_ = new QCheckBox(QStringLiteral(" Forum message import to:"));
  news_ = new QCheckBox(QStringLiteral(" Newsgroup message import"));
  mailDb_ = new QLineEdit;
  forumDb_ = new QLineEdit;
  mailDb_->setReadOnly(true);
  forumDb_->setReadOnly(true);
  auto* mailLookup = new QPushButton(QStringLiteral("..."));
  auto* forumLookup = new QPushButton(QStringLiteral("..."));
  // Places a field and its button side by side; the two database rows and the directory row use
  // it.
  auto row = [](QLineEdit* e, QPushButton* b) {
    auto* h = new QHBoxLayout;
    h->addWidget(e);
    h->addWidget(b);
    return h;
  };
  kl->addRow(mail_, row(mailDb_, mailLookup));
  kl->addRow(forum_, row(forumDb_, forumLookup));
  kl->addRow(news_);
  createOnly_ = new QCheckBox(QStringLiteral(" Import no messages (database creation only)"));
  kl->addRow(createOnly_);
  tabs_->addTab(kinds, QStringLiteral("Msg types"));

  auto* method = new QGroupBox(QStringLiteral(" Preferred file selection method "));
  auto* ml = new QVBoxLayout(method);
  const char* names[3] = {" Directory Tree selection", " Directory selection", " File selection"};
  for (int m = 0; m < 3; ++m) {
    methods_[m] = new QRadioButton(QString::fromLatin1(names[m]));
    ml->addWidget(methods_[m]);
    // As in the wizard, the button index is the method number, and sync() runs for every toggle.
    connect(methods_[m], &QRadioButton::toggled, this, [this, m](bool on) {
      if (on && !syncing_) logic_.setMethod(static_cast<uint8_t>(m));
      sync();
    });
  }
  tabs_->addTab(method, QStringLiteral("Method"));

  auto* spec = new QWidget;
  auto* sl = new QFormLayout(spec);
  directory_ = new QLineEdit;
  masks_ = new QLineEdit;
  files_ = new QLineEdit;
  auto* dirLookup = new QPushButton(QStringLiteral("?"));
  sl->addRow(QStringLiteral(" Directory for import files: "), row(directory_, dirLookup));
  sl->addRow(QStringLiteral(" Import files with extension "), masks_);
  sl->addRow(QStringLiteral(" File list "), files_);
  tabs_->addTab(spec, QStringLiteral("File spec"));

  auto* options = new QWidget;
  auto* ol = new QFormLayout(options);
  reimport_ = new QCheckBox(QStringLiteral(" Allow reimport"));
  topic_ = new QLineEdit;
  ol->addRow(reimport_);
  ol->addRow(QStringLiteral(" Attach a topic to all imported mail messages"), topic_);
  tabs_->addTab(options, QStringLiteral("Options"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setToolTip(fromCp(logic_.okTip()));
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("ok"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &DefinitionFormDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Changing tab calls sync(), which refreshes the instruction text for the new tab.
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { sync(); });
  // Description, news, creation-only, re-import and topic are written straight into the
  // definition. Format, mail, forum and the lookups go through the logic's setters, each followed
  // by sync().
  connect(description_, &QLineEdit::textEdited, this,
          [this](const QString& t) { logic_.definition().description = toCp(t); });
  connect(formats_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (syncing_ || i < 0) return;
    logic_.setFormat(static_cast<uint8_t>(formats_->itemData(i).toInt()));
    sync();
  });
  connect(mail_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    logic_.setMail(on);
    sync();
  });
  connect(forum_, &QCheckBox::toggled, this, [this](bool on) {
    if (syncing_) return;
    logic_.setForum(on);
    sync();
  });
  connect(news_, &QCheckBox::toggled, this, [this](bool on) {
    if (!syncing_) logic_.definition().settings.news = on;
  });
  connect(createOnly_, &QCheckBox::toggled, this, [this](bool on) {
    // Checking database-creation-only sets msgFilter to 2, and unchecking sets it to 0.
    if (!syncing_) logic_.definition().settings.msgFilter = on ? 2 : 0;
  });
  connect(directory_, &QLineEdit::textEdited, this,
          [this](const QString& t) { logic_.setDirectory(toCp(t)); });
  connect(masks_, &QLineEdit::textEdited, this,
          [this](const QString& t) { logic_.setMaskList(toCp(t)); });
  connect(files_, &QLineEdit::textEdited, this,
          [this](const QString& t) { logic_.setFileList(toCp(t)); });
  connect(reimport_, &QCheckBox::toggled, this,
          [this](bool on) { logic_.definition().settings.reimport = on; });
  connect(topic_, &QLineEdit::textEdited, this,
          [this](const QString& t) { logic_.definition().settings.mailTopic = t.toUInt(); });
  // A cancelled lookup gives 0 and keeps the database; sync() runs either way.
  connect(mailLookup, &QPushButton::clicked, this, [this] {
    if (uint32_t id = lookupDatabase(s_, kDbMail, this)) logic_.setMailDatabase(id);
    sync();
  });
  connect(forumLookup, &QPushButton::clicked, this, [this] {
    if (uint32_t id = lookupDatabase(s_, kDbForum, this)) logic_.setForumDatabase(id);
    sync();
  });
  connect(dirLookup, &QPushButton::clicked, this, [this] {
    // A cancelled directory dialog returns an empty string and leaves the directory as it was.
    QString dir = QFileDialog::getExistingDirectory(this, QString(), directory_->text());
    if (dir.isEmpty()) return;
    logic_.setDirectory(toCp(dir));
    sync();
  });
  description_->setText(fromCp(logic_.definition().description));
  if (request == 3)
    for (int t = 0; t < tabs_->count(); ++t) tabs_->widget(t)->setEnabled(false);
  sync();
}

void DefinitionFormDialog::sync() {
  syncing_ = true;
  const ImportSettings& st = logic_.definition().settings;
  const FormatInfo& f = logic_.format();
  selectFormat(formats_, st.format);
  mail_->setEnabled(f.mail);
  forum_->setEnabled(f.forum);
  news_->setEnabled(f.news);
  mail_->setChecked(st.mail);
  forum_->setChecked(st.forum);
  news_->setChecked(st.news);
  mailDb_->setText(databaseText(s_, st.mailDatabase));
  forumDb_->setText(databaseText(s_, st.forumDatabase));
  createOnly_->setChecked(st.msgFilter == 2);
  // A format that allows file selection only disables both directory methods, so only kSelFiles
  // stays enabled.
  for (int m = 0; m < 3; ++m) methods_[m]->setEnabled(!f.fileSelectionOnly || m == kSelFiles);
  if (st.selMethod < 3) methods_[st.selMethod]->setChecked(true);
  directory_->setText(fromCp(st.directory));
  masks_->setText(fromCp(maskListOf(st)));
  // Masks can be edited only for the directory methods, and the file list only for the files
  // method.
  masks_->setEnabled(st.selMethod != kSelFiles);
  files_->setText(fromCp(fileListOf(st)));
  files_->setEnabled(st.selMethod == kSelFiles);
  reimport_->setChecked(st.reimport);
  // A topic of 0 leaves the field empty.
  topic_->setText(st.mailTopic ? QString::number(st.mailTopic) : QString());
  // The instruction is chosen by the current tab's index, passed as a DefinitionForm::Tab.
  instructions_->setText(messageText(instructionText(
      logic_.instructionNumber(static_cast<DefinitionForm::Tab>(tabs_->currentIndex())))));
  syncing_ = false;
}

void DefinitionFormDialog::accept() {
  // When the logic refuses, the dialog stays open on the tab that the logic names.
  if (logic_.ok()) {
    QDialog::accept();
    return;
  }
  tabs_->setCurrentIndex(logic_.tab());
}

// The definition list.

DefinitionListDialog::DefinitionListDialog(Session& s, QWidget* parent)
    : QDialog(parent), s_(s), list_(new QListWidget(this)) {
  setWindowTitle(QString::fromLatin1(DefinitionList::kTitle));
  auto* layout = new QVBoxLayout(this);
  instructionBox(this, layout)->setText(messageText(instructionText(DefinitionList::kInstruction)));
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout;
  // Each button passes its request number to open() (1 insert, 2 update, 3 delete), and a double
  // click on the list opens an update.
  struct B {
    const char* text;
    const char* name;
    const char* tip;
    int request;
  };
  for (B b : {B{"&Insert", "insert", DefinitionList::kInsertTip, 1},
              B{"&Update", "update", DefinitionList::kUpdateTip, 2},
              B{"&Delete", "delete", DefinitionList::kDeleteTip, 3}}) {
    auto* button = new QPushButton(QString::fromLatin1(b.text), this);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setToolTip(QString::fromLatin1(b.tip));
    int request = b.request;
    connect(button, &QPushButton::clicked, this, [this, request] { open(request); });
    buttons->addWidget(button);
  }
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { open(2); });
  fill();
}

void DefinitionListDialog::fill() {
  list_->clear();
  // rows_ keeps the ids in list order, so a row index leads to its definition.
  rows_ = listDefinitions(s_);
  for (const auto& [id, name] : rows_) list_->addItem(fromCp(name));
}

void DefinitionListDialog::open(int request) {
  uint32_t id = 0;
  // Insert needs no row. Update and delete need a current row, and nothing happens without one.
  if (request != 1) {
    int row = list_->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    id = rows_[static_cast<size_t>(row)].first;
  }
  DefinitionFormDialog form(s_, request, id, this);
  // A form whose logic could not open the definition is not shown.
  if (!form.logic().opened()) return;
  form.exec();
  // The list is filled again after the form closes, whatever the form's result.
  fill();
}

// The run window.

ImportRunWindow::ImportRunWindow(std::unique_ptr<ImportRun> run, QWidget* parent)
    : QDialog(parent),
      run_(std::move(run)),
      timer_(new QTimer(this)),
      heading_(new QLabel(this)),
      from_(new QLabel(this)),
      to_(new QLabel(this)),
      state_(new QLabel(this)),
      counters_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      abort_(new QPushButton(QStringLiteral("Abort"), this)) {
  // A timer drives the run: each timeout ticks it and refreshes the labels. The run's onClosed
  // stops the timer and accepts the window.
  setWindowTitle(fromCp(run_->heading()));
  auto* layout = new QVBoxLayout(this);
  QFont f = heading_->font();
  f.setBold(true);
  heading_->setFont(f);
  for (QWidget* w :
       std::initializer_list<QWidget*>{heading_, from_, to_, progress_, state_, counters_})
    layout->addWidget(w);
  abort_->setObjectName(QStringLiteral("abort"));
  layout->addWidget(abort_);
  // The bar runs from 0 to 1000, so a progress() of 0.4567 shows as 456.
  progress_->setRange(0, 1000);
  connect(abort_, &QPushButton::clicked, this, [this] { reject(); });
  run_->onClosed = [this] {
    timer_->stop();
    // The accept is queued to the event loop, so the window is not closed from inside the run's
    // own call.
    QTimer::singleShot(0, this, &QDialog::accept);
  };
  connect(timer_, &QTimer::timeout, this, [this] {
    run_->tick();
    // The labels are refreshed only while the run is running.
    if (run_->running()) show();
  });
  // With an interval of 1 ms, the run is ticked about as often as the event loop allows.
  timer_->start(1);
  show();
  resize(480, 220);
}

ImportRunWindow::~ImportRunWindow() {
  // onClosed holds a pointer to this window. It is cleared before run_ is destroyed along with the
  // window, so the run cannot call back into a window that is going away.
  run_->onClosed = nullptr;
}

void ImportRunWindow::show() {
  heading_->setText(fromCp(run_->heading()));
  from_->setText(fromCp(run_->fromLabel()) + fromCp(run_->fromText()));
  to_->setText(fromCp(run_->toLabel()) + fromCp(run_->toText()));
  state_->setText(messageText(run_->stateText()));
  counters_->setText(QStringLiteral("Existing messages in database: %1\nMessages skipped: %2\n"
                                    "Messages converted: %3\nNew messages imported: %4")
                         .arg(run_->existingMessages())
                         .arg(run_->skippedMessages())
                         .arg(run_->convertedMessages())
                         .arg(run_->newMessages()));
  progress_->setValue(static_cast<int>(run_->progress() * 1000));
}

// A run that is no longer running lets the window close at once; otherwise the window closes only
// when cancel() returns true.
void ImportRunWindow::reject() {
  // Escape and the Abort button ask the run; it decides whether to stop.
  if (!run_->running() || run_->cancel()) QDialog::reject();
}

}  // namespace qv
