#include "ui/chat/PermissionSheetView.h"

#include "ui/chat/PromptSheetParts.h"
#include "ui/design/KestoButton.h"
#include "ui/design/ShortcutBadge.h"
#include "ui/transcript/TextBlockWidget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

namespace {

QString titled(const QString &title, const KeyCombo &keys)
{
    return title + QStringLiteral(" (") + ShortcutDisplay::comboText(keys) + QLatin1Char(')');
}

} // namespace

PermissionSheetView::PermissionSheetView(const PermissionRequest &request, QWidget *parent)
    : QWidget(parent)
    , m_request(request)
{
    setFixedWidth(sheetWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(16);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_symbol = new PromptSymbol(request.iconName(), 28, PromptTone::orange, 40, this);
    header->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_title = new PromptLabel(QStringLiteral("Permission Required"), 16, QFont::DemiBold, PromptTone::primary, this);
    m_tool = new PromptLabel(QStringLiteral("Claude wants to use: ") + request.toolName, 13, QFont::Medium,
                             PromptTone::secondary, this);
    titles->addWidget(m_title);
    titles->addWidget(m_tool);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    m_description = new transcript::TextBlockWidget(this);
    m_description->setMaximumLines(maxDescriptionLines, Qt::ElideRight);
    stack->addWidget(m_description);

    auto *buttons = new QHBoxLayout;
    const auto toolbar = KestoButtonStyle::toolbar(HoverButtonSize::regular);
    m_deny = new KestoButton(QString(), titled(QStringLiteral("Deny"), denyKeys()),
                             KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::destructive()), this);
    m_allowOnce = new KestoButton(QString(), titled(QStringLiteral("Allow Once"), allowOnceKeys()), toolbar, this);
    m_allowForSession = new KestoButton(QString(), titled(QStringLiteral("Allow for Session"), allowForSessionKeys()),
                                        KestoButtonStyle::filled(FilledTone::blue()), this);
    buttons->addWidget(m_deny);
    buttons->addStretch(1);
    buttons->addWidget(m_allowOnce);
    buttons->addWidget(m_allowForSession);
    stack->addLayout(buttons);

    connect(m_deny, &QAbstractButton::clicked, this, [this] { Q_EMIT denied(); });
    connect(m_allowOnce, &QAbstractButton::clicked, this, [this] { Q_EMIT approved(PermissionScope::once); });
    connect(m_allowForSession, &QAbstractButton::clicked, this,
            [this] { Q_EMIT approved(PermissionScope::session); });
    addSheetShortcut(this, denyKeys().toKeySequence(), [this] { Q_EMIT denied(); });
    addSheetShortcut(this, allowOnceKeys().toKeySequence(), [this] { Q_EMIT approved(PermissionScope::once); });
    addSheetShortcut(this, allowForSessionKeys().toKeySequence(),
                     [this] { Q_EMIT approved(PermissionScope::session); });

    followTextSizeScale(this, [this] { applyFonts(); });
}

void PermissionSheetView::applyFonts()
{
    m_description->setText(m_request.displayDescription(), designFont(12, QFont::Normal, true, true),
                           transcript::StyleColor::of(transcript::ColorRole::label));
    updateGeometry();
}

void PermissionSheetView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focused when first shown, so that the keys work without a click.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace corvane
