/*
 * Builds the header row of a tool page from a tinted label, a painted symbol and toolbar buttons,
 * plus a thin divider. A tint travels as a pointer to a DesignColors member, not as a colour: the
 * symbol resolves it on each paint, while the label writes it into its own palette and again
 * whenever that palette changes. The window state only decides whether the sidebar button is
 * hidden, and clicks on that button leave the header as a signal.
 */
#include "ui/tools/ToolPageParts.h"

#include "ui/design/KestoButton.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/WindowStateModel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace corvane {

namespace {

// A label whose text colour follows the palette of the appearance it is shown in.
class TintedLabel : public QLabel
{
public:
    TintedLabel(const QString &text, ToolTint tint, QWidget *parent)
        : QLabel(text, parent)
        , m_tint(tint)
    {
        applyTint();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QLabel::changeEvent(event);
        // setPalette() in applyTint() sends PaletteChange straight back here; without the flag the
        // two would call each other again.
        if (event->type() == QEvent::PaletteChange && !m_applying)
            applyTint();
    }

private:
    void applyTint()
    {
        m_applying = true;
        // Starts from the current palette so that only the text role is replaced.
        QPalette p = palette();
        p.setColor(QPalette::WindowText, design::DesignColors::of(this).*m_tint);
        setPalette(p);
        m_applying = false;
    }
    ToolTint m_tint;
    bool m_applying = false;
};

} // namespace

QLabel *toolLabel(const QString &text, const QFont &font, ToolTint tint, QWidget *parent)
{
    auto *label = new TintedLabel(text, tint, parent);
    label->setFont(font);
    return label;
}

ToolSymbol::ToolSymbol(const QString &symbol, qreal points, ToolTint tint, QWidget *parent)
    : QWidget(parent)
    , m_symbol(symbol)
    , m_points(points)
    , m_tint(tint)
{
    // Clicks on the symbol go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToolSymbol::setPointSize(qreal points)
{
    if (qFuzzyCompare(points, m_points))
        return;
    m_points = points;
    // The size hint derives from the point size and the policy is Fixed, so the layout has to ask
    // again.
    updateGeometry();
    update();
}

QSize ToolSymbol::sizeHint() const
{
    // Rounded up to whole pixels: 16 points give 19.2, so a side of 20.
    const int side = int(std::ceil(m_points * 1.2));
    return { side, side };
}

void ToolSymbol::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    design::SymbolIcon::paint(painter, rect(), m_symbol, m_points, design::DesignColors::of(this).*m_tint);
}

ToolDivider::ToolDivider(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ToolDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), design::separatorLineColor(palette()));
}

ToolPageHeader::ToolPageHeader(const QString &symbol, ToolTint symbolTint, const QString &title,
                               WindowStateModel *windowState, QWidget *parent)
    : QWidget(parent)
    , m_windowState(windowState)
{
    setObjectName(QStringLiteral("toolHeader"));
    setFixedHeight(height);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(leadingInset, 0, trailingInset, 0);
    m_layout->setSpacing(spacing);

    m_sidebarButton = new design::KestoButton(QStringLiteral("sidebar.leading"), QString(),
                                              design::KestoButtonStyle::toolbar(), this);
    m_sidebarButton->setObjectName(QStringLiteral("toolSidebarButton"));
    connect(m_sidebarButton, &design::KestoButton::clicked, this, &ToolPageHeader::toggleSidebar);
    m_layout->addWidget(m_sidebarButton);

    m_symbol = new ToolSymbol(symbol, 16, symbolTint, this);
    m_symbol->setObjectName(QStringLiteral("toolSymbol"));
    m_layout->addWidget(m_symbol);

    m_title = toolLabel(title, design::designFont(13, QFont::Medium, false), &design::DesignColors::primary,
                        this);
    m_title->setObjectName(QStringLiteral("toolTitle"));
    m_layout->addWidget(m_title);
    // Takes the spare width, so buttons appended later sit at the trailing edge in the order they
    // were added.
    m_layout->addStretch(1);

    if (m_windowState)
        connect(m_windowState, &WindowStateModel::isSidebarCollapsedChanged, this,
                &ToolPageHeader::syncSidebarButton);
    // The signal reports changes only, so the starting state is read here, once the button exists.
    syncSidebarButton();
}

design::KestoButton *ToolPageHeader::addTrailingButton(const QString &icon, const QString &objectName)
{
    auto *button = new design::KestoButton(icon, QString(), design::KestoButtonStyle::toolbar(), this);
    button->setObjectName(objectName);
    m_layout->addWidget(button);
    return button;
}

QStringList ToolPageHeader::visibleItems() const
{
    QStringList names;
    for (int i = 0; i < m_layout->count(); ++i) {
        QWidget *widget = m_layout->itemAt(i)->widget();
        // The stretch has no widget. isHidden() reads the item's own flag, so the list is right
        // even before the window is shown.
        if (widget && !widget->isHidden())
            names << widget->objectName();
    }
    return names;
}

void ToolPageHeader::syncSidebarButton()
{
    // Without a window state the button stays hidden.
    m_sidebarButton->setHidden(!(m_windowState && m_windowState->isSidebarCollapsed()));
}

} // namespace corvane
