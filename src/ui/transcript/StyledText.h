#pragma once

#include "ui/design/DesignTokens.h"

#include <QColor>
#include <QFont>
#include <QSharedDataPointer>
#include <QString>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QVector>

#include <optional>

namespace corvane::transcript {

// The appearance test of the transcript's styling: the application palette is dark.
bool isDarkAppearance();

// Trims space separators and tabs (not line breaks) from both ends.
QString trimmedSpaces(const QString &text);
QStringView trimmedSpaces(QStringView text);

// Colours of styled text are roles, resolved against the palette they are drawn in, so a cached
// text follows the appearance. `fixed` carries a colour of its own (a highlighting theme's).
enum class ColorRole : quint8 {
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    link,
    systemPink,
    systemIndigo,
    systemGreen,
    systemRed,
    fixed,
};

// Kept small: a long reply carries one per format run.
struct StyleColor {
    ColorRole role = ColorRole::label;
    float alpha = -1; // replaces the role's alpha when set (0…1)
    QRgb fixedRgba = 0; // for ColorRole::fixed

    static StyleColor of(ColorRole role, qreal alpha = -1) { return { role, float(alpha), 0 }; }
    static StyleColor fixed(const QColor &color) { return { ColorRole::fixed, -1, color.rgba() }; }
    QColor fixedColor() const { return QColor::fromRgba(fixedRgba); }

    QColor resolve(const design::DesignColors &colors) const;

    friend bool operator==(const StyleColor &a, const StyleColor &b)
    {
        return a.role == b.role && a.alpha == b.alpha
            && (a.role != ColorRole::fixed || a.fixedRgba == b.fixedRgba);
    }
    friend bool operator!=(const StyleColor &a, const StyleColor &b) { return !(a == b); }
};

struct TextFormat {
    QFont font;
    StyleColor color;
    std::optional<StyleColor> background;
    bool underline = false;
    QString link; // empty: not a link

    QTextCharFormat charFormat(const design::DesignColors &colors) const;

    friend bool operator==(const TextFormat &a, const TextFormat &b)
    {
        return a.font == b.font && a.color == b.color && a.background == b.background
            && a.underline == b.underline && a.link == b.link;
    }
    friend bool operator!=(const TextFormat &a, const TextFormat &b) { return !(a == b); }
};

struct FormatRange {
    int start = 0;
    int length = 0;
    TextFormat format;

    friend bool operator==(const FormatRange &a, const FormatRange &b)
    {
        return a.start == b.start && a.length == b.length && a.format == b.format;
    }
};

} // namespace corvane::transcript

// Ranges are only ever moved as a whole; their members are all relocatable.
Q_DECLARE_TYPEINFO(corvane::transcript::FormatRange, Q_MOVABLE_TYPE);

namespace corvane::transcript {

// A text with format ranges: the transcript's attributed string. Implicitly shared, so cached
// results are handed out without copying. Adjacent runs of equal format are kept as one range;
// characters outside every range have no format of their own.
class StyledText
{
public:
    StyledText();
    explicit StyledText(const QString &text);
    StyledText(const QString &text, const TextFormat &format);
    StyledText(const StyledText &other);
    StyledText &operator=(const StyledText &other);
    ~StyledText();

    const QString &text() const;
    const QVector<FormatRange> &ranges() const;
    int length() const { return text().size(); }
    bool isEmpty() const { return text().isEmpty(); }

    void append(const QString &text, const TextFormat &format);
    void append(const StyledText &other);
    // Text without a format of its own (for a caller that styles it later).
    void appendUnformatted(const QString &text);
    void chop(int n);

    // The format at `position`, or none between ranges.
    std::optional<TextFormat> formatAt(int position) const;
    // Changes every range's format (and gives unformatted stretches `unformatted` first).
    template<class F> void transformFormats(const TextFormat &unformatted, F &&f);

    void removeBackgrounds();

    QVector<QTextLayout::FormatRange> layoutFormats(const design::DesignColors &colors) const;

    friend bool operator==(const StyledText &a, const StyledText &b);
    friend bool operator!=(const StyledText &a, const StyledText &b) { return !(a == b); }

private:
    void fillGaps(const TextFormat &format);
    QVector<FormatRange> &mutableRanges();

    struct Data;
    QSharedDataPointer<Data> d;
};

template<class F> void StyledText::transformFormats(const TextFormat &unformatted, F &&f)
{
    fillGaps(unformatted);
    for (FormatRange &range : mutableRanges())
        f(range.format);
}

} // namespace corvane::transcript
