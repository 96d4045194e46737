// The import window in each of its states, the import preview and the diff window's layouts.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "platform/store/ModelContainer.h"
#include "session/ImportableSession.h"
#include "ui/design/DesignTokens.h"
#include "ui/windows/DiffWindowController.h"
#include "ui/windows/FilePreviewWindowController.h"
#include "ui/windows/ImportPreviewView.h"
#include "ui/windows/ImportPreviewWindowController.h"
#include "ui/windows/ImportWindowContentView.h"
#include "ui/windows/ImportWindowController.h"
#include "ui/windows/ImportWindowViewModel.h"
#include "ui/windows/QuickSearchView.h"
#include "ui/windows/QuickSearchViewModel.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// Builds five sessions with ids session-1 to session-5 in row order. Callers pick sessions by
// index up to 3, so reordering or removing rows changes what the selections and previews show.
QList<ImportableSession> sampleSessions()
{
    const QDateTime now = GallerySeed::now();
    const struct {
        const char *prompt;
        int messages;
        const char *model;
        qint64 secondsAgo;
    } rows[] = {
        { "Fix the flaky login test on CI and explain what was racing", 24, "claude-sonnet-4-5", 40 * 60 },
        { "Add a dark mode toggle to the settings page", 12, "", 3 * 3600 },
        { "Why does the build fail with <b>unknown type</b> after the upgrade?", 8, "gpt-5-codex",
          26 * 3600 },
        { "Refactor the session parser into smaller functions", 31, "claude-opus-4-1", 4 * 86400 },
        { "Write release notes for 0.4", 1, "claude-sonnet-4-5", 40 * 86400 },
    };
    QList<ImportableSession> sessions;
    int n = 0;
    for (const auto &row : rows) {
        ImportableSession session;
        // The counter is raised before use, so index 0 gets session-1.
        session.id = QStringLiteral("session-%1").arg(++n);
        // The agent follows from the model's prefix: gpt-5-codex gives codex, while the claude
        // rows and the row with an empty model fall through to claudeCode.
        session.agentType = QString::fromLatin1(row.model).startsWith(QLatin1String("gpt"))
            ? AgentType::codex
            : AgentType::claudeCode;
        session.firstPrompt = QString::fromUtf8(row.prompt);
        session.messageCount = row.messages;
        // Counts back from the seed's fixed time, not the machine's; 26 * 3600 seconds, for
        // example, puts the third session 26 hours earlier.
        session.modified = now.addSecs(-row.secondsAgo);
        session.created = session.modified;
        // An empty model string leaves the session's model at its default instead of storing an
        // empty text.
        if (*row.model)
            session.model = QString::fromLatin1(row.model);
        sessions << session;
    }
    return sessions;
}

// Each value backs one registered import window entry, and importWindow turns it into calls on the
// view model.
enum class State { loading, list, empty, noMatch, error, importing };

// Builds the real view and view model, then drives the model into the wanted state through its
// setters, without any actual import. The container pointer has a deleter that does nothing, so
// the seed must outlive the returned widget.
QWidget *importWindow(GallerySeed &seed, State state)
{
    // The seed owns the store; the model only borrows it.
    std::shared_ptr<store::ModelContainer> container(&seed.container(), [](store::ModelContainer *) {});
    auto *model = new ImportWindowViewModel(QUuid::createUuid(), seed.folder(), container);
    model->setClock(&seed.clock());
    auto *view = new ImportWindowContentView(model);
    // The view needs the model in its constructor, so the parent is set afterwards; from then on,
    // deleting the view deletes the model too.
    model->setParent(view);
    // Turned off before the widget is returned and can be shown, so that the sessions set below
    // are the ones displayed.
    view->setDiscoversOnShow(false);
    view->setAutoFillBackground(true);
    const QList<ImportableSession> sessions = sampleSessions();
    switch (state) {
    // Loading is the state in which setSessions has not been called yet. The empty case differs by
    // passing an empty list explicitly.
    case State::loading:
        break;
    case State::empty:
        model->setSessions({});
        break;
    case State::noMatch:
        model->setSessions(sessions);
        // None of the five sample prompts contains this word, so a filled list is filtered down to
        // nothing.
        model->setSearchText(QStringLiteral("kubernetes"));
        break;
    case State::list:
        model->setSessions(sessions);
        // Selects session-1 and session-4, leaving rows between them unselected. Ids are set after
        // the sessions they refer to.
        model->setSelectedIds({ sessions.at(0).id, sessions.at(3).id });
        break;
    case State::error:
        model->setSessions(sessions);
        model->setSelectedIds({ sessions.at(1).id });
        // The count of 1 given to failureText matches the single session selected just above.
        model->setErrorMessage(ImportWindowViewModel::failureText(1));
        break;
    case State::importing:
        model->setSessions(sessions);
        model->setSelectedIds({ sessions.at(0).id, sessions.at(1).id, sessions.at(2).id });
        // Three sessions are selected to agree with the total of 3 in the progress value; the
        // first number, 2, is the position within that total.
        model->showImportState(true, ImportWindowViewModel::ImportProgress { 2, 3 });
        break;
    }
    return view;
}

// Previews the first sample session. With withMessages false it still calls setMessages, with an
// empty list, which is what separates an empty conversation from one that is still loading.
QWidget *importPreview(GallerySeed &seed, bool withMessages)
{
    ImportableSession session = sampleSessions().at(0);
    auto *view = new ImportPreviewView(session);
    if (withMessages) {
        std::vector<store::Ref<Message>> messages;
        // The refs are passed on in the collection's own order; nothing is sorted by time here.
        for (const auto &message : seed.transcriptChat()->messages())
            messages.push_back(message);
        view->setMessages(messages);
    } else {
        view->setMessages({});
    }
    return view;
}

// Returns the preview without calling setMessages, so it stays in the state it has straight after
// construction. Index 2 is the codex session whose prompt contains literal bold tags, so the entry
// also shows how the view treats markup in a prompt.
QWidget *importPreviewLoading(GallerySeed &, QSize)
{
    return new ImportPreviewView(sampleSessions().at(2));
}

// Produces each layout from input that leads to it: which of the two texts exist, plus a flag that
// is true just for the deleted file. The requested layout is not passed to buildContent, so a
// wrong pairing here would show a different layout than the entry's name says.
QWidget *diff(DiffView::Layout layout)
{
    const QString head
        = QStringLiteral("def total(items):\n    sum = 0\n    for item in items:\n        sum += item.price\n"
                         "    return sum\n\n\ndef empty(items):\n    return not items\n");
    const QString working
        = QStringLiteral("def total(items, tax=0):\n    sum = 0\n    for item in items:\n"
                         "        sum += item.price * (1 + tax)\n    return round(sum, 2)\n\n\n"
                         "def count(items):\n    return len(items)\n");
    auto *view = new DiffView;
    // Colours and thread are both taken from the view, so it has to exist before any content is
    // built.
    const auto colors = design::DesignColors::of(view);
    QThread *owner = view->thread();
    switch (layout) {
    // Loading shares the side-by-side content; no registered entry asks for it, and the label
    // keeps the switch complete.
    case DiffView::Layout::loading:
    case DiffView::Layout::sideBySide:
        view->display(DiffView::buildContent(head, working, false, QStringLiteral("cart.py"), colors, owner));
        break;
    case DiffView::Layout::deletedFile:
        // The committed text is there and the working text is nullopt, with the flag set to true.
        view->display(
            DiffView::buildContent(head, std::nullopt, true, QStringLiteral("cart.py"), colors, owner));
        break;
    case DiffView::Layout::newFile:
        // The mirror case: no committed text, only the working one, and the flag stays false.
        view->display(
            DiffView::buildContent(std::nullopt, working, false, QStringLiteral("cart.py"), colors, owner));
        break;
    case DiffView::Layout::notText:
        // Neither side has text. The flag is false, so this is not taken for a deletion.
        view->display(DiffView::buildContent(std::nullopt, std::nullopt, false, QStringLiteral("logo.png"),
                                             colors, owner));
        break;
    case DiffView::Layout::tooLarge: {
        DiffView::Content content;
        // Sets the layout by hand, which avoids having to build texts large enough to reach the
        // limit. The other fields keep their defaults.
        content.layout = DiffView::Layout::tooLarge;
        view->display(std::move(content));
        break;
    }
    }
    return view;
}

// As with State, each value backs one registered entry; empty leaves the new view model untouched.
enum class Palette { empty, sections, noResults };

// Places the search view inside a plain frame, 20 pixels from its top left corner, and returns the
// frame. The frame owns both the view and the model. As in importWindow, the container is only
// borrowed from the seed.
QWidget *palette(GallerySeed &seed, Palette state)
{
    std::shared_ptr<store::ModelContainer> container(&seed.container(), [](store::ModelContainer *) {});
    auto *model = new QuickSearchViewModel(container);
    auto *frame = new QWidget;
    frame->setAutoFillBackground(true);
    model->setParent(frame);
    auto *view = new QuickSearchView(model, frame);
    view->move(20, 20);
    // Uses the machine's clock, unlike the import sessions, and this model is given no clock of
    // its own. The results below are offsets from it: 300 seconds, 3600 seconds and two days back.
    const QDateTime now = QDateTime::currentDateTime();
    switch (state) {
    case Palette::empty:
        break;
    case Palette::noResults:
        // Nothing in the seeded store matches, whenever the search ends.
        model->setFilterMode(SearchFilterMode::messages);
        model->setSearchText(QStringLiteral("kubernetes"));
        // Supplies the empty result directly, so the state does not depend on waiting for a
        // search.
        model->showResults({});
        break;
    case Palette::sections: {
        // Results are handed to the model directly, so these workspaces and messages need not
        // exist in the seeded store. Two workspace results and one message result give the list
        // both kinds; the second workspace has nullopt in its last field, where the first has a
        // branch name.
        WorkspaceSearchResult login { QUuid::createUuid(),    QStringLiteral("Login flow"),
                                      QStringLiteral("Shop"), 3,
                                      now.addSecs(-300),      QStringLiteral("feature/login") };
        WorkspaceSearchResult docs { QUuid::createUuid(),       QStringLiteral("Login docs"),
                                     QStringLiteral("Website"), 1,
                                     now.addDays(-2),           std::nullopt };
        MessageSearchResult answer { QUuid::createUuid(),
                                     QUuid::createUuid(),
                                     QStringLiteral("Fix the login test"),
                                     QStringLiteral(
                                         "...the login form now waits for the <b>session</b> cookie before "
                                         "it redirects, which removes the race..."),
                                     std::nullopt,
                                     now.addSecs(-3600) };
        model->showResults({ SearchResult::of(login), SearchResult::of(docs), SearchResult::of(answer) });
        // Comes after showResults because there have to be rows before the selection can move.
        model->moveSelectionDown();
        break;
    }
    }
    return frame;
}

// Each value names one kind of file that filePreview writes before loading it.
enum class Preview { text, image, unreadable };

// Writes a sample file into the seed's folder, then sends it through the controller's own load and
// makeView, so the preview comes from a real file on disk. Each kind uses its own file name, so
// the entries do not overwrite one another within a folder.
QWidget *filePreview(GallerySeed &seed, Preview kind)
{
    const QDir folder(seed.folder());
    QString path;
    switch (kind) {
    // The braces are needed: without them, the later case labels would jump over the
    // initialisation of the QFile. They also close the file at the break, so its bytes are on disk
    // before load reads them.
    case Preview::text: {
        path = folder.filePath(QStringLiteral("cart.py"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("import math\n\n\ndef total(items, tax=0):\n    \"\"\"The sum with tax.\"\"\"\n"
                       "    return round(sum(i.price for i in items) * (1 + tax), 2)\n");
        break;
    }
    case Preview::image: {
        path = folder.filePath(QStringLiteral("badge.png"));
        QImage image(320, 180, QImage::Format_ARGB32);
        // A QImage created from a size starts with undefined pixels, so it is filled before
        // anything is drawn.
        image.fill(QColor(0x0A, 0x84, 0xFF));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(design::designFont(28, QFont::Bold, false));
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Corvane"));
        // Ends painting before the image is saved, so the file holds the finished drawing.
        painter.end();
        image.save(path);
        break;
    }
    case Preview::unreadable: {
        path = folder.filePath(QStringLiteral("broken.json"));
        QFile file(path);
        // The bytes 0xff and 0xfe never occur in valid UTF-8, so the file cannot be decoded as
        // such despite its json name. This write overload stops at the first zero byte, so sample
        // data must not contain one.
        if (file.open(QIODevice::WriteOnly))
            file.write("{ \"name\": \"\xff\xfe\" }");
        break;
    }
    }
    auto *frame = new QWidget;
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    // The frame is created first because the colours are resolved from it.
    const auto content = FilePreviewWindowController::load(path, design::DesignColors::of(frame));
    layout->addWidget(FilePreviewWindowController::makeView(content, frame));
    return frame;
}

const QSize kDiffSize(1000, 420);
// Import and preview sizes come from the window controllers, so the gallery follows any change to
// the real windows.
const QSize kImportSize = ImportWindowController::windowSize;
const QSize kPreviewSize = ImportPreviewWindowController::windowSize;

// Registers the entries during static initialisation. The calls are joined with &&, so an add that
// returned false would stop the chain and leave the later entries unregistered. The lambdas
// capture nothing and only bind the state, so one builder serves several entries.
const bool registered = GalleryRegistry::shared().add(
                            { QStringLiteral("windows-import-loading"), kImportSize,
                              [](GallerySeed &seed, QSize) { return importWindow(seed, State::loading); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-import-list"), kImportSize,
          [](GallerySeed &seed, QSize) { return importWindow(seed, State::list); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-import-empty"), kImportSize,
          [](GallerySeed &seed, QSize) { return importWindow(seed, State::empty); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-import-no-match"), kImportSize,
          [](GallerySeed &seed, QSize) { return importWindow(seed, State::noMatch); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-import-error"), kImportSize,
          [](GallerySeed &seed, QSize) { return importWindow(seed, State::error); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-import-importing"), kImportSize,
          [](GallerySeed &seed, QSize) { return importWindow(seed, State::importing); } })
    && GalleryRegistry::shared().add({ QStringLiteral("windows-import-preview"), kPreviewSize,
                                       [](GallerySeed &seed, QSize) { return importPreview(seed, true); } })
    && GalleryRegistry::shared().add({ QStringLiteral("windows-import-preview-empty"), kPreviewSize,
                                       [](GallerySeed &seed, QSize) { return importPreview(seed, false); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-import-preview-loading"), kPreviewSize, &importPreviewLoading })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-diff-side-by-side"), kDiffSize,
          [](GallerySeed &, QSize) { return diff(DiffView::Layout::sideBySide); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-diff-deleted"), kDiffSize,
          [](GallerySeed &, QSize) { return diff(DiffView::Layout::deletedFile); } })
    && GalleryRegistry::shared().add({ QStringLiteral("windows-diff-new"), kDiffSize,
                                       [](GallerySeed &, QSize) { return diff(DiffView::Layout::newFile); } })
    && GalleryRegistry::shared().add({ QStringLiteral("windows-diff-binary"), kDiffSize,
                                       [](GallerySeed &, QSize) { return diff(DiffView::Layout::notText); } })
    && GalleryRegistry::shared().add({ QStringLiteral("windows-diff-too-large"), kDiffSize,
                                       [](GallerySeed &, QSize) { return diff(DiffView::Layout::tooLarge); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-quick-search-empty"), QSize(740, 140),
          [](GallerySeed &seed, QSize) { return palette(seed, Palette::empty); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-quick-search-sections"), QSize(740, 400),
          [](GallerySeed &seed, QSize) { return palette(seed, Palette::sections); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-quick-search-no-results"), QSize(740, 200),
          [](GallerySeed &seed, QSize) { return palette(seed, Palette::noResults); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-file-preview-text"), QSize(800, 300),
          [](GallerySeed &seed, QSize) { return filePreview(seed, Preview::text); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-file-preview-image"), QSize(800, 300),
          [](GallerySeed &seed, QSize) { return filePreview(seed, Preview::image); } })
    && GalleryRegistry::shared().add(
        { QStringLiteral("windows-file-preview-unreadable"), QSize(800, 200),
          [](GallerySeed &seed, QSize) { return filePreview(seed, Preview::unreadable); } });

} // namespace
