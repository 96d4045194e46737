#pragma once

#include "platform/store/Observation.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvane::ui {

// Observed rendering for one widget: render() runs the widget's render function while tracking
// what it reads (stored fields, observable sources); a change of any of it schedules one render
// in the next turn, however many changes come. Palette, font and style changes of the widget
// re-render too. Made with the widget as parent: nothing runs once the widget is gone.
class RenderObserver : public QObject
{
    Q_OBJECT
public:
    RenderObserver(QWidget *widget, std::function<void()> render);
    ~RenderObserver() override;

    // Renders now and observes what the render read (replacing what it observed before).
    void render();
    void scheduleRender();
    bool isRenderScheduled() const { return m_scheduled; }
    int renderCount() const { return m_renders; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_widget;
    std::function<void()> m_render;
    store::ObservationToken m_observed;
    bool m_scheduled = false;
    bool m_rendering = false;
    int m_renders = 0;
};

} // namespace corvane::ui
