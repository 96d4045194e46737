#pragma once

#include <QStringList>
#include <QtGlobal>

namespace corvane::test {

// Collects what Qt and the libraries it hosts log while it lives (one at a time).
class CapturedMessages
{
public:
    CapturedMessages() : m_previous(qInstallMessageHandler(&CapturedMessages::collect)) { current() = this; }
    ~CapturedMessages()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    CapturedMessages(const CapturedMessages &) = delete;
    CapturedMessages &operator=(const CapturedMessages &) = delete;

    const QStringList &messages() const { return m_messages; }

private:
    static CapturedMessages *&current()
    {
        static CapturedMessages *capture = nullptr;
        return capture;
    }
    static void collect(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (current())
            current()->m_messages.append(message);
    }

    QtMessageHandler m_previous;
    QStringList m_messages;
};

} // namespace corvane::test
