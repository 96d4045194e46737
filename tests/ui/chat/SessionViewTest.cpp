// Views that read a live session: observed rendering and the session's handle.

#include "ChatTestSupport.h"

#include "model/Chat.h"
#include "model/ModelContainer.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/foundation/RenderObserver.h"

#include <QLabel>
#include <QPointer>

using namespace corvane;
using namespace corvane::test;

namespace {

// Uses the session manager, chat id and temporary paths of SessionDrivenComposerTest unchanged.
class SessionViewTest : public SessionDrivenComposerTest
{
};

// A status line of the inspector kind: it holds the session by QPointer and renders what it reads.
struct SessionStatusLabel {
    // Builds the label first and then an observer whose function fills it. That function captures
    // this, so an instance must stay at the address where it was built.
    explicit SessionStatusLabel(QPointer<ChatSession> s)
        : session(std::move(s))
        , label(std::make_unique<QLabel>())
        , observer(new ui::RenderObserver(label.get(), [this] {
            // The QPointer turns null once the session is destroyed, so this check has to come
            // before the reads below.
            if (!session) {
                label->clear();
                return;
            }
            QStringList parts { session->chatName(), toString(session->activityState()) };
            if (session->isPushing())
                parts << QStringLiteral("pushing");
            if (!session->commitMessage().isEmpty())
                parts << session->commitMessage();
            parts << QString::number(session->messages().size());
            if (session->pendingQuestion())
                parts << QStringLiteral("question");
            if (session->planState().isAwaitingApproval)
                parts << QStringLiteral("plan");
            label->setText(parts.join(QLatin1Char('|')));
        }))
    {
        // The first render is asked for here, which is why a test can read the label right after
        // construction without processing events.
        observer->render();
    }
    // Members are initialised in this order, and the observer's initialiser calls label.get(), so
    // label has to stay declared before observer.
    QPointer<ChatSession> session;
    std::unique_ptr<QLabel> label;
    ui::RenderObserver *observer;
};

} // namespace

TEST_F(SessionViewTest, ObservedSessionStateRendersOncePerTurn)
{
    const QPointer<ChatSession> session = m_manager->session(m_chatId, QStringLiteral("Fix login"), tempPath("w"));
    SessionStatusLabel view(session);
    EXPECT_EQ(view.label->text(), QString("Fix login|idle|0"));
    // Later counts are measured from here, so the render done by the constructor doesn't matter.
    const int before = view.observer->renderCount();

    struct Step {
        const char *name;
        std::function<void()> change;
        QString shown;
    };
    // The steps build on each other, so each expected text also holds what earlier steps left. In
    // the third one the state becomes waitingForPermission although the step never sets an
    // activity state itself.
    const std::vector<Step> steps = {
        { "flags and texts",
          [&] {
              session->setPushing(true);
              session->setCommitMessage(QStringLiteral("Fix the login form"));
              session->setActivityState(ChatActivityState::processing);
          },
          "Fix login|processing|pushing|Fix the login form|0" },
        { "transcript", [&] { session->addSystemMessage(QStringLiteral("hello")); },
          "Fix login|processing|pushing|Fix the login form|1" },
        { "question and plan",
          [&] {
              session->didAskUserQuestion({ AgentQuestion {} }, QStringLiteral("q1"));
              session->editPlanState([](PlanState &plan) { plan.isAwaitingApproval = true; });
          },
          "Fix login|waitingForPermission|pushing|Fix the login form|1|question|plan" },
        { "rename", [&] { session->setChatName(QStringLiteral("Fix signup")); },
          "Fix signup|waitingForPermission|pushing|Fix the login form|1|question|plan" },
    };
    int renders = before;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        // A change only schedules the render; it runs when events are processed. The first step
        // makes three changes and still may add just one render, so a count of n becomes n + 1,
        // not n + 3.
        EXPECT_TRUE(view.observer->isRenderScheduled());
        processEvents();
        EXPECT_EQ(view.observer->renderCount(), ++renders);
        EXPECT_EQ(view.label->text(), step.shown);
    }
}

TEST_F(SessionViewTest, AClosedSessionsHandleIsNullAndItsViewDoesNothing)
{
    QPointer<ChatSession> session = m_manager->session(m_chatId, QStringLiteral("Fix login"), tempPath("w"));
    SessionStatusLabel view(session);
    QList<QUuid> closed;
    // Starts as true so that the check below fails if the signal never arrives.
    bool aliveWhenAnnounced = true;
    QObject::connect(m_manager.get(), &SessionManager::sessionClosed, [&](const QUuid &id) {
        closed << id;
        aliveWhenAnnounced = !session.isNull();
    });

    m_manager->closeSession(m_chatId);
    EXPECT_TRUE(session.isNull());
    EXPECT_TRUE(m_manager->existingSession(m_chatId).isNull());
    // Announced after the session is gone.
    EXPECT_EQ(closed, QList<QUuid>({ m_chatId }));
    EXPECT_FALSE(aliveWhenAnnounced);

    // Rendering by hand after the close takes the null branch, which clears the label instead of
    // reading a destroyed session.
    view.observer->render();
    processEvents();
    EXPECT_TRUE(view.label->text().isEmpty());

    // A new session for the chat is a new object; the old handle stays null.
    const QPointer<ChatSession> reopened = m_manager->session(m_chatId, QStringLiteral("Fix login"), tempPath("w"));
    // The same chat id yields a live session again, but a QPointer that went null doesn't pick up
    // the new object.
    EXPECT_FALSE(reopened.isNull());
    EXPECT_TRUE(session.isNull());
}
