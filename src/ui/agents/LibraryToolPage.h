#pragma once

#include "ui/agents/LibraryToolModel.h"
#include "ui/foundation/LongLinePlainTextEdit.h"

#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QAbstractItemModel;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QStyledItemDelegate;
class QVBoxLayout;

namespace corvane {

class AgentsMetricCard;
class LibraryCreateSheet;
class WindowStateModel;

namespace design {
class ChangedOnDiskBar;
class KestoButton;
class KestoMenuButton;
class ProgressSpinner;
} // namespace design
namespace transcript {
class LiveMarkdownEditor;
}
namespace ui {
class RenderObserver;
}

// A library tool page (Agents, Flows): a header, the counts, and the grid of files or one file's
// editor. Its state and actions are the tool model's; a subclass gives the texts, the grid's model
// and cards, and the editor's fields.
class LibraryToolPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headerHeight = 52;
    static constexpr int maxContentWidth = 800;

    // A changed list rescans.
    void setProjectPaths(const QList<QUrl> &paths);

    // For tests and the gallery.
    QWidget *header() const { return m_header; }
    QListView *grid() const { return m_grid; }
    QStackedWidget *content() const { return m_gridStates; }
    QLabel *saveErrorLabel() const { return m_saveError; }
    design::ChangedOnDiskBar *changedOnDiskBar() const { return m_changedOnDisk; }
    QLineEdit *nameField() const { return m_nameField; }
    transcript::LiveMarkdownEditor *promptEditor() const { return m_prompt; }
    // The card menu for a grid row ("Show in File Manager" and the delete action).
    QMenu *cardMenu(const QModelIndex &index, QWidget *parent);

Q_SIGNALS:
    void toggleSidebarRequested();

protected:
    using Tint = QColor (*)(const QWidget *);
    struct Metric {
        QString title;
        QString icon;
        Tint tint;
    };
    struct Texts {
        QString pageName;
        QString headerName;
        QString newName;
        QString newHelp;
        QString deleteTitle;
        QString gridName;
        QString editorName;
        QString title;
        QString icon;
        Tint tint;
        QString loading;
        QString emptyTitle;
        QString emptyText;
        Metric metrics[3];
    };

    static QColor purpleOf(const QWidget *widget);
    static QColor blueOf(const QWidget *widget);

    LibraryToolPage(WindowStateModel *windowState, QWidget *parent);
    // Lays the page out for `model` (made by the subclass, owned by the page) and starts rendering.
    void build(LibraryToolModel *model, const Texts &texts);

    virtual AgentsMetricCard *newMetricCard(const Metric &metric, QWidget *parent);
    virtual QAbstractItemModel *newListModel(QListView *grid) = 0;
    virtual QStyledItemDelegate *newCardView(QListView *grid) = 0;
    // Hands the model's files to the grid's list model where they changed.
    virtual void syncListModel() = 0;
    virtual bool hasItems() const = 0;
    virtual void openRow(const QModelIndex &index) = 0;
    virtual QString rowFilePath(const QModelIndex &index) const = 0;
    // The row's delete, bound to the file the row shows now.
    virtual std::function<void()> rowDeleter(const QModelIndex &index) = 0;
    // Before the editor's first widget.
    virtual void prepareEditor(QScrollArea *, QWidget *) { }
    virtual void buildEditorFields() = 0;
    virtual void renderEditor(bool grid) = 0;
    virtual LibraryCreateSheet *newCreateSheet() = 0;

    LibraryCreateSheet *sheet() const { return m_sheet; }
    QList<AgentsMetricCard *> metrics() const { return m_metrics; }

    // The editor's building blocks, for buildEditorFields.
    QWidget *editorForm() const { return m_form; }
    QVBoxLayout *section(const QString &caption);
    QWidget *labelled(const QString &label, QWidget *control);
    template<class Model, class Values>
    QLineEdit *lineField(Model *model, const QString &placeholder, QString Values::*member)
    {
        auto *field = new QLineEdit;
        field->setPlaceholderText(placeholder);
        connect(field, &QLineEdit::textEdited, model, [model, member](const QString &text) {
            Values values = model->edit();
            values.*member = text;
            model->setEdit(values);
        });
        return field;
    }
    template<class Model> ui::LongLinePlainTextEdit *makeDescriptionField(Model *model)
    {
        m_descriptionField = newDescriptionField();
        connect(m_descriptionField, &QPlainTextEdit::textChanged, model, [this, model] {
            auto values = model->edit();
            values.description = m_descriptionField->text();
            model->setEdit(values);
        });
        return m_descriptionField;
    }
    template<class Model, class Values>
    transcript::LiveMarkdownEditor *makePromptField(Model *model, QString Values::*member)
    {
        m_prompt = newPromptField();
        connectPrompt([model, member](const QString &text) {
            Values values = model->edit();
            values.*member = text;
            model->setEdit(values);
        });
        return m_prompt;
    }
    void setNameField(QLineEdit *field) { m_nameField = field; }

    // The editor's shared rendering: the save error, captions and labels; then the line fields and
    // the description.
    void renderEditorFrame();
    void renderFields(const std::vector<std::pair<QLineEdit *, QString>> &lines, const QString &description);
    void renderPrompt(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The Save button's action, for Ctrl+S on the page; Save Again for a file gone from disk.
    void saveFromKey();
    void buildHeader(const Texts &texts);
    QWidget *buildGridPage(const Texts &texts);
    QWidget *buildEditorPage(const Texts &texts);
    ui::LongLinePlainTextEdit *newDescriptionField();
    transcript::LiveMarkdownEditor *newPromptField();
    void connectPrompt(std::function<void(const QString &)> apply);
    void render();
    void syncSheet();

    LibraryToolModel *m_library = nullptr;
    QPointer<WindowStateModel> m_windowState;
    ui::RenderObserver *m_observer = nullptr;
    QString m_title;
    QString m_icon;
    Tint m_tint = nullptr;
    QString m_deleteTitle;

    QWidget *m_header = nullptr;
    design::KestoButton *m_sidebarButton = nullptr;
    design::KestoButton *m_backButton = nullptr;
    QLabel *m_titleIcon = nullptr;
    QLabel *m_titleText = nullptr;
    design::KestoButton *m_newButton = nullptr;
    design::ProgressSpinner *m_spinner = nullptr;
    design::KestoButton *m_reloadButton = nullptr;
    design::KestoButton *m_saveButton = nullptr;
    design::KestoButton *m_restoreButton = nullptr;
    QWidget *m_headerDivider = nullptr;
    design::KestoButton *m_revealButton = nullptr;
    design::KestoMenuButton *m_moreButton = nullptr;

    QStackedWidget *m_pages = nullptr;
    QWidget *m_metricStrip = nullptr;
    QList<AgentsMetricCard *> m_metrics;
    QStackedWidget *m_gridStates = nullptr;
    QLabel *m_loadingText = nullptr;
    QLabel *m_emptyIcon = nullptr;
    QLabel *m_emptyTitle = nullptr;
    QLabel *m_emptyText = nullptr;
    QListView *m_grid = nullptr;

    QWidget *m_form = nullptr;
    QVBoxLayout *m_formStack = nullptr;
    design::ChangedOnDiskBar *m_changedOnDisk = nullptr;
    QLabel *m_saveError = nullptr;
    QList<QLabel *> m_sectionCaptions;
    QList<QLabel *> m_fieldLabels;
    QLineEdit *m_nameField = nullptr;
    ui::LongLinePlainTextEdit *m_descriptionField = nullptr;
    transcript::LiveMarkdownEditor *m_prompt = nullptr;

    QPointer<LibraryCreateSheet> m_sheet;
};

// A library tool page over `Model`'s records, shown in a `ListModel` grid painted by `CardView`;
// `Sheet` creates new ones.
template<class Model, class ListModel, class CardView, class Sheet>
class LibraryToolPageOf : public LibraryToolPage
{
public:
    Model *model() const { return m_model; }
    // For tests and the gallery.
    Sheet *createSheet() const { return static_cast<Sheet *>(sheet()); }

protected:
    LibraryToolPageOf(WindowStateModel *windowState, QList<QUrl> projectPaths,
                      std::shared_ptr<store::ModelContainer> container, QWidget *parent)
        : LibraryToolPage(windowState, parent)
        , m_model(new Model(std::move(container), std::move(projectPaths), this))
    {
    }

    QAbstractItemModel *newListModel(QListView *grid) override
    {
        m_listModel = new ListModel(grid);
        return m_listModel;
    }
    QStyledItemDelegate *newCardView(QListView *grid) override { return new CardView(grid); }
    void syncListModel() override
    {
        if (m_listModel->items() != m_model->items())
            m_listModel->setItems(m_model->items());
    }
    bool hasItems() const override { return !m_model->items().empty(); }
    void openRow(const QModelIndex &index) override { m_model->openEditor(m_listModel->itemAt(index)); }
    QString rowFilePath(const QModelIndex &index) const override
    {
        const auto item = m_listModel->itemAt(index);
        return item ? item->filePath() : QString();
    }
    std::function<void()> rowDeleter(const QModelIndex &index) override
    {
        return [model = m_model, item = m_listModel->itemAt(index)] { model->deleteItem(item); };
    }
    LibraryCreateSheet *newCreateSheet() override { return new Sheet(m_model, this); }

    Model *m_model;
    ListModel *m_listModel = nullptr;
};

} // namespace corvane
