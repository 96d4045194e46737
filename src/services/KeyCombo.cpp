#include "services/KeyCombo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace corvane {

QString KeyCombo::keyDisplayName() const
{
    // The names Qt's key sequences use on Linux, so badges match the menus.
    if (key == QLatin1String("\r") || key == QLatin1String("\n"))
        return QStringLiteral("Return");
    if (key == QLatin1String("\t"))
        return QStringLiteral("Tab");
    if (key == QLatin1String(" "))
        return QStringLiteral("Space");
    if (key == QLatin1String("\x1b"))
        return QStringLiteral("Esc");
    if (key == QLatin1String("\x7f"))
        return QStringLiteral("Backspace");
    static const QString shownAsIs = QStringLiteral(",./?-=[]");
    if (key.size() == 1 && shownAsIs.contains(key.at(0)))
        return key;
    // QString::toUpper does not depend on the locale.
    return key.toUpper();
}

QString KeyCombo::displayString() const
{
    // Modifiers as a Linux desktop writes them, in the order of Qt's own key sequence text
    // (command is Ctrl, option is Alt, the Mac's control key is Meta).
    QString text;
    if (modifiers & control)
        text += QStringLiteral("Meta+");
    if (modifiers & command)
        text += QStringLiteral("Ctrl+");
    if (modifiers & option)
        text += QStringLiteral("Alt+");
    if (modifiers & shift)
        text += QStringLiteral("Shift+");
    return text + keyDisplayName();
}

QByteArray KeyCombo::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("key"), key);
    // JSON numbers are doubles; every flag combination that has a meaning fits exactly.
    o.insert(QStringLiteral("modifierRawValue"), double(modifiers));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<KeyCombo> KeyCombo::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue key = o.value(QStringLiteral("key"));
    const QJsonValue raw = o.value(QStringLiteral("modifierRawValue"));
    if (!key.isString() || !raw.isDouble())
        return std::nullopt;
    const double value = raw.toDouble();
    // An unsigned integer: no sign, no fraction, within 64 bits.
    if (!(value >= 0 && value < 18446744073709551616.0) || value != double(quint64(value)))
        return std::nullopt;
    return KeyCombo { key.toString(), quint64(value) };
}

QKeySequence KeyCombo::toKeySequence() const
{
    int code = 0;
    if (key == QLatin1String("\r") || key == QLatin1String("\n"))
        code = Qt::Key_Return;
    else if (key == QLatin1String("\t"))
        code = Qt::Key_Tab;
    else if (key == QLatin1String(" "))
        code = Qt::Key_Space;
    else if (key == QLatin1String("\x1b"))
        code = Qt::Key_Escape;
    else if (key == QLatin1String("\x7f"))
        code = Qt::Key_Backspace;
    else if (key.size() == 1 && key.at(0).isPrint())
        // Qt's codes for printable keys are the upper-case character's code point.
        code = int(key.at(0).toUpper().unicode());
    if (code == 0)
        return {};
    if (modifiers & command)
        code |= Qt::ControlModifier;
    if (modifiers & option)
        code |= Qt::AltModifier;
    if (modifiers & shift)
        code |= Qt::ShiftModifier;
    if (modifiers & control)
        code |= Qt::MetaModifier;
    return QKeySequence(code);
}

} // namespace corvane
