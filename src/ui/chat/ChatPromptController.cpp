/*
 * Links a chat session's questions, the dictation service and the permission mode to the composer
 * and the dialogs. onAttach and onDetach choose the session being followed. A question opens a
 * panel, whose answer or cancellation goes back to the session; the session's own signal closes
 * the panel when the question ends elsewhere. Dictation goes from toggleDictation through
 * authorization to the service, whose callbacks then write the text and set the button's state. At
 * most one question panel and one alert are tracked at a time.
 */
#include "ui/chat/ChatPromptController.h"

#include "agent/AgentAdapter.h"
#include "session/ChatSession.h"
#include "ui/chat/ChatInputView.h"
#include "ui/chat/QuestionPanelWindowController.h"
#include "ui/chat/QuestionSheetView.h"

#include <QDebug>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

#include <utility>

namespace corvane {

namespace {

// noquote keeps Qt from putting quotation marks around the string.
void log(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[ChatVC] ") + text;
}

} // namespace

ChatPromptController::ChatPromptController(QPointer<ChatSession> session, QWidget *host, ChatInputView *composer,
                                           std::unique_ptr<SpeechService> speech, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_host(host)
    , m_composer(composer)
    , m_speech(speech ? std::move(speech) : std::make_unique<SpeechService>())
{
    m_speech->setDelegate(this);
    // The member is emptied first so that followSession sees no earlier session to disconnect from
    // and just connects the new one.
    followSession(std::exchange(m_session, nullptr));
}

ChatPromptController::~ChatPromptController()
{
    // The delegate is cleared before recording is stopped, so that stopping cannot call back into
    // an object being destroyed.
    m_speech->setDelegate(nullptr);
    if (m_speech->isRecording())
        m_speech->stopRecording();
    closeQuestionPanel();
    // The alert's parent is the host's window, not this object, so it has to be removed
    // explicitly.
    if (m_alert)
        m_alert->deleteLater();
}

void ChatPromptController::setComposer(ChatInputView *composer)
{
    m_composer = composer;
}

// ---- binding

void ChatPromptController::onAttach(QPointer<ChatSession> session)
{
    // The session is followed before any panel is shown, because showQuestionPanel reads the draft
    // from m_session and the answer handlers send to it.
    followSession(std::move(session));
    if (!m_session)
        return;
    // The chat is on screen: its requests are answered on their transcript cards from now on.
    m_session->closeFloatingPromptWindows();
    closeQuestionPanel();
    // A question that was asked while the chat was detached, or left open at the last detach, gets
    // its panel here.
    if (const std::optional<QList<AgentQuestion>> &pending = m_session->pendingQuestion())
        showQuestionPanel(*pending);
}

void ChatPromptController::onDetach()
{
    if (m_speech->isRecording())
        m_speech->stopRecording();
    // Closing the panel this way neither answers nor cancels, so the question stays pending in the
    // session and can be shown again by onAttach.
    closeQuestionPanel();
    followSession(nullptr);
}

void ChatPromptController::followSession(QPointer<ChatSession> session)
{
    // The null slot removes every connection from this signal to this object, so a session left
    // behind can no longer close the panel of the next one.
    if (m_session)
        disconnect(m_session, &ChatSession::pendingQuestionChanged, this, nullptr);
    m_session = std::move(session);
    if (m_session)
        connect(m_session, &ChatSession::pendingQuestionChanged, this, [this] {
            // The question ended however it did (stopped, the turn over, the chat closed): its
            // card goes with it.
            if (m_session && !m_session->hasPendingQuestion())
                closeQuestionPanel();
        });
}

// ---- questions

void ChatPromptController::showQuestionPanel(const QList<AgentQuestion> &questions)
{
    closeQuestionPanel();
    auto *panel = new QuestionPanelWindowController(questions, m_host ? m_host->window() : nullptr);
    connect(panel, &QuestionPanelWindowController::answered, this, &ChatPromptController::questionPanelAnswered);
    connect(panel, &QuestionPanelWindowController::cancelled, this, &ChatPromptController::questionPanelCancelled);
    m_questionPanel = panel;
    // What was typed and chosen in an earlier card of this question (before a tab switch, in the
    // floating prompt) comes back, and every change is kept with the question, not the card.
    QuestionSheetView *sheet = panel->sheetView();
    const QPointer<ChatSession> session = m_session;
    const QuestionDraft draft = session ? session->questionDraft() : QuestionDraft();
    if (session && session->hasPendingQuestion()) {
        // The draft is restored before draftChanged is connected, so filling in the sheet is not
        // written back to the session as a change by the user.
        sheet->restoreDraft(draft);
        // Only while this card is the chat's: a card on its way out changes nothing.
        const QPointer<QuestionPanelWindowController> card(panel);
        connect(sheet, &QuestionSheetView::draftChanged, this, [this, session, card, sheet] {
            if (session && card && m_questionPanel == card)
                session->setQuestionDraft(sheet->draft());
        });
    }
    panel->centerOnParentWindow();
    panel->showInFront();
    // With text already typed, the cursor goes back to the text field so that writing can go on.
    if (!draft.customText.isEmpty())
        sheet->textField()->setFocus(Qt::OtherFocusReason);
}

// The asking session is matched to the followed one by chat id, not by address.
void ChatPromptController::sessionDidAskQuestions(ChatSession &session, const QList<AgentQuestion> &questions)
{
    // Asked and already ended (stopped, the turn over) before this later turn: no card for it.
    if (!m_session || m_session->chatId != session.chatId || !session.hasPendingQuestion())
        return;
    // The question is the agent's text: only its length is written.
    log(QStringLiteral("Question asked: %1")
            .arg(questions.isEmpty() ? QStringLiteral("?")
                                     : QStringLiteral("%1 chars").arg(questions.first().question.size())));
    showQuestionPanel(questions);
}

void ChatPromptController::questionPanelAnswered(const QString &answer)
{
    // The pointer is cleared before the session is told. If the answer ends the pending question,
    // the pendingQuestionChanged handler calls closeQuestionPanel, which then finds nothing to
    // close while the panel is still delivering this signal.
    m_questionPanel = nullptr;
    if (!m_session)
        return;
    log(QStringLiteral("Question answered: %1 chars").arg(answer.size()));
    m_session->handleQuestionAnswer(answer);
    Q_EMIT questionAnswered();
}

void ChatPromptController::questionPanelCancelled()
{
    // Cleared first for the same reason as in questionPanelAnswered.
    m_questionPanel = nullptr;
    if (!m_session)
        return;
    log(QStringLiteral("Question cancelled"));
    m_session->handleQuestionCancel();
}

void ChatPromptController::closeQuestionPanel()
{
    // The pointer is cleared and the signals are cut before close(), so closing from code cannot
    // arrive as a cancellation and cancel the question in the session.
    if (QuestionPanelWindowController *panel = m_questionPanel) {
        m_questionPanel = nullptr;
        panel->disconnect(this);
        panel->close();
    }
}

// ---- dictation

void ChatPromptController::toggleDictation()
{
    if (m_speech->isRecording()) {
        m_speech->stopRecording();
        return;
    }
    // The authorization reply may come after this object is gone, hence the guarded pointer. The
    // button is not lit here; that waits for speechServiceDidStart.
    QPointer<ChatPromptController> self(this);
    SpeechService::requestAuthorization([self](bool authorized) {
        if (self)
            self->handleSpeechAuthorization(authorized);
    });
}

void ChatPromptController::handleSpeechAuthorization(bool authorized)
{
    if (!authorized) {
        showAlert(QStringLiteral("Speech Recognition Not Authorized"),
                  QStringLiteral("Dictation is not allowed for Corvane on this system."), false);
        return;
    }
    // A failure to start arrives as an exception and is shown to the user, whereas one reported
    // through speechServiceDidFail is only logged.
    try {
        m_speech->startRecording();
    } catch (const std::exception &error) {
        showDictationError(dictationErrorText(error));
    }
}

QString ChatPromptController::dictationErrorText(const std::exception &error)
{
    // Known speech errors get a fixed sentence. Any other exception shows its own message, or a
    // general sentence when that is empty.
    if (const auto *speech = dynamic_cast<const SpeechErrorException *>(&error)) {
        switch (speech->error()) {
        case SpeechError::recognizerNotAvailable:
            return QStringLiteral("The offline speech model for US English is not installed "
                                  "(Debian package pocketsphinx-en-us).");
        case SpeechError::notAuthorized:
            return QStringLiteral("Dictation is not allowed for Corvane on this system.");
        }
    }
    const QString text = QString::fromUtf8(error.what());
    return text.isEmpty() ? QStringLiteral("Recording could not start.") : text;
}

void ChatPromptController::showDictationError(const QString &description)
{
    showAlert(QStringLiteral("Dictation Error"), description, true);
}

void ChatPromptController::showAlert(const QString &title, const QString &text, bool restAfterwards)
{
    // A new alert replaces one still open, so alerts do not pile up.
    if (m_alert)
        m_alert->deleteLater();
    QWidget *parent = m_host ? m_host->window() : nullptr;
    auto *alert = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    // The title becomes the main line and the description the smaller text below it, replacing the
    // text given to the constructor.
    alert->setInformativeText(text);
    alert->setText(title);
    QPointer<ChatPromptController> self(this);
    // open() does not block, so the button is reset only once the alert is dismissed, and only for
    // callers that ask for it: dictation errors do, a refused authorization does not.
    connect(alert, &QMessageBox::finished, this, [self, alert, restAfterwards] {
        alert->deleteLater();
        if (self && restAfterwards)
            self->setDictationAtRest();
    });
    m_alert = alert;
    alert->open();
}

void ChatPromptController::setDictationAtRest()
{
    if (m_composer)
        m_composer->setDictating(false);
}

void ChatPromptController::speechServiceDidStart()
{
    if (m_composer)
        m_composer->setDictating(true);
}

void ChatPromptController::speechServiceDidRecognize(const QString &text, bool isFinal)
{
    if (m_composer) {
        // Each result is the whole transcription so far: the composer shows the text it held
        // when the first one came, then the latest transcription.
        if (!m_dictationBaseText)
            m_dictationBaseText = m_composer->text();
        // With "Fix the" in the composer, the results "login" and "login page" give "Fix the
        // login" and then "Fix the login page". Appending to the current text instead would repeat
        // "login". An empty base adds no leading space.
        const QString &base = *m_dictationBaseText;
        m_composer->setText(base + (base.isEmpty() ? QString() : QStringLiteral(" ")) + text);
    }
    if (isFinal) {
        setDictationAtRest();
        // Forgetting the base makes the next dictation start from whatever the composer holds by
        // then.
        m_dictationBaseText.reset();
    }
}

void ChatPromptController::speechServiceDidFail(const QString &error)
{
    setDictationAtRest();
    m_dictationBaseText.reset();
    log(QStringLiteral("Speech error: ") + error);
}

void ChatPromptController::speechServiceDidStop()
{
    // This may follow a final result or a failure that has already reset both; doing it again
    // changes nothing.
    setDictationAtRest();
    m_dictationBaseText.reset();
}

// ---- permission mode

QString ChatPromptController::permissionModeTitle(PermissionMode mode)
{
    // There is no default case; a value outside the three modes falls through to the asking title
    // below.
    switch (mode) {
    case PermissionMode::ask:
        return QStringLiteral("Ask Permissions");
    case PermissionMode::acceptEdits:
        return QStringLiteral("Auto Accept Edits");
    case PermissionMode::acceptAll:
        return QStringLiteral("Bypass Permissions");
    }
    return QStringLiteral("Ask Permissions");
}

void ChatPromptController::permissionModeDidChange(PermissionMode mode)
{
    // The adapter gets the new mode before the requests already waiting are gone through with it.
    // Without a session the change is only logged.
    if (m_session && m_session->adapter())
        m_session->adapter()->setPermissionMode(mode);
    log(QStringLiteral("Permission mode changed to: ") + permissionModeTitle(mode));
    if (m_session)
        m_session->autoApprovePendingRequests(mode);
}

} // namespace corvane
