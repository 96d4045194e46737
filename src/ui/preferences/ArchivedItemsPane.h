#pragma once

#include "ui/preferences/PreferencesState.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>

class QListView;
class QStackedWidget;

namespace corvane {

class Clock;

namespace ui {
class RecordListModel;
}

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

private:
    QUuid idAt(int row) const;
    void dropLostSelection();

    Kind m_kind;
    PreferencesStateModel *m_state;
    std::unique_ptr<ui::RecordListModel> m_model;
    QStackedWidget *m_faces = nullptr;
    QListView *m_list = nullptr;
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

private:
    static Part partAt(const QRect &card, const QPoint &point, const QWidget *widget);
};

} // namespace corvane
