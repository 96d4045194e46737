#pragma once

#include "platform/ObservedValue.h"
#include "ui/preferences/PreferencesState.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>

class QListView;
class QMessageBox;
class QStackedWidget;

namespace corvane {

class Clock;
class TimerHandle;

namespace ui {
class RecordListModel;
}

// "now" for the relative archive dates, moved on at every minute of the archive views' clock. Reads
// are observed, so a row or a view that showed "Archived … ago" is rendered again as time passes.
class ArchiveMinuteTick
{
public:
    static constexpr qint64 intervalMs = 60'000;
    explicit ArchiveMinuteTick(QObject *owner);
    ~ArchiveMinuteTick();
    QDateTime now() const { return m_now.get(); }

private:
    ObservedValue<QDateTime> m_now;
    std::unique_ptr<TimerHandle> m_timer;
};

// The archived chats or workspaces of the store, most recently updated first, live on the main
// context: a row selects (or deselects) its item for the inspector, restores it through the
// application, or deletes it for good after asking. A selected item that leaves the list is
// deselected.
class ArchivedItemsPane : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { chats, workspaces };
    enum Role { detailRole = Qt::UserRole + 1 };

    ArchivedItemsPane(Kind kind, PreferencesStateModel *state, QWidget *parent = nullptr);
    ~ArchivedItemsPane() override;

    // "now" for the archive dates (tests and the gallery hold it still).
    static void setClock(Clock *clock);
    static QDateTime now();

    Kind kind() const { return m_kind; }
    QListView *listView() const { return m_list; }
    bool showsEmptyFace() const;
    int rowCount() const;
    QString nameAt(int row) const;
    QString detailAt(int row) const;

    bool isSelected(int row) const;
    // The row's three actions.
    void toggleSelection(int row);
    void restore(int row);
    // Asks; on "Delete Permanently" the deletion runs while the pane stays usable.
    void requestDeletion(int row);
    // A double click on a chat's row: the chat in a window of its own.
    void openWindow(int row);

private:
    QUuid idAt(int row) const;
    void dropLostSelection();

    Kind m_kind;
    PreferencesStateModel *m_state;
    std::unique_ptr<ui::RecordListModel> m_model;
    QStackedWidget *m_faces = nullptr;
    QListView *m_list = nullptr;
    ArchiveMinuteTick m_tick;
};

class ArchivedChatsPreferencesView : public ArchivedItemsPane
{
    Q_OBJECT
public:
    explicit ArchivedChatsPreferencesView(PreferencesStateModel *state, QWidget *parent = nullptr)
        : ArchivedItemsPane(Kind::chats, state, parent)
    {
    }
};

class ArchivedWorkspacesPreferencesView : public ArchivedItemsPane
{
    Q_OBJECT
public:
    explicit ArchivedWorkspacesPreferencesView(PreferencesStateModel *state, QWidget *parent = nullptr)
        : ArchivedItemsPane(Kind::workspaces, state, parent)
    {
    }
};

// Asks before an archived item goes for good, window-modal on `parent`'s window; `onDelete` runs
// on "Delete Permanently". The box frees itself when it closes.
QMessageBox *askPermanentDeletion(ArchivedItemsPane::Kind kind, const QString &name, QWidget *parent,
                                  std::function<void()> onDelete);

// Paints an archived item's card row: name over details, then Restore and Delete.
class ArchivedItemRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    std::function<bool(int row)> isSelected;

    static constexpr int columnWidth = 500;
    enum class Part { row, restore, remove };
    // Where a row's part is painted: its card for `row`, else the button.
    static QRect partRect(const QRect &rowRect, const QModelIndex &index, Part part, const QWidget *widget);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void clicked(int row, ArchivedItemRowDelegate::Part part);
    void doubleClicked(int row);

private:
    static Part partAt(const QRect &card, const QPoint &point, const QWidget *widget);
};

} // namespace corvane
