/*
 * Shows two versions of a file in a window: HEAD against the working file, or the file on disk
 * against an editor's text. The constructor builds the window and starts loadDiff, a coroutine
 * that hands the comparison to a worker thread, where buildContent makes finished documents. Back
 * on the window's thread, show keeps the source texts and the view takes the documents; when the
 * appearance flips, followAppearance rebuilds them from those texts. Closing the window sets a
 * shared flag that stops the workers holding it, and after each await the code checks that the
 * controller still exists.
 */
#include "ui/windows/DiffWindowController.h"

#include "git/GitError.h"
#include "git/GitService.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PathBytes.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"
#include "ui/foundation/FormatRangeStyler.h"
#include "ui/transcript/CodeHighlighter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>

#include <sys/stat.h>

namespace corvane {

using namespace design;

namespace {

constexpr qreal kTextFont = 12;
constexpr qreal kGutterFont = 10;
constexpr qreal kTitleFont = 12;
constexpr int kTitleInset = 8;
constexpr int kTextInset = 12;
constexpr int kSpinnerSide = 14;
// Opacities of the line tints: strongest for whole added or removed lines, weaker for the two
// halves of a modified row, faintest where a side has no line.
constexpr qreal kTintStrong = 0.12;
constexpr qreal kTintModified = 0.08;
constexpr qreal kTintFiller = 0.04;

QFont textFont()
{
    return designFont(kTextFont, QFont::Normal, true, true);
}

// The pane's text with each line's background and, when the highlighter knows the language,
// its colours in `formats`; built wherever the caller runs.
QTextDocument *buildDocument(const QString &text, const std::vector<QColor> &lineBackgrounds,
                             const QString &language, const DesignColors &colors, QColor *themeBackground,
                             QVector<QTextLayout::FormatRange> *formats)
{
    // The document has no parent and belongs to the caller. `formats` must not be null, as it is
    // written whenever highlighting succeeds; `themeBackground` may be.
    auto *document = new QTextDocument;
    // QPlainTextEdit accepts only documents with this kind of layout.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDefaultFont(textFont());
    document->setDocumentMargin(kTextInset);
    document->setPlainText(text);
    const auto highlighted = language.isEmpty()
        ? std::nullopt
        : transcript::CodeHighlighter::highlightCode(
            text, language, textFont(), transcript::StyleColor::of(transcript::ColorRole::label));
    if (highlighted) {
        if (themeBackground)
            *themeBackground = highlighted->background.resolve(colors);
        // One format change per range would take seconds on a long file: the view puts them on
        // through the layout, what is in view first.
        *formats = highlighted->text.layoutFormats(colors);
        std::sort(formats->begin(), formats->end(),
                  [](const QTextLayout::FormatRange &a, const QTextLayout::FormatRange &b) {
                      return a.start < b.start;
                  });
    }
    // Colour i belongs to block i, and the walk ends with the shorter of the two. An invalid
    // colour means no tint.
    QTextBlock block = document->begin();
    for (size_t i = 0; block.isValid() && i < lineBackgrounds.size(); block = block.next(), ++i) {
        if (!lineBackgrounds[i].isValid())
            continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setBackground(lineBackgrounds[i]);
        cursor.setBlockFormat(format);
    }
    return document;
}

} // namespace

DiffView::Content DiffView::buildContent(const std::optional<QString> &head,
                                         const std::optional<QString> &working, bool workingMissing,
                                         const QString &filePath, const DesignColors &colors, QThread *owner,
                                         const std::atomic_bool *cancelled)
{
    // The caller owns the returned documents until a view takes them. Which of the two texts is
    // present picks the layout. Absent means an empty optional: a text that is present but empty
    // still takes part, as a single empty line.
    Content content;
    content.head = head;
    content.working = working;
    content.workingMissing = workingMissing;
    content.dark = colors.dark;
    const QString language = diffLanguage(filePath);
    // Counts as the splitter does: "a\nb\n" has three pieces and gets 1, 2 and 3.
    const auto numbered = [](const QString &text) {
        std::vector<std::optional<int>> numbers;
        const int count = int(splitDiffLines(text).size());
        for (int i = 1; i <= count; ++i)
            numbers.emplace_back(i);
        return numbers;
    };
    const auto whole = [](const QString &text, const QColor &tint) {
        return std::vector<QColor>(size_t(splitDiffLines(text).size()), tint);
    };
    if (head && working) {
        content.layout = Layout::sideBySide;
        const std::vector<DiffRow> rows
            = computeRows(splitDiffLines(*head), splitDiffLines(*working), cancelled);
        // A cancelled comparison gives no rows, which would pass for an empty diff. Leaving here,
        // before a document is built, leaves nothing to free, and the missing documents tell
        // followAppearance that the build was stopped.
        if (cancelled && cancelled->load())
            return {};
        QStringList left;
        QStringList right;
        std::vector<QColor> leftTint;
        std::vector<QColor> rightTint;
        const QColor filler = withAlpha(colors.secondary, kTintFiller);
        for (const DiffRow &row : rows) {
            // A side without a line still adds one, so row i is line i in both panes. Tints and
            // gutter numbers rely on this, and so does scrolling the panes together.
            left << (row.leftLineNumber ? row.leftText : QStringLiteral(" "));
            right << (row.rightLineNumber ? row.rightText : QStringLiteral(" "));
            content.leftNumbers.push_back(row.leftLineNumber);
            content.rightNumbers.push_back(row.rightLineNumber);
            switch (row.type) {
            case DiffLineType::unchanged:
                leftTint.emplace_back();
                rightTint.emplace_back();
                break;
            case DiffLineType::added:
                leftTint.push_back(filler);
                rightTint.push_back(withAlpha(colors.green, kTintStrong));
                break;
            case DiffLineType::removed:
                leftTint.push_back(withAlpha(colors.red, kTintStrong));
                rightTint.push_back(filler);
                break;
            case DiffLineType::modified:
                leftTint.push_back(withAlpha(colors.red, kTintModified));
                rightTint.push_back(withAlpha(colors.green, kTintModified));
                break;
            }
        }
        content.left = buildDocument(left.join(QLatin1Char('\n')), leftTint, language, colors,
                                     &content.background, &content.leftFormats);
        // Both sides use one language and one set of colours, so the background reported by the
        // left side serves both.
        content.right = buildDocument(right.join(QLatin1Char('\n')), rightTint, language, colors, nullptr,
                                      &content.rightFormats);
    } else if (head && workingMissing) {
        // A head text alone isn't enough: a working file that exists but can't be read as text has
        // workingMissing false and falls through to notText.
        content.layout = Layout::deletedFile;
        content.left = buildDocument(*head, whole(*head, withAlpha(colors.red, kTintStrong)), language,
                                     colors, &content.background, &content.leftFormats);
        content.leftNumbers = numbered(*head);
    } else if (!head && working) {
        content.layout = Layout::newFile;
        content.right = buildDocument(*working, whole(*working, withAlpha(colors.green, kTintStrong)),
                                      language, colors, &content.background, &content.rightFormats);
        content.rightNumbers = numbered(*working);
    } else {
        content.layout = Layout::notText;
    }
    // The documents were made here; the window's thread takes them over.
    for (QTextDocument *document : { content.left, content.right }) {
        // A QObject can be pushed to another thread only from the one it lives in, and only
        // without a parent, so this must happen here, before the worker returns.
        if (document && owner != QThread::currentThread())
            document->moveToThread(owner);
    }
    return content;
}

LineNumberGutterView::LineNumberGutterView(DiffTextView *textView)
    : QWidget(textView)
    , m_textView(textView)
{
    setObjectName(QStringLiteral("lineNumberGutter"));
}

void LineNumberGutterView::setLineNumbers(std::vector<std::optional<int>> numbers)
{
    m_numbers = std::move(numbers);
    update();
}

void LineNumberGutterView::paintEvent(QPaintEvent *event)
{
    m_drawn.clear();
    QPainter painter(this);
    const DesignColors colors = DesignColors::of(this);
    painter.fillRect(event->rect(), m_textView->palette().color(QPalette::Base));
    const QFont font = designFont(kGutterFont, QFont::Normal, true, true);
    painter.setFont(font);
    painter.setPen(colors.tertiary);
    const QFontMetrics metrics(font);
    const int top = m_textView->viewport()->geometry().top();
    // Only the blocks in view, from the first one shown down to the first below the area.
    for (QTextBlock block = m_textView->firstVisibleBlockInView(); block.isValid(); block = block.next()) {
        const QRectF rect = m_textView->blockRectInView(block).translated(0, top);
        if (rect.top() > event->rect().bottom())
            break;
        const int index = block.blockNumber();
        // Filler rows carry no number and are passed over, yet their blocks still take up height,
        // so the numbers below stay level with their lines.
        if (rect.bottom() < event->rect().top() || index >= int(m_numbers.size())
            || !m_numbers[size_t(index)])
            continue;
        const QString label = QString::number(*m_numbers[size_t(index)]);
        const int width = metrics.horizontalAdvance(label);
        // Right-aligned, and centred in the block's height; drawText takes the baseline, hence the
        // added ascent. With a block 20 high, a font height of 12 and an ascent of 10, the
        // baseline lies 4 + 10 = 14 below the block's top.
        painter.drawText(QPointF(thickness - width - labelInset,
                                 rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent()),
                         label);
        m_drawn << *m_numbers[size_t(index)];
    }
}

DiffTextView::DiffTextView(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_gutter(new LineNumberGutterView(this))
{
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Followed so the document, which takes the view's font, grows with the text size.
    design::followDesignFont(this, kTextFont, QFont::Normal, true, true);
    // Leaves a strip free at the left; the gutter isn't in a layout, so resizeEvent has to place
    // it there.
    setViewportMargins(LineNumberGutterView::thickness, 0, 0, 0);
    // A scroll shifts the gutter's pixels by the same distance and repaints what that uncovers;
    // otherwise only the strip beside the changed area is repainted.
    connect(this, &QPlainTextEdit::updateRequest, m_gutter, [this](const QRect &rect, int dy) {
        if (dy)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
}

void DiffTextView::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    m_gutter->setGeometry(area.left(), area.top(), LineNumberGutterView::thickness, area.height());
}

QList<DiffWindowController *> DiffWindowController::openControllers()
{
    return openControllersOf<DiffWindowController>();
}

DiffWindowController *DiffWindowController::open(const QUrl &workingDirectory, const QString &filePath,
                                                 const QUrl &fileURL)
{
    auto *controller = new DiffWindowController(workingDirectory, filePath, fileURL);
    centreOnScreen(controller->window());
    controller->bringForward();
    return controller;
}

DiffWindowController *DiffWindowController::openComparison(const QUrl &fileURL, const QString &editorText)
{
    // The file's own folder serves as the working directory and its bare name as the path:
    // /p/src/a.cpp gives /p/src and a.cpp. Passing a text at all, even an empty one, makes
    // loadDiff compare with the disk and leave git out.
    auto *controller = new DiffWindowController(QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).absolutePath()),
                                                QFileInfo(fileURL.toLocalFile()).fileName(), fileURL, editorText);
    centreOnScreen(controller->window());
    controller->bringForward();
    return controller;
}

void DiffWindowController::followEditorCompareRequests()
{
    static ObserverToken token;
    // Repeated calls do nothing while the first registration is active; a second observer would
    // open a second window per request.
    if (token.isActive())
        return;
    token = NotificationCenter::shared().addObserver(
        QStringLiteral("editorCompareRequested"), QCoreApplication::instance(),
        [](const QString &, const QVariantMap &userInfo) {
            const QUrl url = userInfo.value(QStringLiteral("url")).toUrl();
            if (url.isLocalFile())
                openComparison(url, userInfo.value(QStringLiteral("text")).toString());
        });
}

DiffWindowController::DiffWindowController(const QUrl &workingDirectory, const QString &filePath,
                                           const QUrl &fileURL, std::optional<QString> editorText)
    : OwnedWindowController(new QWidget(nullptr, Qt::Window), openListOf<DiffWindowController>())
    , m_workingDirectory(workingDirectory)
    , m_filePath(filePath)
    , m_fileURL(fileURL)
    , m_editorText(std::move(editorText))
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("diffWindow"));
    frame->setWindowTitle(QStringLiteral("Diff: ") + filePath);
    frame->resize(windowSize);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new DiffView(frame);
    layout->addWidget(m_view);
    // The lambda holds its own share of the flag instead of reaching through the controller. The
    // workers given the flag do the same, so one that outlives the controller still reads valid
    // memory.
    connect(this, &OwnedWindowController::windowWillClose, this, [cancelled = m_cancelled] { cancelled->store(true); });
    // The highlighting theme and the line tints are the appearance's: a flip builds the panes again.
    design::followPalette(frame, [this](const DesignColors &) { followAppearance(); });
    // Comes last because the coroutine runs at once up to its first await and needs the window and
    // the view. The returned task is dropped; the coroutine carries on by itself.
    loadDiff();
}

DiffView::DiffView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The view starts in its loading state: this row sits above two empty panes until display
    // hides it.
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("diffProgress"));
    auto *progressRow = new QHBoxLayout(m_progress);
    progressRow->setContentsMargins(kTitleInset, kTitleInset, kTitleInset, kTitleInset);
    progressRow->addWidget(new ProgressSpinner(kSpinnerSide, m_progress));
    auto *progressLabel = new QLabel(QStringLiteral("Comparing with HEAD…"), m_progress);
    design::followDesignFont(progressLabel, kTitleFont, QFont::Normal, false);
    progressRow->addWidget(progressLabel);
    progressRow->addStretch(1);
    layout->addWidget(m_progress);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);
    const auto makePane = [this](const QString &title, QLabel **label, DiffTextView **text) {
        auto *pane = new QWidget(m_splitter);
        pane->setMinimumWidth(dividerMargin);
        auto *column = new QVBoxLayout(pane);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        *label = new QLabel(title, pane);
        (*label)->setFixedHeight(headerHeight);
        (*label)->setContentsMargins(kTitleInset, 0, kTitleInset, 0);
        (*label)->setFont(designFont(kTitleFont, QFont::Medium, false));
        column->addWidget(*label);
        *text = new DiffTextView(pane);
        column->addWidget(*text, 1);
        m_splitter->addWidget(pane);
        return pane;
    };
    m_leftPane = makePane(QStringLiteral("Original (HEAD)"), &m_leftTitle, &m_left);
    m_rightPane = makePane(QStringLiteral("Current"), &m_rightTitle, &m_right);
    m_splitter->setSizes(
        { DiffWindowController::windowSize.width() / 2, DiffWindowController::windowSize.width() / 2 });

    // Vertical positions follow each other; each pane keeps its own horizontal one.
    connect(m_left->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { syncScroll(m_left, m_right); });
    connect(m_right->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { syncScroll(m_right, m_left); });
}

void DiffView::syncScroll(DiffTextView *source, DiffTextView *other)
{
    // Setting the other bar fires its own valueChanged, which lands here again. If that pane is
    // shorter, say 80 against 100, its bar stops at 80, and without the guard that 80 would pull
    // the source back.
    if (m_isSyncingScroll)
        return;
    m_isSyncingScroll = true;
    other->verticalScrollBar()->setValue(source->verticalScrollBar()->value());
    other->gutter()->update();
    m_isSyncingScroll = false;
}

QCoro::Task<> DiffWindowController::loadDiff()
{
    // The controller may be destroyed during an await, so `self` is tested after each one before a
    // member is touched. What is needed meanwhile, even in the catch block, is copied into locals
    // first.
    QPointer<DiffWindowController> self(this);
    const QString filePath = m_filePath;
    const QString directory = m_workingDirectory.toLocalFile();
    std::optional<QString> head;
    bool headTooLarge = false;
    if (m_editorText) {
        // The disk's text on the left, the editor's on the right.
        const DesignColors colors = DesignColors::of(window());
        const QString path = m_fileURL.toLocalFile();
        const QString editorText = *m_editorText;
        QThread *owner = thread();
        QFuture<DiffView::Content> future = QtConcurrent::run([path, editorText, filePath, colors, owner] {
            const RegularFileRead read = readRegularFile(path, maxFileBytes);
            // A file that is gone, unreadable or not UTF-8 leaves no text for the left side, so
            // the editor's text is shown as a new file.
            const std::optional<QString> onDisk = read.ok() ? decodeUtf8(read.bytes) : std::nullopt;
            return DiffView::buildContent(onDisk, editorText, false, filePath, colors, owner);
        });
        DiffView::Content content = co_await future;
        // No view has adopted the documents yet and they have no parent, so they would leak unless
        // deleted here.
        if (!self || !self->m_view) {
            delete content.left;
            delete content.right;
            co_return;
        }
        show(std::move(content));
        // Must follow show, which sets the titles of the single-pane layouts; only the two-pane
        // layout still carries the HEAD wording and needs other words.
        if (m_view->layout() == DiffView::Layout::sideBySide) {
            m_view->leftTitle()->setText(tr("On Disk"));
            m_view->rightTitle()->setText(tr("Your Edits"));
        }
        co_return;
    }
    // Both sides by the file's bytes: a name that is not UTF-8 has no QString, and its readable
    // spelling may be another file's name.
    const QByteArray workingBytes = localBytesOf(m_fileURL);
    // The slash keeps /p/app from matching /p/app2/x.c. For /p/app/src/a.c the prefix is cut and
    // src/a.c is left; a file outside the folder falls back to the given path.
    const QByteArray folderBytes = QFile::encodeName(QDir::cleanPath(directory)) + '/';
    const QByteArray relativeBytes
        = workingBytes.startsWith(folderBytes) ? workingBytes.mid(folderBytes.size()) : filePath.toUtf8();
    // A failure doesn't end the load: head just stays empty, and a readable working file then
    // shows as new.
    try {
        auto git = std::make_shared<GitService>(m_workingDirectory);
        // Status paths are relative to the project folder, which may be a subfolder of the
        // repository: git reads HEAD's side from there too.
        auto task = git->showPath(relativeBytes, QStringLiteral("HEAD"), maxFileBytes);
        head = co_await std::move(task);
    } catch (const std::exception &error) {
        const auto *gitError = dynamic_cast<const GitError *>(&error);
        // Kept apart from other failures, because without a head text a file too large in HEAD
        // would otherwise be shown as new.
        headTooLarge = gitError && gitError->exitCode() == GitError::tooLargeExitCode;
        clog("DiffWindow") << "git show HEAD:" + filePath
                           << "failed (cwd:" << directory + "):" << error.what();
    }
    if (!self)
        co_return;
    const DesignColors colors = DesignColors::of(window());
    const QString workingPath = readableBytes(workingBytes);
    QThread *owner = thread();
    QFuture<DiffView::Content> future = QtConcurrent::run([head, headTooLarge, filePath, workingBytes, workingPath,
                                                           colors, owner, cancelled = m_cancelled] {
        struct stat item;
        // lstat looks at the link itself, so a symbolic link whose target is gone counts as
        // present and ends as notText rather than as a deleted file.
        const bool present = ::lstat(workingBytes.constData(), &item) == 0;
        struct stat target;
        // stat follows links, so it is the target's size that counts. A file of exactly
        // maxFileBytes still passes.
        if (headTooLarge
            || (::stat(workingBytes.constData(), &target) == 0 && S_ISREG(target.st_mode)
                && target.st_size > maxFileBytes)) {
            DiffView::Content tooLarge;
            tooLarge.layout = DiffView::Layout::tooLarge;
            return tooLarge;
        }
        std::optional<QString> working;
        bool workingMissing = false;
        const RegularFileRead read = readRegularFileAt(workingBytes, maxFileBytes);
        if (read.ok()) {
            // Bytes that don't decode leave working empty with workingMissing false, which
            // buildContent turns into notText.
            working = decodeUtf8(read.bytes);
            if (!working)
                clog("DiffWindow") << "Failed to read" << workingPath << ": it is not UTF-8 text.";
        } else {
            // Only a file that is not there is a deleted one; one that cannot be read is not text.
            workingMissing = !present;
            clog("DiffWindow") << "Failed to read" << workingPath << ":" << read.reason;
        }
        return DiffView::buildContent(head, working, workingMissing, filePath, colors, owner, cancelled.get());
    });
    DiffView::Content content = co_await future;
    if (!self || !self->m_view) {
        delete content.left;
        delete content.right;
        co_return;
    }
    show(std::move(content));
}

void DiffWindowController::show(DiffView::Content content)
{
    // Copied before display moves the content away; followAppearance rebuilds from these texts
    // without asking git or the disk again.
    m_sources = Sources { content.head, content.working, content.workingMissing, content.dark };
    m_view->display(std::move(content));
    // The appearance may have flipped while the panes were built.
    followAppearance();
}

QCoro::Task<> DiffWindowController::followAppearance()
{
    // One build at a time; when it is done it looks again.
    if (m_restyling || !m_sources || !m_view)
        co_return;
    // Notes and the loading state hold no documents, so there is nothing to recolour.
    const DiffView::Layout layout = m_view->layout();
    if (layout != DiffView::Layout::sideBySide && layout != DiffView::Layout::deletedFile
        && layout != DiffView::Layout::newFile)
        co_return;
    const DesignColors colors = DesignColors::of(window());
    if (colors.dark == m_sources->dark)
        co_return;
    // Set before the await: a palette change during the build finds it and returns at once.
    m_restyling = true;
    QPointer<DiffWindowController> self(this);
    const Sources sources = *m_sources;
    const QString filePath = m_filePath;
    QThread *owner = thread();
    QFuture<DiffView::Content> future
        = QtConcurrent::run([sources, filePath, colors, owner, cancelled = m_cancelled] {
              return DiffView::buildContent(sources.head, sources.working, sources.workingMissing, filePath,
                                            colors, owner, cancelled.get());
          });
    DiffView::Content content = co_await future;
    if (!self || !self->m_view) {
        delete content.left;
        delete content.right;
        co_return;
    }
    m_restyling = false;
    if (!content.left && !content.right)
        co_return; // the window is going
    // Records what was built, not what is current. If the appearance flipped again meanwhile, the
    // call below sees the difference and builds once more; otherwise it returns without work,
    // which ends the chain.
    m_sources->dark = content.dark;
    m_view->restyle(std::move(content));
    followAppearance();
}

DiffWindowController::~DiffWindowController()
{
    m_cancelled->store(true);
}

void DiffView::place(DiffTextView *view, QTextDocument *document, std::vector<std::optional<int>> numbers,
                     QVector<QTextLayout::FormatRange> formats, const QColor &background)
{
    if (!document)
        return;
    // The view deletes a document of its own; one placed here before is ours to delete.
    QTextDocument *previous = view->document();
    // Documents placed here have the view itself as parent, so a different parent marks the view's
    // built-in one, which must not be deleted twice.
    if (previous && previous->parent() != view)
        previous = nullptr;
    // The view becomes the parent, so the document goes when the view does. The old one is
    // released only after setDocument has let go of it.
    document->setParent(view);
    view->setDocument(document);
    if (previous)
        previous->deleteLater();
    if (!formats.isEmpty())
        ui::FormatRangeStyler::install(view, std::move(formats));
    // The theme's background, else the window's as it changes.
    QPalette palette;
    // The gutter fills itself with the same Base colour, so it matches the text beside it. Left
    // unset, Base is inherited.
    if (background.isValid())
        palette.setColor(QPalette::Base, background);
    view->setPalette(palette);
    view->gutter()->setLineNumbers(std::move(numbers));
}

void DiffView::restyle(Content content)
{
    // The same lines: each pane stays where it was scrolled to.
    const auto again = [&content](DiffTextView *view, QTextDocument *document,
                                  std::vector<std::optional<int>> &numbers,
                                  QVector<QTextLayout::FormatRange> &formats) {
        if (!document)
            return;
        // Read before place, since replacing the document can move the scroll bar.
        const int scrolled = view->verticalScrollBar()->value();
        place(view, document, std::move(numbers), std::move(formats), content.background);
        view->verticalScrollBar()->setValue(scrolled);
    };
    // Titles, layout and pane visibility are left alone, so the titles loadDiff set survive. In a
    // single-pane layout one document is null, and that call does nothing.
    again(m_left, content.left, content.leftNumbers, content.leftFormats);
    again(m_right, content.right, content.rightNumbers, content.rightFormats);
}

void DiffView::display(Content content)
{
    m_layout = content.layout;
    m_progress->hide();
    // The note takes the place of the right pane's text view. Each call adds a label, so this
    // relies on display running once per view, as it does through loadDiff.
    const auto showNote = [this](const QString &title, const QString &text) {
        m_leftPane->hide();
        m_rightTitle->setText(title);
        // A plain text view does not centre its lines; a label does.
        m_right->hide();
        auto *note = new QLabel(text, m_rightPane);
        note->setObjectName(QStringLiteral("notTextNote"));
        note->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        note->setContentsMargins(kTextInset, kTextInset, kTextInset, kTextInset);
        design::followDesignFont(note, kTextFont, QFont::Normal, true, true);
        m_rightPane->layout()->addWidget(note);
        // addWidget gave the note no stretch. The cast holds because makePane puts a QVBoxLayout
        // on both panes.
        static_cast<QVBoxLayout *>(m_rightPane->layout())->setStretchFactor(note, 1);
    };
    switch (content.layout) {
    case Layout::loading:
    case Layout::sideBySide:
        break;
    case Layout::deletedFile:
        m_rightPane->hide();
        m_leftTitle->setText(QStringLiteral("Deleted File"));
        break;
    case Layout::newFile:
        m_leftPane->hide();
        m_rightTitle->setText(QStringLiteral("New File"));
        break;
    case Layout::notText:
        showNote(QStringLiteral("Binary File"), QStringLiteral("Cannot display binary file"));
        break;
    case Layout::tooLarge:
        showNote(QStringLiteral("File Too Large"),
                 QStringLiteral("Cannot compare a file over %1 MB")
                     .arg(DiffWindowController::maxFileBytes / (1024 * 1024)));
        break;
    }
    place(m_left, content.left, std::move(content.leftNumbers), std::move(content.leftFormats), content.background);
    place(m_right, content.right, std::move(content.rightNumbers), std::move(content.rightFormats),
          content.background);
}

} // namespace corvane
