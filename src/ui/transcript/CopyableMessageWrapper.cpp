/*
 * Stacks a message widget above a line reserved for a copy button, so showing or hiding the button
 * never changes the row's height. Hover fades the button, while the copied state reported by the
 * feedback object picks its icon and tint. A click goes to the feedback object first, and its
 * change signal comes back to restyle the button.
 */
#include "ui/transcript/CopyableMessageWrapper.h"

#include "ui/design/KestoButton.h"
#include "ui/transcript/RowMetrics.h"

namespace corvane::transcript {

CopyableMessageWrapper::CopyableMessageWrapper(QWidget *content, Qt::Alignment alignment, QWidget *parent)
    : RowWidget(parent)
    , m_content(content)
    , m_alignment(alignment)
    , m_button(new design::KestoButton(this))
    , m_feedback(new CopyFeedback(this, false))
{
    m_content->setParent(this);
    m_button->setHelp(QStringLiteral("Copy message"));
    showCopied(false);
    fadeWidget(m_button, false);
    // The text is read at the click, so a later setContent needs no new connection.
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_feedback->copy(m_copyText); });
    connect(m_feedback, &CopyFeedback::copiedChanged, this, &CopyableMessageWrapper::showCopied);
}

void CopyableMessageWrapper::showCopied(bool copied)
{
    m_button->setIconName(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    const design::DesignColors colors = design::DesignColors::of(this);
    m_button->setStyle(design::KestoButtonStyle::toolbar(
        design::HoverButtonSize::small, copied ? design::ToolbarTint::custom(colors.green) : design::ToolbarTint::secondary()));
}

int CopyableMessageWrapper::doLayout(int width, bool apply) const
{
    // The height is worked out the same way with or without `apply`; only `apply` moves the
    // children.
    const int contentHeight = m_content->heightForWidth(width);
    const int lineTop = contentHeight + RowMetrics::copySpacing;
    if (apply) {
        m_content->setGeometry(0, 0, width, contentHeight);
        const int side = m_button->sizeHint().width();
        const int x = (m_alignment & Qt::AlignRight) ? width - RowMetrics::rowInsetH - side : RowMetrics::rowInsetH;
        // Centred in the line: a side of 16 in a line of 20 would start 2 below `lineTop`.
        m_button->setGeometry(x, lineTop + (RowMetrics::copyLineHeight - side) / 2, side, side);
    }
    return lineTop + RowMetrics::copyLineHeight;
}



void CopyableMessageWrapper::hoverChanged()
{
    fadeWidget(m_button, isHovering());
}

} // namespace corvane::transcript
