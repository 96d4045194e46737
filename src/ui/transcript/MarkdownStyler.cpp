#include "ui/transcript/MarkdownStyler.h"

#include "ui/design/DesignTokens.h"

#include <QRegularExpression>
#include <QTextEdit>
#include <QVector>

namespace corvane::transcript {

namespace {

enum BlockState { outsideFence = 0, insideFence = 1 };

constexpr qreal kCodeBackgroundAlpha = 0.1;

// Attributes added one kind at a time, so a later step overrides only what it sets.
class LineFormats
{
public:
    LineFormats(int length, const QTextCharFormat &base)
        : m_formats(length, base)
    {
    }

    void setFont(int start, int length, const QFont &font)
    {
        for (int i = clampStart(start); i < clampEnd(start, length); ++i)
            m_formats[i].setFont(font);
    }
    void setColor(int start, int length, const QColor &color)
    {
        for (int i = clampStart(start); i < clampEnd(start, length); ++i)
            m_formats[i].setForeground(color);
    }
    void setBackground(int start, int length, const QColor &color)
    {
        for (int i = clampStart(start); i < clampEnd(start, length); ++i)
            m_formats[i].setBackground(color);
    }

    template<class Apply> void forEachRun(Apply &&apply) const
    {
        int start = 0;
        for (int i = 1; i <= m_formats.size(); ++i) {
            if (i == m_formats.size() || m_formats[i] != m_formats[start]) {
                apply(start, i - start, m_formats[start]);
                start = i;
            }
        }
    }

private:
    int clampStart(int start) const { return std::max(0, start); }
    int clampEnd(int start, int length) const { return std::min(int(m_formats.size()), start + length); }

    QVector<QTextCharFormat> m_formats;
};

} // namespace

MarkdownSourceStyle MarkdownSourceStyle::make(qreal baseFontSize, const QPalette &palette)
{
    const qreal size = baseFontSize * design::DesignScale::shared().textSizeScale();
    const auto font = [](qreal points, QFont::Weight weight, bool monospaced = false) {
        return design::designFont(points, weight, false, monospaced);
    };
    const design::DesignColors colors = design::DesignColors::resolve(palette);
    MarkdownSourceStyle style;
    style.body = font(size, QFont::Normal);
    style.bold = font(size, QFont::DemiBold);
    style.italic = style.body;
    style.italic.setItalic(true);
    style.code = font(size - 1, QFont::Normal, true);
    style.h1 = font(size + 4, QFont::Bold);
    style.h2 = font(size + 2, QFont::Bold);
    style.h3 = font(size + 1, QFont::DemiBold);
    style.text = colors.primary;
    style.marker = colors.tertiary;
    style.codeBackground = design::withAlpha(colors.quaternary, kCodeBackgroundAlpha);
    return style;
}

MarkdownStyler::MarkdownStyler(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
}

void MarkdownStyler::setStyle(const MarkdownSourceStyle &style)
{
    m_style = style;
    rehighlight();
}

void MarkdownStyler::highlightBlock(const QString &text)
{
    static const QRegularExpression numberMarker(QStringLiteral("^\\d+\\.\\s"));
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    static const QRegularExpression italic(QStringLiteral("(?<!\\*)\\*(?!\\*)(.+?)(?<!\\*)\\*(?!\\*)"));
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));

    const int n = int(text.size());
    QTextCharFormat base;
    base.setFont(m_style.body);
    base.setForeground(m_style.text);
    LineFormats formats(n, base);

    const bool wasInside = previousBlockState() == insideFence;
    if (text.startsWith(QLatin1String("```"))) {
        formats.setFont(0, n, m_style.code);
        formats.setColor(0, n, m_style.marker);
        setCurrentBlockState(wasInside ? outsideFence : insideFence);
    } else if (wasInside) {
        formats.setFont(0, n, m_style.code);
        formats.setBackground(0, n, m_style.codeBackground);
        setCurrentBlockState(insideFence);
    } else {
        setCurrentBlockState(outsideFence);
        if (text.startsWith(QLatin1String("### "))) {
            formats.setFont(0, n, m_style.h3);
            formats.setColor(0, 4, m_style.marker);
        } else if (text.startsWith(QLatin1String("## "))) {
            formats.setFont(0, n, m_style.h2);
            formats.setColor(0, 3, m_style.marker);
        } else if (text.startsWith(QLatin1String("# "))) {
            formats.setFont(0, n, m_style.h1);
            formats.setColor(0, 2, m_style.marker);
        }
        if (text.startsWith(QLatin1String("- ")) || text.startsWith(QLatin1String("* ")))
            formats.setColor(0, 2, m_style.marker);
        if (const auto match = numberMarker.match(text); match.hasMatch())
            formats.setColor(0, match.capturedEnd(), m_style.marker);

        const auto span = [&](const QRegularExpression &expression, const QFont &font) {
            auto matches = expression.globalMatch(text);
            while (matches.hasNext()) {
                const QRegularExpressionMatch match = matches.next();
                const int start = match.capturedStart();
                const int end = match.capturedEnd();
                formats.setFont(start, end - start, font);
                formats.setColor(start, match.capturedStart(1) - start, m_style.marker);
                formats.setColor(match.capturedEnd(1), end - match.capturedEnd(1), m_style.marker);
            }
        };
        span(bold, m_style.bold);
        span(italic, m_style.italic);
        span(code, m_style.code);
    }

    formats.forEachRun([this](int start, int length, const QTextCharFormat &format) {
        setFormat(start, length, format);
    });
}

void applyMarkdownStyling(QTextEdit *textView, qreal baseFontSize)
{
    QTextDocument *document = textView ? textView->document() : nullptr;
    if (!document)
        return;
    const MarkdownSourceStyle style = MarkdownSourceStyle::make(baseFontSize, textView->palette());
    // The default font gives empty lines and the caret the body size; it is no edit.
    document->setDefaultFont(style.body);
    auto *styler = document->findChild<MarkdownStyler *>(QString(), Qt::FindDirectChildrenOnly);
    if (!styler)
        styler = new MarkdownStyler(document);
    styler->setStyle(style);
}

} // namespace corvane::transcript
