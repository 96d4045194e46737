/*
 * Builds the form for one permission request and reports the answer through approved() or
 * denied(), whether it came from a button or a key. The sheet records no answer and does not
 * disable itself, so acting on the first signal is left to the receiver. AnswerButtons places the
 * three buttons itself and has a height that depends on its width. applyFonts() sets the
 * description text and makes the layouts measure again.
 */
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

// The key is part of the title text, so it widens the button and counts towards whether the three
// answers fit in one row.
QString titled(const QString &title, const KeyCombo &keys)
{
    return title + QStringLiteral(" (") + ShortcutDisplay::comboText(keys) + QLatin1Char(')');
}

// The three answers in one row (the first at the leading edge, the others at the trailing edge)
// while they fit the sheet's width; else one under the other across the width, as alerts stack
// buttons whose titles are long (the key hints, larger text).
class AnswerButtons : public QWidget
{
public:
    static constexpr int spacing = 8;

    AnswerButtons(const QList<QWidget *> &buttons, QWidget *parent)
        : QWidget(parent)
        , m_buttons(buttons)
    {
        // The buttons arrive as children of the sheet; place() uses coordinates of this widget, so
        // they must belong to it.
        for (QWidget *button : buttons)
            button->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    bool fitsInOneRow(int width) const { return rowWidth() <= width; }
    bool hasHeightForWidth() const override { return true; }
    // Takes the tallest button for one row, or the sum with gaps for a stack. Three buttons 28
    // high give 28 in a row, and 28, then 64, then 100 when stacked; the height > 0 test leaves
    // out the gap before the first.
    int heightForWidth(int width) const override
    {
        int height = 0;
        for (QWidget *button : m_buttons)
            height = fitsInOneRow(width) ? std::max(height, button->sizeHint().height())
                                         : height + button->sizeHint().height() + (height > 0 ? spacing : 0);
        return height;
    }
    QSize sizeHint() const override { return { rowWidth(), heightForWidth(rowWidth()) }; }
    // Claims no minimum width, so a layout may make the widget narrower than its row; the height
    // is then that of the stack.
    QSize minimumSizeHint() const override { return { 0, heightForWidth(width()) }; }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }
    bool event(QEvent *event) override
    {
        // A button's size hint changed (another text size).
        if (event->type() == QEvent::LayoutRequest) {
            // Asking for a new layout pass is not enough: if the widget keeps its size no resize
            // event follows, so the buttons are also placed here.
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

private:
    void place()
    {
        const int w = width();
        if (fitsInOneRow(w)) {
            // Works from the trailing edge inwards. In a width of 410, buttons of 90, 120 and 160
            // go like this: the last at 250, the middle one at 122, and the first at 0, which
            // leaves a gap of 32 after it.
            int right = w;
            for (int i = int(m_buttons.size()) - 1; i >= 0; --i) {
                const QSize hint = m_buttons[i]->sizeHint();
                const int x = i == 0 ? 0 : right - hint.width();
                m_buttons[i]->setGeometry(x, (height() - hint.height()) / 2, hint.width(), hint.height());
                right = x - spacing;
            }
            return;
        }
        int y = 0;
        for (QWidget *button : m_buttons) {
            const int h = button->sizeHint().height();
            button->setGeometry(0, y, w, h);
            y += h + spacing;
        }
    }

    // Widths of 90, 120 and 160 need 370 plus 3 times 8, so 394: one gap between the trailing
    // buttons and two after the leading one.
    int rowWidth() const
    {
        int width = 0;
        for (QWidget *button : m_buttons)
            width += button->sizeHint().width();
        // The gap after the leading button is at least twice the spacing.
        return width + spacing * int(m_buttons.size());
    }

    QList<QWidget *> m_buttons;
};

} // namespace

PermissionSheetView::PermissionSheetView(const PermissionRequest &request, QWidget *parent)
    : QWidget(parent)
    , m_request(request)
{
    // The width is fixed, so with a padding of 20 on each side the button row gets 410. Longer
    // titles or larger text therefore lead to stacking, not to a wider sheet.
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

    const auto toolbar = KestoButtonStyle::toolbar(HoverButtonSize::regular);
    m_deny = new KestoButton(QString(), titled(QStringLiteral("Deny"), denyKeys()),
                             KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::destructive()), this);
    m_allowOnce = new KestoButton(QString(), titled(QStringLiteral("Allow Once"), allowOnceKeys()), toolbar, this);
    m_allowForSession = new KestoButton(QString(), titled(QStringLiteral("Allow for Session"), allowForSessionKeys()),
                                        KestoButtonStyle::filled(FilledTone::blue()), this);
    // The order counts: the first button takes the leading edge in one row and the top place in a
    // stack.
    m_buttonRow = new AnswerButtons({ m_deny, m_allowOnce, m_allowForSession }, this);
    stack->addWidget(m_buttonRow);

    connect(m_deny, &QAbstractButton::clicked, this, [this] { Q_EMIT denied(); });
    connect(m_allowOnce, &QAbstractButton::clicked, this, [this] { Q_EMIT approved(PermissionScope::once); });
    connect(m_allowForSession, &QAbstractButton::clicked, this,
            [this] { Q_EMIT approved(PermissionScope::session); });
    // The shortcuts emit the signals themselves and do not click the buttons, so a change to what
    // an answer does has to be made here as well as in the connections above.
    addSheetShortcut(this, denyKeys().toKeySequence(), [this] { Q_EMIT denied(); });
    addSheetShortcut(this, allowOnceKeys().toKeySequence(), [this] { Q_EMIT approved(PermissionScope::once); });
    addSheetShortcut(this, allowForSessionKeys().toKeySequence(),
                     [this] { Q_EMIT approved(PermissionScope::session); });

    // Comes last because applyFonts() uses the description and the button row, which must exist by
    // then.
    followTextSizeScale(this, [this] { applyFonts(); });
}

void PermissionSheetView::applyFonts()
{
    m_description->setText(m_request.displayDescription(), designFont(12, QFont::Normal, true, true),
                           transcript::StyleColor::of(transcript::ColorRole::label));
    // Larger text can change the buttons' widths and so switch between row and stack, which
    // changes the height the layout has to give them.
    m_buttonRow->updateGeometry();
    updateGeometry();
}

void PermissionSheetView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focused when first shown, so that the keys work without a click.
    if (!m_focusedOnce) {
        // Later shows leave the focus where the user put it.
        m_focusedOnce = true;
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace corvane

namespace corvane {

// Tests the row's current width, so the result holds only once the layout has sized it. The static
// cast relies on the constructor putting an AnswerButtons in m_buttonRow, and that class is
// visible in this source file only.
bool PermissionSheetView::buttonsInOneRow() const
{
    return static_cast<const AnswerButtons *>(m_buttonRow)->fitsInOneRow(m_buttonRow->width());
}

} // namespace corvane
