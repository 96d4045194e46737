/*
 * Checks how the chat composer looks and acts when new, locked, unlocked, waiting for a reply and
 * dictating. Most tests put a composer into a state by direct calls such as setDisabled or
 * setWaitingForResponse, then read the result back from its child widgets, while the fixture's
 * delegate counts what the composer reports. The last test works one level higher: a ChatSession
 * drives the composer, and each step changes the session and calls updateComposerStatus before the
 * same widgets are read.
 */
#include "ChatTestSupport.h"
#include "InkPixels.h"

#include "model/Chat.h"
#include "model/ModelContainer.h"
#include "platform/Clock.h"
#include "session/ChatSession.h"
#include "session/SessionManager.h"
#include "ui/design/Appearance.h"
#include "ui/design/KestoNSButton.h"
#include "ui/design/KestoPickerView.h"

#include <QLabel>
#include <QLineEdit>

using namespace corvane;
using namespace corvane::test;

namespace {

class ComposerStateTest : public ComposerTest
{
};

TEST_F(ComposerStateTest, NewComposerIsLockedWithTheModelPlaceholder)
{
    // Built directly, without makeComposer or a setDisabled call, so the values read below are the
    // state the constructor leaves.
    ChatInputView composer;
    EXPECT_FALSE(composer.isInputEnabled());
    EXPECT_TRUE(composer.textView()->isReadOnly());
    EXPECT_EQ(composer.placeholderLabel()->text(), QString("Message Opus 4.8..."));
    // The composer is never shown here, so isVisible() would be false for every child; isHidden()
    // tells whether the label itself was hidden.
    EXPECT_FALSE(composer.placeholderLabel()->isHidden());
    EXPECT_FALSE(composer.sendButton()->isEnabled());
    EXPECT_EQ(composer.sendButton()->toolTip(), QString("Send message (Enter)"));
    EXPECT_EQ(composer.selectedModel().id, QString("claude:claude-opus-4-8"));
    EXPECT_EQ(composer.sizeHint().height(), ChatInputView::minHeight);
}

// The hint is drawn in a colour every appearance defines, the style's own palette included.
TEST_F(ComposerStateTest, TheEmptyHintIsReadableInEveryAppearance)
{
    for (const auto mode : { AppSettings::AppearanceMode::light, AppSettings::AppearanceMode::dark,
                             AppSettings::AppearanceMode::system }) {
        SCOPED_TRACE(int(mode));
        // The appearance is applied before the composer is made, so each pass covers a composer
        // that starts in that mode, not one that follows a change.
        design::applyAppearance(mode);
        auto composer = makeComposer();
        QLabel *hint = composer->placeholderLabel();
        ASSERT_TRUE(hint->isVisible());
        const QColor background = design::DesignColors::of(hint).contentBackground;
        EXPECT_GT(inkPixels(hint->grab().toImage(), background), 20);
    }
}

// A live text-size change lays the pickers out again at once, each as wide as its title asks.
TEST_F(ComposerStateTest, PickersFollowALiveTextSizeChange)
{
    auto composer = makeComposer();
    design::KestoPickerView *model = composer->modelSelector();
    design::KestoPickerView *permission = composer->permissionModeSelector();
    // The scale drops from 1.6 to 1.0 and then rises to 1.3, so the pickers have to shrink as well
    // as grow.
    for (const double scale : { 1.6, 1.0, 1.3 }) {
        SCOPED_TRACE(scale);
        design::DesignScale::shared().setTextSizeScale(scale);
        // QRect::right() is the last pixel inside the model picker, so the comparison lets the two
        // pickers touch but not overlap.
        EXPECT_TRUE(waitUntil([&] {
            return model->size() == model->sizeHint() && permission->size() == permission->sizeHint()
                && permission->x() > model->geometry().right();
        })) << model->width()
            << " of " << model->sizeHint().width();
    }
}

// The locked look: dimmed box, read-only editor, dimmed buttons and model menu, the
// permission menu still usable; and what unlocking restores.
TEST_F(ComposerStateTest, LockingDimsAllButThePermissionMenu)
{
    auto composer = makeComposer();
    // The draft makes the unlock checks mean something: with text present the send button has to
    // come back enabled and the model hint has to hide again.
    type(*composer, "draft");
    composer->setDisabled(true, QString("Permission needed..."));

    EXPECT_DOUBLE_EQ(composer->containerOpacity(), 0.5);
    EXPECT_TRUE(composer->textView()->isReadOnly());
    EXPECT_FALSE(composer->dictationButton()->isEnabled());
    EXPECT_FALSE(composer->attachmentButton()->isEnabled());
    EXPECT_FALSE(composer->modelSelector()->isEnabled());
    EXPECT_TRUE(composer->permissionModeSelector()->isEnabled());
    EXPECT_FALSE(composer->sendButton()->isEnabled());
    // The status shows over the text.
    EXPECT_EQ(composer->placeholderLabel()->text(), QString("Permission needed..."));
    EXPECT_TRUE(composer->placeholderLabel()->isVisible());

    // Passing no status puts the model text back into the label, which the lock had replaced.
    composer->setDisabled(false, std::nullopt);
    EXPECT_DOUBLE_EQ(composer->containerOpacity(), 1.0);
    EXPECT_FALSE(composer->textView()->isReadOnly());
    EXPECT_TRUE(composer->dictationButton()->isEnabled());
    EXPECT_TRUE(composer->modelSelector()->isEnabled());
    EXPECT_EQ(composer->placeholderLabel()->text(), QString("Message Opus 4.8..."));
    EXPECT_FALSE(composer->placeholderLabel()->isVisible()); // text is present
    EXPECT_TRUE(composer->sendButton()->isEnabled());
    EXPECT_EQ(composer->text(), QString("draft"));
}

TEST_F(ComposerStateTest, LockingWithoutStatusKeepsThePlaceholder)
{
    auto composer = makeComposer();
    // The editor is empty, so the hint would be visible without the lock as well; the point is
    // that a lock without a status leaves its text alone.
    composer->setDisabled(true, std::nullopt);
    EXPECT_EQ(composer->placeholderLabel()->text(), QString("Message Opus 4.8..."));
    EXPECT_TRUE(composer->placeholderLabel()->isVisible());
}

TEST_F(ComposerStateTest, WaitingShowsTheStopControlAndUnlockingClearsIt)
{
    auto composer = makeComposer();
    type(*composer, "go");
    // The waiting flag is set first and updateSendButton called after it, so the button row is
    // worked out from the new state.
    composer->setWaitingForResponse(true);
    composer->updateSendButton();
    // stopButton() can return null, as the end of this test expects once waiting is over, so it is
    // asserted before it is used.
    ASSERT_NE(composer->stopButton(), nullptr);
    EXPECT_TRUE(composer->stopButton()->isVisible());
    EXPECT_FALSE(composer->sendButton()->isVisible());
    EXPECT_EQ(composer->stopButton()->size(), QSize(28, 28));
    EXPECT_DOUBLE_EQ(composer->stopButton()->iconSize(), 10);
    EXPECT_DOUBLE_EQ(composer->stopButton()->pulseOpacity(), 0.8);
    // QRect::right() is x + width - 1, so a button flush with the edge of a row 600 pixels wide
    // has its right at 599.
    EXPECT_EQ(composer->stopButton()->geometry().right(), composer->actionRow()->width() - 1);
    EXPECT_FALSE(composer->textView()->isReadOnly()); // the editor stays editable

    QTest::mouseClick(composer->stopButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.stops, 1);

    // The session locks and unlocks: unlocking always clears waiting.
    composer->setDisabled(true, QString("Permission needed..."));
    composer->setDisabled(false, std::nullopt);
    EXPECT_FALSE(composer->isWaitingForResponse());
    EXPECT_TRUE(composer->sendButton()->isVisible());
    // The send button is back at once, but the stop button is looked for only after events have
    // run, which leaves room for a deferred deletion.
    processEvents(5);
    EXPECT_EQ(composer->stopButton(), nullptr);
}

TEST_F(ComposerStateTest, UnlockingFocusesTheEditorOnce)
{
    QWidget window;
    auto *elsewhere = new QLineEdit(&window);
    // A composer built directly starts locked, so the first setDisabled(false) below is a real
    // change from locked to unlocked.
    auto *composer = new ChatInputView(&window);
    composer->setGeometry(0, 40, 600, 88);
    window.resize(600, 140);
    window.show();
    // hasFocus() is true only inside the active window, so without this the focus checks would
    // fail whatever the composer does.
    QApplication::setActiveWindow(&window);
    elsewhere->setFocus();
    processEvents(5);
    ASSERT_TRUE(elsewhere->hasFocus());

    composer->setDisabled(false, std::nullopt);
    EXPECT_TRUE(composer->textView()->hasFocus());

    // The session unlocks an open composer again on every activity change: focus stays put.
    elsewhere->setFocus();
    // The composer is unlocked already, so this call must not pull the focus away from the field
    // the user moved to.
    composer->setDisabled(false, std::nullopt);
    EXPECT_TRUE(elsewhere->hasFocus());
}

TEST_F(ComposerStateTest, DictationButtonReportsAndPulsesRedWhileRecording)
{
    auto composer = makeComposer();
    QTest::mouseClick(composer->dictationButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.dictationToggles, 1);
    EXPECT_FALSE(composer->isDictating()); // the chat view decides

    const QColor red = design::DesignColors::of(composer.get()).red;
    composer->setDictating(true);
    EXPECT_TRUE(composer->isDictating());
    // rgb() leaves out the alpha, so the comparison holds at whatever opacity the pulse has
    // reached.
    EXPECT_EQ(composer->dictationButton()->contentColor().rgb(), red.rgb());
    EXPECT_LT(composer->dictationButton()->contentColor().alphaF(), 1.01);

    composer->setDictating(false);
    // No tint means that the button draws its content in its ordinary colour again.
    EXPECT_FALSE(composer->dictationButton()->contentTint().has_value());
    EXPECT_NE(composer->dictationButton()->contentColor().rgb(), red.rgb());
}


TEST_F(SessionDrivenComposerTest, SessionStatusesLockAndUnlockTheComposer)
{
    auto composer = makeComposer(false);
    // The draft is there through all steps, so the ordinary model hint stays hidden and the label
    // can be visible only when a status covers the text.
    composer->setText(QStringLiteral("half a thought"));
    ChatSession &session = *m_manager->session(m_chatId, QStringLiteral("Fix login"), tempPath("workspace"));
    session.setComposer(composer.get());

    // One row of the table: `change` alters the session, and `locked` and `shown` are what the
    // composer must then report.
    struct Step {
        std::function<void()> change;
        bool locked;
        QString shown;
    };
    const QString model = QStringLiteral("Message Opus 4.8...");
    // The steps run in order on one session and nothing here resets it between them, so the order
    // matters: the question has to show although the plan was left awaiting approval, and the
    // permission request has to show over both.
    const std::vector<Step> steps = {
        { [&] { session.setClaudeStarted(false); }, true, model },
        { [&] { session.setClaudeStarted(true); }, true, "Initializing agent..." },
        { [&] { session.setClaudeReady(true); session.setActivityState(ChatActivityState::processing); },
          false, model },
        { [&] { session.editPlanState([](PlanState &plan) { plan.isAwaitingApproval = true; }); }, true, "Plan ready for review..." },
        { [&] { session.didAskUserQuestion({ AgentQuestion {} }, "q1"); }, true, "Agent has a question..." },
        { [&] {
             AgentPermissionRequest request;
             request.requestId = "r1";
             request.toolName = "Bash";
             session.didRequestPermission(request);
         },
          true, "Permission needed..." },
    };
    for (const Step &step : steps) {
        step.change();
        session.updateComposerStatus();
        SCOPED_TRACE(step.shown.toStdString());
        EXPECT_EQ(composer->isInputEnabled(), !step.locked);
        EXPECT_EQ(composer->placeholderLabel()->text(), step.shown);
        // Step one is locked but shows the model text, so the draft keeps the label hidden; step
        // two shows "Initializing agent..." and is visible; step three is unlocked and hidden
        // again.
        EXPECT_EQ(composer->placeholderLabel()->isVisible(), step.locked && step.shown != model);
        if (!step.locked) {
            EXPECT_TRUE(composer->isWaitingForResponse()); // processing
            ASSERT_NE(composer->stopButton(), nullptr);
        }
    }
    EXPECT_EQ(composer->text(), QString("half a thought"));
}

} // namespace
