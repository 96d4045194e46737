#pragma once

#include "ui/design/VisualEffectBackground.h"
#include "ui/workspace/WorkspaceTabBar.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <optional>

class QLabel;

namespace corvane::design {
class KestoNSButton;
} // namespace corvane::design

namespace corvane::ui {

class HeaderButtonFader;

// The branch name under the title: plain secondary text, left-aligned, dimmed when fixed.
class BranchButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BranchButton(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The strip across the top of the chat column: branch symbol, title and branch on the left;
// project actions and toolbar buttons on the right; the workspace's tab bar below when a
// workspace is shown. Laid out by frames; the trailing buttons form a chain whose anchors move
// as buttons appear and disappear. Clicks go out as signals.
class ChatViewHeader : public design::VisualEffectBackground
{
    Q_OBJECT
public:
    static constexpr int titleRowHeight = 52;
    static constexpr int tabBarHeight = 36;
    static constexpr int heightWithTabBar = titleRowHeight + tabBarHeight;
    static constexpr int rowCentre = 26;
    static constexpr int trailingEdge = 8;
    static constexpr int buttonGap = 4;
    static constexpr int dividerGap = 6;
    static constexpr int sidebarToggleX = 78;
    static constexpr int toggleFadeMs = 200;
    static constexpr int branchIconX = 12;
    static constexpr int titleMaxWidth = 250;

    explicit ChatViewHeader(QWidget *parent = nullptr);
    ~ChatViewHeader() override;

    // 52, or 88 with the tab bar.
    int headerHeight() const { return m_tabBar ? heightWithTabBar : titleRowHeight; }

    void setTitle(const QString &title);
    QString title() const { return m_title; }
    // Lays the title out again around the branch button's text (written by its controller).
    void updateBranchLayout();

    void setSidebarToggleVisible(bool visible);
    void setInspectorToggleVisible(bool visible);
    void setArchivedChatsVisible(bool visible);
    // Re-anchors add-chat and archived-chats; without a value the archived button's own state.
    void updateTrailingButtonChain(std::optional<bool> archivedVisible = std::nullopt);
    // One button per project action, tagged by index; the divider shows only with actions.
    void setActionButtons(const QList<QPair<QString, QString>> &symbolsAndNames);

    // Creates the tab bar (kept until removed); with it the chat-options and add-chat buttons
    // hide, the tab bar offering both.
    design::WorkspaceTabBar *ensureTabBar();
    void removeTabBar();
    design::WorkspaceTabBar *tabBar() const { return m_tabBar; }

    // Parts, for the controller and tests.
    design::KestoNSButton *sidebarToggleButton() const { return m_sidebarToggle; }
    design::KestoNSButton *branchIcon() const { return m_branchIcon; }
    QLabel *chatNameField() const { return m_chatName; }
    BranchButton *branchButton() const { return m_branchButton; }
    const QList<design::KestoNSButton *> &actionButtons() const { return m_actionButtons; }
    design::KestoNSButton *actionSettingsButton() const { return m_actionSettings; }
    QWidget *actionDivider() const { return m_actionDivider; }
    design::KestoNSButton *addChatButton() const { return m_addChat; }
    design::KestoNSButton *archivedChatsButton() const { return m_archivedChats; }
    design::KestoNSButton *openProjectButton() const { return m_openProject; }
    design::KestoNSButton *terminalButton() const { return m_terminal; }
    design::KestoNSButton *chatMenuButton() const { return m_chatMenu; }
    design::KestoNSButton *inspectorToggleButton() const { return m_inspectorToggle; }
    bool isArchivedInChain() const { return m_archivedInChain; }
    HeaderButtonFader *sidebarToggleFader() const { return m_sidebarFader; }
    HeaderButtonFader *inspectorToggleFader() const { return m_inspectorFader; }

Q_SIGNALS:
    void sidebarToggleClicked();
    void branchIconClicked();
    void branchButtonClicked();
    void actionButtonClicked(int tag);
    void actionSettingsClicked();
    void addChatClicked();
    void archivedChatsClicked();
    void openClicked(QWidget *sender);
    void terminalClicked();
    void chatMenuClicked(QWidget *sender);
    void inspectorClicked();
    void heightChanged(int height);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    design::KestoNSButton *makeButton(const QString &symbol, const QString &toolTip);
    void layoutButtons();
    void elideTitle();
    // The title's widest: titleMaxWidth at the standard text size, scaled with it as far as `room`
    // (what the trailing buttons leave) allows.
    int titleWidthLimit(int room) const;

    design::KestoNSButton *m_sidebarToggle = nullptr;
    design::KestoNSButton *m_branchIcon = nullptr;
    QWidget *m_titleView = nullptr;
    QLabel *m_chatName = nullptr;
    BranchButton *m_branchButton = nullptr;
    QWidget *m_actionRow = nullptr;
    QList<design::KestoNSButton *> m_actionButtons;
    design::KestoNSButton *m_actionSettings = nullptr;
    QWidget *m_actionDivider = nullptr;
    design::KestoNSButton *m_addChat = nullptr;
    design::KestoNSButton *m_archivedChats = nullptr;
    HeaderButtonFader *m_archivedFader = nullptr;
    HeaderButtonFader *m_sidebarFader = nullptr;
    HeaderButtonFader *m_inspectorFader = nullptr;
    design::KestoNSButton *m_openProject = nullptr;
    design::KestoNSButton *m_terminal = nullptr;
    design::KestoNSButton *m_chatMenu = nullptr;
    design::KestoNSButton *m_inspectorToggle = nullptr;
    QPointer<design::WorkspaceTabBar> m_tabBar;
    QString m_title;
    bool m_sidebarToggleShown = false;
    bool m_inspectorToggleShown = false;
    bool m_archivedShown = false;
    bool m_addChatShown = false;
    bool m_chatMenuShown = true;
    bool m_archivedInChain = false;
};

} // namespace corvane::ui
