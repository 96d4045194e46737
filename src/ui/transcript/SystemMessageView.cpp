/*
 * Shows plain system lines and authentication errors as transcript rows. In both views a setter
 * stores the text and asks for a render, which styles the text widget and then requests a layout.
 * The two layouts share placeLine, so their text has the same side insets and is measured the same
 * way whether or not it is being placed.
 */
#include "ui/transcript/SystemMessageView.h"

#include "ui/design/KestoButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/transcript/RowMetrics.h"
#include "ui/transcript/TextBlockWidget.h"

namespace corvane::transcript {

namespace {

TextBlockWidget *centredLine(QWidget *parent)
{
    auto *text = new TextBlockWidget(parent);
    text->setAlignment(Qt::AlignHCenter);
    return text;
}

// Returns the text's height at the inset width, and moves the widget only when applying. With an
// inset of 12, a width of 300 leaves 276 for the text; a width below 25 leaves 1, never zero or
// less.
int placeLine(TextBlockWidget *text, int width, int top, bool apply)
{
    const int lineWidth = std::max(1, width - 2 * RowMetrics::systemInsetH);
    const int height = text->heightForWidth(lineWidth);
    if (apply)
        text->setGeometry(RowMetrics::systemInsetH, top, lineWidth, height);
    return height;
}

} // namespace

SystemMessageView::SystemMessageView(QWidget *parent)
    : RowWidget(parent)
    , m_text(centredLine(this))
{
    observeRender([this] { render(); });
}

// Text and error state are stored together before the render, so the two can't be drawn out of
// step.
void SystemMessageView::configure(const QString &content, bool isError)
{
    m_content = content;
    m_isError = isError;
    rerender();
}

void SystemMessageView::render()
{
    const QFont font = design::designFont(RowMetrics::systemFont, QFont::Normal);
    // The colour is a role, not a fixed value, so it is resolved against the palette the text is
    // drawn in.
    const StyleColor color = StyleColor::of(m_isError ? ColorRole::systemRed : ColorRole::secondaryLabel);
    // An error is read line by line (a tool's reason can run to several): it starts at the left.
    m_text->setAlignment(m_isError ? Qt::AlignLeft : Qt::AlignHCenter);
    m_text->setDefaultFormat(font, color);
    m_text->setText(m_content, font, color);
    relayout();
}

int SystemMessageView::doLayout(int width, bool apply) const
{
    return RowMetrics::systemInsetV + placeLine(m_text, width, RowMetrics::systemInsetV, apply)
        + RowMetrics::systemInsetV;
}

AuthErrorMessageView::AuthErrorMessageView(QWidget *parent)
    : RowWidget(parent)
    , m_text(new TextBlockWidget(this))
    , m_button(new design::KestoButton(
          QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("Login Again"),
          design::KestoButtonStyle::toolbar(design::HoverButtonSize::regular, design::ToolbarTint::primary()),
          this))
{
    // The click is passed on as the onLogin signal; the login itself is left to whoever connects
    // to it.
    connect(m_button, &QAbstractButton::clicked, this, &AuthErrorMessageView::onLogin);
    observeRender([this] { render(); });
}

void AuthErrorMessageView::setContent(const QString &content)
{
    m_content = content;
    rerender();
}

void AuthErrorMessageView::render()
{
    const QFont font = design::designFont(RowMetrics::systemFont, QFont::Normal);
    const StyleColor red = StyleColor::of(ColorRole::systemRed);
    // Read from the left like every other error row, its button beneath it.
    m_text->setAlignment(Qt::AlignLeft);
    m_text->setDefaultFormat(font, red);
    m_text->setText(m_content, font, red);
    relayout();
}

// Stacks downwards, with y as the next free position. With a vertical inset of 6, text 20 tall,
// spacing 8 and a button 28 tall, the button starts at 34 and the row is 68 tall.
int AuthErrorMessageView::doLayout(int width, bool apply) const
{
    int y = RowMetrics::systemInsetV;
    y += placeLine(m_text, width, y, apply) + RowMetrics::authSpacing;
    // The button keeps its preferred size and starts at the text's left inset, whatever the row's
    // width.
    const QSize button = m_button->sizeHint();
    if (apply)
        m_button->setGeometry(RowMetrics::systemInsetH, y, button.width(), button.height());
    return y + button.height() + RowMetrics::systemInsetV;
}

} // namespace corvane::transcript
