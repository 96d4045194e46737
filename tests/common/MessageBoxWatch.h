#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace corvane::test {

// Hands each modal message box that shows to `onBox`, looking every 20 ms until stopped: a
// question a real key or menu brings up runs its own event loop, so the test answers it from here.
class MessageBoxWatch
{
public:
    explicit MessageBoxWatch(std::function<void(QMessageBox *)> onBox)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, onBox = std::move(onBox)] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && box->isVisible())
                onBox(box);
        });
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace corvane::test
