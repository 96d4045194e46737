#pragma once

#include "model/Chat.h"
#include "session/ChatActivityState.h"
#include "ui/design/DesignTokens.h"

#include <QHash>
#include <QList>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace corvane::design {

class KestoNSButton;
class TabPillButton;
class FileTabPillButton;

// The strip of chat and file tabs above a workspace's chat area. The host sets the inputs and
// calls refresh(); clicks only report through the signals, and pills are kept by chat id and
// file URL so a refresh reuses them.
class WorkspaceTabBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minTabWidth = Size::minTabWidth;
    static constexpr int tabHeight = Size::tabHeight;
    static constexpr int tabSpacing = Spacing::tabStripSpacing;
    static constexpr int horizontalPadding = Spacing::tabStripPadding;
    static constexpr int addButtonWidth = Size::tabAddButton;

    explicit WorkspaceTabBar(QWidget *parent = nullptr);
    ~WorkspaceTabBar() override;

    // Inputs.
    std::vector<store::Ref<Chat>> chats;
    std::optional<QUuid> selectedChatId;
    QHash<QUuid, ChatActivityState> activityStates;
    QList<QUrl> openFiles;
    QSet<QUrl> dirtyFiles;
    std::optional<QUrl> activeFileURL;

    // Applies the inputs: syncChatPills, syncFilePills, refreshPillStates, then lays the pills out.
    void refresh();
    void syncChatPills();
    void syncFilePills();
    void refreshPillStates();
    // Places every pill by frame.
    void layoutPills();

    KestoNSButton *addButton() const { return m_addButton; }
    const QList<TabPillButton *> &pillOrder() const { return m_pillOrder; }
    const QList<FileTabPillButton *> &filePillOrder() const { return m_filePillOrder; }
    TabPillButton *pill(const QUuid &chatId) const { return m_pillsByChatId.value(chatId); }
    FileTabPillButton *filePill(const QUrl &url) const { return m_filePillsByURL.value(url); }
    // Exact frames of the last layout pass, chat pills first.
    const QList<QRectF> &pillFrames() const { return m_frames; }

    void addClicked();

signals:
    void chatSelected(const store::Ref<Chat> &chat);
    void chatArchiveRequested(const store::Ref<Chat> &chat);
    void chatMenuRequested(const store::Ref<Chat> &chat, QWidget *anchor);
    void addChatRequested();
    void fileSelected(const QUrl &url);
    void fileCloseRequested(const QUrl &url);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeAddButton();

    KestoNSButton *m_addButton;
    QHash<QUuid, TabPillButton *> m_pillsByChatId;
    QList<TabPillButton *> m_pillOrder;
    QHash<QUrl, FileTabPillButton *> m_filePillsByURL;
    QList<FileTabPillButton *> m_filePillOrder;
    QList<QRectF> m_frames;
};

} // namespace corvane::design
