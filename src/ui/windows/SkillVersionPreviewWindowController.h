#pragma once

#include "platform/store/Record.h"
#include "ui/foundation/LongLinePlainTextEdit.h"
#include "ui/windows/OwnedWindowController.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <QUuid>

#include <optional>

class QLabel;
class QListView;
class QStackedWidget;
class QStringListModel;

namespace corvane {

class SkillVersion;

namespace transcript {
class MarkdownTextView;
}

// The left pane: the version's number and its files, SKILL.md first; a click chooses a file.
class PreviewSidebarView : public QWidget
{
    Q_OBJECT
public:
    PreviewSidebarView(const QStringList &fileNames, qint64 versionNumber, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    QLabel *numberLabel() const { return m_number; }
    std::optional<QString> selectedFile() const { return m_selected; }
    void setSelectedFile(const std::optional<QString> &name);
    // A click on a row (the selected one too).
    void clickRow(int row);

signals:
    void fileClicked(const QString &name);

private:
    QListView *m_list;
    QStringListModel *m_model;
    QLabel *m_number;
    std::optional<QString> m_selected;
};

// The right pane: the skill's name, the chosen file and the version's label or date over the
// file's text, markdown files as styled markdown source, other files as monospaced text.
class PreviewContentView : public QWidget
{
    Q_OBJECT
public:
    PreviewContentView(QMap<QString, QString> files, const QString &skillName,
                       const std::optional<QString> &versionLabel, const QDateTime &versionDate,
                       QWidget *parent = nullptr);

    std::optional<QString> selectedFile() const { return m_selected; }
    void setSelectedFile(const std::optional<QString> &name);

    QLabel *titleLabel() const { return m_title; }
    QLabel *fileLabel() const { return m_file; }
    QLabel *trailingLabel() const { return m_trailing; }
    QLabel *tagSymbol() const { return m_tag; }
    QStackedWidget *area() const { return m_area; }
    transcript::MarkdownTextView *markdownView() const { return m_markdown; }
    ui::LongLinePlainTextEdit *textView() const { return m_text; }
    QWidget *emptyState() const { return m_empty; }

private:
    QMap<QString, QString> m_files;
    std::optional<QString> m_selected;
    QLabel *m_title;
    QLabel *m_file;
    QLabel *m_trailing;
    QLabel *m_tag;
    QStackedWidget *m_area;
    transcript::MarkdownTextView *m_markdown;
    ui::LongLinePlainTextEdit *m_text;
    QWidget *m_empty;
};

// A stored skill version side by side: its files on the left, the chosen one on the right. It keeps
// a copy of the version's texts; a click on the left reaches its own right pane only.
class SkillVersionPreviewView : public QWidget
{
    Q_OBJECT
public:
    SkillVersionPreviewView(const SkillVersion &version, const QString &skillName, QWidget *parent = nullptr);

    PreviewSidebarView *sidebar() const { return m_sidebar; }
    PreviewContentView *content() const { return m_content; }

private:
    PreviewSidebarView *m_sidebar = nullptr;
    PreviewContentView *m_content = nullptr;
};

// The read-only window of one stored skill version: its files on the left, the chosen one on the
// right. Nothing is read from disk; the window keeps a copy of the version's texts. One window
// per version; a click on the left reaches this window's right pane only.
class SkillVersionPreviewWindowController : public OwnedWindowController
{
    Q_OBJECT
public:
    // The window opens at its minimum size.
    static constexpr QSize minimumSize { 900, 600 };

    static SkillVersionPreviewWindowController *open(const store::Ref<SkillVersion> &version,
                                                     const QString &skillName);
    static QList<SkillVersionPreviewWindowController *> openControllers();

    // "SKILL.md" first (exact name), then the file browser's order.
    static QStringList orderedFileNames(const QStringList &names);
    static QString fileIconName(const QString &name);

    QUuid versionId() const { return m_versionId; }
    QString skillName() const { return m_skillName; }
    SkillVersionPreviewView *view() const { return m_view; }
    PreviewSidebarView *sidebar() const { return m_view->sidebar(); }
    PreviewContentView *content() const { return m_view->content(); }

private:
    SkillVersionPreviewWindowController(const SkillVersion &version, const QString &skillName);

    QUuid m_versionId;
    QString m_skillName;
    SkillVersionPreviewView *m_view = nullptr;
};

} // namespace corvane
