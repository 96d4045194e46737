/*
 * Declares the widget that shows an import view model and passes the user's input back to it. The
 * constructor creates the inner widgets, after which the private render() is the one place that
 * copies model state into them. The public accessors hand out the inner widgets for direct use;
 * they stay children of the view, so callers must not delete them.
 */
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace corvane {

class ImportSessionDelegate;
class ImportSessionListModel;
class ImportWindowViewModel;

namespace ui {
class RenderObserver;
}

// The import window's whole content: title, filter bar, the grouped session list (or its
// loading, empty and no-match states), the error line and the footer with the import button.
// Reads everything from its view model; starts discovery when first shown.
class ImportWindowContentView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int headerHeight = 38;
    static constexpr int datePickerWidth = 120;
    static constexpr int modelPickerWidth = 150;
    // An upper limit, unlike the fixed picker widths: the search field may get narrower.
    static constexpr int searchMaxWidth = 200;

    // Needs a view model that is not null and that outlives the view, since the signal handlers
    // keep using it.
    explicit ImportWindowContentView(ImportWindowViewModel *viewModel, QWidget *parent = nullptr);
    ~ImportWindowContentView() override;

    ImportWindowViewModel *viewModel() const { return m_viewModel; }
    // Off, showing the view starts no discovery (the gallery's still loading state).
    void setDiscoversOnShow(bool discovers) { m_loadStarted = !discovers; }
    QComboBox *datePicker() const { return m_datePicker; }
    QComboBox *modelPicker() const { return m_modelPicker; }
    QLineEdit *searchField() const { return m_search; }
    QListView *listView() const { return m_list; }
    ImportSessionListModel *listModel() const { return m_listModel; }
    ImportSessionDelegate *delegate() const { return m_delegate; }
    QStackedWidget *listArea() const { return m_area; }
    // The message label alone. Its row, with the icon, is errorLine(), and that is the widget
    // shown or hidden.
    QLabel *errorLabel() const { return m_errorText; }
    QWidget *errorLine() const { return m_errorLine; }
    QPushButton *selectToggle() const { return m_selectToggle; }
    QLabel *countLabel() const { return m_count; }
    QLabel *progressLabel() const { return m_progress; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *importButton() const { return m_import; }
    // The list area's pages.
    QWidget *loadingPage() const { return m_loadingPage; }
    QWidget *emptyPage() const { return m_emptyPage; }
    QWidget *noMatchPage() const { return m_noMatchPage; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Needs the widgets to exist, so it first runs at the end of the constructor.
    void render();
    void pressSelectToggle();
    QWidget *makeStatePage(const QString &symbol, const QString &title, const QString &text,
                           bool centreLines);

    // Not owned; the destructor leaves it alone.
    ImportWindowViewModel *m_viewModel;
    ui::RenderObserver *m_observer = nullptr;
    // True once discovery was started from showEvent(), or when it was switched off beforehand
    // with setDiscoversOnShow(false).
    bool m_loadStarted = false;
    QComboBox *m_datePicker = nullptr;
    QComboBox *m_modelPicker = nullptr;
    QLineEdit *m_search = nullptr;
    // Holds the loading, empty, no-match and list pages; render() picks the one to show.
    QStackedWidget *m_area = nullptr;
    QWidget *m_loadingPage = nullptr;
    QWidget *m_emptyPage = nullptr;
    QWidget *m_noMatchPage = nullptr;
    QListView *m_list = nullptr;
    ImportSessionListModel *m_listModel = nullptr;
    ImportSessionDelegate *m_delegate = nullptr;
    QWidget *m_errorLine = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_errorText = nullptr;
    QPushButton *m_selectToggle = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_import = nullptr;
    QTimer *m_ageRefresh = nullptr;
    // The icon labels of the state pages, added by makeStatePage(). Each carries its symbol name
    // as a property for render() to draw.
    QList<QLabel *> m_stateIcons;
};

} // namespace corvane
