#pragma once

#include <QString>

#include <stdexcept>

namespace corvane {

// A request to GitHub that got no HTTP answer at all: no connection, a timeout, a refused
// redirect to another host.
class GitHubNetworkError : public std::runtime_error
{
public:
    GitHubNetworkError(int code, QString description)
        : std::runtime_error(description.toStdString())
        , m_code(code)
        , m_description(std::move(description))
    {
    }

    // QNetworkReply::NetworkError
    int code() const { return m_code; }
    QString errorDescription() const { return m_description; }

private:
    int m_code;
    QString m_description;
};

} // namespace corvane
