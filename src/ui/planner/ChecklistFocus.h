#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace corvane {

// Where the caret goes when a checklist row takes the focus.
struct ChecklistCaret {
    enum class Kind { start, end, position };
    Kind kind = Kind::end;
    int offset = 0; // for position

    static ChecklistCaret start() { return { Kind::start, 0 }; }
    static ChecklistCaret end() { return { Kind::end, 0 }; }
    static ChecklistCaret position(int offset) { return { Kind::position, offset }; }

    // The caret offset in `text`, in UTF-16 units, clamped to 0…length.
    int offsetIn(const QString &text) const;
    bool operator==(const ChecklistCaret &other) const
    {
        return kind == other.kind && (kind != Kind::position || offset == other.offset);
    }
    bool operator!=(const ChecklistCaret &other) const { return !(*this == other); }
};

// A one-shot request to move the keyboard focus into one checklist row.
struct ChecklistFocus {
    QUuid itemID;
    ChecklistCaret caret;
    bool operator==(const ChecklistFocus &other) const
    {
        return itemID == other.itemID && caret == other.caret;
    }
    bool operator!=(const ChecklistFocus &other) const { return !(*this == other); }
};

// The host's pending focus request, shared by its rows: the row of the named item applies it and
// clears it, unless the host replaced it meanwhile.
class ChecklistFocusState : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    const std::optional<ChecklistFocus> &request() const { return m_request; }
    void setRequest(const std::optional<ChecklistFocus> &request);

Q_SIGNALS:
    void requestChanged();

private:
    std::optional<ChecklistFocus> m_request;
};

} // namespace corvane
