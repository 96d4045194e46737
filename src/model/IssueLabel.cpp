/*
 * Derives a label's colour from its stored text at each call.
 */
#include "model/IssueLabel.h"

#include "model/HexColor.h"

namespace corvane {

QColor IssueLabel::color() const
{
    static const QColor systemGray(0x8E, 0x8E, 0x93);
    return colorFromHex(colorHex()).value_or(systemGray);
}

} // namespace corvane
