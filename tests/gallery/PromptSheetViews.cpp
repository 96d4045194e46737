// The prompt sheets: permission, question and plan approval, each on the window's background.

#include "GalleryRegistry.h"
#include "GallerySeed.h"

#include "platform/DesktopCompositing.h"
#include "ui/chat/PermissionSheetView.h"
#include "ui/chat/PlanApprovalSheetView.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/QuestionSheetView.h"

#include <QVBoxLayout>

using namespace corvane;
using namespace corvane::gallery;

namespace {

// The sheet centred on a plain page, as a panel shows it.
QWidget *onPage(QWidget *sheet)
{
    auto *page = new QWidget;
    // Makes the page paint its palette's background itself, so the sheet does not stand on
    // whatever is behind it.
    page->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(20, 20, 20, 20);
    // The alignment keeps the sheet at its preferred size in the middle instead of stretching it
    // over the page. The layout also makes the page its parent, so deleting the page deletes the
    // sheet.
    layout->addWidget(sheet, 0, Qt::AlignCenter);
    return page;
}

QWidget *permissionSheet(GallerySeed &, QSize)
{
    // The two literals join into a single long command line without a break.
    return onPage(new PermissionSheetView(
        { QStringLiteral("Bash"),
          QJsonObject { { QStringLiteral("command"),
                          QStringLiteral("npm run build && npm test -- --coverage --reporter=verbose "
                                         "--testPathPattern=src/components/login") } },
          QStringLiteral("Claude needs permission to use this tool") }));
}

QWidget *questionSheet(GallerySeed &, QSize)
{
    AgentQuestion question;
    question.header = QStringLiteral("Storage");
    question.question = QStringLiteral("Which database should the new settings service use?");
    // The last option has no description, so the picture covers options with and without one.
    question.options = { { QStringLiteral("SQLite"), QStringLiteral("One file next to the app's other data") },
                         { QStringLiteral("PostgreSQL"), QStringLiteral("Needs a running server") },
                         { QStringLiteral("Keep JSON files"), std::nullopt } };
    auto *sheet = new QuestionSheetView({ question });
    // Clicked after the sheet is built, so the picture shows a question with an answer already
    // chosen.
    sheet->clickOption(0);
    return onPage(sheet);
}

// The floating question panel: rounded with its shadow where the desktop composites, square and
// opaque where it does not.
QWidget *questionPanel(bool compositing)
{
    AgentQuestion question;
    question.question = QStringLiteral("Run the migration on the staging database now?");
    question.options
        = { { QStringLiteral("Yes"), std::nullopt }, { QStringLiteral("Not yet"), std::nullopt } };
    // The override is in force only while the panel is constructed, so the panel has to settle its
    // shape in its constructor. It is cleared right after, or the views built later would take it
    // over.
    DesktopCompositing::setOverride(compositing);
    auto *panel = new QuestionPanelWindowController({ question }, nullptr);
    DesktopCompositing::setOverride(std::nullopt);
    // Closing the panel must not delete it, because the gallery still holds the returned pointer.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    return panel;
}

// The registry calls builders with a seed and a size, so each value of the flag needs a small
// function of its own.
QWidget *questionPanelRounded(GallerySeed &, QSize)
{
    return questionPanel(true);
}

QWidget *questionPanelSquare(GallerySeed &, QSize)
{
    return questionPanel(false);
}

QWidget *planSheet(GallerySeed &, QSize)
{
    // The subject doubles as the id, so two tasks with the same subject would also share an id. It
    // is read as Latin-1, which plain ASCII text satisfies.
    auto task = [](const char *subject, PlanTask::Status status, std::optional<QString> activeForm = std::nullopt) {
        PlanTask t;
        t.id = QString::fromLatin1(subject);
        t.subject = QString::fromLatin1(subject);
        t.status = status;
        t.activeForm = std::move(activeForm);
        return t;
    };
    // The tasks show one completed, one in progress and one pending; only the one in progress has
    // an active form. The plan text mixes a heading, a numbered list, bold text, inline code and a
    // code block, to show how the sheet renders Markdown.
    return onPage(new PlanApprovalSheetView(
        { task("Add a failing test for the login form", PlanTask::Status::completed),
          task("Validate the e-mail field", PlanTask::Status::inProgress, QStringLiteral("Validating the e-mail field")),
          task("Show the error under the field", PlanTask::Status::pending) },
        QStringLiteral("## Login form validation\n\n1. Add a **failing test** for an empty e-mail.\n"
                       "2. Validate in `LoginForm::submit()` before the request.\n3. Show the error under the field.\n\n"
                       "```cpp\nif (email.isEmpty())\n    return showError(tr(\"Enter your e-mail\"));\n```"),
        QStringLiteral("Moved the validation before the network request, as asked.")));
}

// Called on the spot at program start. It returns true whatever add() reports, so each entry is
// tried independently of the others.
const bool registered = [] {
    GalleryRegistry::shared().add({ QStringLiteral("prompt-permission-sheet"), { 520, 260 }, &permissionSheet });
    GalleryRegistry::shared().add({ QStringLiteral("prompt-question-sheet"), { 540, 460 }, &questionSheet });
    GalleryRegistry::shared().add({ QStringLiteral("prompt-plan-sheet"), { 700, 640 }, &planSheet });
    GalleryRegistry::shared().add(
        { QStringLiteral("prompt-question-panel"), { 560, 320 }, &questionPanelRounded });
    GalleryRegistry::shared().add(
        { QStringLiteral("prompt-question-panel-without-compositing"), { 560, 320 }, &questionPanelSquare });
    return true;
}();

} // namespace
