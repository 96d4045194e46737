#pragma once

#include "session/ImportableSession.h"
#include "ui/windows/ImportWindowViewModel.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace corvane {

class Clock;

// The import window's grouped list as flat rows: a title row per date group, then its sessions.
class ImportSessionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        SelectedRole,
        FirstInGroupRole,
        LastInGroupRole,
        FirstGroupRole,
        LastGroupRole
    };
    enum class Kind { groupTitle, session };

    struct Row {
        Kind kind = Kind::session;
        DateGroup group = DateGroup::today;
        ImportableSession session;
        bool firstInGroup = false;
        bool lastInGroup = false;
        bool firstGroup = false;
        bool lastGroup = false;
    };

    using QAbstractListModel::QAbstractListModel;

    // Takes the groups; rows are rebuilt only when the groups' sessions changed.
    void setGroups(const std::vector<std::pair<DateGroup, QList<ImportableSession>>> &groups);
    void setSelectedIds(const QSet<QString> &ids);
    const Row &row(int index) const { return m_rows.at(index); }
    const QSet<QString> &selectedIds() const { return m_selected; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<Row> m_rows;
    QSet<QString> m_selected;
};

// Paints the rows: group titles, and sessions on their group's card with a check mark, the first
// prompt, a detail line and a "Preview" button. Clicks are reported, not handled here.
class ImportSessionDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int columnMaxWidth = 500;
    static constexpr int listPaddingV = 20;
    static constexpr int groupSpacing = 16;
    static constexpr int titleSpacing = 8;
    static constexpr int rowPaddingH = 14;
    static constexpr int rowPaddingV = 10;
    static constexpr int rowSpacing = 14;
    static constexpr int textSpacing = 2;
    static constexpr qreal checkSize = 16;
    static constexpr qreal promptFont = 13;
    static constexpr qreal detailFont = 11;
    static constexpr qreal titleFont = 11;
    static constexpr int titleInset = 4;
    static constexpr qreal cardRadius = 8;
    static constexpr qreal cardOpacity = 0.06;

    ImportSessionDelegate(const ImportSessionListModel *model, const Clock *clock, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The column, the session's card part and its preview button within a row's rectangle.
    static QRect columnRect(const QRect &rowRect);
    QRect cardRect(const QRect &rowRect, const QModelIndex &index) const;
    QRect previewButtonRect(const QRect &rowRect, const QModelIndex &index) const;
    // "3 messages • model • 5 min ago".
    static QString detailText(const ImportableSession &session, const QDateTime &now);

signals:
    void toggled(const QString &sessionId);
    void previewRequested(const corvane::ImportableSession &session);

private:
    const ImportSessionListModel *m_model;
    const Clock *m_clock; // for the rows' ages
};

} // namespace corvane
