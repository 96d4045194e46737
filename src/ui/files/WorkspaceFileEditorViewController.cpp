#include "ui/files/WorkspaceFileEditorViewController.h"

#include "git/OpenFileService.h"
#include "ui/design/DesignTokens.h"
#include "ui/files/CodeHighlighter.h"
#include "ui/files/LineNumberRulerView.h"
#include "ui/files/SaveableTextView.h"

#include <KSyntaxHighlighting/Definition>
#include <KSyntaxHighlighting/Repository>
#include <KSyntaxHighlighting/Theme>

#include <QFileInfo>
#include <QHash>
#include <QVBoxLayout>

#include <algorithm>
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

QString WorkspaceFileEditorViewController::themeName(bool dark)
{
    return dark ? QStringLiteral("Atom One Dark") : QStringLiteral("Atom One Light");
}

WorkspaceFileEditorViewController::WorkspaceFileEditorViewController(const QUuid &workspaceId,
                                                                     QWidget *parent)
    : QWidget(parent)
    , m_workspaceId(workspaceId)
    , m_textView(new SaveableTextView(this))
{
    setObjectName(QStringLiteral("workspaceFileEditor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_textView);
    m_textView->setObjectName(QStringLiteral("editorTextView"));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_textView->setFont(design::designFont(13, QFont::Normal, false, true));
    m_textView->document()->setDocumentMargin(12);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_highlighter = new CodeHighlighter(m_textView->document());
    // A large file is highlighted from the top while idle; what is scrolled to is highlighted at once.
    connect(m_textView, &QPlainTextEdit::updateRequest, this,
            &WorkspaceFileEditorViewController::highlightVisibleText);

    const QPointer<WorkspaceFileEditorViewController> self(this);
    connect(m_textView, &QPlainTextEdit::textChanged, this,
            &WorkspaceFileEditorViewController::textDidChange);
    connect(m_textView, &SaveableTextView::commandS, this, [self] {
        if (self)
            self->saveActiveFile();
    });
    m_openFilesObserver = NotificationCenter::shared().addObserver(
        QStringLiteral("openFilesDidChange"), this, [self](const QString &, const QVariantMap &userInfo) {
            const QVariant id = userInfo.value(QStringLiteral("workspaceId"));
            if (self && id.userType() == QMetaType::QUuid && id.toUuid() == self->m_workspaceId)
                self->bindActiveFile();
        });
    bindActiveFile();
}

WorkspaceFileEditorViewController::~WorkspaceFileEditorViewController() = default;

LineNumberRulerView *WorkspaceFileEditorViewController::ruler() const
{
    return m_textView->ruler();
}

bool WorkspaceFileEditorViewController::isHighlighting() const
{
    return m_highlightActive;
}

void WorkspaceFileEditorViewController::setTextQuietly(const QString &text)
{
    m_replacingText = true;
    m_textView->setPlainText(text);
    m_replacingText = false;
}

void WorkspaceFileEditorViewController::highlightVisibleText()
{
    if (!m_highlighter->isStylingPending())
        return;
    const QWidget *viewport = m_textView->viewport();
    m_highlighter->styleThrough(
        m_textView->cursorForPosition(QPoint(viewport->width(), viewport->height())).position());
}

void WorkspaceFileEditorViewController::bindActiveFile()
{
    const OpenFilePtr file = OpenFileService::shared().activeFile(m_workspaceId);
    if (!file) {
        m_boundFileURL.reset();
        updateHighlighting(QString());
        setTextQuietly(QString());
    } else if (m_boundFileURL == file->url) {
        if (m_textView->toPlainText() == file->contents)
            return;
        // The same file changed elsewhere: its text, with the selection kept where it still fits.
        const QTextCursor old = m_textView->textCursor();
        const int anchor = old.anchor();
        const int position = old.position();
        // The highlighting is settled before a large text arrives, never run over it.
        updateHighlighting(file->contents);
        setTextQuietly(file->contents);
        const int end = int(file->contents.size());
        QTextCursor cursor(m_textView->document());
        cursor.setPosition(std::min(anchor, end));
        cursor.setPosition(std::min(position, end), QTextCursor::KeepAnchor);
        m_textView->setTextCursor(cursor);
    } else {
        m_boundFileURL = file->url;
        configureHighlighting(file->url, file->contents);
        setTextQuietly(file->contents);
    }
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

void WorkspaceFileEditorViewController::configureHighlighting(const QUrl &url, const QString &text)
{
    const bool dark = design::isDarkPalette(palette());
    m_theme = themeName(dark);
    const KSH::Theme theme = repository().theme(m_theme);
    m_highlighter->setTheme(theme);
    m_language = languageForPath(url.toLocalFile());
    QPalette colors = m_textView->palette();
    if (theme.isValid()) {
        if (const QRgb background = theme.editorColor(KSH::Theme::BackgroundColor))
            colors.setColor(QPalette::Base, QColor::fromRgba(background));
        colors.setColor(QPalette::Text, QColor::fromRgba(theme.textColor(KSH::Theme::Normal)));
    }
    m_textView->setPalette(colors);
    m_highlightActive = false;
    updateHighlighting(text, true);
}

void WorkspaceFileEditorViewController::updateHighlighting(const QString &text, bool force)
{
    // Highlighting runs per changed line as the text changes; a text over the limit goes plain.
    const bool wanted = m_boundFileURL && m_language && isWithinHighlightLimit(text);
    if (wanted == m_highlightActive && !force)
        return;
    m_highlightActive = wanted;
    const KSH::Definition definition
        = wanted ? repository().definitionForName(definitionNameFor(*m_language)) : KSH::Definition();
    m_replacingText = true;
    m_highlighter->setDefinition(definition);
    m_highlighter->rehighlight();
    m_replacingText = false;
}

void WorkspaceFileEditorViewController::textDidChange()
{
    if (m_replacingText || !m_boundFileURL)
        return;
    OpenFilePtr file;
    for (const OpenFilePtr &candidate : OpenFileService::shared().openFiles(m_workspaceId)) {
        if (candidate->url == *m_boundFileURL) {
            file = candidate;
            break;
        }
    }
    if (!file)
        return;
    const QString text = m_textView->toPlainText();
    if (text == file->contents)
        return; // a change of formats, not of text
    const bool wasDirty = file->isDirty();
    file->contents = text;
    if (file->isDirty() != wasDirty) {
        NotificationCenter::shared().post(QStringLiteral("openFilesDidChange"),
                                          { { QStringLiteral("workspaceId"), m_workspaceId } });
    }
    updateHighlighting(text);
    m_textView->ruler()->updateRuleThickness();
    m_textView->ruler()->update();
}

void WorkspaceFileEditorViewController::saveActiveFile()
{
    if (!m_boundFileURL)
        return;
    for (const OpenFilePtr &file : OpenFileService::shared().openFiles(m_workspaceId)) {
        if (file->url == *m_boundFileURL) {
            file->contents = m_textView->toPlainText();
            OpenFileService::shared().save(file);
            return;
        }
    }
}

} // namespace corvane
