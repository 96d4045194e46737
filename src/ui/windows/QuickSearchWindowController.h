#pragma once

#include "ui/windows/QuickSearchViewModel.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace corvane {

class QuickSearchView;

// The floating quick-search panel of one window: a frameless tool window 700 wide centred on its
// window (else the main screen), closed as soon as it stops being the active window. The chosen
// hit goes to the owner's handler once the panel has closed.
class QuickSearchWindowController : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<void(const SearchResult &result)>;
    static constexpr int minimumHeight = 60;

    QuickSearchWindowController(std::shared_ptr<store::ModelContainer> container, QWidget *parentWindow,
                                Handler onSelectResult, QObject *parent = nullptr);
    ~QuickSearchWindowController() override;

    // Starts afresh (empty query, every kind of hit), then shows, places and activates the panel.
    void show();
    void close();
    bool isVisible() const;
    // Centres the panel on its window, or on the main screen when the window is gone.
    void positionWindow();
    // The panel's frame for a height, as positionWindow() places it.
    static std::optional<QRect> panelFrame(int height, const std::optional<QRect> &parentFrame,
                                           const std::optional<QRect> &screenFrame);

    QWidget *panel() const { return m_panel; }
    QuickSearchView *view() const { return m_view; }
    QuickSearchViewModel *viewModel() const { return m_viewModel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void choose(const SearchResult &result);

    QuickSearchViewModel *m_viewModel;
    Handler m_onSelectResult;
    QPointer<QWidget> m_parentWindow;
    QWidget *m_panel;
    QuickSearchView *m_view;
};

} // namespace corvane
