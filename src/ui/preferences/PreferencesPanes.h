#pragma once

#include "services/AppSettings.h"
#include "ui/preferences/PreferencesState.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace corvane {

namespace design {
class SwitchToggle;
}

namespace preferences {

// A label in the design font; `secondary` draws it in the secondary colour.
QLabel *textLabel(const QString &text, qreal points, QFont::Weight weight, bool secondary, QWidget *parent);
// The panes' shared look: a scrolling, centred column of at most `maxWidth` with cards on it.
// Returns the column's layout; the pane widget holds the scroll area.
QVBoxLayout *makePaneColumn(QWidget *pane, int maxWidth);
// A capitalised section header.
QLabel *sectionHeader(const QString &text, QWidget *parent);
// A rounded card over the primary colour; rows go in its vertical layout.
QWidget *makeCard(QWidget *parent);
// A title over a description, a spacer and `control` at the right.
QWidget *settingRow(const QString &title, const QString &description, QWidget *control, QWidget *parent);
// A divider between rows on a card, inset from both sides.
QWidget *cardDivider(QWidget *parent);

} // namespace preferences

// Name, onboarding at launch, hidden files and the public pages. Reads its values once when built
// and writes every change through at once.
class GeneralPreferencesView : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralPreferencesView(QWidget *parent = nullptr);

    QLineEdit *firstNameField() const { return m_firstName; }
    QLineEdit *lastNameField() const { return m_lastName; }
    design::SwitchToggle *onboardingSwitch() const { return m_onboarding; }
    design::SwitchToggle *hiddenFilesSwitch() const { return m_hiddenFiles; }
    // Null when the build has no such address.
    QPushButton *roadmapButton() const { return m_roadmap; }
    QPushButton *donateButton() const { return m_donate; }

private:
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_lastName = nullptr;
    design::SwitchToggle *m_onboarding = nullptr;
    design::SwitchToggle *m_hiddenFiles = nullptr;
    QPushButton *m_roadmap = nullptr;
    QPushButton *m_donate = nullptr;
};

// The updater's automatic check and a check at once. Nothing is installed by this application, so
// the automatic download stays off and disabled.
class UpdatesPreferencesView : public QWidget
{
    Q_OBJECT
public:
    explicit UpdatesPreferencesView(QWidget *parent = nullptr);

    design::SwitchToggle *autoCheckSwitch() const { return m_autoCheck; }
    design::SwitchToggle *autoDownloadSwitch() const { return m_autoDownload; }
    QPushButton *checkNowButton() const { return m_checkNow; }

private:
    design::SwitchToggle *m_autoCheck = nullptr;
    design::SwitchToggle *m_autoDownload = nullptr;
    QPushButton *m_checkNow = nullptr;
};

// One choice of appearance: a drawn preview of the mode over its label, outlined when selected.
class AppearanceModeButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Preview { automatic, light, dark };
    AppearanceModeButton(Preview preview, const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The label's: the button's font, semibold when chosen.
    QFont labelFont() const;

    Preview m_preview;
};

// Application appearance, terminal appearance and text size.
class AppearancePreferencesView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double minimumScale = 0.8;
    static constexpr double maximumScale = 1.4;

    explicit AppearancePreferencesView(QWidget *parent = nullptr);

    // In option order: Auto, Light, Dark.
    const QList<AppearanceModeButton *> &modeButtons() const { return m_modeButtons; }
    const QList<AppearanceModeButton *> &terminalButtons() const { return m_terminalButtons; }
    // Positions 8 to 14, tenths of the scale.
    QSlider *scaleSlider() const { return m_slider; }
    QLabel *scaleLabel() const { return m_scaleLabel; }
    static QString percentText(double scale);

private:
    void selectMode(AppSettings::AppearanceMode mode);
    void selectTerminalMode(AppSettings::TerminalAppearanceMode mode);
    void refreshButtons();

    AppSettings::AppearanceMode m_mode;
    AppSettings::TerminalAppearanceMode m_terminalMode;
    double m_scale;
    QList<AppearanceModeButton *> m_modeButtons;
    QList<AppearanceModeButton *> m_terminalButtons;
    QSlider *m_slider = nullptr;
    QLabel *m_scaleLabel = nullptr;
};

} // namespace corvane
