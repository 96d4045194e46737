/*
 * Gives import tests a store fixture with builders for the JSON lines of two agent tools' session
 * files. Builders return one compact line without its line feed; writeLines adds the line feeds,
 * and setModified then fixes the file's time. Further helpers change a finished line or produce a
 * file of exact byte layout, so that a reader which stops at a byte limit can be tested in the
 * middle of a character. byteCount and the padding count one extra byte for each line and so
 * depend on the way writeLines ends them.
 */
#pragma once

#include "model/ModelTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace corvane::test {

// A real store plus helpers that write the agent tools' session files the way the tools do.
class ImportStoreTest : public ModelStoreTest
{
protected:
    QString claudeDir() const { return tempPath(QStringLiteral("claude/projects")); }
    QString codexDir() const { return tempPath(QStringLiteral("codex/sessions")); }

    // Writes `lines` (each followed by a line feed) and returns the file's path.
    static QString writeLines(const QString &path, const QList<QByteArray> &lines)
    {
        // Creates all missing parent folders, since opening a file for writing does not.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A non-fatal check, because ASSERT macros can only be used in functions that return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QByteArray &line : lines)
            file.write(line + '\n');
        return path;
    }

    static QByteArray json(const QJsonObject &object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    // Call this after the file is written, as a later write would renew the time. A failed ASSERT
    // leaves only this helper, not the test that called it.
    static void setModified(const QString &path, const QDateTime &date)
    {
        QFile file(path);
        // The time can only be set on an open file, and ReadWrite opens it without emptying it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(date, QFileDevice::FileModificationTime));
    }

    // claude lines
    static QByteArray claudeUser(const QString &text, const QString &timestamp = {})
    {
        QJsonObject line {
            { "type", "user" },
            { "message",
              QJsonObject {
                  { "role", "user" },
                  { "content", QJsonArray { QJsonObject { { "type", "text" }, { "text", text } } } } } }
        };
        // Without a time stamp the member is left out altogether and not written as an empty
        // string.
        if (!timestamp.isEmpty())
            line.insert(QStringLiteral("timestamp"), timestamp);
        return json(line);
    }
    static QByteArray claudeAssistant(const QJsonArray &blocks)
    {
        return json({ { "type", "assistant" },
                      { "message", QJsonObject { { "role", "assistant" }, { "content", blocks } } } });
    }
    static QByteArray claudeAssistantText(const QString &text)
    {
        return claudeAssistant({ QJsonObject { { "type", "text" }, { "text", text } } });
    }
    // The same line with one more member, as the tool adds "cwd", "isMeta" and the like.
    static QByteArray withMember(const QByteArray &line, const QString &key, const QJsonValue &value)
    {
        // Parses the line and writes it anew, so a member of the same key is replaced and not
        // doubled. A line that is no JSON object would come out holding only the new member.
        QJsonObject object = QJsonDocument::fromJson(line).object();
        object.insert(key, value);
        return json(object);
    }
    static QByteArray inFolder(const QByteArray &line, const QString &cwd)
    {
        return withMember(line, QStringLiteral("cwd"), cwd);
    }
    static QByteArray withModel(const QByteArray &assistantLine, const QString &model)
    {
        QJsonObject object = QJsonDocument::fromJson(assistantLine).object();
        // The model belongs inside "message". toObject() gives a copy, so the changed object has
        // to be put back into the line.
        QJsonObject message = object.value(QStringLiteral("message")).toObject();
        message.insert(QStringLiteral("model"), model);
        object.insert(QStringLiteral("message"), message);
        return json(object);
    }

    // codex lines
    static QByteArray codexMeta(const QString &id, const QString &cwd, const QString &timestamp = {},
                                const QString &model = {})
    {
        QJsonObject payload { { "id", id }, { "cwd", cwd } };
        if (!timestamp.isEmpty())
            payload.insert(QStringLiteral("timestamp"), timestamp);
        if (!model.isEmpty())
            payload.insert(QStringLiteral("model"), model);
        return json({ { "type", "session_meta" }, { "payload", payload } });
    }
    static QByteArray codexMessage(const QString &role, const QString &text)
    {
        // Only the assistant's text is "output_text"; every other role gets "input_text".
        const QString blockType = role == QLatin1String("assistant") ? QStringLiteral("output_text")
                                                                     : QStringLiteral("input_text");
        return json({ { "type", "response_item" },
                      { "payload",
                        QJsonObject {
                            { "type", "message" },
                            { "role", role },
                            { "content",
                              QJsonArray { QJsonObject { { "type", blockType }, { "text", text } } } } } } });
    }
    static QByteArray codexCall(const QJsonObject &payload)
    {
        QJsonObject p = payload;
        // Set last, so it overrides a "type" the caller's payload may hold.
        p.insert(QStringLiteral("type"), QStringLiteral("function_call"));
        return json({ { "type", "response_item" }, { "payload", p } });
    }

    static qint64 byteCount(const QList<QByteArray> &lines)
    {
        qint64 size = 0;
        for (const auto &l : lines)
            size += l.size() + 1;
        return size;
    }

    // An 80,000-byte file whose 50,000-byte boundary falls inside a two-byte character of the
    // line that follows the first `headLines` lines. `line` makes one valid line from a text.
    struct CrossingFile {
        QList<QByteArray> lines;
        // Also the index of the crossing line in `lines`.
        int headLines = 0;
    };
    // Works in three steps: fill to just past 49500 bytes, top up to exactly 49800 with one line,
    // then add a line of two-byte characters that spans byte 50000. The given lines and the
    // overhead of `line` must be small enough to leave room for the top-up.
    static CrossingFile crossingFile(QList<QByteArray> lines,
                                     const std::function<QByteArray(const QString &)> &line)
    {
        const QByteArray filler = line(QString(40, QLatin1Char('f')));
        lines = paddedTo(lines, 49500, filler);
        const qint64 emptyAdjust = line(QString()).size() + 1;
        // The overhead of an empty line and its line feed is taken off first; each 'a' then adds
        // one byte. With 49560 bytes so far and an overhead of 90, the text gets 150 letters.
        lines.append(line(QString(int(49800 - byteCount(lines) - emptyAdjust), QLatin1Char('a'))));
        EXPECT_EQ(byteCount(lines), 49800);
        CrossingFile file;
        file.headLines = int(lines.size());
        const QString text(300, QChar(0x00e9));
        QByteArray crossing = line(text);
        // The line starts at byte 49800, so the boundary is its offset 200. An even distance from
        // the first é puts the boundary between two characters; one leading x shifts them by a
        // byte. With é at offset 40 the distance is 160, and with the x it is 159, inside a
        // character.
        if ((200 - crossing.indexOf("\xc3\xa9")) % 2 == 0)
            crossing = line(QLatin1Char('x') + text);
        lines.append(crossing);
        file.lines = paddedTo(lines, 80000, filler);
        return file;
    }

    // Pads a file with valid lines of `filler` kind until it is at least `bytes` long.
    static QList<QByteArray> paddedTo(QList<QByteArray> lines, qint64 bytes, const QByteArray &filler)
    {
        qint64 size = 0;
        for (const auto &l : lines)
            size += l.size() + 1;
        // Stops at the first size that reaches `bytes`, so the result may be longer by less than
        // one filler line. Lines already long enough come back unchanged.
        while (size < bytes) {
            lines.append(filler);
            size += filler.size() + 1;
        }
        return lines;
    }
};

} // namespace corvane::test
