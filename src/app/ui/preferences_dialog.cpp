// The Qt widgets of the Preferences window.
#include "app/ui/preferences_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "databases/databases.h"
#include "databases/ui/database_windows.h"
#include "import/formats.h"
#include "storage/session.h"
#include "storage/settings_table.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"

namespace qv {

namespace {

constexpr int kSetTabColor = 22, kSetReadOnlyColor = 23, kSetKeepColor = 24, kSetDeleteColor = 25,
              kSetTreeOnTop = 37, kSetForumNameFormat = 38, kSetMailNameFormat = 39,
              kSetTreeStrategy = 40, kSetShowTransactionTime = 32;

// "hh:mm" as a time of day (hundredths of a second since midnight, plus one); blank gives 0,
// no time. False for anything else.
bool parseTimeOfDay(const std::string& text, int32_t& time) {
  // Only the digits are kept, so the ':' and any blanks left by the entry's input mask drop out.
  // For example, "13:45" gives "1345", hours 13 and minutes 45, and so (13*3600 + 45*60)*100 + 1 =
  // 4950001.
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  // A field with no digits at all counts as valid and stores 0. The apply step therefore clears
  // the restriction rather than leaving the old value.
  if (digits.empty()) {
    time = 0;
    return true;
  }
  // A partly typed time such as "9:05" has only three digits and is rejected here. Because the
  // caller only writes on true, the stored setting then stays as it was.
  if (digits.size() != 4) return false;
  // std::stoi cannot throw here, because both substrings hold exactly two decimal digits.
  const int hours = std::stoi(digits.substr(0, 2)), minutes = std::stoi(digits.substr(2, 2));
  if (hours > 23 || minutes > 59) return false;
  time = (hours * 3600 + minutes * 60) * 100 + 1;
  return true;
}

// Windows RGB (0x00BBGGRR) and back.
QColor toQColor(int32_t rgb) {
  // The low byte is red and the third byte is blue. For example, 0x00336699 becomes red 0x99,
  // green 0x66 and blue 0x33, and fromQColor packs those three bytes back into the same value.
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}
int32_t fromQColor(const QColor& c) {
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// The sample is painted through a style sheet holding the colour's "#rrggbb" name. A second call
// replaces the first colour rather than adding to it.
void paintSample(QWidget* w, int32_t rgb) {
  w->setAutoFillBackground(true);
  w->setStyleSheet(QStringLiteral("background-color: %1;").arg(toQColor(rgb).name()));
}

// The object name carries the setting number, for example 22 gives "setting22". A control can then
// be told apart by the setting it writes.
QString settingName(int setting) {
  return QStringLiteral("setting%1").arg(setting);
}

// The five sample lines of the thread tree's line formats, in the order of their numbers.
const char* const kTreeSamples[] = {
    "Re: Printing labels",
    "Re: Printing labels - John Smith",
    "John Smith - Re: Printing labels",
    "Re: Printing labels - John Smith - 03-12-1998",
    "03-12-1998 - John Smith - Re: Printing labels",
};

}  // namespace

// logic_ is built from the same session and holds every pending value. The result of logic_.open()
// is only kept for opened(); the tabs are built whatever it returned.
PreferencesDialog::PreferencesDialog(Session& s, QWidget* parent)
    : QDialog(parent), s_(s), logic_(s), tabs_(new QTabWidget(this)) {
  setWindowTitle(QStringLiteral(" Preferences"));
  opened_ = logic_.open();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  // Every click handler below tests the chooser for null when it runs, not when it is built. This
  // means a replacement assigned after construction still takes effect.
  chooseColor = [this](int32_t& rgb) {
    QColor c = QColorDialog::getColor(toQColor(rgb), this);
    if (!c.isValid()) return false;
    rgb = fromQColor(c);
    return true;
  };
  chooseFont = [this](SettingValue& font) {
    bool chosen = false;
    // The font dialog opens on the stored family and size. A cancelled dialog leaves the
    // SettingValue untouched.
    QFont f = QFontDialog::getFont(&chosen, QFont(fromCp(font.text), font.number), this);
    if (!chosen) return false;
    // After converting to the code page, the family is cut to 20 bytes. Qt reports a pixel-sized
    // font with a point size of -1, so any non-positive size falls back to 8.
    font.text = toCp(f.family()).substr(0, 20);
    font.number = f.pointSize() > 0 ? f.pointSize() : 8;
    return true;
  };
  chooseDatabase = [this](uint32_t& id, std::string& name) {
    DatabaseSelectionDialog selection(s_, 0, kDbNone, this);
    selection.exec();
    // The selection dialog only supplies the number. The name is looked up again in a fresh list
    // sorted by name; if no row has that number, the name stays empty but true is still returned.
    if (!selection.choice().made) return false;
    id = selection.choice().id;
    name.clear();
    DatabaseSelection list(s_, 0, kDbNone);
    for (const SelectionRow& row : list.rows(DatabaseSelection::kByName))
      if (row.id == id) name = row.description;
    return true;
  };
  // Each tab builder pushes its apply steps onto apply_ as it goes, so the order of these calls is
  // the order in which settings are written on OK.
  tabs_->addTab(defaultsTab(), QStringLiteral(" Defaults "));
  tabs_->addTab(directoriesTab(), QStringLiteral(" Directories "));
  tabs_->addTab(colorsTab(), QStringLiteral(" Colors "));
  tabs_->addTab(fontsTab(), QStringLiteral(" Fonts "));
  tabs_->addTab(threadTreeTab(), QStringLiteral(" Thread Tree "));
  tabs_->addTab(tasksTab(), QStringLiteral("Tasks"));
  tabs_->addTab(optimizeTab(), QStringLiteral(" Optimize "));
  tabs_->addTab(miscellaneousTab(), QStringLiteral(" Miscellaneous "));
  // OK and Cancel are routed to the overridden accept() and reject(), so the apply steps and
  // logic_.cancel() run on those paths.
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
  resize(560, 520);
}

QWidget* PreferencesDialog::defaultsTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  // The default database: its name is shown, its number stored.
  auto* dbBox = new QGroupBox(QStringLiteral(" Default database "), page);
  auto* dbRow = new QHBoxLayout(dbBox);
  auto* dbName = new QLineEdit(dbBox);
  dbName->setReadOnly(true);
  dbName->setObjectName(settingName(kSetDefaultDatabase));
  // The number is shared between the lookup button and the apply step. A database picked in the
  // lookup is therefore only written when OK runs.
  auto dbId =
      std::make_shared<uint32_t>(static_cast<uint32_t>(logic_.value(kSetDefaultDatabase).number));
  {
    DatabaseSelection list(s_, 0, kDbNone);
    // A stored number that matches no row leaves the name field blank. If several rows match, the
    // last one wins.
    for (const SelectionRow& row : list.rows(DatabaseSelection::kByName))
      if (row.id == *dbId) dbName->setText(fromCp(trimRight(row.description)));
  }
  auto* dbLookup = new QPushButton(QStringLiteral("..."), dbBox);
  dbLookup->setFixedWidth(32);
  dbLookup->setObjectName(QStringLiteral("defaultDatabaseLookup"));
  dbRow->addWidget(dbName);
  dbRow->addWidget(dbLookup);
  connect(dbLookup, &QPushButton::clicked, this, [this, dbName, dbId] {
    uint32_t id = 0;
    std::string name;
    // A cancelled lookup, or one with no chooser set, leaves both the shown name and the pending
    // number unchanged.
    if (!chooseDatabase || !chooseDatabase(id, name)) return;
    *dbId = id;
    dbName->setText(fromCp(trimRight(name)));
  });
  apply_.push_back([this, dbId] {
    logic_.change(kSetDefaultDatabase, {static_cast<int32_t>(*dbId), ""});
  });
  layout->addWidget(dbBox);

  auto* namesBox = new QGroupBox(QStringLiteral(" Default sender/receiver display format"), page);
  auto* namesForm = new QFormLayout(namesBox);
  for (auto [setting, label] : {std::pair{kSetForumNameFormat, "Forum/Newsgroup message browse"},
                                std::pair{kSetMailNameFormat, "Mail message browse"}}) {
    auto* combo = new QComboBox(namesBox);
    combo->setObjectName(settingName(setting));
    // The item data, 1 or 2, is what gets stored.
    combo->addItem(QStringLiteral("Name"), 1);
    combo->addItem(QStringLiteral("Name+address"), 2);
    // Only a stored 1 selects "Name"; every other value shows "Name+address". For example, a
    // stored 0 is shown as the second item and becomes 2 once OK is pressed.
    combo->setCurrentIndex(logic_.value(setting).number == 1 ? 0 : 1);
    namesForm->addRow(QString::fromLatin1(label), combo);
    apply_.push_back([this, combo, setting] {
      logic_.change(setting, {combo->currentData().toInt(), ""});
    });
  }
  layout->addWidget(namesBox);

  auto* mailBox = new QGroupBox(QStringLiteral(" Default Mail Database "), page);
  auto* mailRow = new QVBoxLayout(mailBox);
  auto* mail = new QComboBox(mailBox);
  mail->setObjectName(settingName(kSetDefaultMailDb));
  mail->setToolTip(QStringLiteral("Default mail database to show in the ImportWizard"));
  // The blank first item, with data 0, allows "no default mail database". It also stays selected
  // when the stored number matches no mail database.
  mail->addItem(QString(), 0);
  {
    const uint32_t current = static_cast<uint32_t>(logic_.value(kSetDefaultMailDb).number);
    DatabaseSelection list(s_, 0, kDbMail);
    for (const SelectionRow& row : list.rows(DatabaseSelection::kByName)) {
      // Rows of any other database type are skipped, so only mail databases become choices.
      if (row.type != kDbMail) continue;
      mail->addItem(fromCp(trimRight(row.description)), static_cast<qulonglong>(row.id));
      if (row.id == current) mail->setCurrentIndex(mail->count() - 1);
    }
  }
  mailRow->addWidget(mail);
  apply_.push_back([this, mail] {
    // The number travels through the combo as qulonglong and is narrowed back to int32_t for
    // storage.
    logic_.change(kSetDefaultMailDb, {static_cast<int32_t>(mail->currentData().toULongLong()), ""});
  });
  layout->addWidget(mailBox);

  auto* typeBox = new QGroupBox(QStringLiteral(" Default message file type"), page);
  auto* typeRow = new QVBoxLayout(typeBox);
  auto* type = new QComboBox(typeBox);
  type->setObjectName(settingName(kSetDefaultFileType));
  {
    uint8_t current = static_cast<uint8_t>(logic_.defaultFileType());
    std::string currentName;
    std::vector<FormatEntry> formats = formatList(current, currentName);
    // The types are sorted by their names converted to upper case, so the list order ignores case.
    std::sort(formats.begin(), formats.end(), [](const FormatEntry& a, const FormatEntry& b) {
      return upper1252(a.TYPESTRING) < upper1252(b.TYPESTRING);
    });
    for (const FormatEntry& f : formats) {
      type->addItem(fromCp(trimRight(f.TYPESTRING)), f.TYPENUMBER);
      // If the stored type is not in the list, the combo keeps its first sorted entry, and that
      // entry is written on OK.
      if (f.TYPENUMBER == current) type->setCurrentIndex(type->count() - 1);
    }
  }
  typeRow->addWidget(type);
  apply_.push_back([this, type] {
    logic_.change(kSetDefaultFileType, {type->currentData().toInt(), ""});
  });
  layout->addWidget(typeBox);

  auto* pathBox = new QGroupBox(QStringLiteral(" Default path to import files "), page);
  auto* pathRow = new QHBoxLayout(pathBox);
  auto* path = new QLineEdit(fromCp(trimRight(logic_.value(kSetImportPath).text)), pathBox);
  path->setObjectName(settingName(kSetImportPath));
  // The path entry is limited to 254 characters.
  path->setMaxLength(254);
  auto* pathLookup = new QPushButton(QStringLiteral("..."), pathBox);
  pathLookup->setFixedWidth(32);
  pathRow->addWidget(path);
  pathRow->addWidget(pathLookup);
  connect(pathLookup, &QPushButton::clicked, this, [this, path] {
    QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Default path to import files"), path->text());
    // An empty result means the directory dialog was cancelled. In that case the typed path is
    // kept.
    if (!dir.isEmpty()) path->setText(dir);
  });
  apply_.push_back([this, path] { logic_.change(kSetImportPath, {0, toCp(path->text())}); });
  layout->addWidget(pathBox);
  layout->addStretch();
  return page;
}

QWidget* PreferencesDialog::colorsTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  // Each colour button shows its colour; a choice is kept until OK.
  auto colorButton = [this](int setting, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(settingName(setting));
    // As with the database number, the colour is shared between the button's click handler and its
    // apply step. The chooser works on a copy, so a cancelled colour dialog changes nothing.
    auto rgb = std::make_shared<int32_t>(logic_.value(setting).number);
    paintSample(b, *rgb);
    connect(b, &QPushButton::clicked, this, [this, b, rgb] {
      int32_t chosen = *rgb;
      if (!chooseColor || !chooseColor(chosen)) return;
      *rgb = chosen;
      paintSample(b, chosen);
    });
    apply_.push_back([this, setting, rgb] { logic_.change(setting, {*rgb, ""}); });
    return b;
  };

  auto* tabBox = new QGroupBox(QStringLiteral("TAB sheet colors"), page);
  auto* tabRow = new QHBoxLayout(tabBox);
  // This two-tab widget is only a sample picture. It is connected to no setting.
  auto* sample = new QTabWidget(tabBox);
  sample->addTab(new QWidget(sample), QStringLiteral("Current TAB"));
  sample->addTab(new QWidget(sample), QStringLiteral("Other TAB"));
  sample->setFixedHeight(60);
  tabRow->addWidget(sample, 1);
  tabRow->addWidget(colorButton(kSetTabColor, QStringLiteral("Current TAB"), tabBox));
  layout->addWidget(tabBox);

  auto* readOnlyBox = new QGroupBox(QStringLiteral(" ReadOnly fields"), page);
  auto* readOnlyRow = new QHBoxLayout(readOnlyBox);
  readOnlyRow->addWidget(colorButton(kSetReadOnlyColor, QStringLiteral("ReadOnly"), readOnlyBox));
  readOnlyRow->addStretch();
  layout->addWidget(readOnlyBox);

  auto* statusBox = new QGroupBox(QStringLiteral(" Message status colors "), page);
  auto* statusRow = new QHBoxLayout(statusBox);
  // Normal messages keep the list's own colours.
  auto* normal = new QPushButton(QStringLiteral("Normal"), statusBox);
  // The "Normal" button is disabled and gets no apply step, so it never changes a setting.
  normal->setEnabled(false);
  statusRow->addWidget(normal);
  statusRow->addWidget(colorButton(kSetKeepColor, QStringLiteral("Keep"), statusBox));
  statusRow->addWidget(colorButton(kSetDeleteColor, QStringLiteral("Delete"), statusBox));
  statusRow->addStretch();
  layout->addWidget(statusBox);
  layout->addStretch();
  return page;
}

QWidget* PreferencesDialog::fontsTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  struct Font {
    int setting;
    const char* title;
  };
  for (Font f :
       {Font{kSetListFont, " List boxes "}, Font{kSetTreeFont, " Thread Tree "},
        Font{kSetEntryFont, " Entry fields "}, Font{kSetTextFont, " Message/Mail Text box  "}}) {
    auto* box = new QGroupBox(QString::fromLatin1(f.title), page);
    auto* row = new QHBoxLayout(box);
    // The stored value is copied and its trailing blanks are removed. The sample and the font
    // dialog see the trimmed family, and the apply step writes it back in that form.
    auto font = std::make_shared<SettingValue>(logic_.value(f.setting));
    font->text = std::string(trimRight(font->text));
    auto* sample = new QLabel(box);
    auto showSample = [sample, font] {
      sample->setText(QStringLiteral("%1, %2").arg(fromCp(font->text)).arg(font->number));
      // The label shows the stored size as it is, but a size of 0 or less is drawn at 8 points so
      // that QFont gets a usable size.
      sample->setFont(QFont(fromCp(font->text), font->number > 0 ? font->number : 8));
    };
    showSample();
    auto* button = new QPushButton(QStringLiteral("Font..."), box);
    button->setObjectName(settingName(f.setting));
    row->addWidget(sample, 1);
    row->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, font, showSample] {
      SettingValue chosen = *font;
      if (!chooseFont || !chooseFont(chosen)) return;
      *font = chosen;
      showSample();
    });
    int setting = f.setting;
    // The whole SettingValue is written back, so both the family text and the size number are
    // stored.
    apply_.push_back([this, font, setting] { logic_.change(setting, *font); });
    layout->addWidget(box);
  }
  layout->addStretch();
  return page;
}

QWidget* PreferencesDialog::threadTreeTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  auto* formatBox = new QGroupBox(QStringLiteral(" Thread Tree format"), page);
  auto* formatRow = new QVBoxLayout(formatBox);
  auto* samples = new QListWidget(formatBox);
  samples->setObjectName(settingName(kSetThreadTreeFormat));
  // Row i of the list stands for format i + 1, which is why the samples must stay in the order of
  // their numbers.
  for (const char* line : kTreeSamples) samples->addItem(QString::fromLatin1(line));
  // The stored format is clamped to 1..5 before it becomes a row. For example, a stored 0 selects
  // row 0, and OK then writes 1.
  samples->setCurrentRow(std::clamp(logic_.value(kSetThreadTreeFormat).number, 1, 5) - 1);
  formatRow->addWidget(samples);
  apply_.push_back([this, samples] {
    // With no row selected, currentRow() is -1 and the setting is left alone.
    if (samples->currentRow() >= 0)
      logic_.change(kSetThreadTreeFormat, {samples->currentRow() + 1, ""});
  });
  layout->addWidget(formatBox);

  auto* strategyBox = new QGroupBox(QStringLiteral(" Window opening strategy "), page);
  auto* strategyRow = new QVBoxLayout(strategyBox);
  auto* strategy = new QButtonGroup(strategyBox);
  strategy->setObjectName(settingName(kSetTreeStrategy));
  auto* separately =
      new QRadioButton(QStringLiteral("Open Thread Tree window separately"), strategyBox);
  auto* withBrowse =
      new QRadioButton(QStringLiteral("Open Thread Tree window with message browse"), strategyBox);
  // The button ids are the stored values: 1 means "separately" and 0 means "with message browse".
  strategy->addButton(separately, 1);
  strategy->addButton(withBrowse, 0);
  (logic_.value(kSetTreeStrategy).number == 1 ? separately : withBrowse)->setChecked(true);
  strategyRow->addWidget(separately);
  strategyRow->addWidget(withBrowse);
  apply_.push_back([this, strategy] {
    logic_.change(kSetTreeStrategy, {strategy->checkedId() == 1 ? 1 : 0, ""});
  });
  layout->addWidget(strategyBox);

  auto* behaviourBox = new QGroupBox(QStringLiteral(" Window behaviour "), page);
  auto* behaviourRow = new QVBoxLayout(behaviourBox);
  auto* onTop = new QCheckBox(QStringLiteral(" Always floating on top"), behaviourBox);
  onTop->setObjectName(settingName(kSetTreeOnTop));
  onTop->setChecked(logic_.value(kSetTreeOnTop).number != 0);
  behaviourRow->addWidget(onTop);
  apply_.push_back([this, onTop] {
    logic_.change(kSetTreeOnTop, {onTop->isChecked() ? 1 : 0, ""});
  });
  layout->addWidget(behaviourBox);
  layout->addStretch();
  return page;
}

QWidget* PreferencesDialog::directoriesTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  struct Dir {
    int setting;
    const char* title;
  };
  for (Dir d : {Dir{kSetTempDir, " Directory for temporary import files"},
                Dir{kSetDbTopDir, " Top directory for database files "},
                Dir{kSetWordIndexDir, " Top directory for WordSearch index files"}}) {
    auto* box = new QGroupBox(QString::fromLatin1(d.title), page);
    auto* row = new QHBoxLayout(box);
    // The directory text is shown and stored exactly as entered, and an empty field stores an
    // empty text.
    auto* entry = new QLineEdit(fromCp(logic_.value(d.setting).text), box);
    auto* browse = new QPushButton(QStringLiteral("..."), box);
    browse->setFixedWidth(32);
    row->addWidget(entry);
    row->addWidget(browse);
    // d is captured by value so that its title is still there when the button is clicked. The
    // title's padding spaces are trimmed for the directory dialog's caption.
    connect(browse, &QPushButton::clicked, this, [this, entry, d] {
      QString dir = QFileDialog::getExistingDirectory(this, QString::fromLatin1(d.title).trimmed(),
                                                      entry->text());
      if (!dir.isEmpty()) entry->setText(dir);
    });
    int setting = d.setting;
    apply_.push_back([this, entry, setting] { logic_.change(setting, {0, toCp(entry->text())}); });
    layout->addWidget(box);
  }
  layout->addStretch();
  return page;
}

QWidget* PreferencesDialog::tasksTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  struct Check {
    int setting;
    const char* group;
    const char* text;
  };
  for (Check c : {Check{kSetExitAfterTask, " Task closing behaviour ",
                        " Exit Quorvane after task has finished"},
                  Check{kSetTasksOff, " Task deactivation ", " Deactivate tasks"}}) {
    auto* box = new QGroupBox(QString::fromLatin1(c.group), page);
    auto* row = new QVBoxLayout(box);
    auto* check = new QCheckBox(QString::fromLatin1(c.text), box);
    check->setChecked(logic_.value(c.setting).number != 0);
    row->addWidget(check);
    int setting = c.setting;
    apply_.push_back([this, check, setting] {
      logic_.change(setting, {check->isChecked() ? 1 : 0, ""});
    });
    layout->addWidget(box);
    // The restriction box is inserted right after the "exit after task" group, so it appears
    // between the two check groups.
    if (setting == kSetExitAfterTask) layout->addWidget(taskRestriction(page));
  }
  layout->addStretch();
  return page;
}

// The period in which no delayed task starts: two times of day as "hh:mm", blank for none.
QWidget* PreferencesDialog::taskRestriction(QWidget* page) {
  auto* box = new QGroupBox(QStringLiteral(" Task start restriction"), page);
  auto* grid = new QGridLayout(box);
  grid->addWidget(new QLabel(QStringLiteral("Never start a delayed"), box), 0, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("task during this time"), box), 1, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("period:"), box), 2, 0, 1, 2);
  int row = 3;
  for (auto [setting, label] : {std::pair{kSetTaskFrom, "From:"}, std::pair{kSetTaskTo, "To:"}}) {
    // Each stored time of day is shown through formatTime with the picture "@T1".
    auto* entry = new QLineEdit(fromCp(formatTime(logic_.value(setting).number, "@T1")), box);
    entry->setObjectName(settingName(setting));
    // The input mask fixes the layout to two digits, a colon and two digits, with '_' as the
    // blank. parseTimeOfDay reads only the digits back out.
    entry->setInputMask(QStringLiteral("99:99;_"));
    grid->addWidget(new QLabel(QString::fromLatin1(label), box), row, 0);
    grid->addWidget(entry, row++, 1);
    apply_.push_back([this, entry, setting] {
      int32_t time;
      // Text that does not parse, such as "25:00" or a half-filled field, is dropped without a
      // message, and the old value stays.
      if (parseTimeOfDay(toCp(entry->text()), time)) logic_.change(setting, {time, ""});
    });
  }
  return box;
}

QWidget* PreferencesDialog::optimizeTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);
  auto* box =
      new QGroupBox(QStringLiteral("Batch transaction speed versus keyboard response"), page);
  auto* grid = new QGridLayout(box);
  grid->addWidget(new QLabel(QStringLiteral("Fast"), box), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Slow"), box), 0, 7, Qt::AlignRight);
  const char* rows[] = {"Duplicate elimination", "Count / Purge", "Keyword indexing", "Find text",
                        "Import / Merge"};
  for (int r = 0; r < 5; ++r) {
    // Each row writes its own setting: row r uses kSetSpeedDuplicates + r. The five settings
    // therefore have to follow one another in that order.
    int setting = kSetSpeedDuplicates + r;
    grid->addWidget(new QLabel(QString::fromLatin1(rows[r]), box), r + 1, 0);
    auto* group = new QButtonGroup(box);
    // The button id is the speed, from 1 to 7, and it is also the grid column, so "Fast" sits over
    // 1 and "Slow" over 7.
    for (int speed = 1; speed <= 7; ++speed) {
      auto* radio = new QRadioButton(box);
      group->addButton(radio, speed);
      grid->addWidget(radio, r + 1, speed);
      // A stored speed outside 1..7 leaves no radio button in the row checked.
      if (logic_.value(setting).number == speed) radio->setChecked(true);
    }
    apply_.push_back([this, group, setting] {
      // checkedId() is -1 when no button is checked. A row the user never touched after loading an
      // out-of-range value therefore keeps its stored number.
      if (group->checkedId() > 0) logic_.change(setting, {group->checkedId(), ""});
    });
  }
  layout->addWidget(box);

  auto* timing = new QGroupBox(page);
  auto* timingRow = new QHBoxLayout(timing);
  timingRow->addWidget(
      new QLabel(QStringLiteral("Show time used to \ncomplete transaction"), timing));
  auto* shown = new QButtonGroup(timing);
  shown->setObjectName(settingName(kSetShowTransactionTime));
  auto* yes = new QRadioButton(QStringLiteral(" Yes"), timing);
  auto* no = new QRadioButton(QStringLiteral(" No"), timing);
  shown->addButton(yes, 1);
  shown->addButton(no, 0);
  (logic_.value(kSetShowTransactionTime).number == 1 ? yes : no)->setChecked(true);
  timingRow->addWidget(yes);
  timingRow->addWidget(no);
  timingRow->addStretch();
  apply_.push_back([this, shown] {
    logic_.change(kSetShowTransactionTime, {shown->checkedId() == 1 ? 1 : 0, ""});
  });
  layout->addWidget(timing);
  layout->addStretch();
  return page;
}

QWidget* PreferencesDialog::miscellaneousTab() {
  auto* page = new QWidget(this);
  auto* layout = new QVBoxLayout(page);

  auto* locator = new QGroupBox(QStringLiteral(" Incremental locator "), page);
  auto* locatorForm = new QFormLayout(locator);
  // The delay travels as text in both directions. Reading the number and checking it is left to
  // logic_.
  auto* delay = new QLineEdit(fromCp(logic_.locatorDelaySeconds()), locator);
  locatorForm->addRow(QStringLiteral("Delay time\nfor reset"), delay);
  apply_.push_back([this, delay] { logic_.setLocatorDelaySeconds(toCp(delay->text())); });
  layout->addWidget(locator);

  auto* tips = new QGroupBox(QStringLiteral(" Tool tips "), page);
  auto* tipsRow = new QVBoxLayout(tips);
  auto* showTips = new QCheckBox(QStringLiteral(" Show Tool Tips"), tips);
  showTips->setChecked(logic_.showToolTips());
  tipsRow->addWidget(showTips);
  apply_.push_back([this, showTips] { logic_.setShowToolTips(showTips->isChecked()); });
  layout->addWidget(tips);

  // The lambda captures page and layout by reference. This only works because both calls below run
  // before miscellaneousTab returns.
  auto formatBox = [&](const char* title, int setting, std::span<const DisplayFormat> formats) {
    auto* box = new QGroupBox(QString::fromLatin1(title), page);
    auto* row = new QVBoxLayout(box);
    auto* combo = new QComboBox(box);
    for (const DisplayFormat& f : formats) {
      combo->addItem(fromCp(f.shownAs), f.code);
      // A stored code that is not in the list leaves the combo on its first format, and that
      // format's code is written on OK.
      if (f.code == logic_.value(setting).number) combo->setCurrentIndex(combo->count() - 1);
    }
    row->addWidget(combo);
    apply_.push_back([this, combo, setting] {
      logic_.change(setting, {combo->currentData().toInt(), ""});
    });
    layout->addWidget(box);
  };
  formatBox(" Date format ", kSetDateFormat, dateFormats());
  formatBox(" Time format ", kSetTimeFormat, timeFormats());

  auto* places = new QGroupBox(QStringLiteral(" Window positions and sizes "), page);
  auto* placesRow = new QVBoxLayout(places);
  auto* reset = new QPushButton(QStringLiteral("Reset defaults"), places);
  reset->setToolTip(
      QStringLiteral("Reset all window positions to default - windows must be closed"));
  // Unlike the other controls, this button calls logic_ as soon as it is clicked rather than
  // queuing a step in apply_.
  connect(reset, &QPushButton::clicked, this, [this] { logic_.resetWindowPositions(); });
  placesRow->addWidget(reset);
  layout->addWidget(places);

  auto* frameBox = new QGroupBox(QStringLiteral(" Application Frame Window "), page);
  auto* frameRow = new QVBoxLayout(frameBox);
  auto* maximized = new QCheckBox(QStringLiteral(" Open maximized"), frameBox);
  // Only a stored 1 shows the frame as maximized; OK writes 1 when the box is checked and 2 when
  // it is not.
  maximized->setChecked(logic_.value(kSetFrameMode).number == 1);
  auto* noWallpaper = new QCheckBox(QStringLiteral(" No wallpaper"), frameBox);
  // Any nonzero stored value checks this box; OK writes 1 or 0.
  noWallpaper->setChecked(logic_.value(64).number != 0);
  frameRow->addWidget(maximized);
  frameRow->addWidget(noWallpaper);
  apply_.push_back([this, maximized, noWallpaper] {
    logic_.change(kSetFrameMode, {maximized->isChecked() ? 1 : 2, ""});
    logic_.change(64, {noWallpaper->isChecked() ? 1 : 0, ""});
  });
  layout->addWidget(frameBox);
  layout->addStretch();
  return page;
}

void PreferencesDialog::accept() {
  // Every apply step runs, in the order the tabs were built, before logic_.ok() decides. When ok()
  // fails the dialog stays open, and a second OK runs every step again.
  for (auto& apply : apply_) apply();
  if (logic_.ok()) QDialog::accept();
}

void PreferencesDialog::reject() {
  // QDialog also routes Escape and the window's close button through reject(), so logic_.cancel()
  // runs on those paths as well.
  logic_.cancel();
  QDialog::reject();
}

}  // namespace qv
