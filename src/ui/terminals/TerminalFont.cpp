#include "ui/terminals/TerminalFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>

#include <qtermwidget.h>

#include <atomic>

namespace corvane {

namespace {
std::atomic<QtMessageHandler> forwardedTo { nullptr };

void dropDefaultFontNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("Using a variable-width font in the terminal")))
        return;
    if (const QtMessageHandler next = forwardedTo.load())
        next(type, context, message);
}

bool drawsAsFixedPitch(const QFont &font)
{
    // The terminal trusts Qt's flag, not the glyph advances: a family without it is drawn glyph by
    // glyph and logged as variable width, though it may be monospaced (Noto Sans Mono is).
    if (!QFontInfo(font).fixedPitch())
        return false;
    const QFontMetricsF metrics(font);
    return qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char('i')),
                         metrics.horizontalAdvance(QLatin1Char('W')));
}
} // namespace

QFont terminalFont(const QFont &codeFont)
{
    if (drawsAsFixedPitch(codeFont))
        return codeFont;
    // Walking the installed families is slow; the answer holds for the session.
    static QHash<QString, QString> replacements;
    const auto known = replacements.constFind(codeFont.family());
    if (known != replacements.constEnd()) {
        QFont font = codeFont;
        font.setFamily(*known);
        return font;
    }
    const QFontDatabase database;
    QStringList candidates = { QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                               QStringLiteral("Noto Mono"), QStringLiteral("Ubuntu Mono") };
    candidates += database.families();
    QFont chosen = codeFont;
    for (const QString &family : std::as_const(candidates)) {
        if (!database.isFixedPitch(family))
            continue;
        QFont font = codeFont;
        font.setFamily(family);
        if (drawsAsFixedPitch(font)) {
            chosen = font;
            break;
        }
    }
    replacements.insert(codeFont.family(), chosen.family());
    return chosen;
}

QTermWidget *makeTerminalWidget(const QFont &codeFont, QWidget *parent)
{
    const QFont font = terminalFont(codeFont);
    // Messages of other threads meanwhile pass through to the handler in place before.
    const QtMessageHandler previous = qInstallMessageHandler(dropDefaultFontNotice);
    forwardedTo.store(previous);
    auto *terminal = new QTermWidget(0, parent);
    qInstallMessageHandler(previous);
    terminal->setTerminalFont(font);
    return terminal;
}

} // namespace corvane
