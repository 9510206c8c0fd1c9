// The message viewer's text box, buttons and hit counter bound to its logic.
#include "browse/ui/message_viewer_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "storage/ui/qt_text.h"

namespace qv {

MessageViewerWidget::MessageViewerWidget(Session& s, QWidget* parent)
    : QWidget(parent), viewer_(s) {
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
  row->addStretch(1);
  row->addWidget(counter_);
  row->addWidget(previousHit_);
  row->addWidget(nextHit_);
  row->addWidget(previousPage_);
  row->addWidget(nextPage_);
  layout->addWidget(bar_);

  connect(previousHit_, &QPushButton::clicked, this, [this] { viewer_.previousHit(); });
  connect(nextHit_, &QPushButton::clicked, this, [this] { viewer_.nextHit(); });
  connect(previousPage_, &QPushButton::clicked, this, [this] { viewer_.previousPage(); });
  connect(nextPage_, &QPushButton::clicked, this, [this] { viewer_.nextPage(); });
  viewer_.setView(this);
}

MessageViewerWidget::~MessageViewerWidget() {
  viewer_.setView(nullptr);
}

void MessageViewerWidget::showText(std::string_view text) {
  // Every code page 1252 byte is one character of the converted text, so positions carry over
  // but for the CR of each CR LF, which the text box does not keep.
  const QString converted = fromCp(text);
  const bool oneToOne = static_cast<size_t>(converted.size()) == text.size();
  QString shown;
  shown.reserve(converted.size());
  position_.assign(text.size() + 1, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    position_[i] = static_cast<int>(shown.size());
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (oneToOne) shown += converted[static_cast<qsizetype>(i)];
  }
  if (!oneToOne) shown = converted;
  position_[text.size()] = static_cast<int>(shown.size());
  text_->setExtraSelections({});
  text_->setPlainText(shown);
}

void MessageViewerWidget::showSelection(size_t first, size_t length) {
  QTextCursor cursor = text_->textCursor();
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
  mark.format.setBackground(palette().color(QPalette::Active, QPalette::Highlight));
  mark.format.setForeground(palette().color(QPalette::Active, QPalette::HighlightedText));
  text_->setExtraSelections({mark});
}

void MessageViewerWidget::showControls(const ViewerControls& c) {
  auto set = [](QWidget* w, bool visible, bool enabled) {
    if (!w) return;
    w->setVisible(visible);
    w->setEnabled(enabled);
  };
  set(previousPage_, c.pageButtonsVisible, c.previousPageEnabled);
  set(nextPage_, c.pageButtonsVisible, c.nextPageEnabled);
  set(previousHit_, c.hitButtonsVisible, c.previousHitEnabled);
  set(nextHit_, c.hitButtonsVisible, c.nextHitEnabled);
  set(counter_, c.hitButtonsVisible, true);
  if (counter_) counter_->setText(c.hitButtonsVisible ? QString::number(c.hitCount) : QString());
}

}  // namespace qv
