/*
 * Runs a search panel that is built once, in the constructor, and reused for each showing. show()
 * clears the query and the filter, searches, and then shows, places and activates the panel. A
 * chosen hit comes from the view into choose(), which hides the panel before calling the owner's
 * handler. An event filter on the panel closes it on deactivation and recentres it on resize while
 * it is visible.
 */
#include "ui/windows/QuickSearchWindowController.h"

#include "platform/DesktopCompositing.h"
#include "ui/design/FloatingPanel.h"
#include "ui/foundation/SingleWindow.h"
#include "ui/windows/QuickSearchView.h"

#include <QEvent>
#include <QVBoxLayout>

namespace corvane {

QuickSearchWindowController::QuickSearchWindowController(std::shared_ptr<store::ModelContainer> container,
                                                         QWidget *parentWindow, Handler onSelectResult,
                                                         QObject *parent)
    : QObject(parent)
    , m_viewModel(new QuickSearchViewModel(std::move(container), this))
    , m_onSelectResult(std::move(onSelectResult))
    , m_parentWindow(parentWindow)
    , m_panel(new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint))
{
    m_panel->setObjectName(QStringLiteral("quickSearchPanel"));
    markApplicationWindow(m_panel);
    // Without a compositor the clear corners of a frameless window would be drawn black.
    m_panel->setAttribute(Qt::WA_TranslucentBackground, DesktopCompositing::isActive());
    auto *layout = new QVBoxLayout(m_panel);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the panel's size to the layout's size hint, so a change in the view's height resizes
    // the panel and reaches eventFilter() as a Resize.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new QuickSearchView(m_viewModel, m_panel);
    layout->addWidget(m_view);
    m_panel->installEventFilter(this);

    const QPointer<QuickSearchWindowController> self(this);
    connect(m_view, &QuickSearchView::onSelect, this, [self](const SearchResult &result) {
        if (self)
            self->choose(result);
    });
    connect(m_view, &QuickSearchView::onDismiss, this, [self] {
        if (self)
            self->close();
    });
}

QuickSearchWindowController::~QuickSearchWindowController()
{
    // The panel has no parent widget, so it is deleted here, and its child view with it. The view
    // model is a child of this object and goes later, in the QObject destructor, so it outlives
    // the view that uses it.
    delete m_panel;
}

void QuickSearchWindowController::show()
{
    m_viewModel->cancelPendingChoice();
    m_viewModel->setSearchText(QString());
    if (m_viewModel->filterMode() != SearchFilterMode::all)
        m_viewModel->setFilterMode(SearchFilterMode::all);
    m_viewModel->performSearch();
    m_panel->show();
    // eventFilter() ignores a Resize of a hidden panel, so each showing needs this call to place
    // it.
    positionWindow();
    bringWindowForward(m_panel);
    m_view->focusSearch();
}

void QuickSearchWindowController::close()
{
    // A Return still waiting for its hits opens nothing once the panel is gone.
    m_viewModel->cancelPendingChoice();
    m_panel->hide();
}

bool QuickSearchWindowController::isVisible() const
{
    return m_panel->isVisible();
}

std::optional<QRect> QuickSearchWindowController::panelFrame(int height,
                                                             const std::optional<QRect> &parentFrame,
                                                             const std::optional<QRect> &screenFrame)
{
    // A height of 40 is raised to the minimum of 60, while 300 stays 300.
    const QSize size(QuickSearchView::paletteWidth, std::max(height, minimumHeight));
    const std::optional<QPoint> origin = centredPanelOrigin(size, parentFrame, screenFrame);
    if (!origin)
        return std::nullopt;
    return QRect(*origin, size);
}

void QuickSearchWindowController::positionWindow()
{
    // Stays empty once the window is destroyed, because the QPointer then reads as null.
    std::optional<QRect> parentFrame;
    if (m_parentWindow)
        parentFrame = m_parentWindow->frameGeometry();
    // Wayland places windows itself and may leave the panel where it likes.
    if (const auto frame = panelFrame(m_panel->height(), parentFrame, mainScreenFrame()))
        m_panel->move(frame->topLeft());
}

void QuickSearchWindowController::choose(const SearchResult &result)
{
    // The panel closes before the owner opens anything.
    close();
    // Calling an empty std::function would throw, so a controller without a handler just closes.
    if (m_onSelectResult)
        m_onSelectResult(result);
}

bool QuickSearchWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The visibility test keeps a deactivation caused by hiding the panel from running close()
    // again.
    if (watched == m_panel && event->type() == QEvent::WindowDeactivate && m_panel->isVisible())
        close();
    // The panel grows and shrinks with its hits, which arrive after it is shown: it stays centred
    // for the size it has.
    if (watched == m_panel && event->type() == QEvent::Resize && m_panel->isVisible())
        positionWindow();
    // Both branches fall through to here, so the panel still receives the events that were acted
    // on.
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
