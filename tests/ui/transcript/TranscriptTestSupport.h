/*
 * Gives transcript tests a shared fixture that builds message records as input and flattens styled
 * text into short strings for comparison. The tool call builder goes through the general message
 * builder, so both fill a record the same way. The palette is the one piece of state touched here,
 * and it belongs to the whole application, not to a test.
 */
#pragma once

#include "ui/design/DesignTestSupport.h"

#include "model/Message.h"
#include "platform/store/Record.h"
#include "ui/transcript/StyledText.h"

#include <QApplication>
#include <QDateTime>

namespace corvane::test {

// Light palette and scale 1 unless a test changes them; both are restored afterwards.
class TranscriptTest : public DesignTest
{
protected:
    // Without the reset, a dark palette set by one test would carry over into the next one run in
    // the same process.
    void TearDown() override
    {
        QApplication::setPalette(design::lightPalette());
        DesignTest::TearDown();
    }

    static void useDarkAppearance(bool dark)
    {
        QApplication::setPalette(dark ? design::darkPalette() : design::lightPalette());
    }

    // Each call takes a fresh id and the current UTC time, so two messages with equal arguments
    // still differ.
    static store::Ref<Message> message(MessageRole role, MessageContentType type, const QString &content = {},
                                       std::optional<QString> toolName = std::nullopt,
                                       std::optional<QByteArray> metadata = std::nullopt)
    {
        return store::make<Message>(QUuid::createUuid(), role, content, type, toolName,
                                    QDateTime::currentDateTimeUtc(), metadata, true);
    }

    // Takes the name before the content, the reverse of message(), and swaps them when forwarding.
    static store::Ref<Message> toolCall(const QString &name, const QString &content = {},
                                        std::optional<QByteArray> metadata = std::nullopt)
    {
        return message(MessageRole::tool, MessageContentType::toolStart, content, name, metadata);
    }

    // The runs of a styled text as "kind:text" items, kinds told apart by font and colour.
    static QStringList runs(const transcript::StyledText &text, const QFont &code)
    {
        using transcript::ColorRole;
        QStringList out;
        for (const auto &range : text.ranges()) {
            const auto &f = range.format;
            QString kind = QStringLiteral("plain");
            // The first match wins: a link in the code font counts as a link, and bold italic text
            // as italic.
            if (f.color.role == ColorRole::link)
                kind = f.link.isEmpty() ? QStringLiteral("link()") : QStringLiteral("link(%1)").arg(f.link);
            else if (f.font == code)
                kind = f.color.role == ColorRole::systemPink ? QStringLiteral("code") : QStringLiteral("mono");
            else if (f.font.italic())
                kind = QStringLiteral("italic");
            else if (f.font.weight() >= QFont::DemiBold)
                kind = QStringLiteral("bold");
            // A bold range at 0 of length 2 over "Hi there" gives "bold:Hi".
            out.append(kind + QLatin1Char(':') + text.text().mid(range.start, range.length));
        }
        return out;
    }
};

} // namespace corvane::test
