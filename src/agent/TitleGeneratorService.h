#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace corvane {

// The on-device language model could not answer. On Linux there is no such model, so every
// call fails with this and the caller falls back to SimpleTitleGenerator.
class LanguageModelError : public std::runtime_error
{
public:
    explicit LanguageModelError(QString description)
        : std::runtime_error(description.toStdString())
        , m_description(std::move(description))
    {
    }
    static LanguageModelError unavailable();
    const QString &errorDescription() const { return m_description; }

private:
    QString m_description;
};

// A two-to-four-word chat title from the system's language model. A new session per call; no
// retry and no fallback inside (the caller uses SimpleTitleGenerator when this fails).
class TitleGeneratorService
{
public:
    // One prompt in, the model's text out; fails with the model's error. Empty: no model.
    using LanguageModel = std::function<QCoro::Task<QString>(QString prompt)>;

    static constexpr int titleLimit = 50;

    TitleGeneratorService() = default;
    explicit TitleGeneratorService(LanguageModel model);

    // Whether this system has a language model to ask; false on Linux.
    static bool isSystemModelAvailable();
    bool isAvailable() const { return bool(m_model); }

    QCoro::Task<QString> generateTitle(QString text) const;

    static QString prompt(const QString &text);
    // Trims the model's answer, drops surrounding quotes, caps it; "New Chat" when nothing is left.
    static QString cleanedTitle(const QString &answer);

private:
    LanguageModel m_model;
};

} // namespace corvane
