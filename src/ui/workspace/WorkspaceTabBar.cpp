#include "ui/workspace/WorkspaceTabBar.h"

#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/FileTabPill.h"
#include "ui/design/KestoNSButton.h"

#include <QPointer>
#include <QResizeEvent>

#include <cmath>

namespace corvane::design {

namespace {
// Removed pills leave the view tree at once but are deleted later: the click that removed them
// may still be running inside one of them.
void retire(QWidget *pill)
{
    pill->disconnect(); // a retired pill reports nothing more
    pill->hide();
    pill->setParent(nullptr);
    pill->deleteLater();
}
} // namespace

WorkspaceTabBar::WorkspaceTabBar(QWidget *parent)
    : QWidget(parent)
    , m_addButton(
          new KestoNSButton(KestoButtonStyle::toolbar(HoverButtonSize::small, ToolbarTint::secondary()),
                            QStringLiteral("plus"), QString(), tr("Add Chat to Workspace"), this))
{
    m_addButton->setFixedSize(addButtonWidth, addButtonWidth);
    connect(m_addButton, &QAbstractButton::clicked, this, &WorkspaceTabBar::addClicked);
    placeAddButton();
}

WorkspaceTabBar::~WorkspaceTabBar() = default;

void WorkspaceTabBar::addClicked()
{
    emit addChatRequested();
}

void WorkspaceTabBar::refresh()
{
    syncChatPills();
    syncFilePills();
    refreshPillStates();
    layoutPills();
}

void WorkspaceTabBar::syncChatPills()
{
    QSet<QUuid> ids;
    for (const auto &chat : m_chats) {
        if (chat)
            ids.insert(chat->id());
    }
    for (auto it = m_pillsByChatId.begin(); it != m_pillsByChatId.end();) {
        if (!ids.contains(it.key())) {
            retire(it.value());
            it = m_pillsByChatId.erase(it);
        } else {
            ++it;
        }
    }

    QList<TabPillButton *> order;
    for (const auto &chat : m_chats) {
        if (!chat)
            continue;
        if (TabPillButton *existing = m_pillsByChatId.value(chat->id())) {
            existing->configure(chat);
            order.append(existing);
            continue;
        }
        auto *pill = new TabPillButton(chat, this);
        connect(pill, &TabPillButton::selectRequested, this, [this, pill] {
            if (pill->chat())
                emit chatSelected(pill->chat());
        });
        connect(pill, &TabPillButton::archiveRequested, this, [this, pill] {
            if (pill->chat())
                emit chatArchiveRequested(pill->chat());
        });
        connect(pill, &TabPillButton::menuRequested, this, [this, pill](QWidget *anchor) {
            if (pill->chat())
                emit chatMenuRequested(pill->chat(), anchor);
        });
        pill->show();
        m_pillsByChatId.insert(chat->id(), pill);
        order.append(pill);
    }
    m_pillOrder = order;
}

void WorkspaceTabBar::syncFilePills()
{
    const QSet<QUrl> urls(m_openFiles.begin(), m_openFiles.end());
    for (auto it = m_filePillsByURL.begin(); it != m_filePillsByURL.end();) {
        if (!urls.contains(it.key())) {
            retire(it.value());
            it = m_filePillsByURL.erase(it);
        } else {
            ++it;
        }
    }

    QList<FileTabPillButton *> order;
    for (const QUrl &url : m_openFiles) {
        if (FileTabPillButton *existing = m_filePillsByURL.value(url)) {
            existing->configure(url);
            if (!order.contains(existing))
                order.append(existing);
            continue;
        }
        auto *pill = new FileTabPillButton(url, this);
        connect(pill, &FileTabPillButton::selectRequested, this, [this, pill] {
            if (pill->fileURL())
                emit fileSelected(*pill->fileURL());
        });
        connect(pill, &FileTabPillButton::closeRequested, this, [this, pill] {
            if (pill->fileURL())
                emit fileCloseRequested(*pill->fileURL());
        });
        pill->show();
        m_filePillsByURL.insert(url, pill);
        order.append(pill);
    }
    m_filePillOrder = order;
}

void WorkspaceTabBar::refreshPillStates()
{
    // Chat pills are selectable only while no file is shown in the editor.
    const bool fileActive = m_activeFileURL.has_value();
    for (TabPillButton *pill : std::as_const(m_pillOrder)) {
        const auto chat = pill->chat();
        if (!chat)
            continue;
        const bool selected = !fileActive && m_selectedChatId && chat->id() == *m_selectedChatId;
        if (selected != pill->isSelected())
            pill->setSelected(selected);
        pill->setActivityState(m_activityStates.value(chat->id(), ChatActivityState::idle));
    }
    for (FileTabPillButton *pill : std::as_const(m_filePillOrder)) {
        const auto url = pill->fileURL();
        if (!url)
            continue;
        const bool selected = m_activeFileURL && *url == *m_activeFileURL;
        if (selected != pill->isSelected())
            pill->setSelected(selected);
        const bool dirty = m_dirtyFiles.contains(*url);
        if (dirty != pill->isDirty())
            pill->setDirty(dirty);
    }
}

void WorkspaceTabBar::layoutPills()
{
    placeAddButton();
    const int n = int(m_pillOrder.size() + m_filePillOrder.size());
    if (n == 0)
        return;
    qreal available = width() - 2 * horizontalPadding - addButtonWidth - tabSpacing;
    if (available <= 0)
        return;
    available = std::max<qreal>(0, available - (n - 1) * tabSpacing);
    const qreal pillWidth = std::max<qreal>(available / n, minTabWidth);
    const qreal top = (height() - tabHeight) / 2.0;

    m_frames.clear();
    qreal x = horizontalPadding;
    const auto place = [&](QWidget *pill) {
        const QRectF frame(x, top, pillWidth, tabHeight);
        m_frames.append(frame);
        const int left = int(std::lround(frame.left()));
        const int right = int(std::lround(frame.right()));
        pill->setGeometry(left, int(std::lround(top)), right - left, tabHeight);
        x += pillWidth + tabSpacing;
    };
    for (TabPillButton *pill : std::as_const(m_pillOrder))
        place(pill);
    for (FileTabPillButton *pill : std::as_const(m_filePillOrder))
        place(pill);
}

void WorkspaceTabBar::placeAddButton()
{
    m_addButton->move(width() - horizontalPadding - addButtonWidth, (height() - addButtonWidth) / 2);
}

void WorkspaceTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
    layoutPills();
}

} // namespace corvane::design
