#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;

namespace corvane {

class CreatePRViewModel;
namespace transcript {
class LiveMarkdownEditor;
}
namespace design {
class KestoButton;
}
namespace ui {
class RenderObserver;
}

// The create-pull-request form over its model: title, a markdown description, the agent's
// Auto-fill, the error line, Cancel (Escape) and Create (Ctrl+Return). It keeps no state of its own
// and never closes its window: Cancel and Escape are heard through cancelRequested.
class CreatePRSheetView : public QWidget
{
    Q_OBJECT
public:
    explicit CreatePRSheetView(std::shared_ptr<CreatePRViewModel> model, QWidget *parent = nullptr);
    ~CreatePRSheetView() override;

    // A non-blank title, and neither a creation nor a fill-in running.
    static bool canCreate(const CreatePRViewModel &model);

    const std::shared_ptr<CreatePRViewModel> &model() const { return m_model; }
    QLabel *headerLabel() const { return m_header; }
    design::KestoButton *autoFillButton() const { return m_autoFill; }
    QLineEdit *titleField() const { return m_titleField; }
    transcript::LiveMarkdownEditor *bodyEditor() const { return m_editor; }
    QLabel *errorLabel() const { return m_error; }
    design::KestoButton *cancelButton() const { return m_cancel; }
    design::KestoButton *createButton() const { return m_create; }

    // Create and Ctrl+Return: starts the creation when canCreate.
    void startCreation();
    void render();

Q_SIGNALS:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    // Escape that a field let through (a line edit claims it before any shortcut).
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::shared_ptr<CreatePRViewModel> m_model;
    ui::RenderObserver *m_observer = nullptr;
    QLabel *m_header = nullptr;
    design::KestoButton *m_autoFill = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLineEdit *m_titleField = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    transcript::LiveMarkdownEditor *m_editor = nullptr;
    QLabel *m_error = nullptr;
    design::KestoButton *m_cancel = nullptr;
    design::KestoButton *m_create = nullptr;
};

} // namespace corvane
