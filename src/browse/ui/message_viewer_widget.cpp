// The message viewer's text box, buttons and hit counter bound to its logic.
#include "browse/ui/message_viewer_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QDialog>
#include <QFileDialog>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "storage/ui/qt_text.h"

namespace qv {

// Loads the original of the viewer's current message; when none is available it returns nullptr,
// and the Original button's handler then shows a notice. The dialog is parented to this widget and
// deletes itself on close.
QWidget* MessageViewerWidget::showOriginal() {
  const uint32_t number = viewer_.messageNumber();
  OriginalView view = loadOriginalView(s_, number);
  if (!view.available) return nullptr;
  auto* dialog = new QDialog(this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Original of message %1").arg(number));
  auto* layout = new QVBoxLayout(dialog);
  auto* text = new QPlainTextEdit(dialog);
  text->setReadOnly(true);
  QString shown;
  // Each header is one "name: value" line, then a blank line separates the headers from the body.
  for (const auto& [name, value] : view.headers)
    shown += QString::fromUtf8(name) + QStringLiteral(": ") + QString::fromUtf8(value) + '\n';
  shown += '\n' + QString::fromUtf8(view.text);
  text->setPlainText(shown);
  layout->addWidget(text, 1);
  auto* list = new QListWidget(dialog);
  list->setObjectName(QStringLiteral("attachments"));
  for (const OriginalView::Attachment& a : view.attachments)
    list->addItem(QStringLiteral("%1  (%2, %3 bytes)")
                      .arg(a.name.empty() ? QStringLiteral("(no name)") : QString::fromUtf8(a.name),
                           QString::fromUtf8(a.type))
                      .arg(a.size));
  // When the message has no attachments, the list and the Save button are hidden.
  list->setVisible(!view.attachments.empty());
  layout->addWidget(list);
  auto* save = new QPushButton(QStringLiteral("Save attachment..."), dialog);
  // Save stays disabled until an attachment row is selected.
  save->setEnabled(false);
  save->setVisible(!view.attachments.empty());
  layout->addWidget(save);
  connect(list, &QListWidget::currentRowChanged, save, [save](int row) { save->setEnabled(row >= 0); });
  std::vector<std::string> names;
  // The list is filled in the same order as view.attachments, so a list row is also the
  // attachment's index. The names are copied into the handler because view goes away when this
  // method returns.
  for (const OriginalView::Attachment& a : view.attachments) names.push_back(a.name);
  connect(save, &QPushButton::clicked, dialog, [this, dialog, list, number, names] {
    const int row = list->currentRow();
    if (row < 0) return;
    QString path = QFileDialog::getSaveFileName(dialog, QStringLiteral("Save attachment"),
                                                QString::fromUtf8(names[static_cast<size_t>(row)]));
    if (path.isEmpty()) return;
    // A failed save shows a warning; a cancelled file dialog does nothing.
    if (!saveOriginalAttachment(s_, number, static_cast<size_t>(row), path.toStdString()))
      QMessageBox::warning(dialog, QStringLiteral("Save attachment"),
                           QStringLiteral("The attachment could not be saved."));
  });
  dialog->resize(700, 500);
  dialog->show();
  return dialog;
}

MessageViewerWidget::MessageViewerWidget(Session& s, QWidget* parent)
    : QWidget(parent), s_(s), viewer_(s) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  layout->addWidget(text_, 1);

  bar_ = new QWidget(this);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 0, 0, 0);
  counter_ = new QLabel(bar_);
  counter_->setToolTip(tr("Search hits in this message"));
  // The buttons have icons but no text, so each tooltip is also used as the accessible name.
  auto button = [this](QStyle::StandardPixmap icon, const char* tip) {
    auto* b = new QPushButton(style()->standardIcon(icon), QString(), bar_);
    b->setToolTip(QString::fromLatin1(tip));
    b->setAccessibleName(QString::fromLatin1(tip));
    return b;
  };
  previousHit_ = button(QStyle::SP_ArrowUp, "Locate previous search hit instance");
  nextHit_ = button(QStyle::SP_ArrowDown, "Locate next search hit instance");
  previousPage_ = button(QStyle::SP_ArrowLeft, "Previous page");
  nextPage_ = button(QStyle::SP_ArrowRight, "Next page");
  original_ = new QPushButton(QStringLiteral("Original"), bar_);
  original_->setToolTip(QStringLiteral("The message as it came, with its attachments"));
  row->addWidget(original_);
  row->addStretch(1);
  row->addWidget(counter_);
  row->addWidget(previousHit_);
  row->addWidget(nextHit_);
  row->addWidget(previousPage_);
  row->addWidget(nextPage_);
  layout->addWidget(bar_);

  connect(original_, &QPushButton::clicked, this, [this] {
    if (showOriginal() == nullptr)
      QMessageBox::information(this, QStringLiteral("Original"),
                               QStringLiteral("This message has no original."));
  });
  connect(previousHit_, &QPushButton::clicked, this, [this] { viewer_.previousHit(); });
  connect(nextHit_, &QPushButton::clicked, this, [this] { viewer_.nextHit(); });
  connect(previousPage_, &QPushButton::clicked, this, [this] { viewer_.previousPage(); });
  connect(nextPage_, &QPushButton::clicked, this, [this] { viewer_.nextPage(); });
  viewer_.setView(this);
}

MessageViewerWidget::~MessageViewerWidget() {
  // Detaching the view means the viewer no longer points at this widget once it is gone.
  viewer_.setView(nullptr);
}

void MessageViewerWidget::showText(std::string_view text) {
  // Every code page 1252 byte is one character of the converted text, so positions carry over
  // but for the CR of each CR LF, which the text box does not keep.
  const QString converted = fromCp(text);
  const bool oneToOne = static_cast<size_t>(converted.size()) == text.size();
  QString shown;
  shown.reserve(converted.size());
  // One entry for each byte, plus one for the end of the text.
  position_.assign(text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    position_[i] = static_cast<int>(shown.size());
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    // Example: the bytes "a\r\nb" convert one to one. Positions come out as 0, 1, 1 and 2, with 3
    // for the end: the CR and LF both map to the LF, and the shown text is "a\nb".
    if (oneToOne) shown += converted[static_cast<qsizetype>(i)];
  }
  if (!oneToOne) shown = converted;
  position_[text.size()] = static_cast<int>(shown.size());
  // The previous hit mark is removed before the new page is shown.
  text_->setExtraSelections({});
  text_->setPlainText(shown);
}

void MessageViewerWidget::showSelection(size_t first, size_t length) {
  QTextCursor cursor = text_->textCursor();
  // A zero length, or a range reaching past the table, clears the selection instead. Example: with
  // 4 bytes, position_ has 5 entries, so first 1 and length 3 is shown, while first 2 and length 3
  // (2 + 3 = 5) is cleared.
  if (length == 0 || first + length >= position_.size()) {
    cursor.clearSelection();
    text_->setTextCursor(cursor);
    text_->setExtraSelections({});
    return;
  }
  cursor.setPosition(position_[first]);
  cursor.setPosition(position_[first + length], QTextCursor::KeepAnchor);
  text_->setTextCursor(cursor);
  text_->ensureCursorVisible();
  // The mark stays visible while the focus is elsewhere in the browse.
  QTextEdit::ExtraSelection mark;
  mark.cursor = cursor;
  // The mark uses the Active palette colours, so it looks like a selection even when the text box
  // does not have the focus.
  mark.format.setBackground(palette().color(QPalette::Active, QPalette::Highlight));
  mark.format.setForeground(palette().color(QPalette::Active, QPalette::HighlightedText));
  text_->setExtraSelections({mark});
}

void MessageViewerWidget::showControls(const ViewerControls& c) {
  auto set = [](QWidget* w, bool visible, bool enabled) {
    // A button or the counter may already have been deleted by a window that took it over; its
    // QPointer is then null and is skipped.
    if (!w) return;
    w->setVisible(visible);
    w->setEnabled(enabled);
  };
  set(previousPage_, c.pageButtonsVisible, c.previousPageEnabled);
  set(nextPage_, c.pageButtonsVisible, c.nextPageEnabled);
  set(previousHit_, c.hitButtonsVisible, c.previousHitEnabled);
  set(nextHit_, c.hitButtonsVisible, c.nextHitEnabled);
  set(counter_, c.hitButtonsVisible, true);
  // The count is shown only while the hit buttons are visible; otherwise the counter is blank.
  if (counter_) counter_->setText(c.hitButtonsVisible ? QString::number(c.hitCount) : QString());
}

}  // namespace qv
