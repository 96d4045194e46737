/*
 * Stacks a symbol and two text labels in a centred column and restyles them whenever its observer
 * calls render(). The constructor creates the labels first, because the first render follows at
 * once and writes to all three. Controls added later go below them in the same column.
 */
#include "ui/chat/EmptyMessageBlock.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SymbolIcon.h"
#include "ui/foundation/RenderObserver.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace corvane::design;

EmptyMessageBlock::EmptyMessageBlock(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_symbol(new QLabel(this))
    , m_title(new QLabel(title, this))
    , m_subtitle(new QLabel(subtitle, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(spacing);
    for (QLabel *label : { m_symbol, m_title, m_subtitle }) {
        label->setAlignment(Qt::AlignHCenter);
        m_layout->addWidget(label, 0, Qt::AlignHCenter);
    }
    // Labels guess the format by default; plain text shows markup in a caller's title or subtitle
    // as typed.
    m_title->setTextFormat(Qt::PlainText);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_observer = new RenderObserver(this, [this] { render(); });
    m_observer->render();
}

void EmptyMessageBlock::addControl(QWidget *control, int topPadding)
{
    // The holder carries the extra padding, which adds to the column's spacing: a topPadding of 8
    // leaves 16 + 8 = 24 points above the control.
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, topPadding, 0, 0);
    layout->addWidget(control, 0, Qt::AlignHCenter);
    m_layout->addWidget(holder, 0, Qt::AlignHCenter);
}

QString EmptyMessageBlock::title() const
{
    return m_title->text();
}

QString EmptyMessageBlock::subtitle() const
{
    return m_subtitle->text();
}

void EmptyMessageBlock::render()
{
    const DesignColors colors = DesignColors::of(this);
    m_symbolSize = DesignScale::scaled(symbolBase);
    m_titleSize = DesignScale::scaled(titleBase);
    m_subtitleSize = DesignScale::scaled(subtitleBase);
    // Drawn at the widget's pixel ratio, so the symbol stays sharp on high-density screens.
    m_symbol->setPixmap(SymbolIcon::pixmap(QStringLiteral("bubble.left.and.bubble.right"), m_symbolSize,
                                           colors.tertiary, devicePixelRatioF()));
    design::followDesignFont(m_title, titleBase, QFont::DemiBold);
    design::followDesignFont(m_subtitle, subtitleBase, QFont::Normal);
    // One palette copy serves both labels, with only its text colour changed in between.
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, colors.primary);
    m_title->setPalette(palette);
    palette.setColor(QPalette::WindowText, colors.secondary);
    m_subtitle->setPalette(palette);
}

} // namespace corvane::ui
