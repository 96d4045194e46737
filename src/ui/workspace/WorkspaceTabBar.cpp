/*
 * Turns lists of chats and open files into a row of pill widgets and passes their clicks on as
 * signals. In refresh() the two syncs create, reuse or retire pills and rebuild the order,
 * refreshPillStates hands out selection, activity and unsaved marks, and layoutPills computes
 * unscrolled frames that placePills shifts by the scroll offset. States go before layout because
 * the layout looks for the selected pill to bring it into view. The wheel changes only the offset,
 * and a resize repeats only the layout.
 */
#include "ui/workspace/WorkspaceTabBar.h"

#include "ui/workspace/ChatTabPill.h"
#include "ui/workspace/FileTabPill.h"
#include "ui/design/KestoNSButton.h"

#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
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
    , m_strip(new QWidget(this))
{
    m_strip->setObjectName(QStringLiteral("tabStrip"));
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
    // Pills whose chat has left the list go first. erase() already returns the next entry, so the
    // iterator is advanced only when a pill is kept.
    for (auto it = m_pillsByChatId.begin(); it != m_pillsByChatId.end();) {
        if (!ids.contains(it.key())) {
            retire(it.value());
            it = m_pillsByChatId.erase(it);
        } else {
            ++it;
        }
    }

    // The order is rebuilt from the input each time, so moving a chat in the list moves its pill
    // without building a new widget.
    QList<TabPillButton *> order;
    for (const auto &chat : m_chats) {
        if (!chat)
            continue;
        if (TabPillButton *existing = m_pillsByChatId.value(chat->id())) {
            existing->configure(chat);
            order.append(existing);
            continue;
        }
        auto *pill = new TabPillButton(chat, m_strip);
        // The handlers ask the pill for its chat when the signal arrives, so a pill configured
        // again since then reports the chat it holds now.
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
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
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
            // A URL listed twice shares one pill: a, b, a gives the order a, b. A second entry
            // would make the pill count for two frames.
            if (!order.contains(existing))
                order.append(existing);
            continue;
        }
        auto *pill = new FileTabPillButton(url, m_strip);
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

// Selection and unsaved marks are passed on only when they differ from what the pill has. The
// activity state is passed every time, as idle for a chat without an entry.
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
    // This also sizes the strip, whose width the scrolling below depends on, so it has to come
    // first.
    placeAddButton();
    const int n = int(m_pillOrder.size() + m_filePillOrder.size());
    if (n == 0)
        return;
    qreal available = width() - 2 * horizontalPadding - addButtonWidth - tabSpacing;
    if (available <= 0)
        return;
    available = std::max<qreal>(0, available - (n - 1) * tabSpacing);
    // The pills share the room left after the gaps: with 600 for 4 pills each gets 150. Were the
    // minimum 160, they would take 640 instead, and the row would outgrow the strip and scroll.
    const qreal pillWidth = std::max<qreal>(available / n, minTabWidth);
    const qreal top = (height() - tabHeight) / 2.0;

    m_frames.clear();
    qreal x = horizontalPadding;
    for (int i = 0; i < n; ++i) {
        m_frames.append(QRectF(x, top, pillWidth, tabHeight));
        x += pillWidth + tabSpacing;
    }

    // The active tab comes into view whenever it, the bar's size or the number of tabs changes;
    // otherwise the row stays where the user scrolled it.
    QWidget *active = activePill();
    // Chats before files, the same order as the frames, so an index into this list also fits
    // m_frames.
    QList<QWidget *> pills;
    for (TabPillButton *pill : std::as_const(m_pillOrder))
        pills.append(pill);
    for (FileTabPillButton *pill : std::as_const(m_filePillOrder))
        pills.append(pill);
    const int at = active ? int(pills.indexOf(active)) : -1;
    if (active != m_scrolledFor || at != m_scrolledAtIndex || size() != m_scrolledAtSize
        || n != m_scrolledWithPills) {
        m_scrolledFor = active;
        m_scrolledAtIndex = at;
        m_scrolledAtSize = size();
        m_scrolledWithPills = n;
        if (at >= 0) {
            const QRectF frame = m_frames.at(at);
            const qreal visible = visibleStrip().width();
            // The row moves just far enough to show the whole tab. In a strip 500 wide at offset
            // 0, a tab from 480 to 640 sets the offset to 140, which puts its right edge at the
            // strip's end.
            if (frame.left() - m_scrollOffset < horizontalPadding)
                m_scrollOffset = frame.left() - horizontalPadding;
            else if (frame.right() - m_scrollOffset > visible)
                m_scrollOffset = frame.right() - visible;
        }
    }
    placePills();
}

QRect WorkspaceTabBar::visibleStrip() const
{
    return m_strip->geometry();
}

QWidget *WorkspaceTabBar::activePill() const
{
    for (FileTabPillButton *pill : m_filePillOrder) {
        if (pill->isSelected())
            return pill;
    }
    for (TabPillButton *pill : m_pillOrder) {
        if (pill->isSelected())
            return pill;
    }
    return nullptr;
}

void WorkspaceTabBar::placePills()
{
    const int n = int(m_pillOrder.size() + m_filePillOrder.size());
    // The syncs can be called without a layout after them, leaving frames for a different number
    // of pills. Nothing moves then until layoutPills has run, as indexing could pass the end of
    // the list.
    if (m_frames.size() != n)
        return;
    const qreal overflow = n == 0 ? 0 : m_frames.back().right() - visibleStrip().width();
    // Callers may set the offset freely because it is limited here: a row ending at 900 in a strip
    // of 500 allows 0 to 400, and a row that fits goes back to 0.
    m_scrollOffset = std::clamp<qreal>(m_scrollOffset, 0, std::max<qreal>(0, overflow));
    const auto place = [&](QWidget *pill, const QRectF &frame) {
        // Both edges are rounded and the width follows from them, so rounding errors do not add up
        // along the row. Frames from 0 to 100.5 and 104.5 to 205 become 0 to 101 and 105 to 205,
        // still 4 apart.
        const int left = int(std::lround(frame.left() - m_scrollOffset));
        const int right = int(std::lround(frame.right() - m_scrollOffset));
        pill->setGeometry(left, int(std::lround(frame.top())), right - left, tabHeight);
    };
    int i = 0;
    for (TabPillButton *pill : std::as_const(m_pillOrder))
        place(pill, m_frames.at(i++));
    for (FileTabPillButton *pill : std::as_const(m_filePillOrder))
        place(pill, m_frames.at(i++));
}

void WorkspaceTabBar::placeAddButton()
{
    m_addButton->move(width() - horizontalPadding - addButtonWidth, (height() - addButtonWidth) / 2);
    // The pills show short of the add button, never under it.
    m_strip->setGeometry(0, 0, std::max(0, width() - horizontalPadding - addButtonWidth - tabSpacing),
                         height());
}

void WorkspaceTabBar::wheelEvent(QWheelEvent *event)
{
    // A row wider than the bar scrolls sideways with the wheel or the touchpad.
    const qreal overflow = m_frames.isEmpty() ? 0 : m_frames.back().right() - visibleStrip().width();
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    qreal delta = 0;
    // Pixel deltas are used as they are; without them the angle is halved, so a common wheel notch
    // of 120 scrolls by 60. The axis with the larger movement counts, which lets a plain vertical
    // wheel scroll the row.
    if (!pixels.isNull())
        delta = std::abs(pixels.x()) >= std::abs(pixels.y()) ? pixels.x() : pixels.y();
    else
        delta = (std::abs(angle.x()) >= std::abs(angle.y()) ? angle.x() : angle.y()) / 2.0;
    if (overflow <= 0 || delta == 0) {
        // An ignored wheel event goes on to the parent widget, which may scroll instead.
        event->ignore();
        return;
    }
    // A positive delta moves back towards the first tab. At either end placePills holds the
    // offset, yet the event is still accepted and does not reach the parent.
    m_scrollOffset -= delta;
    placePills();
    event->accept();
}

void WorkspaceTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
    layoutPills();
}

} // namespace corvane::design
