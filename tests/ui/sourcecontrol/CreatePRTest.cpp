// Creating a pull request: the model against real git with a bare origin and the local GitHub
// server, the fill-in from the fake `claude`, and the form and its window offscreen.

#include "../inspector/InspectorTestSupport.h"
#include "GitHubTestServer.h"

#include "platform/Log.h"
#include "platform/UsageReporter.h"
#include "ui/design/KestoButton.h"
#include "ui/sourcecontrol/CreatePRSheetView.h"
#include "ui/sourcecontrol/CreatePRViewModel.h"
#include "ui/sourcecontrol/CreatePRWindowController.h"
#include "ui/transcript/LiveMarkdownEditor.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

class CountingReporter : public UsageReporter
{
public:
    void signal(const QString &name, const Parameters &) override { names << name; }
    QStringList names;
};

// A clone of a bare origin whose fetch address is the GitHub repository acme/tools and whose push
// address is the bare repository; a stored credential for GitHub.
class CreatePRTest : public InspectorTest
{
protected:
    void SetUp() override
    {
        InspectorTest::SetUp();
        ASSERT_TRUE(server.isListening());
        UsageReporter::setShared(&reporter);
        origin = makeOrigin("origin.git", { "main" });
        repo = cloneOf(origin, "repo");
        git(repo, { "remote", "set-url", "origin", "https://github.com/acme/tools.git" });
        git(repo, { "remote", "set-url", "--push", "origin", origin });
        git(repo, { "checkout", "-q", "-b", "feature/x" });
        commitFile(repo, "f.txt", "f\n", "Add f");
        writeFile(tempPath(), "credentials", "https://alice:tok-123@github.com\n");
        git(tempPath(),
            { "config", "--global", "credential.helper", "store --file=" + tempPath("credentials") });
        workspace = workspaceAt(repo);
        workspace->setGitBranch(QString("feature/x"));
        context().save();
        respondCreated(42);
    }
    void TearDown() override
    {
        for (int i = 0; i < 3 && CreatePRWindowController::activeCount() > 0; ++i) {
            for (const store::Ref<Workspace> &w : { workspace })
                if (auto *open = CreatePRWindowController::activeController(w->id()))
                    open->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        UsageReporter::setShared(nullptr);
        workspace = nullptr;
        InspectorTest::TearDown();
    }
    void respondCreated(int number)
    {
        server.respond([number](const GitHubTestServer::Request &) {
            return GitHubTestServer::Response { 201,
                                                "{\"number\":" + QByteArray::number(number)
                                                    + ",\"html_url\":\"https://github.com/acme/tools/pull/"
                                                    + QByteArray::number(number) + "\"}",
                                                {} };
        });
    }
    std::shared_ptr<CreatePRViewModel> makeModel(bool draft = false)
    {
        auto model = std::make_shared<CreatePRViewModel>(workspace, QUrl::fromLocalFile(repo), draft, nullptr,
                                                         std::nullopt);
        model->setPRAPIEndpoint(server.base() + "/");
        InlineRunOptions options;
        options.locator = locator.get();
        options.killGraceMs = 500;
        model->setGenerationOptions(options);
        return model;
    }
    QString originRef(const QString &branch)
    {
        return git(origin, { "rev-parse", "-q", "--verify", branch }).trimmed();
    }
    int originHas(const QString &branch)
    {
        return gitStatus(origin, { "rev-parse", "-q", "--verify", branch });
    }
    QJsonObject lastRequestBody() { return QJsonDocument::fromJson(server.requests.last().body).object(); }

    GitHubTestServer server;
    CountingReporter reporter;
    QString origin;
    QString repo;
    store::Ref<Workspace> workspace;
};

TEST_F(CreatePRTest, ABranchWithoutUpstreamIsPushedThenTheRequestLinksTheWorkspace)
{
    ASSERT_NE(originHas("feature/x"), 0);
    auto model = makeModel();
    model->setPrTitle("  Add f \n");
    model->setPrBody("Body *as typed* \n");
    run(model->createPR());

    EXPECT_EQ(model->prError(), std::nullopt);
    EXPECT_TRUE(model->didCreate());
    EXPECT_FALSE(model->isCreatingPR());
    // Pushed with an upstream before the request.
    EXPECT_EQ(originRef("feature/x"), git(repo, { "rev-parse", "HEAD" }).trimmed());
    EXPECT_EQ(git(repo, { "rev-parse", "--abbrev-ref", "@{upstream}" }).trimmed(), "origin/feature/x");
    ASSERT_EQ(server.requests.size(), 1);
    const QJsonObject body = lastRequestBody();
    EXPECT_EQ(body.value("title").toString(), "Add f");
    EXPECT_EQ(body.value("body").toString(), "Body *as typed* \n");
    EXPECT_EQ(body.value("head").toString(), "feature/x");
    EXPECT_EQ(body.value("base").toString(), "main");
    EXPECT_FALSE(body.value("draft").toBool());

    EXPECT_EQ(workspace->prURL(), QString("https://github.com/acme/tools/pull/42"));
    EXPECT_EQ(workspace->prNumber(), 42);
    EXPECT_EQ(workspace->prTitle(), QString("Add f"));
    EXPECT_EQ(workspace->prHeadBranch(), QString("feature/x"));
    EXPECT_EQ(workspace->prStateRaw(), QString("open"));
    EXPECT_TRUE(workspace->prLinkedAt() && workspace->prUpdatedAt());
    EXPECT_EQ(workspace->prBaseBranch(), std::nullopt);
    EXPECT_FALSE(workspace->hasChanges()); // saved
    EXPECT_EQ(reporter.names, QStringList({ "git.prCreated" }));
}

TEST_F(CreatePRTest, APushHappensOnlyForCommitsAheadAndAFailedPushSendsNothing)
{
    git(repo, { "push", "-q", "-u", "origin", "feature/x" });
    const QString pushed = originRef("feature/x");
    struct Case {
        const char *name;
        int newCommits;
        bool breakPush;
        bool sendsRequest;
        bool originMoves;
    };
    const std::vector<Case> cases {
        { "0 ahead: no push (a push would fail)", 0, true, true, false },
        { "2 ahead: plain push", 2, false, true, true },
        { "2 ahead, push fails: nothing sent", 2, true, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        git(repo,
            { "remote", "set-url", "--push", "origin", c.breakPush ? tempPath("missing.git") : origin });
        for (int i = 0; i < c.newCommits; ++i)
            commitFile(repo, QString("n%1.txt").arg(i), QByteArray::number(i) + QByteArray(c.name), "more");
        const QString before = originRef("feature/x");
        const qsizetype requests = server.requests.size();
        auto model = makeModel();
        model->setPrTitle("T");
        LogCapture logs;
        run(model->createPR());
        EXPECT_EQ(server.requests.size() - requests, c.sendsRequest ? 1 : 0);
        EXPECT_EQ(model->didCreate(), c.sendsRequest);
        EXPECT_FALSE(model->isCreatingPR());
        EXPECT_EQ(originRef("feature/x") != before, c.originMoves);
        if (c.originMoves) {
            EXPECT_EQ(originRef("feature/x"), git(repo, { "rev-parse", "HEAD" }).trimmed());
        }
        if (!c.sendsRequest) {
            ASSERT_TRUE(model->prError());
            EXPECT_FALSE(model->prError()->isEmpty());
            EXPECT_TRUE(logs.contains("[CreatePRVM] PR creation failed: "));
        }
        git(repo, { "reset", "-q", "--hard", "origin/feature/x" });
    }
    EXPECT_NE(pushed, QString());
}

TEST_F(CreatePRTest, BadInputAndGitHubFailuresShowTheirTexts)
{
    // A blank title: nothing is pushed or sent.
    auto blank = makeModel();
    blank->setPrTitle(" \n\t ");
    run(blank->createPR());
    EXPECT_EQ(blank->prError(), QString("Title is required"));
    EXPECT_NE(originHas("feature/x"), 0);

    struct Case {
        int status;
        QByteArray body;
        QString error;
    };
    const std::vector<Case> cases {
        { 401, "{}",
          "GitHub authentication failed. Add a GitHub account in Settings\u2026 \u2192 Source Control "
          "\u2192 Add Account..., or store a valid GitHub token with a git credential helper, for example by "
          "running 'gh auth login' and then 'gh auth setup-git'." },
        { 403, "{}", "Access denied. Your GitHub token may lack the 'repo' scope." },
        { 404, "{}", "Repository acme/tools not found or not accessible." },
        { 422, R"({"message":"Validation Failed","errors":[{"message":"A pull request already exists"}]})",
          "GitHub: A pull request already exists" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        server.respond(c.status, c.body);
        auto model = makeModel();
        model->setPrTitle("T");
        run(model->createPR());
        EXPECT_EQ(model->prError(), c.error);
        EXPECT_FALSE(model->didCreate());
        EXPECT_EQ(workspace->prURL(), std::nullopt);
    }
    EXPECT_TRUE(reporter.names.isEmpty());

    // A non-GitHub origin: no request at all.
    git(repo, { "remote", "set-url", "origin", "https://example.invalid/acme/tools.git" });
    const qsizetype sent = server.requests.size();
    auto elsewhere = makeModel();
    elsewhere->setPrTitle("T");
    run(elsewhere->createPR());
    EXPECT_TRUE(elsewhere->prError());
    EXPECT_EQ(server.requests.size(), sent);
}

TEST_F(CreatePRTest, DraftsTwoPressesAndDeletedWorkspaces)
{
    // Two presses: one request; a draft stores "draft".
    auto draft = makeModel(true);
    draft->setPrTitle("Draft it");
    auto first = draft->createPR();
    EXPECT_TRUE(draft->isCreatingPR());
    auto second = draft->createPR();
    EXPECT_TRUE(second.isReady());
    run(std::move(first));
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(lastRequestBody().value("draft").toBool());
    EXPECT_EQ(workspace->prStateRaw(), QString("draft"));

    // Deleted while the request ran: created on GitHub, not linked.
    workspace->clearPullRequest();
    context().save();
    server.respond([this](const GitHubTestServer::Request &) {
        context().remove(workspace);
        return GitHubTestServer::Response {
            201, R"({"number":7,"html_url":"https://github.com/acme/tools/pull/7"})", {}
        };
    });
    auto during = makeModel();
    during->setPrTitle("T");
    run(during->createPR());
    EXPECT_EQ(during->prError(),
              QString("Workspace was deleted before the PR could be linked. PR was created at "
                      "https://github.com/acme/tools/pull/7"));
    EXPECT_FALSE(during->didCreate());
    EXPECT_FALSE(during->isCreatingPR());
    EXPECT_EQ(workspace->prNumber(), std::nullopt);
    EXPECT_EQ(reporter.names, QStringList({ "git.prCreated" }));

    // Deleted before: nothing pushed or sent, and no fill-in either.
    const qsizetype sent = server.requests.size();
    auto before = makeModel();
    before->setPrTitle("T");
    run(before->createPR());
    EXPECT_EQ(before->prError(), QString("Workspace no longer exists"));
    EXPECT_EQ(server.requests.size(), sent);
    before->toggleGeneration();
    EXPECT_FALSE(before->isGeneratingPRContent());
    EXPECT_FALSE(before->hasGenerationTask());
}

TEST_F(CreatePRTest, TheFillInReplacesTypedTextAndACancelledOneKeepsIt)
{
    commitFile(repo, "g.txt", "g\n", "Add g");
    titleScenario(QJsonObject {
        { "steps",
          QJsonArray { QJsonObject { { "raw", "TITLE: feat: add f and g\nBODY:\nAdds two files.\n" } } } },
        { "atEnd", "exit" } });
    auto model = makeModel();
    model->setPrTitle("typed");
    model->setPrBody("typed body");
    model->toggleGeneration();
    EXPECT_TRUE(model->isGeneratingPRContent());
    EXPECT_FALSE(CreatePRSheetView::canCreate(*model));
    ASSERT_TRUE(waitUntil([&] { return !model->hasGenerationTask(); }, 30000));
    EXPECT_EQ(model->prError(), std::nullopt);
    EXPECT_EQ(model->prTitle(), "feat: add f and g");
    EXPECT_EQ(model->prBody(), "Adds two files.");
    EXPECT_FALSE(model->isGeneratingPRContent());

    // Cancelled: no error, the texts stay.
    titleScenario(QJsonObject { { "steps",
                                  QJsonArray { QJsonObject { { "waitFile", tempPath("go") } },
                                               QJsonObject { { "raw", "TITLE: late\nBODY:\nlate\n" } } } },
                                { "atEnd", "exit" } });
    model->setPrTitle("mine");
    model->toggleGeneration();
    model->toggleGeneration();
    writeFile(tempPath(), "go", "");
    ASSERT_TRUE(waitUntil([&] { return !model->hasGenerationTask(); }, 30000));
    EXPECT_EQ(model->prTitle(), "mine");
    EXPECT_EQ(model->prError(), std::nullopt);
    EXPECT_FALSE(model->isGeneratingPRContent());

    // A failing tool: its error in the form and a console line.
    titleScenario(QJsonObject { { "steps", QJsonArray { QJsonObject { { "err", "boom" } } } },
                                { "atEnd", "exit" },
                                { "exitCode", 3 } });
    LogCapture logs;
    model->toggleGeneration();
    ASSERT_TRUE(waitUntil([&] { return !model->hasGenerationTask(); }, 30000));
    EXPECT_TRUE(model->prError());
    EXPECT_TRUE(logs.contains("[CreatePRVM] PR content generation failed: "));
    EXPECT_EQ(model->prTitle(), "mine");
}

TEST_F(CreatePRTest, AFillInEndingAfterItsModelIsGoneIsDropped)
{
    titleScenario(QJsonObject { { "steps",
                                  QJsonArray { QJsonObject { { "waitFile", tempPath("go") } },
                                               QJsonObject { { "raw", "TITLE: late\nBODY:\nlate\n" } } } },
                                { "atEnd", "exit" } });
    std::weak_ptr<CreatePRViewModel> weak;
    {
        auto model = makeModel();
        weak = model;
        model->toggleGeneration();
        ASSERT_TRUE(model->isGeneratingPRContent());
    }
    EXPECT_TRUE(weak.expired());
    writeFile(tempPath(), "go", "");
    processEvents(500);
    EXPECT_EQ(workspace->prTitle(), std::nullopt);
}

TEST_F(CreatePRTest, TheFormCreatesOnlyWhenItCanAndItsKeysWork)
{
    // A visible character is enough; a running creation or fill-in blocks (see the other tests).
    const std::vector<std::pair<QString, bool>> titles {
        { "", false }, { " \n\t", false }, { "x", true }, { "  x  ", true }
    };
    for (const auto &[title, can] : titles) {
        SCOPED_TRACE(title.toStdString());
        CreatePRViewModel model(workspace, QUrl::fromLocalFile(repo), false, nullptr, std::nullopt);
        model.setPrTitle(title);
        EXPECT_EQ(CreatePRSheetView::canCreate(model), can);
    }

    auto model = makeModel(true);
    CreatePRWindowController *window = CreatePRWindowController::show(model, nullptr);
    CreatePRSheetView *sheet = window->sheetView();
    EXPECT_EQ(sheet->width(), 520);
    EXPECT_EQ(sheet->headerLabel()->text(), "Create Draft PR");
    EXPECT_EQ(sheet->createButton()->title(), "Create Draft PR");
    EXPECT_EQ(sheet->cancelButton()->staticShortcut(), "Esc");
    EXPECT_EQ(sheet->createButton()->staticShortcut(), "Ctrl+Return");
    EXPECT_GE(sheet->bodyEditor()->height(), 200);
    EXPECT_LE(sheet->bodyEditor()->height(), 300);
    EXPECT_EQ(sheet->bodyEditor()->baseFontSize(), 12);
    EXPECT_FALSE(sheet->createButton()->isEnabled());

    // Ctrl+Return with an empty title does nothing; one character enables it.
    QTest::keyClick(sheet->titleField(), Qt::Key_Return, Qt::ControlModifier);
    processEvents(50);
    EXPECT_TRUE(server.requests.isEmpty());
    QTest::keyClicks(sheet->titleField(), "T");
    sheet->render();
    EXPECT_EQ(model->prTitle(), "T");
    EXPECT_TRUE(sheet->createButton()->isEnabled());

    // While a creation runs the button is busy and disabled; then the window closes by itself.
    server.respond([](const GitHubTestServer::Request &) {
        return GitHubTestServer::Response {
            201, R"({"number":5,"html_url":"https://github.com/acme/tools/pull/5"})", {}
        };
    });
    const QPointer<CreatePRWindowController> guard(window);
    QTest::keyClick(sheet->titleField(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(model->isCreatingPR());
    EXPECT_FALSE(CreatePRSheetView::canCreate(*model));
    ASSERT_TRUE(waitUntil([&] { return model->didCreate(); }, 30000));
    EXPECT_TRUE(!guard || !guard->isVisible());
    EXPECT_EQ(CreatePRWindowController::activeController(workspace->id()), nullptr);
    EXPECT_EQ(workspace->prNumber(), 5);
    EXPECT_EQ(server.requests.size(), 1);
}

TEST_F(CreatePRTest, OneWindowPerWorkspaceCentredAndClosedByEscape)
{
    auto model = makeModel();
    CreatePRWindowController *window = CreatePRWindowController::show(model, nullptr);
    ASSERT_TRUE(window->isVisible());
    EXPECT_GE(window->height(), 480);
    // No parent: centred on the primary screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(window->geometry().center().y() - screen.center().y()), 1);

    // A second request, draft or not, focuses the open form.
    auto draft = makeModel(true);
    EXPECT_EQ(CreatePRWindowController::show(draft, nullptr), window);
    EXPECT_EQ(window->viewModel(), model);
    EXPECT_EQ(CreatePRWindowController::activeCount(), 1);

    // Another workspace: another window, centred on its parent.
    QWidget parent;
    parent.setGeometry(100, 100, 900, 700);
    parent.show();
    auto other = workspaceAt(repo, "other");
    auto otherModel
        = std::make_shared<CreatePRViewModel>(other, QUrl::fromLocalFile(repo), false, nullptr, std::nullopt);
    CreatePRWindowController *second = CreatePRWindowController::show(otherModel, &parent);
    EXPECT_NE(second, window);
    EXPECT_EQ(CreatePRWindowController::activeCount(), 2);
    EXPECT_LE(std::abs(second->geometry().center().x() - parent.frameGeometry().center().x()), 1);
    second->close();

    // Escape in the title field cancels; the next request opens a fresh form.
    const QPointer<CreatePRWindowController> guard(window);
    window->sheetView()->titleField()->setFocus();
    QTest::keyClick(window->sheetView()->titleField(), Qt::Key_Escape);
    EXPECT_TRUE(!guard || !guard->isVisible());
    EXPECT_EQ(CreatePRWindowController::activeCount(), 0);
    EXPECT_TRUE(server.requests.isEmpty());
    CreatePRWindowController *fresh = CreatePRWindowController::show(draft, nullptr);
    EXPECT_EQ(fresh->viewModel(), draft);
    EXPECT_EQ(fresh->sheetView()->headerLabel()->text(), "Create Draft PR");
    fresh->close();
}

TEST_F(CreatePRTest, ClosingTheFormDuringACreationStillLinks)
{
    auto model = makeModel();
    model->setPrTitle("Keep going");
    std::weak_ptr<CreatePRViewModel> weak = model;
    CreatePRWindowController *window = CreatePRWindowController::show(model, nullptr);
    model.reset();
    window->sheetView()->startCreation();
    window->sheetView()->cancelButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(weak.expired()); // the creation holds it
    ASSERT_TRUE(waitUntil([&] { return workspace->prNumber() == 42; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
    EXPECT_FALSE(workspace->hasChanges());
}

} // namespace
