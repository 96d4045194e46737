#pragma once

#include <QFont>

namespace corvane {

// The font an embedded terminal draws with: `codeFont` when Qt flags its family as fixed pitch,
// else an installed family Qt flags so, at the same size and weight.
QFont terminalFont(const QFont &codeFont);

} // namespace corvane
