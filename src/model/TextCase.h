#pragma once

#include <QString>

namespace qf {

// Upper-cases the first user-perceived character (which may grow, as "ß" -> "SS") and keeps
// the rest as it is. Unicode default case mapping, whatever the user's language.
QString withUpperCasedFirstCharacter(const QString& text);

}  // namespace qf
