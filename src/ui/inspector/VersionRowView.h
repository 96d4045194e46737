#pragma once

#include "platform/store/Record.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

class QLineEdit;

namespace corvane {

class SkillVersion;
class SkillVersionHistoryView;

// The versions the history lists, newest first, as the inspector state holds them.
class SkillVersionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    void setVersions(std::vector<store::Ref<SkillVersion>> versions);
    const std::vector<store::Ref<SkillVersion>> &versions() const { return m_versions; }
    store::Ref<SkillVersion> versionAt(const QModelIndex &index) const;
    QModelIndex indexOf(const QUuid &id) const;
    // A row changed its height (its label editor opened or closed, its label changed).
    void rowChanged(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<store::Ref<SkillVersion>> m_versions;
};

// The label editor of one row: the shared label text, confirm and cancel.
class VersionLabelEditor : public QWidget
{
    Q_OBJECT
public:
    explicit VersionLabelEditor(QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }

signals:
    void saveRequested();
    void cancelRequested();

private:
    QLineEdit *m_field;
};

// Draws one version of the history: its badge, how long ago it was taken, its file count, the
// "Current" mark, and its label or the label editor. The row's actions (its hover menu button and
// context menu) belong to the history page, which builds both menus with one function.
class VersionRowView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit VersionRowView(SkillVersionHistoryView *history);

    // "1 file", "0 files", "3 files".
    static QString fileCountText(qsizetype count);
    static QString badgeText(qint64 versionNumber);

    // Where the parts of a row lie (for painting, hit-testing and the menu button).
    struct Geometry {
        QRect badge, date, count, current, menu, label;
        int height = 0;
    };
    Geometry geometry(const QRect &rowRect, const SkillVersion &version, bool isLatest,
                      bool isEditingLabel) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override { }
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    SkillVersionHistoryView *m_history;
};

} // namespace corvane
