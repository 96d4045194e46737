#pragma once

#include "model/Skill.h"
#include "platform/store/Record.h"
#include "ui/skills/SkillSheets.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedWidget;

namespace corvane {

class InspectorViewModel;
class PageEditorView;
class SkillDetailView;
class SkillsGridView;
class SkillsMetricCard;
class SkillsPageModel;
class WindowStateModel;

namespace design {
class KestoButton;
class KestoMenuButton;
class ProgressSpinner;
class SaveKeyScope;
} // namespace design
namespace store {
class ModelContainer;
}
namespace ui {
class RenderObserver;
}

// The Skills tool page: a header, then the grid of skill cards with their counts, or the open
// skill's body or page editor; the sheets for new, cloned, imported skills and new pages. Its logic
// is SkillsPageModel's; it scans when shown.
class SkillsOverviewToolView : public QWidget
{
    Q_OBJECT
public:
    SkillsOverviewToolView(WindowStateModel *windowState, QList<QUrl> projectPaths,
                           std::shared_ptr<store::ModelContainer> container, InspectorViewModel *inspector,
                           QWidget *parent = nullptr);
    ~SkillsOverviewToolView() override;

    SkillsPageModel *model() const { return m_model; }
    // The focus in `area` (the inspector showing the open skill) counts as the page's for Ctrl+S.
    void addSaveKeyArea(QWidget *area);
    void setProjectPaths(const QList<QUrl> &paths);

    SkillsGridView *grid() const { return m_grid; }
    SkillDetailView *detailView() const { return m_detail; }
    PageEditorView *pageEditor() const { return m_pageEditor; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *gridErrorLabel() const { return m_gridError; }
    QWidget *countRow() const { return m_countRow; }
    SkillsMetricCard *metric(int index) const { return m_metrics[index]; }
    // The grid area's shown state: "loading", "cards" or "empty".
    QString gridAreaState() const;
    design::KestoButton *headerButton(const QString &name) const;
    design::KestoMenuButton *moreMenuButton() const { return m_more; }
    CreateSkillSheet *createSheet() const { return m_createSheet; }
    CloneSkillSheet *cloneSheet() const { return m_cloneSheet; }
    ImportSkillSheet *importSheet() const { return m_importSheet; }
    CreatePageSheet *createPageSheet() const { return m_pageSheet; }
    ui::RenderObserver *renderer() const { return m_renderer; }

Q_SIGNALS:
    void toggleSidebarRequested();
    // The open skill, or none when the grid shows.
    void skillSelected(const store::Ref<Skill> &skill);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildGridPage();
    design::KestoButton *addHeaderButton(const QString &name, const QString &icon, const QString &title,
                                         const QString &help);
    void render();
    void renderSheets();

    WindowStateModel *m_windowState;
    SkillsPageModel *m_model;
    ui::RenderObserver *m_renderer = nullptr;
    design::SaveKeyScope *m_saveKey = nullptr;
    bool m_appeared = false;

    QWidget *m_header = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QList<design::KestoButton *> m_headerButtons;
    design::ProgressSpinner *m_headerSpinner = nullptr;
    QWidget *m_headerDivider = nullptr;
    design::KestoMenuButton *m_more = nullptr;

    QStackedWidget *m_content = nullptr;
    QWidget *m_gridPage = nullptr;
    QLabel *m_gridError = nullptr;
    QWidget *m_countRow = nullptr;
    SkillsMetricCard *m_metrics[3] = {};
    QStackedWidget *m_gridArea = nullptr;
    QWidget *m_loading = nullptr;
    SkillsGridView *m_grid = nullptr;
    QWidget *m_empty = nullptr;
    QList<QLabel *> m_scaledLabels;
    SkillDetailView *m_detail = nullptr;
    PageEditorView *m_pageEditor = nullptr;

    QPointer<CreateSkillSheet> m_createSheet;
    QPointer<CloneSkillSheet> m_cloneSheet;
    QPointer<ImportSkillSheet> m_importSheet;
    QPointer<CreatePageSheet> m_pageSheet;
};

} // namespace corvane
