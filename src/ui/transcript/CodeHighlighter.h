#pragma once

#include "ui/transcript/StyledText.h"

#include <QFont>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane::transcript {

struct HighlightedCode {
    StyledText text; // carries no backgrounds
    StyleColor background; // the theme's, drawn behind the whole block
};

// Tells the code highlighted in slices (see CodeHighlighter::highlightInSlices) when it is ready.
class CodeHighlightNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // `code` has its highlighting in the cache of sliced results.
    void highlighted(const QString &code);
};

// Fenced code through KSyntaxHighlighting: one definition repository per process, one
// highlighter per theme ("atom-one-dark", "atom-one-light"), and a cache of 512 results keyed by
// theme, language, font and the code itself. Every entry point takes the one lock.
class CodeHighlighter
{
public:
    static QString themeName(bool dark);
    // The theme of the current appearance.
    static QString currentThemeName();

    // The code highlighted for the written fence language; none for an empty language or one
    // that no definition knows (the caller shows plain code). `fallbackBackground` stands in when
    // the theme has no background of its own.
    static std::optional<HighlightedCode> highlightCode(const QString &code, const QString &language,
                                                        const QFont &codeFont,
                                                        const StyleColor &fallbackBackground);

    // Code this long is highlighted on a thread of its own, never on the main thread, never at
    // once where a view is being shown.
    static constexpr int kSlicedLength = 16384;
    // Whether the written fence language highlights at all in the current theme.
    static bool canHighlight(const QString &language);
    // The highlighting of a code finished by the slices, or none.
    static std::optional<HighlightedCode> slicedResult(const QString &code, const QString &language,
                                                       const QFont &codeFont);
    // The same, and when there is none yet a job that highlights the code on the highlighting
    // thread and then says so through `notifier()`, on the notifier's (the main) thread. A job
    // queued again is not doubled; the oldest of too many jobs is dropped.
    static std::optional<HighlightedCode> highlightInSlices(const QString &code, const QString &language,
                                                            const QFont &codeFont,
                                                            const StyleColor &fallbackBackground);
    static CodeHighlightNotifier *notifier();
    // Jobs waiting or running; for tests.
    static int queuedSliceJobs();

    // The background of the current appearance's theme, or none when it cannot be made.
    static std::optional<QColor> themeBackground();

    // The written language (lower-cased) through the alias table; none unless `supported` has it.
    static std::optional<QString> canonicalHighlightLanguage(const QString &language, const QSet<QString> &supported);
    // Lower-cased definition names, plus the alias targets the library spells differently.
    static QSet<QString> supportedLanguageNames();
    // The definition name a fence language is highlighted as; empty for plain code.
    static QString definitionNameFor(const QString &language);

    static void clearCache();
    static int cacheSize();
    static bool isCached(const QString &code, const QString &language, const QFont &codeFont);
};

} // namespace corvane::transcript
