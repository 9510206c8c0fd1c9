// The Qt widgets of the start-up wizard: one page at a time, the logic decides what is stored.
#include "app/ui/startup_wizard_dialog.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "databases/ui/database_windows.h"
#include "storage/config.h"
#include "storage/session.h"
#include "storage/text.h"
#include "storage/ui/qt_text.h"

namespace qv {

namespace {

// The caption and tooltip come from the wizard logic's button descriptions, read as Latin-1 text.
QPushButton* button(const StartUpWizard::Button& b, QWidget* parent) {
  auto* p = new QPushButton(QString::fromLatin1(b.text), parent);
  p->setToolTip(QString::fromLatin1(b.tooltip));
  return p;
}

}  // namespace

StartUpWizardDialog::StartUpWizardDialog(Session& s, EventQueue& events, QWidget* parent)
    : QDialog(parent),
      s_(s),
      events_(events),
      logic_(s),
      title_(new QLabel(this)),
      instruction_(new QLabel(this)),
      pages_(new QStackedWidget(this)),
      fileTypes_(new QComboBox(this)),
      directory_(new QLineEdit(this)),
      mailName_(new QLineEdit(this)),
      mailButton_(new QPushButton(QStringLiteral("Specify mail database name"), this)),
      back_(button(StartUpWizard::kBack, this)),
      next_(button(StartUpWizard::kNext, this)),
      cancel_(button(StartUpWizard::kCancel, this)) {
  setWindowTitle(QString::fromLatin1(StartUpWizard::kTitle));
  // The window is registered under the wizard's name for as long as the dialog lives. The
  // destructor removes that registration.
  s_.runtime().registerWindow(StartUpWizard::kName, "NotToolsGroup");

  auto* outer = new QVBoxLayout(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  outer->addWidget(title_);

  auto* body = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(64, 64));
  picture->setAlignment(Qt::AlignTop);
  body->addWidget(picture);
  auto* right = new QVBoxLayout;
  instruction_->setWordWrap(true);
  instruction_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  right->addWidget(instruction_, 1);
  right->addWidget(pages_);
  body->addLayout(right, 1);
  outer->addLayout(body, 1);

  // Pages 1 and 4 have no controls beside their text.
  pages_->addWidget(new QWidget(this));

  auto* defaults = new QWidget(this);
  auto* defaultsLayout = new QVBoxLayout(defaults);
  auto* typeBox = new QGroupBox(QStringLiteral(" Default import file type "), defaults);
  auto* typeRow = new QVBoxLayout(typeBox);
  // The combo is filled and set to the logic's current type before the signal below is connected.
  // Filling it therefore never sends a type back to logic_.
  for (const FormatEntry& f : logic_.fileTypes()) {
    fileTypes_->addItem(fromCp(trimRight(f.TYPESTRING)), f.TYPENUMBER);
    if (f.TYPENUMBER == logic_.fileType()) fileTypes_->setCurrentIndex(fileTypes_->count() - 1);
  }
  typeRow->addWidget(fileTypes_);
  defaultsLayout->addWidget(typeBox);
  auto* dirBox = new QGroupBox(QStringLiteral(" Default directory for import files"), defaults);
  auto* dirRow = new QHBoxLayout(dirBox);
  // As with the file type, the directory text is set before textChanged is connected, so only user
  // edits reach logic_.
  directory_->setText(fromCp(logic_.importDirectory()));
  directory_->setMaxLength(254);
  auto* browse = new QPushButton(QStringLiteral("..."), dirBox);
  browse->setFixedWidth(32);
  dirRow->addWidget(directory_);
  dirRow->addWidget(browse);
  defaultsLayout->addWidget(dirBox);
  pages_->addWidget(defaults);
  connect(browse, &QPushButton::clicked, this, [this] {
    QString dir = QFileDialog::getExistingDirectory(
        this, QStringLiteral(" Default directory for import files"), directory_->text());
    if (!dir.isEmpty()) directory_->setText(dir);
  });
  connect(fileTypes_, &QComboBox::currentIndexChanged, this, [this](int) {
    logic_.setFileType(static_cast<uint8_t>(fileTypes_->currentData().toInt()));
  });
  connect(directory_, &QLineEdit::textChanged, this,
          [this](const QString& text) { logic_.setImportDirectory(toCp(text)); });

  auto* mail = new QWidget(this);
  auto* mailLayout = new QVBoxLayout(mail);
  auto* mailBox = new QGroupBox(QStringLiteral(" Mail database name "), mail);
  auto* mailRow = new QVBoxLayout(mailBox);
  mailName_->setReadOnly(true);
  mailRow->addWidget(mailName_);
  mailRow->addWidget(mailButton_);
  mailLayout->addWidget(mailBox);
  pages_->addWidget(mail);
  // The mail setup dialog yields the new database's number when accepted and 0 when cancelled. As
  // a public function it can be replaced.
  mailSetup = [this]() -> uint32_t {
    MailSetupDialog setup(s_, 1, this);
    return setup.exec() == QDialog::Accepted ? setup.databaseId() : 0;
  };
  connect(mailButton_, &QPushButton::clicked, this, [this] {
    // A 0 is passed on when no setup ran or setup was cancelled. The shown name is always read
    // back from logic_ rather than from the dialog.
    logic_.mailDatabaseAdded(mailSetup ? mailSetup() : 0);
    mailName_->setText(fromCp(logic_.mailDatabaseName()));
  });

  // Stack index 3 is the fourth page; the stack index is always the page number minus one.
  pages_->addWidget(new QWidget(this));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  buttons->addWidget(cancel_);
  outer->addLayout(buttons);
  connect(back_, &QPushButton::clicked, this, [this] {
    logic_.back();
    showPage(logic_.page());
  });
  connect(next_, &QPushButton::clicked, this, [this] { forward(); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  WindowPlace place{};
  // The saved place is only used when it is larger than 100 in both width and height. For example,
  // a saved width of 80 falls back to the default 560 by 380.
  if (WindowPos(s_, 3, StartUpWizard::kWindowNumber, place) && place[2] > 100 && place[3] > 100)
    setGeometry(place[0], place[1], place[2], place[3]);
  else
    resize(560, 380);
  // The stack shows the first page here, while the texts come from logic_. The logic's current
  // page is assumed to be 1 at this point.
  showPage(1);
}

StartUpWizardDialog::~StartUpWizardDialog() {
  QRect r = geometry();
  // Position and size are narrowed to int16_t to fit the stored window place.
  WindowPlace place{static_cast<int16_t>(r.x()), static_cast<int16_t>(r.y()),
                    static_cast<int16_t>(r.width()), static_cast<int16_t>(r.height())};
  WindowPos(s_, 2, StartUpWizard::kWindowNumber, place);
  s_.runtime().unregisterWindow(StartUpWizard::kName);
}

void StartUpWizardDialog::showPage(int page) {
  // The title and instruction follow logic_'s current page, not the argument. The argument only
  // picks the stack index, so callers pass logic_.page() to keep the two in step.
  title_->setText(fromCp(logic_.pageTitle()));
  instruction_->setText(messageText(logic_.instruction()));
  pages_->setCurrentIndex(page - 1);
  back_->setVisible(logic_.hasBack());
  // On the last page the forward button takes the "start" caption and tooltip instead of "next".
  const StartUpWizard::Button& forward =
      logic_.isLastPage() ? StartUpWizard::kStart : StartUpWizard::kNext;
  next_->setText(QString::fromLatin1(forward.text));
  next_->setToolTip(QString::fromLatin1(forward.tooltip));
}

void StartUpWizardDialog::forward() {
  if (!logic_.isLastPage()) {
    logic_.next();
    showPage(logic_.page());
    return;
  }
  // On the last page the dialog only closes when logic_.start() reports success; otherwise it
  // stays on that page.
  if (logic_.start(events_)) accept();
}

}  // namespace qv
