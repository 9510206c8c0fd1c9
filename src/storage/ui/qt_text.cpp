// Code page 1252 texts to Qt strings and back.
#include "storage/ui/qt_text.h"

#include "storage/text.h"

namespace qv {

QString fromCp(std::string_view bytes) {
  return QString::fromStdString(cp1252ToUtf8(bytes));
}

std::string toCp(const QString& text) {
  return utf8ToCp1252(text.toStdString());
}

QString messageText(std::string_view bytes) {
  QString t = fromCp(bytes);
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QLatin1Char('|'), QLatin1Char('\n'));
  return t;
}

}  // namespace qv
