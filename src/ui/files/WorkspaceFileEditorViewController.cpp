#include "ui/files/WorkspaceFileEditorViewController.h"

#include "git/OpenFileService.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/TextLinesView.h"
#include "ui/files/CodeHighlighter.h"
#include "ui/files/LineNumberRulerView.h"
#include "ui/files/SaveableTextView.h"

#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/Theme>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>
#include <QThreadPool>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

namespace KSH = KSyntaxHighlighting;

namespace {

struct LanguageRow {
    const char *language;
    const char *definition;
    std::vector<const char *> extensions;
};

const std::vector<LanguageRow> &languageTable()
{
    static const std::vector<LanguageRow> table {
        { "objectivec", "Objective-C", { "m", "mm", "h" } },
        { "c", "C", { "c" } },
        { "cpp", "C++", { "cpp", "cc", "cxx" } },
        { "csharp", "C#", { "cs" } },
        { "java", "Java", { "java" } },
        { "kotlin", "Kotlin", { "kt", "kts" } },
        { "scala", "Scala", { "scala" } },
        { "groovy", "Groovy", { "groovy" } },
        { "javascript", "JavaScript", { "js", "jsx", "mjs", "cjs" } },
        { "typescript", "TypeScript", { "ts", "tsx" } },
        { "python", "Python", { "py" } },
        { "ruby", "Ruby", { "rb", "gemfile", "rakefile", "podfile" } },
        { "php", "PHP/PHP", { "php" } },
        { "go", "Go", { "go" } },
        { "rust", "Rust", { "rs" } },
        { "dart", "Dart", { "dart" } },
        { "lua", "Lua", { "lua" } },
        { "r", "R Script", { "r" } },
        { "html", "HTML", { "html", "htm" } },
        { "xml", "XML", { "xml", "plist", "storyboard", "xib", "entitlements" } },
        { "css", "CSS", { "css" } },
        { "scss", "SCSS", { "scss", "sass" } },
        { "less", "LESSCSS", { "less" } },
        { "json", "JSON", { "json" } },
        { "yaml", "YAML", { "yaml", "yml" } },
        { "ini", "INI Files", { "ini", "cfg", "toml", "editorconfig", "gitattributes" } },
        { "bash", "Bash", { "sh", "bash", "zsh", "fish", "bashrc", "zshrc", "profile", "bash_profile" } },
        { "powershell", "PowerShell", { "ps1" } },
        { "dos", "MS-DOS Batch", { "bat", "cmd" } },
        { "sql", "SQL", { "sql" } },
        { "graphql", "GraphQL", { "graphql", "gql" } },
        { "markdown", "Markdown", { "md", "markdown" } },
        { "tex", "LaTeX", { "tex" } },
        { "dockerfile", "Dockerfile", { "dockerfile" } },
        { "makefile", "Makefile", { "makefile", "cmake" } },
        { "protobuf", "Protobuf", { "proto" } },
        { "elixir", "Elixir", { "ex", "exs" } },
        { "erlang", "Erlang", { "erl", "hrl" } },
        { "haskell", "Haskell", { "hs", "lhs" } },
        { "ocaml", "Objective Caml", { "ml", "mli" } },
        { "vim", "Vim Script", { "vim" } },
        { "lisp", "Common Lisp", { "el", "lisp", "scm", "rkt" } },
        { "clojure", "Clojure", { "clj", "cljs" } },
    };
    return table;
}

// One definition repository for every editor (main thread only): loading it is not free.
KSH::Repository &repository()
{
    static KSH::Repository instance;
    return instance;
}

} // namespace

// The text view's document as it was when an edit made here left a line too long to edit.
struct HeldDocument {
    std::unique_ptr<QTextDocument> document;
    // The file's revision just after that edit: the document is good for it only.
    quint64 revision = 0;
    // The edit reached the document (typing, a join, a redo) and the document undoes it itself;
    // otherwise (a paste, a drop) it never did: `removed` replaced by `addedLength` characters at
    // `position`.
    bool inDocument = false;
    int position = 0;
    int addedLength = 0;
    QString removed;
    TextViewPlace place;
};

namespace {

TextViewPlace placeOf(const SaveableTextView *view)
{
    TextViewPlace place;
    const QTextCursor cursor = view->textCursor();
    place.anchor = cursor.anchor();
    place.position = cursor.position();
    const QTextBlock top = view->firstShownBlock();
    if (top.isValid()) {
        place.topBlock = top.blockNumber();
        place.topRow = std::max(0, view->verticalScrollBar()->value() - top.firstLineNumber());
    }
    return place;
}

void restorePlace(SaveableTextView *view, const TextViewPlace &place)
{
    QTextDocument *document = view->document();
    const int end = document->characterCount() - 1;
    QTextCursor cursor(document);
    cursor.setPosition(std::clamp(place.anchor, 0, end));
    cursor.setPosition(std::clamp(place.position, 0, end), QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    const QTextBlock top = document->findBlockByNumber(place.topBlock);
    if (!top.isValid())
        return;
    // The top block laid out first, so that its rows are known; the view keeps the block on top
    // as the lines above it are laid out later.
    document->documentLayout()->blockBoundingRect(top);
    view->scrollToLine(top.firstLineNumber() + std::min(place.topRow, std::max(0, top.lineCount() - 1)));
}

// Another view's edit, or lines changed on disk, applied to `view`'s document: the caret and the
// selection move with the text around them, and the line on top stays on top when the edit is
// above it (the view keeps its top line by number, which would show another line).
void applyEditKeepingPlace(SaveableTextView *view, int position, int charsRemoved, const QString &added)
{
    QTextDocument *document = view->document();
    const QTextBlock top = view->firstShownBlock();
    const int topStart = top.isValid() ? top.position() : -1;
    // By number: the block itself moves with the edit, the view's top stays at its number.
    const int topNumber = top.isValid() ? top.blockNumber() : -1;
    const int topRow = top.isValid() ? std::max(0, view->verticalScrollBar()->value() - top.firstLineNumber()) : 0;
    QTextCursor cursor(document);
    cursor.setPosition(position);
    cursor.setPosition(position + charsRemoved, QTextCursor::KeepAnchor);
    if (added.isEmpty())
        cursor.removeSelectedText();
    else
        cursor.insertText(added);
    if (topStart < 0 || position + charsRemoved > topStart)
        return;
    // The top line's first character, where the edit moved it.
    const QTextBlock moved = document->findBlock(topStart + int(added.size()) - charsRemoved);
    if (!moved.isValid() || moved.blockNumber() == topNumber)
        return;
    document->documentLayout()->blockBoundingRect(moved);
    const bool whole = moved.position() == topStart + int(added.size()) - charsRemoved;
    view->scrollToLine(moved.firstLineNumber() + (whole ? std::min(topRow, std::max(0, moved.lineCount() - 1)) : 0));
}

// An empty document set up as `document` is, for a view to show.
QTextDocument *emptyDocumentLike(const QTextDocument *document)
{
    auto *empty = new QTextDocument;
    empty->setDocumentMargin(document->documentMargin());
    empty->setDefaultFont(document->defaultFont());
    empty->setDefaultTextOption(document->defaultTextOption());
    empty->setDocumentLayout(new QPlainTextDocumentLayout(empty));
    return empty;
}

// Where the text view is, in the text after lines changed on disk: each position moved by lines
// with the text around it.
TextViewPlace mapPlace(const TextViewPlace &place, const QVector<LineChange> &changes, const QString &before,
                       const QString &after)
{
    TextViewPlace mapped;
    mapped.anchor = int(LineChanges::mapPosition(changes, before, after, place.anchor));
    mapped.position = int(LineChanges::mapPosition(changes, before, after, place.position));
    mapped.topBlock = LineChanges::mapLine(changes, place.topBlock);
    // The row on top is kept while its line stays as it was.
    const bool changed = std::any_of(changes.cbegin(), changes.cend(), [&](const LineChange &change) {
        return place.topBlock >= change.oldLine && place.topBlock < change.oldLine + change.oldLines;
    });
    mapped.topRow = changed ? 0 : place.topRow;
    return mapped;
}

LinesTextPlace textPlaceOf(const TextLines &lines, const TextLinesView::Place &place)
{
    const int last = std::max(0, lines.rowCount() - 1);
    const auto at = [&](TextLinesView::Position position) {
        return lines.rowStart(std::clamp(position.row, 0, last)) + std::max(0, position.column);
    };
    return { lines.rowStart(std::clamp(place.top, 0, last)), place.left, at(place.anchor), at(place.caret) };
}

TextLinesView::Place linesPlaceAt(const TextLines &lines, const LinesTextPlace &place)
{
    const auto position = [&](qsizetype at) {
        const int row = lines.rowAt(at);
        return TextLinesView::Position { row, int(at - lines.rowStart(row)) };
    };
    return { lines.rowAt(place.top), place.left, position(place.anchor), position(place.caret) };
}

// A rows place through an edit: what follows the edit moves with its text, what it removed goes
// to where it was.
LinesTextPlace mapThroughEdit(const LinesTextPlace &place, qsizetype position, qsizetype removed, qsizetype added)
{
    const auto map = [&](qsizetype at) {
        if (at >= position + removed)
            return at + added - removed;
        return std::min(at, position);
    };
    return { map(place.top), place.left, map(place.anchor), map(place.caret) };
}

LinesTextPlace mapThroughChanges(const LinesTextPlace &place, const QVector<LineChange> &changes,
                                 const QString &before, const QString &after)
{
    const auto map = [&](qsizetype at) { return LineChanges::mapPosition(changes, before, after, at); };
    return { map(place.top), place.left, map(place.anchor), map(place.caret) };
}

// A document whose text was replaced, taken down on a thread of its own: freeing hundreds of
// thousands of laid-out lines holds the window for a good part of a second.
void disposeDocument(QTextDocument *document)
{
    if (!document)
        return;
    document->setParent(nullptr);
    if (document->characterCount() < WorkspaceFileEditorViewController::backgroundTextChars
        || !QCoreApplication::instance()) {
        delete document;
        return;
    }
    static QThread *disposer = [] {
        auto *thread = new QThread;
        thread->setObjectName(QStringLiteral("editorDocumentDisposer"));
        thread->start(QThread::LowPriority);
        // Before the application's objects go: the documents still queued go with the thread.
        qAddPostRoutine([] {
            disposer->quit();
            disposer->wait();
        });
        return thread;
    }();
    document->moveToThread(disposer);
    document->deleteLater();
}

} // namespace

std::optional<QString> WorkspaceFileEditorViewController::languageForPath(const QString &path)
{
    // The extension after the last dot of the name; a name without one has none.
    const QString name = QFileInfo(path).fileName();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    if (dot < 0)
        return std::nullopt;
    const QString extension = name.mid(dot + 1).toLower();
    if (extension.isEmpty())
        return std::nullopt;
    for (const LanguageRow &row : languageTable()) {
        for (const char *candidate : row.extensions) {
            if (extension == QLatin1String(candidate))
                return QString::fromLatin1(row.language);
        }
    }
    return std::nullopt;
}

QString WorkspaceFileEditorViewController::definitionNameFor(const QString &language)
{
    for (const LanguageRow &row : languageTable()) {
        if (language == QLatin1String(row.language))
            return QString::fromLatin1(row.definition);
    }
    return QString();
}

bool WorkspaceFileEditorViewController::isWithinHighlightLimit(const QString &text)
{
    // UTF-8 takes one to three bytes per UTF-16 unit: most texts are decided without encoding.
    if (text.size() > highlightLimitBytes)
        return false;
    if (text.size() * 3 <= highlightLimitBytes)
        return true;
    return text.toUtf8().size() <= highlightLimitBytes;
}

bool WorkspaceFileEditorViewController::hasLongLine(QStringView text)
{
    if (text.size() <= longestEditableLine)
        return false;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (end - start > longestEditableLine)
            return true;
        start = end + 1;
    }
    return false;
}

bool WorkspaceFileEditorViewController::hasLongLineAround(QStringView text, qsizetype from, qsizetype to)
{
    from = std::clamp<qsizetype>(from, 0, text.size());
    to = std::clamp<qsizetype>(to, from, text.size());
    const qsizetype start = from == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), from - 1) + 1;
    qsizetype end = text.indexOf(QLatin1Char('\n'), to);
    if (end < 0)
        end = text.size();
    return hasLongLine(text.mid(start, end - start));
}

QString WorkspaceFileEditorViewController::themeName(bool dark)
{
    return dark ? QStringLiteral("Atom One Dark") : QStringLiteral("Atom One Light");
}

WorkspaceFileEditorViewController::WorkspaceFileEditorViewController(const QUuid &workspaceId,
                                                                     QWidget *parent)
    : QWidget(parent)
    , m_workspaceId(workspaceId)
    , m_note(new QLabel(this))
    , m_diskBar(new QWidget(this))
    , m_textView(makeTextView())
    , m_linesView(new TextLinesView(this))
{
    setObjectName(QStringLiteral("workspaceFileEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_note->setObjectName(QStringLiteral("editorNote"));
    m_note->setWordWrap(true);
    m_note->setContentsMargins(12, 6, 12, 6);
    design::followDesignFont(m_note, 12, QFont::Normal);
    m_note->hide();
    layout->addWidget(m_note);

    // Someone else wrote the file under unsaved edits: the user chooses which text stays.
    m_diskBar->setObjectName(QStringLiteral("editorChangedOnDiskBar"));
    auto *barLayout = new QHBoxLayout(m_diskBar);
    barLayout->setContentsMargins(12, 6, 12, 6);
    barLayout->setSpacing(8);
    auto *barText = new QLabel(tr("This file changed on disk. Your edits are not saved."), m_diskBar);
    barText->setWordWrap(true);
    design::followDesignFont(barText, 12, QFont::Normal);
    barLayout->addWidget(barText, 1);
    const design::KestoButtonStyle barStyle = design::KestoButtonStyle::toolbar();
    m_reload = new design::KestoButton(QString(), tr("Reload"), barStyle, m_diskBar);
    m_reload->setObjectName(QStringLiteral("editorReloadButton"));
    m_keepMine = new design::KestoButton(QString(), tr("Keep Mine"), barStyle, m_diskBar);
    m_keepMine->setObjectName(QStringLiteral("editorKeepMineButton"));
    m_compare = new design::KestoButton(QString(), tr("Compare"), barStyle, m_diskBar);
    m_compare->setObjectName(QStringLiteral("editorCompareButton"));
    barLayout->addWidget(m_reload);
    barLayout->addWidget(m_keepMine);
    barLayout->addWidget(m_compare);
    m_diskBar->hide();
    layout->addWidget(m_diskBar);
    connect(m_reload, &QAbstractButton::clicked, this, [this] {
        if (m_file)
            OpenFileService::shared().reloadFromDisk(m_file);
    });
    connect(m_keepMine, &QAbstractButton::clicked, this, [this] {
        if (m_file)
            OpenFileService::shared().keepEdits(m_file);
    });
    connect(m_compare, &QAbstractButton::clicked, this, [this] {
        if (!m_file)
            return;
        // The window that shows two texts side by side answers this.
        NotificationCenter::shared().post(QStringLiteral("editorCompareRequested"),
                                          { { QStringLiteral("url"), m_file->url },
                                            { QStringLiteral("text"), m_file->contents() } });
    });
    layout->addWidget(m_textView);
    m_linesView->setObjectName(QStringLiteral("editorLinesView"));
    m_linesView->setFrameShape(QFrame::NoFrame);
    design::followDesignFont(m_linesView, 13, QFont::Normal, false, true);
    m_linesView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_linesView->installEventFilter(this);
    m_linesView->hide();
    layout->addWidget(m_linesView);
    followTextView();

    const QPointer<WorkspaceFileEditorViewController> self(this);
    m_openFilesObserver = NotificationCenter::shared().addObserver(
        QStringLiteral("openFilesDidChange"), this, [self](const QString &, const QVariantMap &userInfo) {
            const QVariant id = userInfo.value(QStringLiteral("workspaceId"));
            if (self && id.userType() == QMetaType::QUuid && id.toUuid() == self->m_workspaceId)
                self->bindActiveFile();
        });
    bindActiveFile();
}

WorkspaceFileEditorViewController::~WorkspaceFileEditorViewController()
{
    // Closed with its tab switched away: the file keeps what was laid out for the way back.
    keepShownText(false);
    // The text view still signals while the widgets below are taken down (it loses focus).
    if (m_textView)
        m_textView->disconnect(this);
    disconnect(m_documentConnection);
    for (const QMetaObject::Connection &connection : std::as_const(m_fileConnections))
        disconnect(connection);
}

SaveableTextView *WorkspaceFileEditorViewController::makeTextView()
{
    auto *view = new SaveableTextView(this);
    view->setObjectName(QStringLiteral("editorTextView"));
    view->setFrameShape(QFrame::NoFrame);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    design::followDesignFont(view, 13, QFont::Normal, false, true);
    view->document()->setDocumentMargin(12);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLongestLine(longestEditableLine);
    return view;
}

void WorkspaceFileEditorViewController::followTextView()
{
    connect(m_textView, &SaveableTextView::longLineRefused, this,
            &WorkspaceFileEditorViewController::takeLongLineEdit);
    // A large file is highlighted from the top while idle; what is scrolled to is highlighted at once.
    connect(m_textView, &QPlainTextEdit::updateRequest, this,
            &WorkspaceFileEditorViewController::highlightVisibleText);
    const QPointer<WorkspaceFileEditorViewController> self(this);
    connect(m_textView, &SaveableTextView::commandS, this, [self] {
        if (self)
            self->saveActiveFile();
    });
    QTextDocument *document = m_textView->document();
    m_documentConnection = connect(document, &QTextDocument::contentsChange, this,
                                   &WorkspaceFileEditorViewController::documentDidChange);
    // The highlighter lives in the document it styles.
    m_highlighter = document->findChild<CodeHighlighter *>(QString(), Qt::FindDirectChildrenOnly);
    if (!m_highlighter)
        m_highlighter = new CodeHighlighter(document);
}

SaveableTextView *WorkspaceFileEditorViewController::putInPlace(SaveableTextView *view)
{
    SaveableTextView *old = m_textView;
    const bool shown = !old->isHidden();
    const bool focused = old->hasFocus();
    m_highlighter->stopStyling();
    m_highlighter = nullptr;
    m_highlightActive = false;
    old->disconnect(this);
    disconnect(m_documentConnection);
    m_textView = view;
    if (view) {
        view->setParent(this);
        delete layout()->replaceWidget(old, view);
        followTextView();
        view->setVisible(shown);
        if (focused)
            view->setFocus();
    } else {
        layout()->removeWidget(old);
    }
    return old;
}

LineNumberRulerView *WorkspaceFileEditorViewController::ruler() const
{
    return m_textView->ruler();
}

bool WorkspaceFileEditorViewController::isHighlighting() const
{
    return m_highlightActive;
}

QString WorkspaceFileEditorViewController::noteText() const
{
    return m_note->isHidden() ? QString() : m_note->text();
}

namespace {

// Where the first screenful of a text ends: more lines than any screen shows.
qsizetype firstScreenfulEnd(const QString &text)
{
    constexpr int lines = 300;
    constexpr qsizetype maxChars = 64 * 1024;
    qsizetype end = 0;
    for (int line = 0; line < lines && end < text.size(); ++line) {
        const qsizetype next = text.indexOf(QLatin1Char('\n'), end);
        if (next < 0 || next >= maxChars)
            return std::min(qsizetype(text.size()), maxChars);
        end = next + 1;
    }
    return end;
}

} // namespace

void WorkspaceFileEditorViewController::setTextQuietly(const QString &text)
{
    // A text from elsewhere: what Ctrl+Z would have taken back is not this text's.
    m_held.reset();
    // A large text on its way out is taken down elsewhere rather than cleared here.
    if (m_textView->document()->characterCount() > backgroundTextChars)
        disposeDocument(detachDocument(nullptr));
    m_replacingText = true;
    if (text.size() > backgroundTextChars) {
        // Laying megabytes into a document would freeze the window: the first screenful now,
        // the whole text once a worker has built its document (or its rows).
        const QString first = text.left(firstScreenfulEnd(text));
        if (hasLongLine(first)) {
            m_textView->setPlainText(QString());
            showLines(TextLines::make(first.toUtf8()));
        } else {
            showTextView();
            m_textView->setPlainText(first);
        }
        m_builtPlace = TextViewPlace();
        m_nextBuildText = text;
        m_buildWanted = true;
        if (!m_buildRunning)
            launchDocumentBuild();
    } else {
        m_buildWanted = false;
        m_nextBuildText = QString();
        if (hasLongLine(text)) {
            m_textView->setPlainText(QString());
            showLines(TextLines::make(text.toUtf8()));
        } else {
            showTextView();
            m_textView->setPlainText(text);
        }
    }
    m_replacingText = false;
}

void WorkspaceFileEditorViewController::showLines(std::shared_ptr<const TextLines> lines,
                                                  std::unique_ptr<TextLinesView::LaidOutRows> laidOut)
{
    m_lines = std::move(lines);
    m_linesView->setLines(m_lines, std::move(laidOut));
    m_textView->hide();
    m_linesView->show();
}

void WorkspaceFileEditorViewController::showTextView()
{
    if (!m_lines)
        return;
    m_lines.reset();
    putTextViewInPlace();
}

void WorkspaceFileEditorViewController::putTextViewInPlace()
{
    m_linesView->setLines(TextLines::make({}));
    const bool focused = m_linesView->hasFocus();
    m_linesView->hide();
    m_textView->show();
    if (focused)
        m_textView->setFocus();
}

bool WorkspaceFileEditorViewController::canTakeBackLongLine() const
{
    return m_held && m_file && m_lines && m_held->revision == m_file->revision();
}

QTextDocument *WorkspaceFileEditorViewController::detachDocument(QObject *parent)
{
    QTextDocument *document = m_textView->document();
    // The highlighter goes with its document, idle until it is shown again.
    m_highlighter->stopStyling();
    document->setParent(parent);
    // The view takes an empty document of its own.
    attachDocument(emptyDocumentLike(document));
    return document;
}

void WorkspaceFileEditorViewController::takeLongLineEdit(int from, int to, const QString &text)
{
    if (!m_file || m_lines || !isTextComplete() || m_textView->isReadOnly())
        return;
    auto held = std::make_unique<HeldDocument>();
    held->position = from;
    held->addedLength = int(text.size());
    held->removed = m_file->text().mid(from, to - from);
    held->place = placeOf(m_textView);
    const bool focused = m_textView->hasFocus();
    // The document leaves the view as it is, without the edit; the file takes the edit.
    held->document.reset(detachDocument(nullptr));
    m_file->applyEdit(from, to - from, text, this);
    holdDocumentAndShowLines(std::move(held));
    if (focused)
        m_linesView->setFocus();
}

void WorkspaceFileEditorViewController::showLongLineTyped()
{
    m_longLineCheckQueued = false;
    if (!m_file || m_lines || !isTextComplete()
        || m_textView->document()->characterCount() - 1 != m_file->text().size() || !hasLongLine(m_file->text()))
        return;
    auto held = std::make_unique<HeldDocument>();
    held->inDocument = true;
    held->place = placeOf(m_textView);
    const bool focused = m_textView->hasFocus();
    held->document.reset(detachDocument(nullptr));
    holdDocumentAndShowLines(std::move(held));
    if (focused)
        m_linesView->setFocus();
}

void WorkspaceFileEditorViewController::holdDocumentAndShowLines(std::unique_ptr<HeldDocument> held)
{
    showFileText();
    held->revision = m_file->revision();
    m_held = std::move(held);
    updateNote();
}

void WorkspaceFileEditorViewController::takeBackLongLineEdit()
{
    if (!canTakeBackLongLine())
        return;
    const std::unique_ptr<HeldDocument> held = std::move(m_held);
    // Rows of the edited text still being made are not wanted any more.
    m_buildWanted = false;
    m_nextBuildText = QString();
    if (!held->inDocument)
        m_file->applyEdit(held->position, held->addedLength, held->removed, this);
    QTextDocument *document = held->document.release();
    // A layout of its own for this view: the document may have been kept from an editor since closed.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    attachDocument(document);
    m_lines.reset();
    // The document takes back its own last edit; the file follows it as it does any edit here.
    if (held->inDocument)
        document->undo();
    putTextViewInPlace();
    restorePlace(m_textView, held->place);
    configureHighlighting(m_file->url);
    updateHighlighting(true);
    updateNote();
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

void WorkspaceFileEditorViewController::launchDocumentBuild()
{
    m_buildRunning = true;
    const QString text = std::exchange(m_nextBuildText, QString());
    const QTextDocument *shown = m_textView->document();
    const QFont font = shown->defaultFont();
    const QTextOption option = shown->defaultTextOption();
    const qreal margin = shown->documentMargin();
    QThread *mainThread = thread();
    const QPointer<WorkspaceFileEditorViewController> self(this);
    // A document without a parent may be built on another thread and then handed to this one.
    QThreadPool::globalInstance()->start([=] {
        QCoreApplication *app = QCoreApplication::instance();
        if (hasLongLine(text)) {
            // Read-only rows, never one block for the whole line.
            std::shared_ptr<const TextLines> lines = TextLines::make(text.toUtf8());
            if (app)
                QMetaObject::invokeMethod(
                    app,
                    [self, lines] {
                        if (self)
                            self->documentBuilt(nullptr, lines);
                    },
                    Qt::QueuedConnection);
            return;
        }
        auto *document = new QTextDocument;
        document->setDocumentMargin(margin);
        document->setDefaultFont(font);
        document->setDefaultTextOption(option);
        document->setPlainText(text);
        document->setDocumentLayout(new QPlainTextDocumentLayout(document));
        // Each line's layout object made here rather than in the view's first pass over the lines.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            block.layout();
        document->moveToThread(mainThread);
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, document] {
                if (self)
                    self->documentBuilt(document, nullptr);
                else
                    delete document;
            },
            Qt::QueuedConnection);
    });
}

void WorkspaceFileEditorViewController::documentBuilt(QTextDocument *document,
                                                     const std::shared_ptr<const TextLines> &lines)
{
    m_buildRunning = false;
    if (!m_buildWanted || !m_nextBuildText.isNull()) {
        // Superseded: a newer text, or none.
        delete document;
        if (m_buildWanted)
            launchDocumentBuild();
        return;
    }
    m_buildWanted = false;
    if (lines) {
        m_replacingText = true;
        m_textView->setPlainText(QString());
        m_replacingText = false;
        showLines(lines);
        showPendingLinesPlace();
    } else {
        m_linesPlaceToShow.reset();
        showTextView();
        // The ruler widened first: a narrower text area after the document is in would lay it out again.
        m_textView->ruler()->updateRuleThickness(document->blockCount());
        attachDocument(document);
        restorePlace(m_textView, m_builtPlace);
    }
    if (m_file)
        configureHighlighting(m_file->url);
    updateHighlighting(true);
    updateNote();
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

void WorkspaceFileEditorViewController::attachDocument(QTextDocument *document)
{
    const QPointer<QTextDocument> old = m_textView->document();
    disconnect(m_documentConnection);
    // The highlighter lives in the document it styles.
    m_highlighter = nullptr;
    m_highlightActive = false;
    document->setParent(m_textView);
    m_replacingText = true;
    m_textView->setDocument(document);
    m_replacingText = false;
    // The view's first document goes with it; a document built here before does not.
    if (old && old->parent() == m_textView)
        delete old.data();
    // A document kept with its file brings its highlighter back.
    m_highlighter = document->findChild<CodeHighlighter *>(QString(), Qt::FindDirectChildrenOnly);
    if (!m_highlighter)
        m_highlighter = new CodeHighlighter(document);
    m_documentConnection = connect(document, &QTextDocument::contentsChange, this,
                                   &WorkspaceFileEditorViewController::documentDidChange);
}

void WorkspaceFileEditorViewController::highlightVisibleText()
{
    if (!m_highlighter || !m_highlighter->isStylingPending())
        return;
    const QWidget *viewport = m_textView->viewport();
    m_highlighter->styleThrough(
        m_textView->cursorForPosition(QPoint(viewport->width(), viewport->height())).position());
}

void WorkspaceFileEditorViewController::bindActiveFile()
{
    const OpenFilePtr file = OpenFileService::shared().activeFile(m_workspaceId);
    if (file && file == m_file) {
        // The same file (its edits arrive one by one), perhaps renamed or moved.
        m_boundFileURL = file->url;
        updateNote();
        return;
    }
    for (const QMetaObject::Connection &connection : std::as_const(m_fileConnections))
        disconnect(connection);
    m_fileConnections.clear();
    keepShownText();
    m_held.reset();
    m_linesPlaceToShow.reset();
    m_file = file;
    if (!file) {
        m_boundFileURL.reset();
        replaceText(QString());
    } else {
        m_boundFileURL = file->url;
        configureHighlighting(file->url);
        std::optional<TextViewPlace> place;
        if (!showKeptText(&place)) {
            replaceText(file->text());
            if (place && m_buildWanted)
                m_builtPlace = *place;
            else if (place && !m_lines)
                restorePlace(m_textView, *place);
            showPendingLinesPlace();
        }
        m_fileConnections << connect(file.get(), &OpenFile::edited, this,
                                     &WorkspaceFileEditorViewController::applyEdit)
                          << connect(file.get(), &OpenFile::replaced, this,
                                     &WorkspaceFileEditorViewController::showFileText)
                          << connect(file.get(), &OpenFile::diskNoticeChanged, this,
                                     &WorkspaceFileEditorViewController::updateNote);
    }
    updateNote();
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

void WorkspaceFileEditorViewController::updateNote()
{
    QString note;
    if (m_file && !isTextComplete() && m_lines) {
        note = tr("Loading the whole file. It has a line longer than 20,000 characters, so it is shown "
                  "read-only.");
    } else if (m_file && !isTextComplete()) {
        note = tr("Loading the whole file. It can be edited once all of it is shown.");
    } else if (m_file && m_lines && canTakeBackLongLine()) {
        note = tr("This file now has a line longer than 20,000 characters, too long to edit here without "
                  "holding the window. It is shown read-only; Ctrl+Z takes back the edit that made it.");
    } else if (m_file && m_lines) {
        note = tr("This file has a line longer than 20,000 characters, too long to edit here without "
                  "holding the window. It is shown read-only.");
    } else if (m_file) {
        note = m_file->readOnlyReason();
        // A character the text view can't hold as it is (a NUL) would shift every later edit.
        if (note.isEmpty() && m_textView->document()->characterCount() - 1 != m_file->text().size())
            note = tr("This file holds characters the editor can't show as they are. It is shown "
                      "read-only so that they are kept.");
    }
    m_textView->setReadOnly(!note.isEmpty());
    if (m_file && m_file->missingOnDisk())
        note = tr("This file was deleted or renamed outside the editor. Saving asks where to save it.");
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    m_diskBar->setVisible(m_file && m_file->changedOnDisk());
}

void WorkspaceFileEditorViewController::showFileText()
{
    if (!m_file)
        return;
    const QString &text = m_file->text();
    // The same file's text from elsewhere: shown, with the selection kept where it still fits;
    // after a change on disk, the lines on screen and the selection where the lines moved.
    TextViewPlace place = placeOf(m_textView);
    const bool wholeShown = !m_lines && isTextComplete();
    const QVector<LineChange> *changes = m_file->lineChangesOfReplacement();
    if (changes && wholeShown)
        place = mapPlace(place, *changes, m_file->textBeforeReplacement(), text);
    else
        place.topBlock = -1;
    place.anchor = std::min(place.anchor, int(text.size()));
    place.position = std::min(place.position, int(text.size()));
    if (m_lines && changes && !m_buildWanted && !m_linesPlaceToShow) {
        m_linesPlaceToShow = mapThroughChanges(textPlaceOf(*m_lines, m_linesView->place()), *changes,
                                               m_file->textBeforeReplacement(), text);
    }
    replaceText(text);
    if (m_buildWanted)
        m_builtPlace = place;
    // What the view holds: the text, or its first screenful while the rest is loading.
    if (!m_lines) {
        if (m_buildWanted) {
            TextViewPlace first = place;
            first.topBlock = -1;
            restorePlace(m_textView, first);
        } else {
            restorePlace(m_textView, place);
        }
    }
    showPendingLinesPlace();
    updateNote();
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

void WorkspaceFileEditorViewController::showPendingLinesPlace()
{
    if (!m_linesPlaceToShow || m_buildWanted)
        return;
    if (m_lines)
        m_linesView->setPlace(linesPlaceAt(*m_lines, *m_linesPlaceToShow));
    m_linesPlaceToShow.reset();
}

void WorkspaceFileEditorViewController::applyEdit(int position, int charsRemoved, const QString &added,
                                                  QObject *source)
{
    if (source == this || !m_file)
        return;
    if (m_buildWanted) {
        // Still building the whole text: built again from the text as it is now.
        if (m_linesPlaceToShow)
            m_linesPlaceToShow = mapThroughEdit(*m_linesPlaceToShow, position, charsRemoved, added.size());
        m_nextBuildText = m_file->text();
        if (!m_buildRunning)
            launchDocumentBuild();
        return;
    }
    if (m_lines || hasLongLineAround(m_file->text(), position, position + added.size())) {
        // Rows are never changed: made again from the text as it is now, shown where their text
        // moved. An edit that leaves a line too long to edit is not laid into the text view either.
        if (m_lines && !m_linesPlaceToShow)
            m_linesPlaceToShow = textPlaceOf(*m_lines, m_linesView->place());
        if (m_linesPlaceToShow)
            m_linesPlaceToShow = mapThroughEdit(*m_linesPlaceToShow, position, charsRemoved, added.size());
        showFileText();
        return;
    }
    // Another view's edit, or lines changed on disk: the same change here, the selection moving
    // with the text around it, the line on top kept.
    m_replacingText = true;
    applyEditKeepingPlace(m_textView, position, charsRemoved, added);
    m_replacingText = false;
    if (m_textView->document()->characterCount() - 1 != m_file->text().size())
        showFileText();
    updateHighlighting();
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

void WorkspaceFileEditorViewController::configureHighlighting(const QUrl &url)
{
    m_language = languageForPath(url.toLocalFile());
    applyTheme();
}

void WorkspaceFileEditorViewController::applyTheme()
{
    m_theme = themeName(design::isDarkPalette(palette()));
    const KSH::Theme theme = repository().theme(m_theme);
    m_highlighter->setTheme(theme);
    QPalette colors = m_textView->palette();
    QColor linesBackground;
    if (theme.isValid()) {
        if (const QRgb background = theme.editorColor(KSH::Theme::BackgroundColor)) {
            colors.setColor(QPalette::Base, QColor::fromRgba(background));
            linesBackground = QColor::fromRgba(background);
        }
        colors.setColor(QPalette::Text, QColor::fromRgba(theme.textColor(KSH::Theme::Normal)));
    }
    m_textView->setPalette(colors);
    m_linesView->setBackground(linesBackground);
}

void WorkspaceFileEditorViewController::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange || m_appearanceCheckQueued)
        return;
    // The colours change and the text is restyled in the next turn, not while Qt hands the new
    // palette to every widget.
    m_appearanceCheckQueued = true;
    QMetaObject::invokeMethod(this, &WorkspaceFileEditorViewController::followAppearance,
                              Qt::QueuedConnection);
}

void WorkspaceFileEditorViewController::followAppearance()
{
    m_appearanceCheckQueued = false;
    if (themeName(design::isDarkPalette(palette())) == m_theme)
        return;
    applyTheme();
    updateHighlighting(true);
}

void WorkspaceFileEditorViewController::updateHighlighting(bool restyle)
{
    // Decided from the file being shown as it is, never from a text still loading or being laid
    // into the view; a text over the limit goes plain. Highlighting then runs per changed line.
    const bool wanted = m_file && m_boundFileURL && m_language && isTextComplete() && !m_lines
        && isWithinHighlightLimit(m_file->text());
    if (wanted == m_highlightActive && !(wanted && restyle))
        return;
    m_highlightActive = wanted;
    const KSH::Definition definition
        = wanted ? repository().definitionForName(definitionNameFor(*m_language)) : KSH::Definition();
    m_replacingText = true;
    m_highlighter->setDefinition(definition);
    m_highlighter->rehighlight();
    m_replacingText = false;
}

void WorkspaceFileEditorViewController::replaceText(const QString &text)
{
    m_highlighter->stopStyling();
    m_highlightActive = false;
    setTextQuietly(text);
    updateHighlighting(true);
}

namespace {

// Whether a stretch of the view's text is the file's own there: a line break in the view may
// stand for the file's '\n' or its U+2029.
bool sameText(QStringView shown, QStringView kept)
{
    if (shown.size() != kept.size())
        return false;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar a = shown[i];
        const QChar b = kept[i];
        if (a == b)
            continue;
        if (a == QChar::ParagraphSeparator && b == QLatin1Char('\n'))
            continue;
        return false;
    }
    return true;
}

QString textBetween(QTextDocument *document, int from, int to)
{
    QTextCursor cursor(document);
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

} // namespace

void WorkspaceFileEditorViewController::documentDidChange(int position, int charsRemoved, int charsAdded)
{
    // The text view holds nothing of a file shown by lines.
    if (m_replacingText || !m_file || m_lines)
        return;
    QTextDocument *document = m_textView->document();
    const int oldLength = int(m_file->text().size());
    const int newLength = document->characterCount() - 1;
    // A change reaching the end is reported with the closing paragraph mark counted on both sides.
    while ((position + charsRemoved > oldLength || position + charsAdded > newLength) && charsRemoved > 0
           && charsAdded > 0) {
        --charsRemoved;
        --charsAdded;
    }
    if (position < 0 || position + charsRemoved > oldLength || position + charsAdded > newLength
        || charsRemoved - charsAdded != oldLength - newLength) {
        // Not a change this view can follow piece by piece: the whole text as the view shows it.
        m_file->applyEdit(0, oldLength, textBetween(document, 0, newLength), this);
    } else {
        const QString added = textBetween(document, position, position + charsAdded);
        if (charsRemoved == charsAdded
            && sameText(added, QStringView(m_file->text()).mid(position, charsRemoved)))
            return; // a change of looks, not of text
        m_file->applyEdit(position, charsRemoved, added, this);
    }
    if (!m_longLineCheckQueued && hasLongLineAround(m_file->text(), position, position + charsAdded)) {
        // Laid out once already; never edited or laid out again while so long. Not inside the
        // document's own change.
        m_longLineCheckQueued = true;
        QMetaObject::invokeMethod(this, &WorkspaceFileEditorViewController::showLongLineTyped,
                                  Qt::QueuedConnection);
    }
    updateHighlighting();
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

namespace {

// What an editor laid out of a file's text, kept with the file while no editor shows it (its tab
// switched away, the editor closed): showing the file again lays nothing out anew. Kept text views
// follow the file's edits and the lines changed on disk as a shown one does, keeping their place.
class KeptText : public QObject
{
public:
    explicit KeptText(OpenFile *file)
        : QObject(file)
        , m_file(file)
    {
        setObjectName(name());
        connect(file, &OpenFile::edited, this, &KeptText::follow);
        connect(file, &OpenFile::replaced, this, &KeptText::letGo);
    }
    // The file itself is going (a workspace closed, or the program ending with no event loop left
    // to lay anything out): the views go with their documents, nothing is handed elsewhere.
    ~KeptText() override
    {
        for (const QPointer<SaveableTextView> &view : std::as_const(views))
            delete view.data();
    }
    static QString name() { return QStringLiteral("editorKeptText"); }
    static KeptText *of(OpenFile *file)
    {
        return static_cast<KeptText *>(file->findChild<QObject *>(name(), Qt::FindDirectChildrenOnly));
    }

    // Where a kept view of a window was when its text was replaced: shown there once the new text is.
    std::optional<TextViewPlace> placeFor(const QWidget *window) const
    {
        for (const auto &[owner, place] : places) {
            if (owner == window)
                return place;
        }
        return std::nullopt;
    }

    // The file's revision the text was kept at.
    quint64 revision = 0;
    // One of the two: the text views themselves, hidden, each with its document laid out, its caret
    // and the lines it showed (one per window that showed the file; gone with their window); or the
    // rows of a text with a long line.
    QList<QPointer<SaveableTextView>> views;
    std::shared_ptr<const TextLines> lines;
    bool highlighted = false;
    TextLinesView::Place linesPlace;
    std::unique_ptr<TextLinesView::LaidOutRows> laidOutRows;
    std::unique_ptr<HeldDocument> held;
    QList<std::pair<QPointer<QWidget>, TextViewPlace>> places;
    // Where kept rows were, after the text changed: the rows are made again when shown.
    std::optional<LinesTextPlace> linesTextPlace;

private:
    void follow(int position, int charsRemoved, const QString &added)
    {
        if ((lines || linesTextPlace) && revision + 1 == m_file->revision()) {
            // Rows are made again from the text when shown; their place follows the text.
            linesTextPlace = mapThroughEdit(lines ? textPlaceOf(*lines, linesPlace) : *linesTextPlace, position,
                                            charsRemoved, added.size());
            dropLines();
            return;
        }
        views.removeAll(QPointer<SaveableTextView>());
        if (lines || views.isEmpty() || revision + 1 != m_file->revision())
            return;
        const QString &text = m_file->text();
        if (WorkspaceFileEditorViewController::hasLongLineAround(text, position, position + added.size())) {
            // Shown by rows from now on: made from the text when shown.
            dropViews();
            return;
        }
        for (const QPointer<SaveableTextView> &view : std::as_const(views))
            applyEditKeepingPlace(view, position, charsRemoved, added);
        revision = m_file->revision();
    }
    void letGo()
    {
        views.removeAll(QPointer<SaveableTextView>());
        const QVector<LineChange> *changes = m_file->lineChangesOfReplacement();
        if (changes && revision == m_file->revision() - 1 && (lines || linesTextPlace)) {
            linesTextPlace = mapThroughChanges(lines ? textPlaceOf(*lines, linesPlace) : *linesTextPlace, *changes,
                                               m_file->textBeforeReplacement(), m_file->text());
            dropLines();
            return;
        }
        if (changes && revision == m_file->revision() - 1 && !lines) {
            const QString before = m_file->textBeforeReplacement();
            for (const QPointer<SaveableTextView> &view : std::as_const(views))
                places.append({ view->window(), mapPlace(placeOf(view), *changes, before, m_file->text()) });
        }
        dropViews();
    }
    void dropLines()
    {
        lines.reset();
        laidOutRows.reset();
        held.reset();
        revision = m_file->revision();
    }
    void dropViews()
    {
        for (const QPointer<SaveableTextView> &view : std::as_const(views)) {
            if (!view)
                continue;
            QTextDocument *document = view->document();
            document->setParent(nullptr);
            view->setDocument(emptyDocumentLike(document));
            disposeDocument(document);
            delete view.data();
        }
        views.clear();
    }

    OpenFile *m_file;
};

} // namespace

void WorkspaceFileEditorViewController::keepShownText(bool replace)
{
    if (!m_file || m_buildWanted || m_file->isLoading())
        return;
    KeptText *kept = KeptText::of(m_file.get());
    // Another window's view of the same text stays beside this one.
    if (kept && (kept->revision != m_file->revision() || kept->lines || m_lines)) {
        delete kept;
        kept = nullptr;
    }
    if (!kept) {
        kept = new KeptText(m_file.get());
        kept->revision = m_file->revision();
    }
    if (m_lines) {
        kept->lines = m_lines;
        kept->linesPlace = m_linesView->place();
        kept->laidOutRows = m_linesView->takeLaidOutRows();
        kept->held = std::move(m_held);
        return;
    }
    kept->highlighted = m_highlightActive;
    // The view goes with its document: attached to another view the document would be laid out
    // whole again, and the place it showed recomputed on lines not laid out yet. It waits hidden in
    // this editor's window, which outlives the editor.
    SaveableTextView *view = putInPlace(replace ? makeTextView() : nullptr);
    view->hide();
    view->setParent(parentWidget() ? window() : nullptr);
    kept->views.append(view);
}

bool WorkspaceFileEditorViewController::showKeptText(std::optional<TextViewPlace> *place)
{
    KeptText *kept = m_file ? KeptText::of(m_file.get()) : nullptr;
    if (!kept)
        return false;
    kept->views.removeAll(QPointer<SaveableTextView>());
    // Only this window's own view: another window's keeps the place that window left it at.
    qsizetype index = 0;
    while (index < kept->views.size() && kept->views.at(index)->window() != window())
        ++index;
    const bool ownView = index < kept->views.size();
    if (kept->revision != m_file->revision() || m_file->isLoading() || (!kept->lines && !ownView)) {
        // Replaced since (a reload, a text with a line too long), its window closed, or kept by
        // another window: laid out anew, where this window showed it.
        if (!m_file->isLoading())
            *place = kept->placeFor(window());
        if (kept->revision == m_file->revision() && !m_file->isLoading())
            m_linesPlaceToShow = kept->linesTextPlace;
        if (kept->revision != m_file->revision() || m_file->isLoading() || kept->views.isEmpty())
            delete kept;
        return false;
    }
    m_highlighter->stopStyling();
    m_highlightActive = false;
    m_buildWanted = false;
    m_nextBuildText = QString();
    if (kept->lines) {
        m_replacingText = true;
        m_textView->setPlainText(QString());
        m_replacingText = false;
        showLines(kept->lines, std::move(kept->laidOutRows));
        m_linesView->setPlace(kept->linesPlace);
        m_held = std::move(kept->held);
    } else {
        // The text view it was shown in, as it was left: nothing is laid out again.
        delete putInPlace(kept->views.takeAt(index).data());
        showTextView();
        m_highlightActive = kept->highlighted;
    }
    if (kept->lines || kept->views.isEmpty())
        delete kept;
    // Its highlighting, as the file and the appearance are now.
    configureHighlighting(m_file->url);
    updateHighlighting(true);
    return true;
}

bool WorkspaceFileEditorViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+Z on the rows takes back the edit here that made the line too long.
    if (watched == m_linesView && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Undo) && canTakeBackLongLine()) {
        event->accept();
        if (event->type() == QEvent::KeyPress)
            takeBackLongLineEdit();
        return true;
    }
    // Ctrl+S saves from the rows too (a file edited elsewhere may be shown by lines).
    if (watched == m_linesView && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && SaveableTextView::isSaveKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        if (event->type() == QEvent::KeyPress)
            saveActiveFile();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceFileEditorViewController::saveActiveFile()
{
    // A copy: the save's notices may bind this view anew.
    if (const OpenFilePtr file = m_file)
        OpenFileService::shared().save(file);
}

} // namespace corvane
