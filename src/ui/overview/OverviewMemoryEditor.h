#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {
class ProjectOverviewViewModel;
namespace design {
class ChangedOnDiskBar;
class KestoButton;
} // namespace design
namespace transcript {
class LiveMarkdownEditor;
}
} // namespace corvane

namespace corvane::ui {

class RenderObserver;

// The open memory file as editable markdown filling the page. Every edit goes to the model and is
// written at once, off the main thread; a failed save or a change made on disk meanwhile shows
// above the text.
class OverviewMemoryEditor : public QWidget
{
    Q_OBJECT
public:
    static constexpr qreal baseFontSize = 12;
    static constexpr qreal maxContentWidth = 800;

    explicit OverviewMemoryEditor(ProjectOverviewViewModel *model, QWidget *parent = nullptr);

    transcript::LiveMarkdownEditor *editor() const { return m_editor; }
    // The save error shown, or empty text.
    QString errorText() const;
    bool showsChangedOnDisk() const;
    design::KestoButton *overwriteButton() const { return m_overwrite; }
    design::KestoButton *reloadButton() const { return m_reload; }

private:
    void render();
    void edited(const QString &text);

    ProjectOverviewViewModel *m_model;
    QWidget *m_errorRow;
    QLabel *m_errorText;
    design::ChangedOnDiskBar *m_changedRow;
    design::KestoButton *m_overwrite;
    design::KestoButton *m_reload;
    transcript::LiveMarkdownEditor *m_editor;
    // The file whose text the editor shows; until it shows the selected file's, it takes no typing.
    std::optional<QUrl> m_shownFile;
    RenderObserver *m_renderer;
};

} // namespace corvane::ui
