#pragma once

#include "model/Chat.h"
#include "session/ChatActivityState.h"
#include "ui/design/DesignTokens.h"

#include <QHash>
#include <QList>
#include <QPointer>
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

    // Inputs, applied by refresh().
    void setChats(std::vector<store::Ref<Chat>> chats) { m_chats = std::move(chats); }
    void setSelectedChatId(const std::optional<QUuid> &id) { m_selectedChatId = id; }
    void setActivityStates(const QHash<QUuid, ChatActivityState> &states) { m_activityStates = states; }
    void setOpenFiles(const QList<QUrl> &files) { m_openFiles = files; }
    void setDirtyFiles(const QSet<QUrl> &files) { m_dirtyFiles = files; }
    void setActiveFileURL(const std::optional<QUrl> &url) { m_activeFileURL = url; }
    const std::vector<store::Ref<Chat>> &chats() const { return m_chats; }
    const std::optional<QUuid> &selectedChatId() const { return m_selectedChatId; }
    const QHash<QUuid, ChatActivityState> &activityStates() const { return m_activityStates; }
    const QList<QUrl> &openFiles() const { return m_openFiles; }
    const QSet<QUrl> &dirtyFiles() const { return m_dirtyFiles; }
    const std::optional<QUrl> &activeFileURL() const { return m_activeFileURL; }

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
    // Exact frames of the last layout pass, chat pills first, before scrolling.
    const QList<QRectF> &pillFrames() const { return m_frames; }
    // The part of the bar the pills show in (up to the add button), and how far the row of pills
    // is scrolled in it when it is wider.
    QRect visibleStrip() const;
    qreal scrollOffset() const { return m_scrollOffset; }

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
    void wheelEvent(QWheelEvent *event) override;

private:
    void placeAddButton();
    // The selected pill, file or chat, if any.
    QWidget *activePill() const;
    // Moves the pills by the scroll offset, kept within the row.
    void placePills();

    std::vector<store::Ref<Chat>> m_chats;
    std::optional<QUuid> m_selectedChatId;
    QHash<QUuid, ChatActivityState> m_activityStates;
    QList<QUrl> m_openFiles;
    QSet<QUrl> m_dirtyFiles;
    std::optional<QUrl> m_activeFileURL;
    KestoNSButton *m_addButton;
    QHash<QUuid, TabPillButton *> m_pillsByChatId;
    QList<TabPillButton *> m_pillOrder;
    QHash<QUrl, FileTabPillButton *> m_filePillsByURL;
    QList<FileTabPillButton *> m_filePillOrder;
    QList<QRectF> m_frames;
    // Clips the pills short of the add button; a row wider than it scrolls.
    QWidget *m_strip;
    qreal m_scrollOffset = 0;
    // What the row was last scrolled for: the active pill is brought into view when it changes.
    QPointer<QWidget> m_scrolledFor;
    int m_scrolledAtIndex = -1;
    QSize m_scrolledAtSize;
    int m_scrolledWithPills = 0;
};

} // namespace corvane::design
