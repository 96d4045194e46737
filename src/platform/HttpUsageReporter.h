#pragma once

#include "platform/UsageReporter.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;

namespace corvane {

// Sends each usage signal as one asynchronous JSON POST to the report address:
// {"appId": "<uuid>", "name": "app.launched", "parameters": {"projectCount": "3"}}.
// Without an address nothing leaves the machine. A failing endpoint never blocks the caller and
// is logged once per run.
class HttpUsageReporter
    : public QObject
    , public UsageReporter
{
    Q_OBJECT
public:
    static constexpr int transferTimeoutMs = 15000;

    HttpUsageReporter(QUrl endpoint, QString applicationId, QObject *parent = nullptr);

    bool isEnabled() const;
    void signal(const QString &name, const Parameters &parameters = {}) override;
    // Reports still on their way.
    int pending() const { return m_pending; }

    static QByteArray body(const QString &applicationId, const QString &name, const Parameters &parameters);

Q_SIGNALS:
    void finished(bool delivered);

private:
    QUrl m_endpoint;
    QString m_applicationId;
    QPointer<QNetworkAccessManager> m_network;
    int m_pending = 0;
    bool m_failureLogged = false;
};

} // namespace corvane
