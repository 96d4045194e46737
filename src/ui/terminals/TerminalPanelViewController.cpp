/*
 * Runs a panel with a list of terminal sessions on the left, a draggable divider, and the active
 * session's terminal on the right. Sessions live in a vector in list order, their controllers in a
 * map under the same ids, and the list model reads the vector directly, so each change to it is
 * followed by a reload. The widgets are built on first request, and sessions can be added and
 * ended without them. To end a session its view is taken out of the pane and its controller handed
 * to the shared endings object; quitting instead ends all shells in one call and deletes the
 * controllers itself.
 */
#include "ui/terminals/TerminalPanelViewController.h"

#include "model/TerminalSession.h"
#include "platform/Clock.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SymbolIcon.h"
#include "ui/terminals/TerminalEndings.h"
#include "ui/terminals/TerminalProcesses.h"
#include "ui/terminals/TerminalSessionRowView.h"

#include <QAbstractListModel>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace corvane {

namespace {

void log(const QString &line)
{
    qInfo().noquote() << QStringLiteral("[TerminalPanel] ") + line;
}

// The form used for ids in the log: upper case and without braces.
QString idText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The narrow strip between the list and the terminal; dragging it sets the list's width.
class PanelDivider : public QWidget
{
public:
    PanelDivider(TerminalPanelViewController *panel, QWidget *parent)
        : QWidget(parent)
        , m_panel(panel)
    {
        setObjectName(QStringLiteral("terminalPanelDivider"));
        // The strip is 5 pixels wide to be easy to grab, but only one pixel is painted, at x = 2
        // (5 / 2 in whole numbers).
        setFixedWidth(5);
        setCursor(Qt::SplitHCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(width() / 2, 0, 1, height()), design::DesignColors::of(this).separator);
    }
    // Global coordinates, because the divider itself moves as the list grows, which would shift
    // local positions during the drag.
    void mousePressEvent(QMouseEvent *event) override { m_lastX = event->globalPos().x(); }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        // Passes on the step since the last event, not the distance from the press. Pressed at 300
        // and moved to 312 and then 315, the panel gets 12 and then 3.
        m_panel->dragDivider(event->globalPos().x() - m_lastX);
        m_lastX = event->globalPos().x();
    }

private:
    TerminalPanelViewController *m_panel;
    int m_lastX = 0;
};

} // namespace

// The panel's sessions as list rows; the panel resets it whenever a session changes.
class TerminalSessionListModel : public QAbstractListModel
{
public:
    explicit TerminalSessionListModel(const std::vector<std::shared_ptr<TerminalSession>> &sessions,
                                      QObject *parent)
        : QAbstractListModel(parent)
        , m_sessions(sessions)
    {
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_sessions.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The vector is shared with the panel and can already be shorter than the view believes,
        // between an erase and the reload that follows it. Such a row yields an empty value
        // instead of reading past the end.
        if (!index.isValid() || index.row() >= int(m_sessions.size()))
            return {};
        const TerminalSession &session = *m_sessions[size_t(index.row())];
        switch (role) {
        // Both roles give the name, so the inline editor opens with the current one. The edited
        // text does not return through the model: the row delegate's renamed signal carries it to
        // the panel.
        case Qt::DisplayRole:
        case Qt::EditRole:
            return session.name;
        case TerminalSessionRowView::RunningRole:
            return session.isRunning;
        case TerminalSessionRowView::SessionIdRole:
            return session.id;
        default:
            return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // QAbstractListModel does not mark items as editable by itself, and without this flag a
        // double click would not open the editor.
        return QAbstractListModel::flags(index) | Qt::ItemIsEditable;
    }
    void reload()
    {
        // The data has already changed by now, so this only tells the view to read everything
        // again. A reset also drops the current row, which is why the panel selects the active one
        // again afterwards.
        beginResetModel();
        endResetModel();
    }

private:
    // A reference to the panel's own vector, not a copy. The vector must stay at its place for as
    // long as the model is in use.
    const std::vector<std::shared_ptr<TerminalSession>> &m_sessions;
};

TerminalPanelViewController::TerminalPanelViewController(
    QString workingDirectory, Clock *clock, TerminalViewController::EnvironmentSource environment,
    QObject *parent)
    : QObject(parent)
    , m_workingDirectory(std::move(workingDirectory))
    , m_clock(clock)
    , m_environment(std::move(environment))
    , m_endings(new TerminalEndings(clock))
{
}

// The order matters: pending timers go first, then the controllers are detached and handed over,
// and the view is deleted last. Deleting the view earlier would take the terminal widget in its
// pane along with it.
TerminalPanelViewController::~TerminalPanelViewController()
{
    m_timers.clear();
    // Terminals still open are ended as by Close, not cut off with their ptys.
    std::vector<TerminalViewController *> open;
    for (auto &[id, controller] : m_controllers)
        open.push_back(controller);
    m_controllers.clear();
    if (!open.empty())
        endControllers(open);
    m_endings->releaseWhenDone();
    delete m_view;
}

// A null clock stands for the system clock. The pointer is not owned, so a clock passed in has to
// outlive the panel.
Clock &TerminalPanelViewController::clock() const
{
    return m_clock ? *m_clock : Clock::system();
}

void TerminalPanelViewController::schedule(qint64 delayMs, std::function<void()> callback)
{
    // Clears out the handles that are no longer active on each new call, so the list does not grow
    // with every command or closed tab.
    std::erase_if(m_timers, [](const std::unique_ptr<TimerHandle> &timer) { return !timer->isActive(); });
    m_timers.push_back(clock().schedule(delayMs, this, std::move(callback)));
}

// Builds the widget on the first call and returns the same one afterwards. It starts without a
// parent and can be placed in any layout, but the panel's destructor deletes it.
QWidget *TerminalPanelViewController::widget()
{
    if (!m_view)
        buildView();
    return m_view;
}

// Sessions added before this point appear in the list at once, because the model reads the same
// vector. The terminal pane stays empty until selectSession() or restoreActiveSession() places a
// view in it.
void TerminalPanelViewController::buildView()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("terminalPanel"));
    m_view->setAutoFillBackground(true);
    m_view->installEventFilter(this);
    auto *row = new QHBoxLayout(m_view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_listPane = new QWidget(m_view);
    m_listPane->setObjectName(QStringLiteral("terminalListPane"));
    m_listPane->setAutoFillBackground(true);
    m_listPane->setFixedWidth(m_listWidth);
    auto *column = new QVBoxLayout(m_listPane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(m_listPane);
    header->setFixedHeight(28);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 2, 8, 2);
    m_addButton = new QToolButton(header);
    m_addButton->setObjectName(QStringLiteral("newTerminalButton"));
    m_addButton->setAutoRaise(true);
    m_addButton->setFixedSize(24, 24);
    m_addButton->setToolTip(tr("New Terminal"));
    m_addButton->setAccessibleName(tr("New Terminal"));
    connect(m_addButton, &QToolButton::clicked, this, [this] { addSession(); });
    headerRow->addWidget(m_addButton);
    headerRow->addStretch(1);
    column->addWidget(header);
    auto *separator = new QWidget(m_listPane);
    separator->setObjectName(QStringLiteral("terminalListSeparator"));
    separator->setFixedHeight(1);
    separator->setAutoFillBackground(true);
    column->addWidget(separator);

    m_model = new TerminalSessionListModel(m_sessions, this);
    m_rows = new TerminalSessionRowView(this);
    m_listView = new QListView(m_listPane);
    m_listView->setObjectName(QStringLiteral("terminalSessionList"));
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(m_rows);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setMouseTracking(true);
    m_listView->setUniformItemSizes(true);
    m_listView->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->viewport()->setAutoFillBackground(false);
    column->addWidget(m_listView, 1);
    // Has to come after setModel(), which gives the list a new selection model. The signal also
    // fires for changes made by the panel itself: m_reloading filters those out, and the
    // comparison with the active id keeps a session from being selected twice.
    connect(m_listView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                if (m_reloading || !current.isValid() || current.row() >= int(m_sessions.size()))
                    return;
                const QUuid id = m_sessions[size_t(current.row())]->id;
                if (m_activeSessionId != id)
                    selectSession(id);
            });
    const QPointer<TerminalPanelViewController> self(this);
    connect(m_rows, &TerminalSessionRowView::deleteClicked, this, [self](const QModelIndex &index) {
        if (self)
            self->closeSession(index.data(TerminalSessionRowView::SessionIdRole).toUuid());
    });
    connect(m_rows, &TerminalSessionRowView::renamed, this,
            [self](const QModelIndex &index, const QString &text) {
                if (!self)
                    return;
                // The id goes into the delayed call, not the index, since a model reset before it
                // runs would make the index invalid.
                const QUuid id = index.data(TerminalSessionRowView::SessionIdRole).toUuid();
                // The editor closes after this returns; reload then.
                QMetaObject::invokeMethod(
                    self,
                    [self, id, text] {
                        if (self)
                            self->renameSession(id, text);
                    },
                    Qt::QueuedConnection);
            });

    m_divider = new PanelDivider(this, m_view);
    m_terminalPane = new QWidget(m_view);
    m_terminalPane->setObjectName(QStringLiteral("terminalPane"));
    m_terminalPane->setAutoFillBackground(true);
    auto *paneLayout = new QVBoxLayout(m_terminalPane);
    paneLayout->setContentsMargins(6, 6, 6, 6);

    row->addWidget(m_listPane);
    row->addWidget(m_divider);
    row->addWidget(m_terminalPane, 1);
    // Last, because it uses the list pane, the terminal pane and the add button without checking
    // them.
    applyColors();
}

void TerminalPanelViewController::applyColors()
{
    if (!m_view)
        return;
    const design::DesignColors colors = design::DesignColors::of(m_view);
    // Setting the Window colour shows only on widgets that fill their own background, which is
    // switched on for each of these when it is built.
    const auto paint = [](QWidget *widget, const QColor &color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
    };
    paint(m_listPane, colors.windowBackground);
    paint(m_terminalPane, colors.terminalBackground);
    if (auto *separator = m_listPane->findChild<QWidget *>(QStringLiteral("terminalListSeparator")))
        paint(separator, colors.separator);
    m_addButton->setIcon(
        design::SymbolIcon::icon(QStringLiteral("plus"), 14, colors.secondary, m_view->devicePixelRatioF()));
}

bool TerminalPanelViewController::eventFilter(QObject *watched, QEvent *event)
{
    // applyColors() changes the palettes of child widgets only, so it does not set off this filter
    // again. The event is passed on in any case.
    if (watched == m_view && event->type() == QEvent::PaletteChange)
        applyColors();
    return QObject::eventFilter(watched, event);
}

void TerminalPanelViewController::dragDivider(int dx)
{
    // Keeps the width within the two limits. It is stored even when there is no list pane yet, and
    // buildView() starts from the stored value.
    m_listWidth = std::max(minListWidth, std::min(maxListWidth, m_listWidth + dx));
    if (m_listPane)
        m_listPane->setFixedWidth(m_listWidth);
}

TerminalViewController *TerminalPanelViewController::controller(const QUuid &sessionId) const
{
    const auto it = m_controllers.find(sessionId);
    return it == m_controllers.end() ? nullptr : it->second;
}

// Position in list order, or -1 for an unknown id. Callers use the -1 to ignore sessions that have
// been closed in the meantime.
qsizetype TerminalPanelViewController::indexOf(const QUuid &sessionId) const
{
    for (size_t i = 0; i < m_sessions.size(); ++i) {
        if (m_sessions[i]->id == sessionId)
            return qsizetype(i);
    }
    return -1;
}

void TerminalPanelViewController::reloadList()
{
    if (!m_model)
        return;
    // A reset clears the current row and can make the list report a change. The flag keeps that
    // from being taken for a click by the user.
    m_reloading = true;
    m_model->reload();
    m_reloading = false;
}

// Restores the highlight after a reload without touching the terminal pane. It does nothing when
// no session is active or the active one is no longer in the list.
void TerminalPanelViewController::selectActiveRow()
{
    if (!m_listView || !m_activeSessionId)
        return;
    const qsizetype row = indexOf(*m_activeSessionId);
    if (row < 0)
        return;
    m_reloading = true;
    m_listView->setCurrentIndex(m_model->index(int(row)));
    m_reloading = false;
}

QUuid TerminalPanelViewController::addSession(const std::optional<QString> &name)
{
    // The number is taken before the session is added, so with two sessions open the new one gets
    // 3.
    auto session = std::make_shared<TerminalSession>(name, QUrl::fromLocalFile(m_workingDirectory),
                                                     qsizetype(m_sessions.size()) + 1);
    m_sessions.push_back(session);
    auto *terminal = new TerminalViewController(m_workingDirectory, m_clock, m_environment, this);
    terminal->setProfile(m_profile);
    // Connected before selectSession() asks for the controller's view, so that a start reported
    // from there is not missed.
    connect(terminal, &TerminalViewController::didStartRunning, this,
            [this](TerminalViewController *c) { setRunning(c, true); });
    connect(terminal, &TerminalViewController::didStopRunning, this,
            [this](TerminalViewController *c) { setRunning(c, false); });
    // Both the session and its controller must be stored before the next two calls: the reload
    // reads the vector and selectSession() looks the controller up in the map.
    m_controllers[session->id] = terminal;
    reloadList();
    selectSession(session->id);
    return session->id;
}

void TerminalPanelViewController::addSessionIfEmpty()
{
    if (m_sessions.empty())
        addSession();
}

void TerminalPanelViewController::selectSession(const QUuid &sessionId)
{
    // Set before the row is selected, so the list's change handler sees an id that is already
    // active. Without a terminal pane this is all that happens, and restoreActiveSession() can
    // place the view later.
    m_activeSessionId = sessionId;
    selectActiveRow();
    if (!m_terminalPane)
        return;
    for (auto &[id, terminal] : m_controllers) {
        if (terminal->isViewLoaded() && terminal->view()->parentWidget() == m_terminalPane) {
            // A widget without a parent is a top-level window, so it is hidden before it leaves
            // the pane. Only the view goes; nothing here ends the shell behind it.
            terminal->view()->hide();
            m_terminalPane->layout()->removeWidget(terminal->view());
            terminal->view()->setParent(nullptr);
        }
    }
    if (TerminalViewController *terminal = controller(sessionId)) {
        QWidget *view = terminal->view();
        view->setParent(m_terminalPane);
        m_terminalPane->layout()->addWidget(view);
        // Needed each time, because changing a widget's parent hides it.
        view->show();
        if (terminal->terminalView())
            terminal->terminalView()->setFocus();
    }
}

void TerminalPanelViewController::renameSession(const QUuid &sessionId, const QString &text)
{
    // Spaces around the name are dropped, so "  build " becomes "build". A name of nothing but
    // spaces leaves the old one in place.
    const QString name = text.trimmed();
    const qsizetype index = indexOf(sessionId);
    if (name.isEmpty() || index < 0)
        return;
    m_sessions[size_t(index)]->name = name;
    reloadList();
    selectActiveRow();
}

// Puts the active session's terminal back into the pane, for example once the widget has been
// built after the session was added. It does nothing if that session is gone.
void TerminalPanelViewController::restoreActiveSession()
{
    if (m_sessions.empty() || !m_activeSessionId || indexOf(*m_activeSessionId) < 0)
        return;
    selectSession(*m_activeSessionId);
}

void TerminalPanelViewController::runCommandInNewSession(const QString &name, const QString &command)
{
    // The command goes to the session made for it, even when another one is active by then.
    const QUuid id = addSession(name);
    schedule(commandDelayMs, [this, id, command] {
        // The controller is looked up when the timer fires, not captured as a pointer. If the
        // session was closed during the delay, the command is dropped.
        if (TerminalViewController *terminal = controller(id))
            terminal->runCommand(command);
    });
}

void TerminalPanelViewController::detachController(TerminalViewController *terminal)
{
    if (terminal->isViewLoaded()) {
        QWidget *view = terminal->view();
        view->hide();
        // Only the selected terminal's view sits in the pane. The others were taken out by
        // selectSession() and have no layout to leave.
        if (m_terminalPane && view->parentWidget() == m_terminalPane)
            m_terminalPane->layout()->removeWidget(view);
        view->setParent(nullptr);
    }
    // Cuts all connections to the panel, so a shell that stops while it is being ended no longer
    // reaches setRunning().
    terminal->disconnect(this);
}

// Every view leaves the pane before the first shell is ended. After this call the panel no longer
// uses these controllers, and its callers drop them from the map.
void TerminalPanelViewController::endControllers(const std::vector<TerminalViewController *> &terminals)
{
    for (TerminalViewController *terminal : terminals)
        detachController(terminal);
    m_endings->end(terminals);
}

// The id is taken by value because it is still needed after the session is erased; a reference
// into that session would be dangling by then.
void TerminalPanelViewController::closeSession(QUuid sessionId)
{
    const qsizetype index = indexOf(sessionId);
    if (index < 0)
        return;
    if (const auto it = m_controllers.find(sessionId); it != m_controllers.end()) {
        endControllers({ it->second });
        m_controllers.erase(it);
    }
    m_sessions.erase(m_sessions.begin() + index);
    reloadList();
    if (m_activeSessionId == sessionId) {
        if (m_sessions.empty())
            m_activeSessionId.reset();
        else
            selectSession(m_sessions[size_t(std::min(index, qsizetype(m_sessions.size()) - 1))]->id);
    } else {
        // The terminal in the pane stays as it is. Only the highlight has to be set again, as the
        // reload has cleared it.
        selectActiveRow();
    }
}

// Ends the shell first and closes the tab after closeDelayMs. An id without a controller is logged
// and otherwise ignored, along with the ids that are known.
void TerminalPanelViewController::terminateSession(const QUuid &terminalId)
{
    log(QStringLiteral("terminateSession called for id: ") + idText(terminalId));
    QStringList known;
    for (const auto &[id, terminal] : m_controllers)
        known << idText(id);
    log(QStringLiteral("Known VCs: [") + known.join(QStringLiteral(", ")) + QLatin1Char(']'));
    TerminalViewController *terminal = controller(terminalId);
    if (!terminal) {
        log(QStringLiteral("ERROR: No TerminalViewController found for id ") + idText(terminalId));
        return;
    }
    log(QStringLiteral("Calling killChildProcesses() + terminateShell()"));
    // One worker job, so the shell is hung up only after its descendants were listed.
    if (const auto shell = terminal->stopRestarting())
        endShells({ ShellEnding { *shell, true, true, false } }, clock(),
                  TerminalViewController::forceKillDelayMs);
    if (indexOf(terminalId) < 0)
        return;
    // Works by id, since the user may close the tab during the delay. closeTab() then finds
    // nothing and returns, as it does for the second timer if this method is called twice.
    schedule(closeDelayMs, [this, terminalId] { closeTab(terminalId); });
}

void TerminalPanelViewController::closeTab(const QUuid &sessionId)
{
    const qsizetype index = indexOf(sessionId);
    if (index < 0)
        return;
    // Counted when the timer fires, not when the end was requested. With two sessions at the
    // request and one closed by hand meanwhile, the other is treated as the last.
    if (m_sessions.size() < 2) {
        log(QStringLiteral("Last session — removing"));
        removeLastSession(sessionId);
    } else {
        log(QStringLiteral("Closing tab for session ") + m_sessions[size_t(index)]->name);
        closeSession(sessionId);
    }
}

// Does the same as closeSession() without choosing a neighbour, and leaves the panel with an empty
// list and no active session.
void TerminalPanelViewController::removeLastSession(const QUuid &sessionId)
{
    if (const auto it = m_controllers.find(sessionId); it != m_controllers.end()) {
        endControllers({ it->second });
        m_controllers.erase(it);
    }
    std::erase_if(m_sessions, [&sessionId](const auto &session) { return session->id == sessionId; });
    m_activeSessionId.reset();
    reloadList();
}

void TerminalPanelViewController::terminateAllSessions()
{
    // Copied out first because the controllers are needed as a list for endControllers(), while
    // clearSessions() empties the map.
    std::vector<TerminalViewController *> terminals;
    for (auto &[id, terminal] : m_controllers)
        terminals.push_back(terminal);
    endControllers(terminals);
    clearSessions();
}

// Unlike terminateAllSessions(), this does not hand the controllers to the endings object. It
// collects the shells from all controllers, ends them in one call and only then deletes the
// controllers.
void TerminalPanelViewController::terminateAllSessionsBeforeQuit()
{
    QList<qint64> shells;
    for (auto &[id, terminal] : m_controllers) {
        if (const auto shell = terminal->stopRestarting())
            shells.append(*shell);
    }
    // Those still waiting for their turn to be hung up end now too, also a released panel's.
    if (!TerminalEndings::endEverythingNow(shells, TerminalViewController::forceKillDelayMs))
        log(QStringLiteral("Some terminal processes had to be killed at quit"));
    for (auto &[id, terminal] : m_controllers) {
        detachController(terminal);
        // Detached first, so the view is no longer in the pane's layout. The map holds dead
        // pointers from here until clearSessions() empties it, so nothing may look up a controller
        // in between.
        delete terminal;
    }
    clearSessions();
}

// Only forgets the sessions and controllers, without ending anything. Callers must have handed
// over or deleted the controllers before.
void TerminalPanelViewController::clearSessions()
{
    m_controllers.clear();
    m_sessions.clear();
    m_activeSessionId.reset();
    reloadList();
}

void TerminalPanelViewController::setRunning(TerminalViewController *terminal, bool running)
{
    // The signal brings the controller and not its id, so the map is searched by pointer. A
    // controller that is no longer in it changes nothing.
    for (const auto &[id, candidate] : m_controllers) {
        if (candidate != terminal)
            continue;
        const qsizetype index = indexOf(id);
        if (index < 0)
            return;
        m_sessions[size_t(index)]->isRunning = running;
        // The running state is read by the list through RunningRole, so the row shows the change
        // only after a reload, which in turn calls for selecting the active row again.
        reloadList();
        selectActiveRow();
        return;
    }
}

// Builds a fresh snapshot in list order. The shell's process id is asked for at this moment and
// stays empty for a session without a controller, so callers should not hold on to an old list.
QList<TerminalPanelView::Terminal> TerminalPanelViewController::terminals() const
{
    QList<Terminal> list;
    for (const auto &session : m_sessions) {
        Terminal terminal { session->id, session->name, session->workingDirectory, session->createdAt,
                            std::nullopt };
        if (TerminalViewController *c = controller(session->id))
            terminal.shellPid = c->shellPid();
        list.append(terminal);
    }
    return list;
}

} // namespace corvane
