#pragma once

#include "git/GitBranch.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

// The branches a branch sheet lists.
class BranchListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setBranches(const QList<GitBranch> &branches);
    const QList<GitBranch> &branches() const { return m_branches; }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<GitBranch> m_branches;
};

// One branch of the sheet: the branch symbol, the name on one line, a check mark when selected;
// tinted when selected, faintly filled under the pointer.
class BranchRow : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void setSelectedName(const std::optional<QString> &name) { m_selected = name; }
    void setHovered(const QPersistentModelIndex &index) { m_hovered = index; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    std::optional<QString> m_selected;
    QPersistentModelIndex m_hovered;
};

// The list of a branch sheet: single clicks, hover.
class BranchListView : public QListView
{
    Q_OBJECT
public:
    BranchListView(BranchRow *row, QWidget *parent);

signals:
    void rowClicked(const QModelIndex &index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void setHovered(const QModelIndex &index);
    BranchRow *m_row;
    QPersistentModelIndex m_hovered;
};

// A sheet that asks for one branch of a list and confirms a named action on it. It knows nothing
// of git and never closes itself: the host's handlers of onSelect and onCancel do.
class BranchSelectSheetView : public QDialog
{
    Q_OBJECT
public:
    BranchSelectSheetView(const QString &title, const QString &actionLabel, const QList<GitBranch> &branches,
                          QWidget *parent = nullptr);

    QList<GitBranch> filteredBranches() const;
    QString searchText() const;
    void setSearchText(const QString &text);
    std::optional<QString> selectedBranch() const { return m_selected; }
    // A click on the row of this name.
    void clickBranch(const QString &name);
    // The confirming button's step: onSelect with the selection, nothing without one.
    void confirm();

    QLineEdit *searchField() const { return m_search; }
    BranchListView *listView() const { return m_list; }
    BranchListModel *listModel() const { return m_model; }
    QPushButton *actionButton() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void reject() override; // Escape

signals:
    void onSelect(const QString &name);
    void onCancel();

private:
    void sync();

    QList<GitBranch> m_branches;
    std::optional<QString> m_selected;
    QLineEdit *m_search;
    BranchListModel *m_model;
    BranchRow *m_row;
    BranchListView *m_list;
    QPushButton *m_cancel;
    QPushButton *m_action;
};

} // namespace corvane
