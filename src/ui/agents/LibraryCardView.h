#pragma once

#include "model/DefinitionScope.h"
#include "platform/store/Record.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

class QListView;

namespace corvane {

class Project;
namespace design {
struct DesignColors;
}

// The records of a library grid, one row each, in the service's order.
template<class Item> class RecordListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void setItems(const std::vector<store::Ref<Item>> &items)
    {
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    const std::vector<store::Ref<Item>> &items() const { return m_items; }
    store::Ref<Item> itemAt(const QModelIndex &index) const
    {
        if (!index.isValid() || index.row() >= int(m_items.size()))
            return nullptr;
        return m_items[size_t(index.row())];
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto item = itemAt(index);
        if (!item)
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return title(*item);
        if (role == Qt::ToolTipRole)
            return item->filePath();
        return {};
    }

protected:
    virtual QString title(const Item &item) const = 0;

private:
    std::vector<store::Ref<Item>> m_items;
};

// Paints one record as a card of the two-column grid: symbol, title, location badge, description
// and a footer of the subclass's, on a faint fill that brightens under the pointer.
class LibraryCardView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int columnSpacing = 12;

    // Width of one card for a view of `viewportWidth`.
    static int cardWidth(int viewportWidth);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

protected:
    struct Card {
        QString title;
        QString description;
        QString location;
        bool inProject = false;
        QString icon;
        QString colorHex;
    };

    LibraryCardView(QListView *view, QColor design::DesignColors::*tint);

    // "User", or the project's name ("Project" without one).
    template<class Item> static QString locationOf(const Item &item)
    {
        if (item.scope() != DefinitionScope::project)
            return tr("User");
        const auto project = item.project();
        return project ? projectName(*project) : tr("Project");
    }
    template<class Item> static Card cardOf(const Item &item, const QString &title)
    {
        return {
            title,       item.descriptionText(), locationOf(item), item.scope() == DefinitionScope::project,
            item.icon(), item.colorHex()
        };
    }

    virtual std::optional<Card> cardAt(const QModelIndex &index) const = 0;
    virtual QFont footerFont() const = 0;
    // The footer's line at `y` in the card's padded rect `inner`.
    virtual void paintFooter(QPainter *painter, const QRect &inner, int y,
                             const QModelIndex &index) const = 0;

    QListView *view() const { return m_view; }

private:
    static QString projectName(const Project &project);
    int cardHeight(const Card &card, int width) const;

    QListView *m_view;
    QColor design::DesignColors::*m_tint;
};

} // namespace corvane
