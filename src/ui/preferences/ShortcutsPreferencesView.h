#pragma once

#include "services/KeyCombo.h"
#include "services/KeyboardShortcutAction.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

// Takes the next key press with Ctrl, Alt or Meta held as a combination. While it has the focus it
// claims those presses before any menu or shortcut sees them. Escape cancels; a press without
// Ctrl, Alt or Meta beeps and is not recorded.
class ShortcutRecorderField : public QWidget
{
    Q_OBJECT
public:
    enum class Outcome { cancel, record, refuse, ignore };
    struct Decision {
        Outcome outcome = Outcome::ignore;
        KeyCombo combo;
    };
    // Ctrl → command, Alt → option, Meta → control, Shift → shift; the key as a lower-case
    // character. Keys without a character (arrows, function keys, lone modifiers) are ignored.
    static Decision decide(int key, Qt::KeyboardModifiers modifiers);

    explicit ShortcutRecorderField(QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A combination with Ctrl, Alt or Meta was pressed.
    void recorded(const corvane::KeyCombo &combo);
    // Escape ended the recording.
    void cancelled();
    // A press without Ctrl, Alt or Meta was refused (and the bell sounded).
    void refused();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_label = nullptr;
};

// The combination's button: its text in a small monospaced chip.
class ShortcutComboButton : public QAbstractButton
{
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One action: its title, then its combination (with a reset button when it is not the default)
// or, while recording, the recorder.
class ShortcutRow : public QWidget
{
    Q_OBJECT
public:
    ShortcutRow(KeyboardShortcutAction action, QWidget *parent = nullptr);

    void setState(const KeyCombo &currentCombo, bool isRecording, bool isDefault);

    KeyboardShortcutAction action() const { return m_action; }
    bool isRecording() const { return m_isRecording; }
    ShortcutComboButton *comboButton() const { return m_comboButton; }
    QAbstractButton *resetButton() const { return m_resetButton; }
    ShortcutRecorderField *recorder() const { return m_recorder; }

signals:
    void startRecordingRequested();
    void recorded(const corvane::KeyCombo &combo);
    void recordingCancelled();
    void resetRequested();

private:
    KeyboardShortcutAction m_action;
    bool m_isRecording = false;
    ShortcutComboButton *m_comboButton = nullptr;
    QAbstractButton *m_resetButton = nullptr;
    ShortcutRecorderField *m_recorder = nullptr;
};

// The rebindable actions in their menus' sections, each with its combination. Reads the stored
// combinations once when built and writes every change through at once.
class ShortcutsPreferencesView : public QWidget
{
    Q_OBJECT
public:
    // Every action's stored combination, else its default.
    static std::map<KeyboardShortcutAction, KeyCombo> initialShortcuts();

    explicit ShortcutsPreferencesView(QWidget *parent = nullptr);

    const std::map<KeyboardShortcutAction, KeyCombo> &shortcuts() const { return m_shortcuts; }
    std::optional<KeyboardShortcutAction> recordingAction() const { return m_recordingAction; }
    std::optional<QString> conflictWarning() const { return m_conflictWarning; }

    ShortcutRow *row(KeyboardShortcutAction action) const { return m_rows.at(action); }
    QLabel *warningLabel() const { return m_warningText; }
    QWidget *warningRow() const { return m_warningRow; }
    QPushButton *resetAllButton() const { return m_resetAll; }

    void startRecording(KeyboardShortcutAction action);
    void record(KeyboardShortcutAction action, const KeyCombo &combo);
    void cancelRecording();
    void reset(KeyboardShortcutAction action);
    void resetAll();

private:
    void refresh();

    void placeWarningUnder(ShortcutRow *row);

    std::map<KeyboardShortcutAction, KeyCombo> m_shortcuts;
    std::optional<KeyboardShortcutAction> m_recordingAction;
    std::optional<QString> m_conflictWarning;
    std::map<KeyboardShortcutAction, ShortcutRow *> m_rows;
    QWidget *m_warningRow = nullptr;
    QLabel *m_warningText = nullptr;
    QPushButton *m_resetAll = nullptr;
};

} // namespace corvane
