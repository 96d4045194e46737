#include "ui/transcript/TextBlockWidget.h"

#include "platform/Log.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace corvane::transcript {

namespace {

// QTextLayout breaks lines only at the Unicode line separator; it has the same length as "\n",
// so positions stay the text's own.
QString layoutString(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return out;
}

void fillLayout(QTextLayout &layout, const StyledText &text, const QFont &defaultFont,
                const design::DesignColors &colors, Qt::Alignment alignment, qreal width, bool wrap)
{
    layout.setText(layoutString(text.text()));
    layout.setFont(defaultFont);
    layout.setFormats(text.layoutFormats(colors));
    QTextOption option(alignment);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        if (wrap)
            line.setLineWidth(std::max<qreal>(1, width));
        else
            line.setNumColumns(int(text.length()) + 1);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

int heightOfLines(const QTextLayout &layout, int maxLines)
{
    const int count = maxLines > 0 ? std::min(maxLines, layout.lineCount()) : layout.lineCount();
    qreal height = 0;
    for (int i = 0; i < count; ++i)
        height += layout.lineAt(i).height();
    return int(std::ceil(height - 0.001));
}

} // namespace

TextBlockWidget::TextBlockWidget(QWidget *parent)
    : QWidget(parent)
    , m_defaultFont(font())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setSelectable(true);
}

TextBlockWidget::~TextBlockWidget() = default;

void TextBlockWidget::setStyledText(const StyledText &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_anchor = m_cursor = 0;
    textChanged();
}

void TextBlockWidget::setText(const QString &text, const QFont &font, const StyleColor &color)
{
    setStyledText(StyledText(text, TextFormat { font, color, std::nullopt, false, {} }));
}

void TextBlockWidget::setDefaultFormat(const QFont &font, const StyleColor &color)
{
    if (font == m_defaultFont && color == m_defaultColor)
        return;
    m_defaultFont = font;
    m_defaultColor = color;
    textChanged();
}

void TextBlockWidget::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    textChanged();
}

void TextBlockWidget::setMaximumLines(int lines, Qt::TextElideMode elide)
{
    if (lines == m_maxLines && elide == m_elide)
        return;
    m_maxLines = std::max(0, lines);
    m_elide = elide;
    textChanged();
}

void TextBlockWidget::setSelectable(bool selectable)
{
    m_selectable = selectable;
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
    setCursor(selectable ? Qt::IBeamCursor : Qt::ArrowCursor);
    // Headers that toggle on a click let the click through to their row.
    setAttribute(Qt::WA_TransparentForMouseEvents, !selectable);
    if (!selectable)
        clearSelection();
}

void TextBlockWidget::textChanged()
{
    m_layout.reset();
    m_layoutWidth = -1;
    m_cachedHeights[0] = m_cachedHeights[1] = CachedHeight();
    m_naturalWidth = -1;
    updateGeometry();
    update();
}

QTextLayout &TextBlockWidget::layoutFor(qreal width) const
{
    const design::DesignColors colors = design::DesignColors::of(this);
    if (!m_layout || m_layoutWidth != width || m_layoutDark != colors.dark) {
        m_layout = std::make_unique<QTextLayout>();
        fillLayout(*m_layout, m_text, m_defaultFont, colors, m_alignment, width, !elidesOneLine());
        m_layoutWidth = width;
        m_layoutDark = colors.dark;
    }
    return *m_layout;
}

int TextBlockWidget::measureHeight(const StyledText &text, qreal width, const QFont &defaultFont, int maxLines)
{
    QTextLayout layout;
    fillLayout(layout, text, defaultFont, design::DesignColors::resolve(QGuiApplication::palette()),
               Qt::AlignLeft, width, true);
    return heightOfLines(layout, maxLines);
}

int TextBlockWidget::measureNaturalWidth(const StyledText &text, const QFont &defaultFont)
{
    QTextLayout layout;
    fillLayout(layout, text, defaultFont, design::DesignColors::resolve(QGuiApplication::palette()),
               Qt::AlignLeft, 0, false);
    qreal widest = 0;
    // Forced line breaks still end lines without wrapping.
    for (int i = 0; i < layout.lineCount(); ++i)
        widest = std::max(widest, layout.lineAt(i).naturalTextWidth());
    return int(std::ceil(widest - 0.001));
}

int TextBlockWidget::heightForWidth(int width) const
{
    for (const CachedHeight &cached : m_cachedHeights) {
        if (cached.width == width)
            return cached.height;
    }
    int height = 0;
    if (elidesOneLine())
        height = heightOfLines(const_cast<TextBlockWidget *>(this)->layoutFor(width), 1);
    else
        height = heightOfLines(layoutFor(width), m_maxLines);
    if (m_text.isEmpty())
        height = int(std::ceil(QFontMetricsF(m_defaultFont).height()));
    m_cachedHeights[1] = m_cachedHeights[0];
    m_cachedHeights[0] = { width, height };
    return height;
}

int TextBlockWidget::naturalWidth() const
{
    if (m_naturalWidth < 0)
        m_naturalWidth = measureNaturalWidth(m_text, m_defaultFont);
    return m_naturalWidth;
}

QSize TextBlockWidget::sizeHint() const
{
    const int width = naturalWidth();
    return { width, heightForWidth(std::max(1, width)) };
}

QSize TextBlockWidget::minimumSizeHint() const
{
    return { 0, heightForWidth(std::max(1, width())) };
}

void TextBlockWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const design::DesignColors colors = design::DesignColors::of(this);
    if (elidesOneLine() && naturalWidth() > width()) {
        // One line cut to the width: the first run's look for the whole line.
        const auto format = m_text.formatAt(0);
        const QFont font = format ? format->font : m_defaultFont;
        const QColor color = (format ? format->color : m_defaultColor).resolve(colors);
        const QFontMetricsF metrics(font);
        const QString plain = QString(m_text.text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(rect()), int(m_alignment | Qt::AlignVCenter),
                         metrics.elidedText(plain, m_elide, width()));
        return;
    }
    QTextLayout &layout = layoutFor(width());
    painter.setPen(m_defaultColor.resolve(colors));
    QVector<QTextLayout::FormatRange> selections;
    if (m_anchor != m_cursor) {
        QTextLayout::FormatRange selection;
        selection.start = std::min(m_anchor, m_cursor);
        selection.length = std::abs(m_cursor - m_anchor);
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(selection);
    }
    if (m_maxLines > 0 && layout.lineCount() > m_maxLines) {
        const int whole = m_elide == Qt::ElideNone ? m_maxLines : m_maxLines - 1;
        for (int i = 0; i < whole; ++i)
            layout.lineAt(i).draw(&painter, QPointF(0, 0));
        if (whole < m_maxLines) {
            // The last line shown ends the cut with an ellipsis, in the look of its first run.
            const QTextLine last = layout.lineAt(whole);
            const auto format = m_text.formatAt(last.textStart());
            painter.setFont(format ? format->font : m_defaultFont);
            painter.setPen((format ? format->color : m_defaultColor).resolve(colors));
            painter.drawText(QPointF(last.x(), last.y() + last.ascent()), cutLastLine(width()));
        }
        return;
    }
    layout.draw(&painter, QPointF(0, 0), selections);
}

QString TextBlockWidget::cutLastLine(int width) const
{
    QTextLayout &layout = layoutFor(width);
    if (m_maxLines <= 0 || m_elide == Qt::ElideNone || layout.lineCount() <= m_maxLines)
        return {};
    const QTextLine last = layout.lineAt(m_maxLines - 1);
    const auto format = m_text.formatAt(last.textStart());
    const QFontMetricsF metrics(format ? format->font : m_defaultFont);
    const QString rest = m_text.text().mid(last.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Always cut: the text goes on past this line even when the rest would fit it.
    const QString ellipsis(QChar(0x2026));
    QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
    if (!shown.endsWith(ellipsis))
        shown = metrics.elidedText(rest.left(last.textLength()).trimmed() + ellipsis, Qt::ElideRight, width);
    if (!shown.endsWith(ellipsis))
        shown += ellipsis;
    return shown;
}

QString TextBlockWidget::displayedText() const
{
    if (elidesOneLine()) {
        if (naturalWidth() <= width())
            return m_text.text();
        const auto format = m_text.formatAt(0);
        const QString plain = QString(m_text.text()).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return QFontMetricsF(format ? format->font : m_defaultFont).elidedText(plain, m_elide, width());
    }
    QTextLayout &layout = layoutFor(width());
    if (m_maxLines <= 0 || layout.lineCount() <= m_maxLines)
        return m_text.text();
    const QTextLine lastShown = layout.lineAt(m_maxLines - 1);
    if (m_elide == Qt::ElideNone)
        return m_text.text().left(lastShown.textStart() + lastShown.textLength());
    return m_text.text().left(lastShown.textStart()) + cutLastLine(width());
}

int TextBlockWidget::positionAt(const QPointF &point) const
{
    QTextLayout &layout = layoutFor(width());
    if (layout.lineCount() == 0)
        return 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (point.y() < line.y() + line.height() || i == layout.lineCount() - 1)
            return line.xToCursor(point.x());
    }
    return -1;
}

QString TextBlockWidget::linkAt(int position) const
{
    if (position < 0 || position >= m_text.length())
        return {};
    const auto format = m_text.formatAt(position);
    return format ? format->link : QString();
}

void TextBlockWidget::select(int start, int end)
{
    const int length = int(m_text.length());
    m_anchor = std::clamp(start, 0, length);
    m_cursor = std::clamp(end, 0, length);
    update();
}

void TextBlockWidget::copy()
{
    if (m_anchor != m_cursor)
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextBlockWidget::selectAll()
{
    if (m_selectable)
        select(0, int(m_text.length()));
}

QString TextBlockWidget::selectedText() const
{
    const int start = std::min(m_anchor, m_cursor);
    return m_text.text().mid(start, std::abs(m_cursor - m_anchor));
}

bool TextBlockWidget::openLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
        return false;
    if (!QDesktopServices::openUrl(url)) {
        clog("Transcript") << "Opening a link failed:" << scheme;
        return false;
    }
    return true;
}

void TextBlockWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_pressPoint = event->pos();
    const int position = positionAt(event->localPos());
    select(position, position);
}

void TextBlockWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    select(m_anchor, positionAt(event->localPos()));
}

void TextBlockWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    if ((event->pos() - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
        return;
    // A click, not a drag: follow the link under it.
    const QPointF point = event->localPos();
    const QTextLayout &layout = layoutFor(width());
    int position = -1;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        if (line.rect().contains(point) && point.x() <= line.naturalTextWidth() + line.x()) {
            position = line.xToCursor(point.x(), QTextLine::CursorOnCharacter);
            break;
        }
    }
    const QString link = linkAt(position);
    if (link.isEmpty())
        return;
    const QUrl url(link);
    Q_EMIT linkActivated(url);
    openLink(url);
}

void TextBlockWidget::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click selects the word under the pointer.
    const int position = positionAt(event->localPos());
    const QString &text = m_text.text();
    int start = position;
    int end = position;
    while (start > 0 && text.at(start - 1).isLetterOrNumber())
        --start;
    while (end < text.size() && text.at(end).isLetterOrNumber())
        ++end;
    select(start, end);
}

void TextBlockWidget::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && m_anchor != m_cursor) {
        copy();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll) && m_selectable) {
        selectAll();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextBlockWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void TextBlockWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        m_layout.reset();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace corvane::transcript
