#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QNetworkAccessManager;

namespace corvane {

// One check of a GitHub token: GET "/user" on the REST endpoint with the token as bearer. The
// token goes into the request header only (never logged), and only to the endpoint's own origin.
class GitHubTokenCheck : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 60000;

    struct Result {
        bool cancelled = false;
        int status = 0; // HTTP status; 0 when no HTTP answer came
        // The "login" member of a 200 answer that is a JSON object holding it as a string.
        std::optional<QString> login;

        // Only status 200 accepts a token.
        bool accepted() const { return !cancelled && status == 200; }
    };

    // `endpoint`: scheme and host of the REST interface (tests give a local server); `timeoutMs`:
    // how long the request may go without any data before it fails.
    explicit GitHubTokenCheck(QString endpoint, int timeoutMs = defaultTimeoutMs, QObject *parent = nullptr);
    ~GitHubTokenCheck() override;

    // Starts the request; `finished` follows once, also for a cancelled check.
    void start(const QString &token);
    // Stops a running check; `finished` then reports it cancelled.
    void cancel();
    bool isRunning() const { return m_reply != nullptr; }

    // The reading of an answer's body, status aside.
    static std::optional<QString> loginOf(const QByteArray &body);

signals:
    void finished(const corvane::GitHubTokenCheck::Result &result);

private:
    void onFinished();

    QString m_endpoint;
    int m_timeoutMs;
    QNetworkAccessManager *m_network;
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::GitHubTokenCheck::Result)
