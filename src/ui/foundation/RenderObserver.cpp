#include "ui/foundation/RenderObserver.h"

#include "platform/Log.h"

#include <QEvent>

namespace corvane::ui {

RenderObserver::RenderObserver(QWidget *widget, std::function<void()> render)
    : QObject(widget)
    , m_widget(widget)
    , m_render(std::move(render))
{
    if (widget)
        widget->installEventFilter(this);
}

RenderObserver::~RenderObserver() = default;

void RenderObserver::render()
{
    if (!m_widget || !m_render || m_rendering)
        return;
    m_scheduled = false;
    // What the render itself writes must not schedule it again: stop observing first.
    m_observed.cancel();
    m_rendering = true;
    store::AccessList reads;
    try {
        reads = store::trackAccess(m_render);
    } catch (const std::exception &e) {
        m_rendering = false;
        // Not thrown on into the event loop: the widget keeps what it showed.
        clog("UI") << "Rendering" << m_widget->metaObject()->className() << "failed:" << e.what();
        return;
    }
    m_rendering = false;
    ++m_renders;
    QPointer<RenderObserver> self(this);
    m_observed = store::observe(reads, [self] {
        if (self)
            self->scheduleRender();
    });
}

void RenderObserver::scheduleRender()
{
    if (m_scheduled || !m_widget)
        return;
    m_scheduled = true;
    // Queued on this object: dropped if it (and so the widget) is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_scheduled)
                render();
        },
        Qt::QueuedConnection);
}

bool RenderObserver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_widget && !m_rendering) {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::FontChange:
        case QEvent::StyleChange:
            scheduleRender();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane::ui
