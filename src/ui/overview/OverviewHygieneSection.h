#pragma once

#include "platform/store/Record.h"
#include "ui/overview/OverviewValues.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace corvane {
class Project;
}

namespace corvane::ui {

class RenderObserver;

// The overview's figures and the project's hygiene: four metric cards, a grid of six hygiene cards
// from the project record, and one detail panel for the open card with its actions. "Drop" and
// "Kill" ask first: a stash is uncommitted work, and a process may be the user's.
class OverviewHygieneSection : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewHygieneSection(QWidget *parent = nullptr);

    void setProject(store::Ref<Project> project);
    void setFigures(qint64 chatCount, qint64 branchCount, qint64 memoryCount);
    void setDetails(std::optional<HygieneDetails> details);
    void setLoading(bool loading);
    void setCheckingDependencies(bool checking);
    void setLoadingDiskUsage(bool loading);

    std::optional<QString> expandedCard() const { return m_expandedCard; }
    // What a tap on a card does: toggles its panel, or measures the disk usage.
    void tapCard(const QString &title);
    RenderObserver *renderer() const { return m_renderer; }

Q_SIGNALS:
    void applyStash(int index, const QString &commitId);
    // The stash as scanned: dropped only while it is still at its place.
    void dropStash(int index, const QString &commitId);
    void deleteBranch(const QString &name);
    void killProcess(qint64 pid);
    void checkDependencies();
    void loadDiskUsage();

private:
    void render();
    QWidget *buildMetricRow();
    QWidget *buildGrid();
    QWidget *buildPanel();
    QWidget *buildEmptyState(const QString &key);
    void confirm(const QString &title, const QString &text, const QString &action, std::function<void()> then);

    store::Ref<Project> m_project;
    qint64 m_chatCount = 0;
    qint64 m_branchCount = 0;
    qint64 m_memoryCount = 0;
    std::optional<HygieneDetails> m_details;
    bool m_loading = false;
    bool m_checkingDependencies = false;
    bool m_loadingDiskUsage = false;
    std::optional<QString> m_expandedCard;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
    RenderObserver *m_renderer;
};

// The uncommitted files of a hygiene report, painted as rows (lists can be long).
class FileStatusList : public QWidget
{
    Q_OBJECT
public:
    explicit FileStatusList(QList<GitFileStatus> files, QWidget *parent = nullptr);
    const QList<GitFileStatus> &files() const { return m_files; }
    QSize sizeHint() const override;
    int rowHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<GitFileStatus> m_files;
};

} // namespace corvane::ui
