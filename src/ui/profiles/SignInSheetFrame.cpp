/*
 * Builds a sheet's skeleton from nested box layouts and hands back pointers to the parts a caller
 * needs to fill or change. The widgets are children of the sheet, and the body and footer layouts
 * belong to the sheet's outer layout. The returned struct therefore owns nothing, and its pointers
 * are valid only while the sheet lives.
 */
#include "ui/profiles/SignInSheetFrame.h"

#include "ui/design/DesignTokens.h"
#include "ui/design/Hairline.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane::profiles {

using namespace design;

namespace {

constexpr int kHeaderPadding = 20;
constexpr int kHeaderSpacing = 12;
constexpr int kSymbolFrame = 40;
constexpr int kFooterPadding = 16;

// The header's symbol, redrawn at the current text size.
class HeaderSymbol : public QWidget
{
public:
    HeaderSymbol(QString symbol, QColor color, QWidget *parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
        , m_color(std::move(color))
    {
        // The frame has this size at every text size; only the glyph inside it scales.
        setFixedSize(kSymbolFrame, kSymbolFrame);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scale is read at each paint, so there is no stored image to renew when the text size
        // changes.
        SymbolIcon::paint(painter, QRectF(rect()), m_symbol, DesignScale::scaled(28), m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

} // namespace

QWidget *makeDivider(QWidget *parent)
{
    return new design::Hairline(parent);
}

SignInSheetFrame SignInSheetFrame::build(QWidget *sheet, const QString &symbol, const QColor &symbolColor,
                                         const QString &title, const QString &subtitle, int bodyMargins)
{
    SignInSheetFrame frame;
    // This installs the layout on the sheet itself, so the sheet must not have a layout yet.
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kHeaderPadding, kHeaderPadding, kHeaderPadding, kHeaderPadding);
    header->setSpacing(kHeaderSpacing);
    header->addWidget(new HeaderSymbol(symbol, symbolColor, sheet), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    frame.title = new QLabel(title, sheet);
    frame.title->setObjectName(QStringLiteral("sheetTitle"));
    followDesignFont(frame.title, 16, QFont::DemiBold);
    frame.subtitle = new QLabel(subtitle, sheet);
    frame.subtitle->setObjectName(QStringLiteral("sheetSubtitle"));
    followDesignFont(frame.subtitle, 12, QFont::Normal);
    frame.subtitle->setWordWrap(true);
    useSecondaryTextColor(frame.subtitle);
    texts->addWidget(frame.title);
    texts->addWidget(frame.subtitle);
    header->addLayout(texts, 1);
    layout->addLayout(header);
    layout->addWidget(makeDivider(sheet));

    frame.body = new QVBoxLayout;
    frame.body->setContentsMargins(bodyMargins, bodyMargins, bodyMargins, bodyMargins);
    // Only the body has a stretch factor, so it takes the spare height and the header and footer
    // stay compact.
    layout->addLayout(frame.body, 1);
    layout->addWidget(makeDivider(sheet));

    frame.footer = new QHBoxLayout;
    frame.footer->setContentsMargins(kFooterPadding, kFooterPadding, kFooterPadding, kFooterPadding);
    // The leading stretch pushes widgets appended later to the trailing edge.
    frame.footer->addStretch();
    layout->addLayout(frame.footer);
    return frame;
}

} // namespace corvane::profiles
