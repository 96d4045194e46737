#pragma once

#include "platform/NotificationCenter.h"

#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

namespace corvane {

class CodeHighlighter;
class LineNumberRulerView;
class SaveableTextView;

// The editor of a workspace's active open file, shown in the chat area: the text of the shared
// OpenFile, edits written back at once (the first change and the return to the saved text each
// announce "openFilesDidChange"), syntax highlighting by the file's extension in the theme of the
// window's appearance, line numbers, and Ctrl+S saving through OpenFileService. Main thread only.
class WorkspaceFileEditorViewController : public QWidget
{
    Q_OBJECT
public:
    // Larger texts (in UTF-8 bytes) are not highlighted.
    static constexpr qint64 highlightLimitBytes = 200'000;

    explicit WorkspaceFileEditorViewController(const QUuid &workspaceId, QWidget *parent = nullptr);
    ~WorkspaceFileEditorViewController() override;

    // The language of the fixed extension table (lower-cased extension, never the whole name).
    static std::optional<QString> languageForPath(const QString &path);
    // The highlighting definition a language is drawn with.
    static QString definitionNameFor(const QString &language);
    static bool isWithinHighlightLimit(const QString &text);
    static QString themeName(bool dark);

    QUuid workspaceId() const { return m_workspaceId; }
    SaveableTextView *textView() const { return m_textView; }
    LineNumberRulerView *ruler() const;
    std::optional<QUrl> boundFileURL() const { return m_boundFileURL; }
    std::optional<QString> language() const { return m_language; }
    QString theme() const { return m_theme; }
    // Whether the text is drawn highlighted now.
    bool isHighlighting() const;

    void bindActiveFile();
    void saveActiveFile();

private:
    void configureHighlighting(const QUrl &url, const QString &text);
    void updateHighlighting(const QString &text, bool force = false);
    void textDidChange();
    void setTextQuietly(const QString &text);
    void highlightVisibleText();

    const QUuid m_workspaceId;
    SaveableTextView *m_textView;
    CodeHighlighter *m_highlighter = nullptr;
    std::optional<QString> m_language;
    QString m_theme;
    bool m_highlightActive = false;
    bool m_replacingText = false;
    std::optional<QUrl> m_boundFileURL;
    ObserverToken m_openFilesObserver;
};

} // namespace corvane
