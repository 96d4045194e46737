#pragma once

#include "model/Profile.h"
#include "services/ProfileAuthMonitor.h"
#include "ui/preferences/ProfileCardTexts.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace corvane {

namespace design {
class KestoMenuButton;
class ProgressSpinner;
} // namespace design

namespace ui {
class RenderObserver;
}

// One round choice of the card: a colour swatch or an icon, ringed when it is the chosen one.
class ProfileChoiceButton : public QAbstractButton
{
    Q_OBJECT
public:
    // `color` set: a swatch; else an icon choice with `symbol` (empty for "No icon").
    ProfileChoiceButton(std::optional<ProfileColor> color, QString symbol, QWidget *parent = nullptr);

    std::optional<ProfileColor> color() const { return m_color; }
    QString symbol() const { return m_symbol; }
    bool isChosen() const { return m_chosen; }
    void setChosen(bool chosen);

    QSize sizeHint() const override;

    static constexpr qreal diameter = 20;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ProfileColor> m_color;
    QString m_symbol;
    bool m_chosen = false;
};

// One sign-in row of the card: status mark, tool, detail, status line and its buttons.
class ProfileAccountRow : public QWidget
{
    Q_OBJECT
public:
    ProfileAccountRow(profilecard::AccountTool tool, QWidget *parent = nullptr);

    void setState(const profilecard::AuthState &state, const std::optional<QString> &storedEmail,
                  const std::optional<QDateTime> &loginDate);

    QLabel *detailLabel() const { return m_detail; }
    QLabel *statusLineLabel() const { return m_statusLine; }
    QLabel *markLabel() const { return m_mark; }
    design::ProgressSpinner *spinner() const { return m_spinner; }
    // Null for the Claude row.
    QPushButton *apiKeyButton() const { return m_apiKey; }
    QPushButton *stateButton() const { return m_stateButton; }
    profilecard::StateButton stateButtonKind() const { return m_button; }

Q_SIGNALS:
    void signInClicked();
    void refreshClicked();
    void apiKeyClicked();

private:
    profilecard::AccountTool m_tool;
    profilecard::StateButton m_button = profilecard::StateButton::none;
    QLabel *m_mark = nullptr;
    design::ProgressSpinner *m_spinner = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_statusLine = nullptr;
    QPushButton *m_apiKey = nullptr;
    QPushButton *m_stateButton = nullptr;
};

// A profile in the Profiles pane: avatar, name and menu; the two sign-ins; the two model choices;
// colour, icon and configuration folder. It reads its profile and the hidden models live and
// reports every action as a signal; it never writes a record and never starts a process.
class ProfileCard : public QWidget
{
    Q_OBJECT
public:
    ProfileCard(store::Ref<Profile> profile, bool isFirst, bool isLast,
                profilecard::AuthState claudeAuthState, profilecard::AuthState codexAuthState,
                QWidget *parent = nullptr);

    const store::Ref<Profile> &profile() const { return m_profile; }
    void setAuthStates(const profilecard::AuthState &claudeAuthState,
                       const profilecard::AuthState &codexAuthState);
    profilecard::AuthState claudeAuthState() const { return m_claudeState; }
    profilecard::AuthState codexAuthState() const { return m_codexState; }

    // A new menu with the card's actions, as the ellipsis button shows it.
    QMenu *makeMenu(QWidget *parent);
    design::KestoMenuButton *menuButton() const { return m_menuButton; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *defaultBadge() const { return m_badge; }
    QLabel *emailLabel() const { return m_email; }
    ProfileAccountRow *claudeRow() const { return m_claudeRow; }
    ProfileAccountRow *chatGPTRow() const { return m_chatGPTRow; }
    QComboBox *defaultModelMenu() const { return m_defaultModel; }
    QComboBox *commitMessageModelMenu() const { return m_commitModel; }
    const QList<ProfileChoiceButton *> &colorChoices() const { return m_colors; }
    // "No icon" first, then the icon list.
    const QList<ProfileChoiceButton *> &iconChoices() const { return m_icons; }
    QLabel *configDirLabel() const { return m_configDir; }
    QPushButton *revealButton() const { return m_reveal; }

    static constexpr int maxMenuWidth = 360;

Q_SIGNALS:
    void onRename();
    void onSetDefault();
    void onDelete();
    void onMoveUp();
    void onMoveDown();
    void onPickColor(corvane::ProfileColor color);
    void onPickIcon(const std::optional<QString> &iconName);
    void onRevealConfigDir();
    void onClaudeSignIn();
    void onCodexSignIn();
    void onCodexUseApiKey();
    void onRefreshClaudeAuth();
    void onRefreshCodexAuth();
    void onPickDefaultModel(const std::optional<QString> &modelId);
    void onPickCommitMessageModel(const std::optional<QString> &modelId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void fillMenu(QMenu *menu);
    void fillModelMenu(QComboBox *menu, const QString &noneTitle, const QList<AgentModelDescriptor> &models,
                       const std::optional<QString> &selected);

    store::Ref<Profile> m_profile;
    bool m_isFirst;
    bool m_isLast;
    profilecard::AuthState m_claudeState;
    profilecard::AuthState m_codexState;
    QWidget *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_badge = nullptr;
    QLabel *m_email = nullptr;
    design::KestoMenuButton *m_menuButton = nullptr;
    ProfileAccountRow *m_claudeRow = nullptr;
    ProfileAccountRow *m_chatGPTRow = nullptr;
    QComboBox *m_defaultModel = nullptr;
    QComboBox *m_commitModel = nullptr;
    QList<ProfileChoiceButton *> m_colors;
    QList<ProfileChoiceButton *> m_icons;
    QLabel *m_configDir = nullptr;
    QPushButton *m_reveal = nullptr;
    ui::RenderObserver *m_observer = nullptr;
    bool m_filling = false;
};

} // namespace corvane
