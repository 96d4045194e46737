#pragma once

#include <QByteArray>
#include <QHash>
#include <QKeySequence>
#include <QString>

#include <optional>

namespace corvane {

// One key combination: the key's characters without modifiers and the modifier flags held, with
// the flag values the stored combinations use.
struct KeyCombo {
    // Modifier flag raw values (as stored).
    static constexpr quint64 capsLock = 0x10000;
    static constexpr quint64 shift = 0x20000;
    static constexpr quint64 control = 0x40000;
    static constexpr quint64 option = 0x80000;
    static constexpr quint64 command = 0x100000;

    QString key;
    quint64 modifiers = 0;

    // "Meta+Ctrl+Alt+Shift+" as far as held, then the key's name ("Ctrl+Shift+T"); other flags
    // add nothing.
    QString displayString() const;
    QString keyDisplayName() const;

    // {"key": text, "modifierRawValue": unsigned integer}.
    QByteArray toJson() const;
    // Needs both members with those types; the raw value is taken unmasked.
    static std::optional<KeyCombo> fromJson(const QByteArray &json);

    // For menus and buttons: command → Ctrl, option → Alt, shift → Shift, control → Meta. Empty
    // when the key is not a single character or a named key.
    QKeySequence toKeySequence() const;

    friend bool operator==(const KeyCombo &a, const KeyCombo &b)
    {
        return a.key == b.key && a.modifiers == b.modifiers;
    }
    friend bool operator!=(const KeyCombo &a, const KeyCombo &b) { return !(a == b); }
};

inline size_t qHash(const KeyCombo &combo, size_t seed = 0)
{
    return ::qHash(combo.modifiers, uint(::qHash(combo.key, uint(seed))));
}

} // namespace corvane
