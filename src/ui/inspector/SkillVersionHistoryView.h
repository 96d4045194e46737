#pragma once

#include "platform/store/Record.h"

#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListView;
class QMenu;
class QStackedWidget;

namespace corvane {

class Clock;
class InspectorPresenter;
class InspectorViewModel;
class Skill;
class SkillVersion;
class SkillVersionListModel;
class TimerHandle;
class VersionRowView;

namespace design {
class KestoMenuButton;
}
namespace store {
class ModelContainer;
}
namespace ui {
class RenderObserver;
}

// The skill inspector's History page: the skill's stored versions, newest first, the current one
// marked; a version can be labelled, previewed, restored (after a confirmation) and deleted. A
// failed restore shows in a banner above the list.
class SkillVersionHistoryView : public QWidget
{
    Q_OBJECT
public:
    SkillVersionHistoryView(store::Ref<Skill> skill, InspectorViewModel *inspector,
                            std::shared_ptr<store::ModelContainer> container,
                            std::shared_ptr<InspectorPresenter> presenter, QWidget *parent = nullptr);
    ~SkillVersionHistoryView() override;

    // The clock relative dates are read from; its minute tick repaints them all at once.
    void setClock(Clock *clock);
    Clock &clock() const { return *m_clock; }

    const store::Ref<Skill> &skill() const { return m_skill; }
    bool isLatest(const SkillVersion &version) const;
    std::optional<QUuid> editingLabelVersionId() const { return m_editingLabelVersionId; }
    QString editingLabelText() const { return m_editingLabelText; }
    void setEditingLabelText(const QString &text);
    std::optional<QString> restoreError() const { return m_restoreError; }
    store::Ref<SkillVersion> versionToRestore() const { return m_versionToRestore; }

    // The row actions.
    void startEditLabel(const store::Ref<SkillVersion> &version);
    void saveLabel(const store::Ref<SkillVersion> &version);
    void cancelEditLabel();
    void preview(const store::Ref<SkillVersion> &version);
    void askRestore(const store::Ref<SkillVersion> &version);
    void deleteVersion(const store::Ref<SkillVersion> &version);
    // The confirmation's buttons.
    void confirmRestore();
    void cancelRestore();
    void dismissRestoreError();
    // The banner's message; none hides it.
    void setRestoreError(const std::optional<QString> &error);
    void refresh();

    // The version menu, shared by a row's hover button and its context menu.
    void buildVersionMenu(QMenu *menu, const store::Ref<SkillVersion> &version);

    QListView *list() const { return m_list; }
    SkillVersionListModel *model() const { return m_model; }
    VersionRowView *rowView() const { return m_rowView; }
    design::KestoMenuButton *menuButton() const { return m_menuButton; }
    QWidget *banner() const { return m_banner; }
    QLabel *bannerText() const { return m_bannerText; }
    QWidget *emptyState() const { return m_empty; }
    QMessageBox *restoreConfirmation() const { return m_confirm; }
    // The row the pointer is over, or -1.
    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row);

    void render();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeMenuButton();
    void syncLabelEditor();

    store::Ref<Skill> m_skill;
    InspectorViewModel *m_vm;
    std::shared_ptr<store::ModelContainer> m_container;
    std::shared_ptr<InspectorPresenter> m_presenter;
    Clock *m_clock;
    std::unique_ptr<TimerHandle> m_tick;

    std::optional<QUuid> m_editingLabelVersionId;
    QString m_editingLabelText;
    store::Ref<SkillVersion> m_versionToRestore;
    std::optional<QString> m_restoreError;

    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QStackedWidget *m_body = nullptr;
    QWidget *m_empty = nullptr;
    QListView *m_list = nullptr;
    SkillVersionListModel *m_model = nullptr;
    VersionRowView *m_rowView = nullptr;
    design::KestoMenuButton *m_menuButton = nullptr;
    QPointer<QMessageBox> m_confirm;
    QPersistentModelIndex m_editorIndex;
    int m_hoveredRow = -1;
    ui::RenderObserver *m_render = nullptr;
};

} // namespace corvane
