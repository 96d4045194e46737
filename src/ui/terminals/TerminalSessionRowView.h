#pragma once

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

namespace corvane {

// One row of a terminal panel's session list: a green dot while a command runs, the session's
// name (edited in place) and a delete button tinted brighter under the pointer.
class TerminalSessionRowView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 28;
    enum Role { RunningRole = Qt::UserRole + 1, SessionIdRole };

    explicit TerminalSessionRowView(QObject *parent = nullptr);

    static QRect dotRect(const QRect &row);
    static QRect deleteButtonRect(const QRect &row);
    static QRect nameRect(const QRect &row);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    bool isDeleteHovered(const QModelIndex &index) const
    {
        return m_hoveredDelete == index && index.isValid();
    }

Q_SIGNALS:
    void deleteClicked(const QModelIndex &index);
    // The field's text when editing ends, unchanged.
    void renamed(const QModelIndex &index, const QString &text) const;

private:
    QPersistentModelIndex m_hoveredDelete;
};

} // namespace corvane
