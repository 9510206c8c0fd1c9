// Code page 1252 texts to Qt strings and back: the one conversion every window's widgets use.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace qv {

// Code page 1252 bytes to a display string and back (characters outside 1252 become "?").
QString fromCp(std::string_view bytes);
std::string toCp(const QString& text);
// A message text with its "|" and "\r\n" line breaks turned into new lines.
QString messageText(std::string_view bytes);

}  // namespace qv
