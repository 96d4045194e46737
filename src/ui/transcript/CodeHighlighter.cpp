/*
 * Turns source code into styled text with the KSyntaxHighlighting library, either at once on the
 * calling thread or later on a single background thread. Both ways start with a look-up that
 * settles theme, definition and key under one lock and hands that lock on to the caller. The
 * direct way keeps results in a bounded cache; the background way queues a job, stores its result
 * in a small separate store and signals through the notifier, after which the view asks again and
 * finds it. The maps, queues and flags shared by both live in one state object and are touched
 * only with its lock held. The background thread highlights outside the lock, with a repository
 * and collector of its own.
 */
#include "ui/transcript/CodeHighlighter.h"

#include "platform/Log.h"

#include <KSyntaxHighlighting/AbstractHighlighter>
#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Format>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/State>
#include <KSyntaxHighlighting/Theme>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QCoreApplication>
#include <QThreadPool>
#include <QStringView>

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace corvane::transcript {

namespace KSH = KSyntaxHighlighting;

namespace {

// Counts entries, not bytes; the length limit below bounds what each entry can hold.
constexpr int kHighlightCacheLimit = 512;
// A longer code is highlighted again when asked: a block growing through a stream would leave one
// entry per version, each as long as the block.
constexpr int kLongestCachedCode = 8192;

// Canonical names whose definition the library spells otherwise (its look-up is case-sensitive).
const QHash<QString, QString> &definitionSpellings()
{
    // The keys are names that the alias table leads to: "c++" becomes "cpp" there and then finds
    // the definition "C++" through this table.
    static const QHash<QString, QString> table {
        { QStringLiteral("objectivec"), QStringLiteral("Objective-C") },
        { QStringLiteral("cpp"), QStringLiteral("C++") },
        { QStringLiteral("csharp"), QStringLiteral("C#") },
    };
    return table;
}

// Looked up with lower-cased names and followed for one step only, so each value has to be a final
// name: "obj-c" points straight to "objectivec", not to "objc".
const QHash<QString, QString> &languageAliases()
{
    static const QHash<QString, QString> table {
        { QStringLiteral("sh"), QStringLiteral("bash") },
        { QStringLiteral("shell"), QStringLiteral("bash") },
        { QStringLiteral("zsh"), QStringLiteral("bash") },
        { QStringLiteral("fish"), QStringLiteral("bash") },
        { QStringLiteral("js"), QStringLiteral("javascript") },
        { QStringLiteral("jsx"), QStringLiteral("javascript") },
        { QStringLiteral("mjs"), QStringLiteral("javascript") },
        { QStringLiteral("cjs"), QStringLiteral("javascript") },
        { QStringLiteral("ts"), QStringLiteral("typescript") },
        { QStringLiteral("tsx"), QStringLiteral("typescript") },
        { QStringLiteral("py"), QStringLiteral("python") },
        { QStringLiteral("rb"), QStringLiteral("ruby") },
        { QStringLiteral("rs"), QStringLiteral("rust") },
        { QStringLiteral("kt"), QStringLiteral("kotlin") },
        { QStringLiteral("kts"), QStringLiteral("kotlin") },
        { QStringLiteral("yml"), QStringLiteral("yaml") },
        { QStringLiteral("md"), QStringLiteral("markdown") },
        { QStringLiteral("objc"), QStringLiteral("objectivec") },
        { QStringLiteral("obj-c"), QStringLiteral("objectivec") },
        { QStringLiteral("c++"), QStringLiteral("cpp") },
        { QStringLiteral("c#"), QStringLiteral("csharp") },
        { QStringLiteral("cs"), QStringLiteral("csharp") },
        { QStringLiteral("plist"), QStringLiteral("xml") },
        { QStringLiteral("html"), QStringLiteral("xml") },
    };
    return table;
}

QString themeDisplayName(const QString &themeName)
{
    return themeName == CodeHighlighter::themeName(true) ? QStringLiteral("Atom One Dark")
                                                         : QStringLiteral("Atom One Light");
}

// Collects the formats of one highlighting pass as styled text, line by line, carrying the
// highlighting state across lines. Backgrounds are left out: the block has the theme's.
class RangeCollector : public KSH::AbstractHighlighter
{
public:
    // Highlights the whole code in one pass, without a deadline. The output pointer refers to a
    // local and is cleared before returning, so it does not outlive it.
    StyledText highlight(const QString &code, const KSH::Definition &definition, const QFont &font)
    {
        StyledText out;
        begin(definition, font, &out);
        KSH::State state;
        int lineStart = 0;
        highlightLines(code, state, lineStart, nullptr);
        m_out = nullptr;
        return out;
    }

    void begin(const KSH::Definition &definition, const QFont &font, StyledText *out)
    {
        // Collectors are reused from code to code, so the definition is set only when it differs
        // from the last one.
        if (definition != this->definition())
            setDefinition(definition);
        // The theme must have been set before this call: the normal format is built from it here
        // and serves as the base for all others in the pass.
        const KSH::Theme theme = this->theme();
        m_font = font;
        m_normal = TextFormat { font, StyleColor::fixed(QColor::fromRgba(theme.textColor(KSH::Theme::Normal))),
                                std::nullopt, false, {} };
        m_out = out;
    }

    // Highlights lines from `lineStart` on, carrying `state`, until the code ends (true) or the
    // deadline passes (false, `lineStart` at the next line).
    bool highlightLines(const QString &code, KSH::State &state, int &lineStart, const QElapsedTimer *deadline,
                        qint64 budgetNs = 0)
    {
        // Each round handles one line and then adds its newline, so the output has the same
        // characters as the input. For "a\n" the first round writes "a" and the newline, and the
        // second finds an empty last line and ends.
        while (true) {
            const int newline = int(code.indexOf(QLatin1Char('\n'), lineStart));
            const int lineEnd = newline < 0 ? int(code.size()) : newline;
            m_line = QStringView(code).mid(lineStart, lineEnd - lineStart);
            m_cursor = 0;
            // The returned state goes into the next line; without it a comment or string spanning
            // several lines would lose its format after the first.
            state = highlightLine(m_line, state);
            // Whatever follows the last formatted range is still missing from the output and is
            // added in the normal format.
            if (m_cursor < m_line.size())
                m_out->append(m_line.mid(m_cursor).toString(), m_normal);
            if (newline < 0)
                return true;
            m_out->append(QStringLiteral("\n"), m_normal);
            lineStart = newline + 1;
            // Looked at only after a complete line, so each call gets at least one line further
            // even when the budget is already spent.
            if (deadline && deadline->nsecsElapsed() >= budgetNs)
                return false;
        }
    }

protected:
    // Writes one range, filling the gap before it with normal text. In "int x;" a range at 0 of
    // length 3 writes "int" and moves the cursor to 3; a next range at 4 of length 1 first writes
    // the space, then "x", and leaves ";" for the end of the line. Ranges are cut to what has not
    // been written yet and to the line's end, so no character appears twice.
    void applyFormat(int offset, int length, const KSH::Format &format) override
    {
        const int start = std::max(offset, m_cursor);
        const int end = std::min(offset + length, int(m_line.size()));
        if (end <= start)
            return;
        if (start > m_cursor)
            m_out->append(m_line.mid(m_cursor, start - m_cursor).toString(), m_normal);
        m_out->append(m_line.mid(start, end - start).toString(), textFormat(format));
        m_cursor = end;
    }

private:
    TextFormat textFormat(const KSH::Format &format) const
    {
        const KSH::Theme theme = this->theme();
        // Starting from the normal format means that a style without a colour or weight of its own
        // keeps the normal one.
        TextFormat out = m_normal;
        if (format.hasTextColor(theme))
            out.color = StyleColor::fixed(format.textColor(theme));
        if (format.isBold(theme))
            out.font.setWeight(QFont::Bold);
        if (format.isItalic(theme))
            out.font.setItalic(true);
        if (format.isUnderline(theme))
            out.font.setUnderline(true);
        if (format.isStrikeThrough(theme))
            out.font.setStrikeOut(true);
        return out;
    }

    // Not owned; points to the caller's text during a pass.
    StyledText *m_out = nullptr;
    // A view into the code being highlighted, which has to stay alive and unchanged during the
    // pass.
    QStringView m_line;
    int m_cursor = 0;
    QFont m_font;
    TextFormat m_normal;
};

// The code stands in the key by its length and digest: a large file is not held a second time.
struct HighlightKey {
    QString theme;
    QString definition;
    QString font;
    qsizetype codeSize = 0;
    QByteArray codeDigest;

    // The digest reads the string's memory in place, without a copy. It covers bytes, two per
    // QChar, so 1000 characters hash as 2000 bytes.
    HighlightKey(QString theme, QString definition, QString font, const QString &code)
        : theme(std::move(theme))
        , definition(std::move(definition))
        , font(std::move(font))
        , codeSize(code.size())
        , codeDigest(QCryptographicHash::hash(
              QByteArray::fromRawData(reinterpret_cast<const char *>(code.constData()),
                                      int(code.size() * qsizetype(sizeof(QChar)))),
              QCryptographicHash::Sha256))
    {
    }

    friend bool operator==(const HighlightKey &a, const HighlightKey &b)
    {
        // The length is compared first as the cheapest test; theme, definition and font must match
        // too, since each of them changes the styled result.
        return a.codeSize == b.codeSize && a.codeDigest == b.codeDigest && a.theme == b.theme
            && a.definition == b.definition && a.font == b.font;
    }
};

// Uses only fields that equality compares, so equal keys get equal hashes. The length is left out
// because the digest already tells codes apart.
uint qHash(const HighlightKey &key, uint seed = 0)
{
    uint h = ::qHash(key.theme, seed);
    h = h * 31 + ::qHash(key.definition, seed);
    h = h * 31 + ::qHash(key.font, seed);
    return h * 31 + ::qHash(key.codeDigest, seed);
}

// Both limits drop the oldest entry. They are small because each entry can hold a long code; the
// job limit counts waiting jobs, not the one that is running.
constexpr int kSlicedResultLimit = 4;
constexpr int kSliceJobLimit = 4;

// Long code to highlight on the highlighting thread. Definitions and themes go by name: that
// thread looks them up in a repository of its own, so that it shares no highlighting data with
// this one and neither waits for the other.
struct SliceJob {
    HighlightKey key;
    QString code;
    QString definitionName;
    QString themeName; // as the repository names it
    QFont font;
    // Settled when the job is queued, so the highlighting thread need not read the shared theme
    // backgrounds.
    StyleColor background;
};

struct HighlightState {
    std::mutex lock; // highlightLock: held for each whole operation
    std::unique_ptr<KSH::Repository> repository;
    QHash<QString, KSH::Definition> definitionsByName; // supported name → definition
    QSet<QString> supported;
    // One collector per theme name, held by pointer so that its address stays the same as others
    // are added.
    std::map<QString, std::unique_ptr<RangeCollector>> highlighters;
    QHash<QString, QColor> themeBackgrounds;
    QSet<QString> missingThemes; // reported once each
    QHash<HighlightKey, HighlightedCode> cache;
    // The cache's keys, oldest insertion first. It holds one entry per cached key, and eviction
    // relies on the two staying in step.
    std::deque<HighlightKey> order;
    // Long code highlighted in slices: the last few results, and the jobs still to run.
    QHash<HighlightKey, HighlightedCode> sliced;
    std::deque<HighlightKey> slicedOrder;
    std::deque<std::unique_ptr<SliceJob>> jobs;
    // A taken job is no longer in the queue; this key is what keeps the same code from being
    // queued again meanwhile.
    std::optional<HighlightKey> running; // the job the highlighting thread has taken
    // True from the start of a run until that run finds the queue empty, so at most one run is on
    // its way.
    bool sliceScheduled = false;

    // Loads the repository on first use and fills both name tables with it, so code that reads
    // those tables has to come through here first. The lock must be held.
    KSH::Repository &repo()
    {
        if (!repository) {
            repository = std::make_unique<KSH::Repository>();
            const auto definitions = repository->definitions();
            for (const KSH::Definition &definition : definitions)
                definitionsByName.insert(definition.name().toLower(), definition);
            const auto &spellings = definitionSpellings();
            // Added after the library's own lower-cased names, so these entries win where a key
            // exists in both. A definition the library lacks is skipped and its name stays
            // unsupported.
            for (auto it = spellings.begin(); it != spellings.end(); ++it) {
                const KSH::Definition definition = repository->definitionForName(it.value());
                if (definition.isValid())
                    definitionsByName.insert(it.key(), definition);
            }
            supported = QSet<QString>(definitionsByName.keyBegin(), definitionsByName.keyEnd());
        }
        return *repository;
    }

    // Called with the lock held.
    RangeCollector *cachedHighlighter(const QString &themeName)
    {
        const auto found = highlighters.find(themeName);
        if (found != highlighters.end())
            return found->second.get();
        const KSH::Theme theme = repo().theme(themeDisplayName(themeName));
        if (!theme.isValid()) {
            // A missing theme is looked up again on each call, but reported only the first time.
            if (!missingThemes.contains(themeName)) {
                missingThemes.insert(themeName);
                clog("Markdown") << "syntax theme" << themeDisplayName(themeName) << "is not installed; code is shown unhighlighted";
            }
            return nullptr;
        }
        auto highlighter = std::make_unique<RangeCollector>();
        highlighter->setTheme(theme);
        const QRgb background = theme.editorColor(KSH::Theme::BackgroundColor);
        // A fully transparent colour counts as no background; no entry is made, and callers then
        // use their fallback.
        if (qAlpha(background) > 0)
            themeBackgrounds.insert(themeName, QColor::fromRgba(background));
        return highlighters.emplace(themeName, std::move(highlighter)).first->second.get();
    }

    // Called with the lock held. Languages no definition names are tried as a file extension.
    KSH::Definition definitionFor(const QString &language)
    {
        KSH::Repository &repository = repo();
        // A known name or alias wins. Otherwise the text is tried as given: "hpp" becomes "x.hpp"
        // and is matched against the definitions' file patterns. If that fails too, the result is
        // an invalid definition, which callers must check for.
        if (const auto canonical = CodeHighlighter::canonicalHighlightLanguage(language, supported))
            return definitionsByName.value(*canonical);
        return repository.definitionForFileName(QStringLiteral("x.") + language);
    }
};

HighlightState &state()
{
    // Never deleted, so the highlighting thread can still use it while other statics are being
    // destroyed at exit.
    static HighlightState *instance = new HighlightState;
    return *instance;
}

void runJobs();

// One thread of its own: long code is highlighted there, never on the main thread, and never
// behind another subsystem's work.
QThreadPool &highlightThread()
{
    static QThreadPool *pool = [] {
        auto *made = new QThreadPool;
        // More than one thread would break runJobs, which keeps its repository and collector in
        // unguarded statics.
        made->setMaxThreadCount(1);
        return made;
    }();
    return *pool;
}

// Called with the lock held.
void scheduleSlice(HighlightState &s)
{
    // A run that is already scheduled empties the whole queue, new jobs included, so a second one
    // is not needed.
    if (s.sliceScheduled || s.jobs.empty())
        return;
    s.sliceScheduled = true;
    highlightThread().start(&runJobs);
}

// On the highlighting thread: the jobs one after another, each without the lock. A finished
// job's result goes to the sliced results and the views waiting for it hear of it on their thread.
void runJobs()
{
    // Used by one thread at a time: the pool has one.
    static KSH::Repository *repository = nullptr;
    // Created together with the repository on the first job and kept, so later jobs do not load
    // the definitions again.
    static RangeCollector *collector = nullptr;
    HighlightState &s = state();
    while (true) {
        std::unique_ptr<SliceJob> job;
        {
            const std::lock_guard guard(s.lock);
            // The empty check and the cleared flag share one lock. Otherwise a job added between
            // them would see a run still scheduled, start none and stay in the queue.
            if (s.jobs.empty()) {
                s.sliceScheduled = false;
                return;
            }
            job = std::move(s.jobs.front());
            s.jobs.pop_front();
            // Set under the same lock that takes the job out, so a request for this code finds it
            // either queued or running.
            s.running = job->key;
        }
        if (!repository) {
            repository = new KSH::Repository;
            collector = new RangeCollector;
        }
        const KSH::Definition definition = repository->definitionForName(job->definitionName);
        const KSH::Theme theme = repository->theme(job->themeName);
        std::optional<HighlightedCode> result;
        // If this thread's repository lacks the definition or theme, there is no result and no
        // signal, and the code stays plain.
        if (definition.isValid() && theme.isValid()) {
            collector->setTheme(theme);
            result.emplace();
            result->text = collector->highlight(job->code, definition, job->font);
            result->text.removeBackgrounds();
            result->background = job->background;
        }
        {
            const std::lock_guard guard(s.lock);
            s.running.reset();
            if (result) {
                // A key goes into the order once; a second entry would make a later eviction
                // remove a newer result or nothing at all.
                if (!s.sliced.contains(job->key))
                    s.slicedOrder.push_back(job->key);
                s.sliced.insert(job->key, *result);
                // With a limit of 4, the fifth result pushes out the one stored first.
                while (s.sliced.size() > kSlicedResultLimit) {
                    s.sliced.remove(s.slicedOrder.front());
                    s.slicedOrder.pop_front();
                }
            }
        }
        // Sent after the lock is released: a slot called directly may ask for the result, and
        // locking this mutex again on the same thread would hang.
        if (result)
            Q_EMIT CodeHighlighter::notifier()->highlighted(job->code);
    }
}

// What highlighting a code in the current theme takes, found under the lock it holds.
struct HighlightLookup {
    // Keeps the state locked for as long as the look-up lives, so its holder must not call another
    // function that takes the lock. Declared first, it is released last, after the other members
    // are gone.
    std::unique_lock<std::mutex> guard;
    QString theme;
    RangeCollector *highlighter = nullptr;
    KSH::Definition definition;
    HighlightKey key;
};

// None for an empty language, one no definition knows, or a theme that is not installed.
std::optional<HighlightLookup> lookUpHighlighting(const QString &code, const QString &language,
                                                  const QFont &codeFont)
{
    const QString lowered = trimmedSpaces(language).toLower();
    if (lowered.isEmpty())
        return std::nullopt;
    QString theme = CodeHighlighter::currentThemeName();
    HighlightState &s = state();
    std::unique_lock guard(s.lock);
    // The theme comes before the definition, so without an installed theme the language is not
    // looked up at all.
    RangeCollector *highlighter = s.cachedHighlighter(theme);
    if (!highlighter)
        return std::nullopt;
    KSH::Definition definition = s.definitionFor(lowered);
    if (!definition.isValid())
        return std::nullopt;
    // Keyed by the definition's name rather than the language asked for, so "js" and "javascript"
    // share one result.
    HighlightKey key(theme, definition.name(), codeFont.toString(), code);
    // Moving the guard out keeps the lock held for the caller, while the early returns above
    // release it.
    return HighlightLookup { std::move(guard), std::move(theme), highlighter, std::move(definition),
                             std::move(key) };
}

} // namespace

QString CodeHighlighter::themeName(bool dark)
{
    return dark ? QStringLiteral("atom-one-dark") : QStringLiteral("atom-one-light");
}

QString CodeHighlighter::currentThemeName()
{
    return themeName(isDarkAppearance());
}

std::optional<HighlightedCode> CodeHighlighter::highlightCode(const QString &code, const QString &language,
                                                              const QFont &codeFont,
                                                              const StyleColor &fallbackBackground)
{
    // The lock stays held through the whole highlighting pass below, because the shared collector
    // can serve only one code at a time. Other callers wait until it ends.
    std::optional<HighlightLookup> lookup = lookUpHighlighting(code, language, codeFont);
    if (!lookup)
        return std::nullopt;
    HighlightState &s = state();
    if (const auto found = s.cache.constFind(lookup->key); found != s.cache.constEnd())
        return *found;

    HighlightedCode result;
    result.text = lookup->highlighter->highlight(code, lookup->definition, codeFont);
    result.text.removeBackgrounds();
    // Filled when the theme's collector was made during the look-up, so it can be read here
    // without loading anything.
    const auto background = s.themeBackgrounds.constFind(lookup->theme);
    result.background = background != s.themeBackgrounds.constEnd() ? StyleColor::fixed(*background)
                                                                     : fallbackBackground;
    // Counted in QChars: a code of 8192 is still cached, one of 8193 is returned without being
    // kept.
    if (code.size() > kLongestCachedCode)
        return result;
    s.cache.insert(lookup->key, result);
    // The key is moved away here, so this has to follow the insertion that still needs it.
    s.order.push_back(std::move(lookup->key));
    // The 513th entry removes the oldest. A hit does not renew an entry's place, so age counts
    // from insertion.
    while (s.cache.size() > kHighlightCacheLimit) {
        s.cache.remove(s.order.front());
        s.order.pop_front();
    }
    return result;
}

bool CodeHighlighter::canHighlight(const QString &language)
{
    const QString lowered = trimmedSpaces(language).toLower();
    if (lowered.isEmpty())
        return false;
    const QString theme = currentThemeName();
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    // Both parts are needed: a known language still counts as not highlightable while the current
    // theme is missing.
    return s.cachedHighlighter(theme) && s.definitionFor(lowered).isValid();
}

// Only looks for a finished background result in the current theme. Unlike highlightInSlices it
// queues nothing, and it does not consult the ordinary cache.
std::optional<HighlightedCode> CodeHighlighter::slicedResult(const QString &code, const QString &language,
                                                             const QFont &codeFont)
{
    const QString lowered = trimmedSpaces(language).toLower();
    if (lowered.isEmpty())
        return std::nullopt;
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    const KSH::Definition definition = s.definitionFor(lowered);
    if (!definition.isValid())
        return std::nullopt;
    const auto found = s.sliced.constFind(HighlightKey(currentThemeName(), definition.name(), codeFont.toString(), code));
    if (found == s.sliced.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<HighlightedCode> CodeHighlighter::highlightInSlices(const QString &code, const QString &language,
                                                                  const QFont &codeFont,
                                                                  const StyleColor &fallbackBackground)
{
    notifier(); // made on this thread, before the highlighting thread signals through it
    std::optional<HighlightLookup> lookup = lookUpHighlighting(code, language, codeFont);
    if (!lookup)
        return std::nullopt;
    HighlightState &s = state();
    // Finished background results come first, then the ordinary cache, so a code highlighted
    // either way is not queued again.
    if (const auto found = s.sliced.constFind(lookup->key); found != s.sliced.constEnd())
        return *found;
    if (const auto found = s.cache.constFind(lookup->key); found != s.cache.constEnd())
        return *found;
    // An empty optional equals no key, so this matches only while a job is running. The caller
    // gets nothing now and learns of the result through the notifier.
    if (s.running == lookup->key)
        return std::nullopt;
    for (const auto &job : s.jobs)
        if (job->key == lookup->key)
            return std::nullopt;
    // The key is moved into the job, so the searches above must come first; the definition and
    // theme of the look-up remain usable.
    auto job = std::make_unique<SliceJob>(SliceJob { std::move(lookup->key), code, lookup->definition.name(),
                                                     themeDisplayName(lookup->theme), codeFont,
                                                     fallbackBackground });
    if (const auto background = s.themeBackgrounds.constFind(lookup->theme);
        background != s.themeBackgrounds.constEnd())
        job->background = StyleColor::fixed(*background);
    s.jobs.push_back(std::move(job));
    // The new job stands at the back, so a fifth one drops the longest waiting and not itself.
    while (int(s.jobs.size()) > kSliceJobLimit)
        s.jobs.pop_front();
    // The look-up still holds the lock here, as scheduling requires. A run that starts at once
    // waits for it until this function returns.
    scheduleSlice(s);
    return std::nullopt;
}

CodeHighlightNotifier *CodeHighlighter::notifier()
{
    // Made once, by whichever call comes first. The move works because the object still belongs to
    // the thread creating it; without an application object it stays there.
    static CodeHighlightNotifier *instance = [] {
        auto *made = new CodeHighlightNotifier;
        // Its signal reaches the views on their thread, wherever the highlighting ran.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return instance;
}

int CodeHighlighter::queuedSliceJobs()
{
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    // Counts waiting jobs only; the one being highlighted has already left the queue.
    return int(s.jobs.size());
}

std::optional<QColor> CodeHighlighter::themeBackground()
{
    const QString theme = currentThemeName();
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    // Making the theme's collector records its background as a side effect. If there is still no
    // entry afterwards, the theme is missing or has no visible background.
    if (!s.themeBackgrounds.contains(theme))
        s.cachedHighlighter(theme);
    const auto found = s.themeBackgrounds.constFind(theme);
    if (found == s.themeBackgrounds.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<QString> CodeHighlighter::canonicalHighlightLanguage(const QString &language,
                                                                   const QSet<QString> &supported)
{
    // A name without an alias stands for itself: "py" becomes "python", while "go" stays "go". The
    // name has to be lower-cased already, and the set decides whether the outcome counts.
    const QString name = languageAliases().value(language, language);
    if (supported.contains(name))
        return name;
    return std::nullopt;
}

QSet<QString> CodeHighlighter::supportedLanguageNames()
{
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    // Called for its effect: the set is empty until the repository has been loaded.
    s.repo();
    return s.supported;
}

QString CodeHighlighter::definitionNameFor(const QString &language)
{
    const QString lowered = trimmedSpaces(language).toLower();
    if (lowered.isEmpty())
        return {};
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    const KSH::Definition definition = s.definitionFor(lowered);
    // Gives the library's own spelling, so "c++" yields "C++"; an unknown language yields an empty
    // string.
    return definition.isValid() ? definition.name() : QString();
}

void CodeHighlighter::clearCache()
{
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    // Each store is emptied together with its order, as leftover keys would upset later evictions.
    // Loaded themes and definitions stay, and so do jobs: one that is queued or running still
    // stores its result afterwards.
    s.cache.clear();
    s.order.clear();
    s.sliced.clear();
    s.slicedOrder.clear();
}

bool CodeHighlighter::isCached(const QString &code, const QString &language, const QFont &codeFont)
{
    const QString lowered = trimmedSpaces(language).toLower();
    const QString theme = currentThemeName();
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    const KSH::Definition definition = s.definitionFor(lowered);
    // Asks the ordinary cache alone, so a code over the length limit is not found here even after
    // it was highlighted.
    return definition.isValid() && s.cache.contains(HighlightKey(theme, definition.name(), codeFont.toString(), code));
}

int CodeHighlighter::cacheSize()
{
    HighlightState &s = state();
    const std::lock_guard guard(s.lock);
    return int(s.cache.size());
}

} // namespace corvane::transcript
