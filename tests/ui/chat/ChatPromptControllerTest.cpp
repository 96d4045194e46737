// The chat view's prompts: dictation into the composer, the permission mode, the question panel of
// the chat on screen, and the prompt windows of chats no window shows, against the fake `claude`
// tool and a real store.

#include "ChatTestSupport.h"

#include "FakeAgentTool.h"
#include "agent/ClaudeAdapter.h"
#include "agent/ToolLocator.h"
#include "platform/Log.h"
#include "session/ChatSession.h"
#include "ui/chat/ChatPromptController.h"
#include "ui/chat/FloatingPromptWindowController.h"
#include "ui/chat/FloatingPromptWindows.h"
#include "ui/chat/PermissionSheetView.h"
#include "ui/chat/PlanApprovalSheetView.h"
#include "ui/chat/PlanApprovalWindowController.h"
#include "ui/chat/PromptSheetParts.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/QuestionSheetView.h"
#include "ui/design/KestoButton.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMainWindow>

using namespace corvane;
using namespace corvane::test;

namespace {

// A recogniser whose results the test speaks.
class ScriptedRecognizer : public SpeechRecognizer
{
public:
    // The request and the task are empty because no audio is ever recognised here: results come
    // from say() and errors from calling the handler directly.
    struct Audio : SpeechRecognitionRequest {
        void append(const QByteArray &) override { }
        void endAudio() override { }
    };
    struct Task : SpeechRecognitionTask {
        void cancel() override { }
    };
    bool available = true;
    // Replaced by each recognitionTask() call, so it belongs to the latest dictation. The tests
    // wait for the engine to run before they speak through it.
    Handler handler;

    bool isAvailable() const override { return available; }
    std::shared_ptr<SpeechRecognitionRequest> makeRequest() override { return std::make_shared<Audio>(); }
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechRecognitionRequest>,
                                                           Handler h) override
    {
        handler = std::move(h);
        return std::make_shared<Task>();
    }
    // Delivers a result without an error. A failure is the reverse pair, an empty result with an
    // error text, and the tests pass that to the handler themselves.
    void say(const QString &text, bool isFinal) { handler(Result { text, isFinal }, std::nullopt); }
};

// Capture that records nothing; it can be told to fail as a missing microphone does.
class QuietEngine : public AudioEngine
{
public:
    bool running = false;
    // Read both by hasInputDevice() and by start(), so the two agree: with false, the device is
    // reported absent and starting throws.
    bool microphone = true;
    bool hasInputDevice() const override { return microphone; }
    void installTap(Tap) override { }
    void removeTap() override { }
    void prepare() override { }
    // Throws before the flag is set, so a failed start leaves running false and a test can tell it
    // from a start that worked.
    void start() override
    {
        if (!microphone)
            throw std::runtime_error("No audio input device is available.");
        running = true;
    }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

// The chat view as the session sees it: questions go to the prompt controller.
class ShownChat : public ChatSessionUIHandler
{
public:
    // Not owned. SetUp points it at the fixture's controller; while it is null, questions are
    // dropped.
    ChatPromptController *prompts = nullptr;
    void sessionMessagesDidChange(ChatSession &) override { }
    void sessionDidUpdateMessage(ChatSession &, const QUuid &) override { }
    void sessionDidBecomeReady(ChatSession &) override { }
    void sessionDidRequestPermission(ChatSession &, const AgentPermissionRequest &) override { }
    // The only callback that does anything: the tests read messages, readiness and permissions
    // from the session itself, but a question needs the controller to open its panel.
    void sessionDidAskQuestions(ChatSession &session, const QList<AgentQuestion> &questions) override
    {
        if (prompts)
            prompts->sessionDidAskQuestions(session, questions);
    }
    void sessionDidInitialize(ChatSession &, const AgentSessionInfo &) override { }
    void sessionDidFail(ChatSession &) override { }
};

// Builds a scenario step holding one JSON object for the tool to write. Text that does not parse
// gives an empty object rather than an error, so a typo in a literal shows up only as a test that
// waits in vain.
QJsonObject out(const char *text)
{
    return QJsonObject { { "out", QJsonDocument::fromJson(text).object() } };
}

// Builds a step that holds the scenario until the tool has read the needle. The needles carry
// their JSON quotes, as in "r1" with both quote marks, so that they name a whole string value and
// not part of a longer one.
QJsonObject waitStdin(const QString &needle)
{
    return QJsonObject { { "waitStdin", needle } };
}

// Builds the step with which the tool asks for permission. The id is the key that ties everything
// together: the session's pending request, the needle that waits for the reply, and the entry in
// toolAnswers() all use it.
QJsonObject controlRequest(const QString &id, const QString &tool, const QJsonObject &input)
{
    return QJsonObject { { "out", QJsonObject { { "type", "control_request" },
                                                { "request_id", id },
                                                { "request", QJsonObject { { "subtype", "can_use_tool" },
                                                                           { "tool_name", tool },
                                                                           { "input", input } } } } } };
}

// Closed windows delete themselves in a later turn.
template<typename T> bool deleted(const QPointer<T> &window)
{
    // Deferred deletions are requested by type, because an ordinary processEvents() call can leave
    // them waiting. The null receiver means every object of this thread, so other closed windows
    // go in the same call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window.isNull();
}

// Hidden windows are skipped on purpose: a closed window stays among the top-level widgets until
// its deferred deletion runs, and must not be counted as open.
template<typename T> QList<T *> openWindows()
{
    QList<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            found << t;
    return found;
}

} // namespace

// Joins a real session to a scripted tool process. A test writes the scenario, chooses whether a
// window shows the chat (m_shown as UI handler and onAttach, or onDetach), calls startTurn(), then
// acts on the windows and reads the replies back with toolAnswers(). The scenario has to be
// written before startTurn(), which launches the tool.
class ChatPromptControllerTest : public SessionDrivenComposerTest
{
protected:
    void SetUp() override
    {
        SessionDrivenComposerTest::SetUp();
        QDir().mkpath(tempPath("workspace"));
        // This is a copy, so the change takes effect only through setEnvironment(). Both happen
        // before the session is requested from the manager.
        SessionEnvironment environment = m_manager->environment();
        environment.prompts = &FloatingPromptWindows::shared();
        m_manager->setEnvironment(environment);
        m_session = m_manager->session(m_chatId, QStringLiteral("Fix login"), tempPath("workspace"));

        m_fakeTool = std::make_unique<test::FakeAgentTool>(homePath(), tempPath());

        // A fixed place and size, so that the checks for panels centred over this window have a
        // definite centre to compare with.
        m_window.setGeometry(100, 100, 1000, 700);
        m_composer = new ChatInputView;
        m_window.setCentralWidget(m_composer);
        m_window.show();
        auto recognizer = std::make_unique<ScriptedRecognizer>();
        auto engine = std::make_unique<QuietEngine>();
        // The raw pointers are taken before the owners are moved into the speech service below.
        // They are valid only as long as the controller that holds the service, so nothing may use
        // them after m_prompts is reset.
        m_recognizer = recognizer.get();
        m_engine = engine.get();
        m_prompts = std::make_unique<ChatPromptController>(
            m_session, m_composer, m_composer,
            std::make_unique<SpeechService>(std::move(recognizer), std::move(engine)));
        m_shown.prompts = m_prompts.get();
    }

    void TearDown() override
    {
        // The order matters: the controller goes while its session still exists, then the sessions
        // are closed and the manager destroyed, then a few event turns deliver what they posted.
        // The fake tool is removed only after the sessions that launched it.
        m_prompts.reset();
        if (m_manager)
            m_manager->closeAll();
        m_manager.reset();
        processEvents(5);
        // Windows that are still there are deleted at once, not in a later turn, so the next
        // test's openWindows() cannot count them. The list is a copy, so deleting does not disturb
        // the loop; m_window is a member and must not be deleted here.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != &m_window && (qobject_cast<FloatingPanel *>(w) || qobject_cast<FloatingPromptWindowController *>(w)))
                delete w;
        m_fakeTool.reset();
        SessionDrivenComposerTest::TearDown();
    }

    void setScenario(const QJsonArray &steps)
    {
        // Truncating lets one test write several scenarios in turn, each replacing the last
        // completely. A failed assertion here leaves only this helper; the calling test carries
        // on.
        QFile file(tempPath("scenario.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject { { "steps", steps } }).toJson());
    }

    // Launches the fake tool for the session and sends a turn.
    void startTurn(const QString &prompt)
    {
        m_session->setClaudeStarted(true);
        auto adapter = std::make_unique<ClaudeAdapter>(AgentRuntimeOptions { &m_clock, m_fakeTool->locator() });
        // The delegate is set before the launch, so the session hears the tool's first events,
        // including the one that makes it ready.
        adapter->setDelegate(m_session);
        // Kept because the unique_ptr is empty after the move. The session owns the adapter from
        // then on, and this pointer is good only until the session drops it.
        AgentAdapter *raw = adapter.get();
        m_session->setAdapter(std::move(adapter));
        raw->launch(tempPath("workspace"), std::nullopt, std::nullopt, std::nullopt);
        // The prompt is sent only once the session is ready. If that never happens, the helper
        // returns without sending, and the test goes on to fail at its own wait.
        ASSERT_TRUE(waitUntil([&] { return m_session->isClaudeReady(); }));
        raw->send(prompt, {});
    }

    // The tool's answers to its requests, by request id: the response objects it read.
    QMap<QString, QJsonObject> toolAnswers() const
    {
        // Reads the whole record again on each call, so it can be polled with waitUntil(). A file
        // that does not exist yet gives an empty map. Answers are keyed by request id, so a
        // repeated answer replaces the earlier one and size() counts requests, not replies.
        QMap<QString, QJsonObject> answers;
        QFile file(tempPath("record.jsonl"));
        if (!file.open(QIODevice::ReadOnly))
            return answers;
        for (const QByteArray &bytes : file.readAll().split('\n')) {
            // Blank or half-written lines parse to an empty object, have no event and are skipped;
            // a later poll sees them complete.
            const QJsonObject entry = QJsonDocument::fromJson(bytes).object();
            if (entry.value("event").toString() != "stdin")
                continue;
            // What the tool read is stored as a string, so it is parsed a second time. A line with
            // type control_response, whose response holds request_id "r1" and an inner response
            // {"behavior":"allow"}, becomes the entry r1 with {"behavior":"allow"}.
            const QJsonObject line = QJsonDocument::fromJson(entry.value("line").toString().toUtf8()).object();
            const QJsonObject response = line.value("response").toObject();
            if (line.value("type").toString() == "control_response")
                answers.insert(response.value("request_id").toString(), response.value("response").toObject());
        }
        return answers;
    }

    // The session is not owned here; the pointer turns null if it is destroyed.
    QPointer<ChatSession> m_session;
    std::unique_ptr<test::FakeAgentTool> m_fakeTool;
    QMainWindow m_window;
    ChatInputView *m_composer = nullptr;
    ScriptedRecognizer *m_recognizer = nullptr;
    QuietEngine *m_engine = nullptr;
    std::unique_ptr<ChatPromptController> m_prompts;
    ShownChat m_shown;
};

// ---- dictation

TEST_F(ChatPromptControllerTest, DictationWritesAfterTheTypedTextAndRests)
{
    struct Case {
        const char *name;
        QString typed;
        QString shown;
    };
    // The two cases differ in the joining space: "fix the" and "login page" are joined with one,
    // while an empty composer must not start with one.
    const std::vector<Case> cases = { { "after typed words", "fix the", "fix the login page" },
                                      { "into an empty composer", "", "login page" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_composer->setText(c.typed);
        m_prompts->toggleDictation();
        ASSERT_TRUE(waitUntil([&] { return m_engine->running; }));
        EXPECT_TRUE(m_composer->isDictating());

        // Each result is the whole transcription so far: partials never pile up.
        m_recognizer->say("log in", false);
        m_recognizer->say("login", false);
        // The second partial has replaced the first: after "fix the" the text is "fix the login",
        // not "fix the log in login".
        EXPECT_EQ(m_composer->text(), c.typed.isEmpty() ? QString("login") : c.typed + " login");
        m_recognizer->say("login page", true);
        EXPECT_EQ(m_composer->text(), c.shown);
        EXPECT_FALSE(m_composer->isDictating());
        EXPECT_FALSE(m_engine->running);
        // The remembered typed text is dropped with the final result. If it stayed, the next case
        // would write after the old words instead of its own.
        EXPECT_FALSE(m_prompts->dictationBaseText().has_value());
    }
}

TEST_F(ChatPromptControllerTest, SecondToggleStopsAndAFailureOnlyRests)
{
    // Stopped before any word is spoken, so the second toggle has to bring both the engine and the
    // composer to rest without a final result to trigger it.
    m_prompts->toggleDictation();
    ASSERT_TRUE(waitUntil([&] { return m_engine->running; }));
    m_prompts->toggleDictation();
    EXPECT_FALSE(m_engine->running);
    EXPECT_FALSE(m_composer->isDictating());

    LogCapture logs;
    m_composer->setText("keep");
    m_prompts->toggleDictation();
    ASSERT_TRUE(waitUntil([&] { return m_engine->running; }));
    m_recognizer->say("this", false);
    // The error arrives in the middle of dictation, after one partial. The words heard so far stay
    // in the composer: "keep" and "this" leave "keep this".
    m_recognizer->handler(std::nullopt, QString("The speech model could not be loaded."));
    EXPECT_EQ(m_composer->text(), QString("keep this"));
    EXPECT_FALSE(m_composer->isDictating());
    EXPECT_TRUE(logs.contains("[ChatVC] Speech error: The speech model could not be loaded."));
    // An error during recognition is only logged. The alert is for dictation that cannot start, as
    // the next test shows.
    EXPECT_EQ(m_prompts->dictationAlert(), nullptr);
}

TEST_F(ChatPromptControllerTest, DictationAlertSaysWhatIsMissing)
{
    struct Case {
        const char *name;
        bool model;
        bool microphone;
        QString needle;
    };
    // Each case takes away exactly one of the two needs, so the needle proves that the alert names
    // the right one.
    const std::vector<Case> cases = { { "no speech model", false, true, "speech model" },
                                      { "no microphone", true, false, "audio input device" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_recognizer->available = c.model;
        m_engine->microphone = c.microphone;
        m_prompts->toggleDictation();
        ASSERT_TRUE(waitUntil([&] { return m_prompts->dictationAlert() != nullptr; }));
        QMessageBox *alert = m_prompts->dictationAlert();
        EXPECT_EQ(alert->text(), QString("Dictation Error"));
        EXPECT_TRUE(alert->informativeText().contains(c.needle)) << alert->informativeText().toStdString();
        // The user should read a sentence, not the name of the error type.
        EXPECT_FALSE(alert->informativeText().contains("SpeechError"));
        // The alert must be gone before the next case, which waits for any alert at all and would
        // otherwise be satisfied by this one.
        QPointer<QMessageBox> dismissed = alert;
        alert->done(QMessageBox::Ok);
        EXPECT_TRUE(deleted(dismissed));
        EXPECT_FALSE(m_composer->isDictating());
        EXPECT_FALSE(m_engine->running);
    }
}

// ---- permission mode

TEST_F(ChatPromptControllerTest, BypassPermissionsApprovesBothPendingRequests)
{
    // The two requests follow each other with no wait between them, so both are pending when the
    // mode changes. The turn ends only after the tool has read the answer to r2.
    setScenario({
        waitStdin("\"type\":\"user\""),
        controlRequest("r1", "Bash", QJsonObject { { "command", "make" } }),
        controlRequest("r2", "Bash", QJsonObject { { "command", "make test" } }),
        waitStdin("\"r2\""),
        out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
    });
    startTurn("Build it");
    ASSERT_TRUE(waitUntil([&] { return m_session->pendingRequests().size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().size() == 2; }));

    LogCapture logs;
    // The pending list is checked right after this call because it must empty at once. The answers
    // have to travel to the tool's process and the windows close later, so those are waited for.
    m_prompts->permissionModeDidChange(PermissionMode::acceptAll);
    EXPECT_TRUE(logs.contains("[ChatVC] Permission mode changed to: Bypass Permissions"));
    EXPECT_EQ(m_session->adapter()->permissionMode(), PermissionMode::acceptAll);
    EXPECT_TRUE(m_session->pendingRequests().empty());
    ASSERT_TRUE(waitUntil([&] { return toolAnswers().size() == 2; }));
    EXPECT_EQ(toolAnswers().value("r1").value("behavior").toString(), QString("allow"));
    EXPECT_EQ(toolAnswers().value("r2").value("behavior").toString(), QString("allow"));
    // Their windows close with them.
    EXPECT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().isEmpty(); }));
}

// ---- prompt windows of a chat no window shows

TEST_F(ChatPromptControllerTest, HiddenChatAsksInItsOwnWindowUntilAWindowShowsIt)
{
    setScenario({
        waitStdin("\"type\":\"user\""),
        controlRequest("r1", "Bash", QJsonObject { { "command", "ls -la" } }),
        waitStdin("\"r1\""),
        controlRequest("r2", "WebFetch", QJsonObject { { "url", "https://example.com" } }),
        waitStdin("\"r2\""),
        out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
    });
    m_prompts->onDetach();
    LogCapture logs;
    startTurn("List the files");
    ASSERT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().size() == 1; }));
    // A guarded pointer, since the window deletes itself after the answer and the test checks for
    // that.
    QPointer<FloatingPromptWindowController> window = openWindows<FloatingPromptWindowController>().first();
    EXPECT_EQ(window->windowTitle(), QString("Chat: Fix login"));
    EXPECT_GE(window->width(), FloatingPromptWindowController::minimumWidth);
    EXPECT_GE(window->height(), window->permissionSheet()->height());
    // Shown in front, but not above the dialogs opened after it.
    EXPECT_FALSE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_NE(window->permissionSheet(), nullptr);
    EXPECT_EQ(QApplication::activeWindow(), window.data());

    // The key works at once, without a click into the window.
    QTest::keyClick(window.data(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return toolAnswers().contains("r1"); }));
    EXPECT_EQ(toolAnswers().value("r1").value("behavior").toString(), QString("allow"));
    // The key combination approves for the whole session, so Bash is remembered. The second
    // request therefore uses another tool, WebFetch, which still has to ask.
    EXPECT_TRUE(m_session->sessionApprovedTools().contains("Bash"));
    EXPECT_TRUE(logs.contains("[FloatingPrompt] Permission approved for chat: Fix login, tool: Bash, scope: session"));
    EXPECT_TRUE(waitUntil([&] { return deleted(window); }));

    ASSERT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().size() == 1; }));
    window = openWindows<FloatingPromptWindowController>().first();
    // A window shows the chat: the floating window closes, the request stays for its card.
    m_session->setUIHandler(&m_shown);
    m_prompts->onAttach(m_session);
    EXPECT_TRUE(waitUntil([&] { return deleted(window); }));
    // The window is forgotten but the request is not settled: it stays pending, and the tool has
    // received no answer.
    EXPECT_FALSE(m_session->hasFloatingPrompt("r2"));
    EXPECT_EQ(m_session->pendingRequests().count("r2"), size_t(1));
    EXPECT_FALSE(toolAnswers().contains("r2"));
}

// The window is as tall as its sheet whatever the fonts make of it: with larger text the answers
// stand one under the other, and all three stay inside the window.
TEST_F(ChatPromptControllerTest, ThePermissionWindowShowsAllThreeAnswersAtEveryTextSize)
{
    setScenario({
        waitStdin("\"type\":\"user\""),
        controlRequest("r1", "Bash", QJsonObject { { "command", "ls -la" } }),
        waitStdin("\"r1\""),
        out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
    });
    m_prompts->onDetach();
    startTurn("List the files");
    ASSERT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().size() == 1; }));
    QPointer<FloatingPromptWindowController> window = openWindows<FloatingPromptWindowController>().first();
    PermissionSheetView *sheet = window->permissionSheet();
    // Compares whole button rectangles in window coordinates. In a window 320 high, a button at y
    // 300 with height 30 would reach row 329 and fail, although its top is visible.
    const auto answersInside = [&] {
        for (QWidget *button :
             { static_cast<QWidget *>(sheet->denyButton()), static_cast<QWidget *>(sheet->allowOnceButton()),
               static_cast<QWidget *>(sheet->allowForSessionButton()) }) {
            const QRect inWindow(button->mapTo(window.data(), QPoint(0, 0)), button->size());
            if (!window->rect().contains(inWindow))
                return false;
        }
        return true;
    };
    // The last step returns to 1.0, so the sheet must also shrink back to its smaller height. It
    // leaves the shared scale at 1.0 for the tests that follow.
    for (const double scale : { 1.0, 1.6, 2.2, 1.0 }) {
        SCOPED_TRACE(scale);
        design::DesignScale::shared().setTextSizeScale(scale);
        // The sheet has the whole height its width asks for, not its one-row size hint; the window
        // follows it in a later layout pass.
        EXPECT_TRUE(waitUntil([&] {
            // The mapped point is the sheet's bottom edge in window coordinates, so anything above
            // the sheet counts too: a sheet 300 high that starts at y 20 needs a window at least
            // 320 high.
            return answersInside() && sheet->height() == sheet->heightForWidth(sheet->width())
                && window->height() >= sheet->mapTo(window.data(), QPoint(0, sheet->height())).y();
        })) << sheet->height()
            << " of " << sheet->heightForWidth(sheet->width());
        // The window widens only when the sheet needs more than the minimum width.
        EXPECT_EQ(window->width(), std::max(FloatingPromptWindowController::minimumWidth, sheet->width()));
        EXPECT_GE(window->height(), sheet->mapTo(window.data(), QPoint(0, sheet->height())).y());
        // Only 2.2 gets here. Without this check the test could pass with the answers always in
        // one row, never trying the layout it was written for.
        if (scale > 2) {
            EXPECT_FALSE(sheet->buttonsInOneRow()) << "the case of answers in a column is met";
        }
    }
    window->close();
}

TEST_F(ChatPromptControllerTest, ClosedOrSettledWindowsAnswerNothing)
{
    setScenario({
        waitStdin("\"type\":\"user\""),
        controlRequest("r1", "Bash", QJsonObject { { "command", "ls" } }),
        waitStdin("\"r1\""),
        out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
    });
    m_prompts->onDetach();
    startTurn("List");
    ASSERT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().size() == 1; }));
    FloatingPromptWindowController *window = openWindows<FloatingPromptWindowController>().first();
    PermissionSheetView *sheet = window->permissionSheet();
    // The close button answers nothing: the request stays pending.
    window->close();
    // The sheet still exists, because a closed window is deleted only in a later turn. A late
    // signal from it must not deny the request.
    Q_EMIT sheet->denied();
    // Gives a wrong answer time to come through; checking straight away that nothing arrived would
    // prove little.
    processEvents(20);
    EXPECT_EQ(m_session->pendingRequests().count("r1"), size_t(1));
    EXPECT_FALSE(toolAnswers().contains("r1"));
    // Answered on its card, once.
    m_session->handlePermissionApproval("r1", PermissionScope::once);
    ASSERT_TRUE(waitUntil([&] { return toolAnswers().contains("r1"); }));
    EXPECT_EQ(toolAnswers().value("r1").value("behavior").toString(), QString("allow"));
}

// ---- the question panel of the chat on screen

TEST_F(ChatPromptControllerTest, QuestionOnScreenOpensThePanelAndTheNewestPanelAnswers)
{
    setScenario({
        waitStdin("\"type\":\"user\""),
        controlRequest("q1", "AskUserQuestion",
                       QJsonDocument::fromJson(R"({"questions":[{"question":"Which database?","options":[{"label":"SQLite"},{"label":"Postgres"}]}]})")
                           .object()),
        waitStdin("\"q1\""),
        out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
    });
    // Set before the turn starts, so the question goes through this handler to the controller's
    // panel and not to a prompt window of its own.
    m_session->setUIHandler(&m_shown);
    startTurn("Set up storage");
    ASSERT_TRUE(waitUntil([&] { return m_prompts->questionPanel() != nullptr; }));
    QPointer<QuestionPanelWindowController> first = m_prompts->questionPanel();
    EXPECT_TRUE(openWindows<FloatingPromptWindowController>().isEmpty());
    EXPECT_EQ(first->sheetView()->questionLabel()->text(), QString("Which database?"));
    // One pixel is allowed because centres are whole numbers, and a window with an even size over
    // one with an odd size cannot match exactly.
    EXPECT_LE((first->frameGeometry().center() - m_window.frameGeometry().center()).manhattanLength(), 1);

    // A second panel closes the first; only the second's answer arrives.
    m_prompts->showQuestionPanel(*m_session->pendingQuestion());
    QPointer<QuestionPanelWindowController> second = m_prompts->questionPanel();
    ASSERT_NE(second, first);
    ASSERT_FALSE(first.isNull()); // deleted in a later turn; closed now
    EXPECT_FALSE(first->isVisible());
    // The closed panel is answered in full, with a different option from the one chosen later, so
    // an answer that slipped through would be seen as SQLite.
    first->sheetView()->clickOption(0);
    first->sheetView()->submit();
    EXPECT_TRUE(deleted(first));
    EXPECT_FALSE(toolAnswers().contains("q1"));

    LogCapture logs;
    second->sheetView()->clickOption(1);
    processEvents(5); // the panel's activation arrives
    QTest::keyClick(second.data(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return toolAnswers().contains("q1"); }));
    // A question's answer travels as a refusal of the tool call, with the chosen label as its
    // message. The deny here therefore means that the question was answered.
    EXPECT_EQ(toolAnswers().value("q1"), QJsonDocument::fromJson(R"({"behavior":"deny","message":"Postgres"})").object());
    EXPECT_EQ(m_prompts->questionPanel(), nullptr);
    // The log gives only the length of the answer, 8 for "Postgres", not its text.
    EXPECT_TRUE(logs.contains("[ChatVC] Question answered: 8 chars"));
}

TEST_F(ChatPromptControllerTest, PendingQuestionReopensWhenTheChatIsShownAgain)
{
    setScenario({
        waitStdin("\"type\":\"user\""),
        controlRequest("q1", "AskUserQuestion",
                       QJsonDocument::fromJson(R"({"questions":[{"question":"Name?","options":[]}]})").object()),
        waitStdin("\"q1\""),
        out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
    });
    m_prompts->onDetach();
    startTurn("Name it");
    // No window shows the chat: its own window asks.
    ASSERT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().size() == 1; }));
    // The same window class serves permissions and questions; the sheet it holds tells which one
    // is being asked.
    EXPECT_NE(openWindows<FloatingPromptWindowController>().first()->questionSheet(), nullptr);

    m_session->setUIHandler(&m_shown);
    m_prompts->onAttach(m_session);
    // Checked without waiting: attaching opens the panel within the call, while the chat's own
    // window closes afterwards.
    ASSERT_NE(m_prompts->questionPanel(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return openWindows<FloatingPromptWindowController>().isEmpty(); }));
    QuestionSheetView *sheet = m_prompts->questionPanel()->sheetView();
    EXPECT_EQ(sheet->textField()->placeholderText(), QString("Type your answer..."));
    // The question offers no options, so typed text is the only way to answer it.
    sheet->setCustomText("Corvane");
    processEvents(5); // the panel's activation arrives
    QTest::keyClick(m_prompts->questionPanel(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return toolAnswers().contains("q1"); }));
    EXPECT_EQ(toolAnswers().value("q1").value("message").toString(), QString("Corvane"));
}

// A question that ends in the same moment it is asked (the user stops the turn at once) gets no
// card, neither over the window that shows the chat nor in a prompt window of its own.
TEST_F(ChatPromptControllerTest, AQuestionThatEndsBeforeItShowsOpensNoCard)
{
    AgentQuestion asked;
    asked.question = QStringLiteral("Which database?");
    asked.options = { { QStringLiteral("SQLite"), std::nullopt } };
    for (const bool shown : { true, false }) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        if (shown) {
            m_session->setUIHandler(&m_shown);
            m_prompts->onAttach(m_session);
        } else {
            m_session->setUIHandler(nullptr);
            m_prompts->onDetach();
        }
        // The session is called directly, without the tool, so that no event can run between the
        // question and the interrupt on the next line.
        m_session->didAskUserQuestion({ asked }, QStringLiteral("q1"));
        m_session->cleanupOnInterrupt();
        QCoreApplication::sendPostedEvents(); // the turn the question would have shown in
        EXPECT_EQ(m_prompts->questionPanel(), nullptr);
        EXPECT_TRUE(openWindows<FloatingPromptWindowController>().isEmpty());
        // The key here is the word "question", not the request id "q1", unlike the lookup of
        // permission r2 above.
        EXPECT_FALSE(m_session->hasFloatingPrompt(QStringLiteral("question")));
    }
}

// ---- plan approval

TEST_F(ChatPromptControllerTest, PlanPanelApprovesOrRejects)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QJsonObject answer;
        QString logLine;
    };
    // Approval sends the plan back as the updated input, while rejection sends a set message. The
    // keys are Ctrl+Return and a plain Escape.
    const std::vector<Case> cases = {
        { "approve", Qt::Key_Return, Qt::ControlModifier,
          QJsonDocument::fromJson(R"({"behavior":"allow","updatedInput":{"plan":"# Plan"}})").object(),
          "[PlanApprovalPanel] Plan approved for chat: Fix login" },
        { "reject", Qt::Key_Escape, Qt::NoModifier,
          QJsonDocument::fromJson(R"({"behavior":"deny","message":"User rejected the plan"})").object(),
          "[PlanApprovalPanel] Plan rejected for chat: Fix login" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both rounds use the id p1. Without removing the record, the second round would find the
        // first round's answer and stop waiting at once.
        QFile::remove(tempPath("record.jsonl"));
        // The task list is written before approval is requested. One of its three tasks is
        // completed, which gives the panel its "1/3" label and three rows.
        setScenario({
            waitStdin("\"type\":\"user\""),
            out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"EnterPlanMode","input":{}}]}})"),
            out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"entered"}]}})"),
            out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t2","name":"TodoWrite","input":{"todos":[
                {"content":"Write tests","status":"completed"},{"content":"Fix login","status":"in_progress","activeForm":"Fixing login"},
                {"content":"Ship","status":"pending"}]}}]}})"),
            out(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t2","content":"ok"}]}})"),
            out(R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t3","name":"ExitPlanMode","input":{"plan":"# Plan"}}]}})"),
            controlRequest("p1", "ExitPlanMode", QJsonObject { { "plan", "# Plan" } }),
            waitStdin("\"p1\""),
            out(R"({"type":"result","subtype":"success","result":"done","total_cost_usd":0.01})"),
        });
        m_session->setUIHandler(&m_shown);
        // The panel is expected to belong to m_window and to be centred over it, so that window is
        // made active before the plan arrives.
        QApplication::setActiveWindow(&m_window);
        startTurn("Plan it");
        ASSERT_TRUE(waitUntil([&] { return openWindows<PlanApprovalWindowController>().size() == 1; }));
        PlanApprovalWindowController *panel = openWindows<PlanApprovalWindowController>().first();
        EXPECT_EQ(panel->parentWindow(), &m_window);
        EXPECT_LE((panel->frameGeometry().center() - m_window.frameGeometry().center()).manhattanLength(), 1);
        EXPECT_EQ(panel->sheetView()->progressLabel()->text(), QString("1/3"));
        EXPECT_EQ(panel->sheetView()->taskRows().size(), 3);

        LogCapture logs;
        QTest::keyClick(panel, c.key, c.modifiers);
        ASSERT_TRUE(waitUntil([&] { return toolAnswers().contains("p1"); }));
        EXPECT_EQ(toolAnswers().value("p1"), c.answer);
        EXPECT_TRUE(logs.contains(c.logLine));
        EXPECT_TRUE(waitUntil([&] { return openWindows<PlanApprovalWindowController>().isEmpty(); }));
        EXPECT_FALSE(m_session->hasPlanApprovalWindow());
        // The turn has to finish before cleanup, because the next round launches a new tool
        // process on the same session.
        ASSERT_TRUE(waitUntil([&] { return m_session->isReadyForTurn(); }));
        m_session->cleanup();
    }
}
