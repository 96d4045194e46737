#pragma once

#include "agent/AgentRecords.h"
#include "model/PermissionMode.h"
#include "services/SpeechService.h"

#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

#include <QMessageBox>
class QWidget;

namespace corvane {

class ChatInputView;
class ChatSession;
class QuestionPanelWindowController;

// The chat view's share of the prompts: the question panel of the chat on screen (at most one),
// the prompt windows a newly shown chat no longer needs, dictation into the composer and the
// permission-mode change. The chat view owns it and calls the entry points below; answers go to
// the session bound at the time.
class ChatPromptController
    : public QObject
    , public SpeechServiceDelegate
{
    Q_OBJECT
public:
    // `host`: the chat view, whose window the question panel centres on and alerts attach to.
    // `speech`: the dictation service (the installed recogniser and microphone when absent).
    ChatPromptController(QPointer<ChatSession> session, QWidget *host, ChatInputView *composer,
                         std::unique_ptr<SpeechService> speech = nullptr, QObject *parent = nullptr);
    ~ChatPromptController() override;

    QPointer<ChatSession> session() const { return m_session; }
    ChatInputView *composer() const { return m_composer; }
    // The composer of the session now shown.
    void setComposer(ChatInputView *composer);

    // A session is now shown: its prompt windows close, an open question panel closes, and a
    // question it still waits on opens in the panel.
    void onAttach(QPointer<ChatSession> session);
    // The session is no longer shown: dictation stops and the question panel closes (the question
    // stays pending and opens again when the chat is shown).
    void onDetach();

    // Opens the question panel over the host's window, closing the one open before.
    void showQuestionPanel(const QList<AgentQuestion> &questions);
    // The session's question callback: only for the session shown.
    void sessionDidAskQuestions(ChatSession &session, const QList<AgentQuestion> &questions);
    QuestionPanelWindowController *questionPanel() const { return m_questionPanel; }

    // The composer's dictation button: starts dictation (after the authorisation) or stops it.
    void toggleDictation();
    void handleSpeechAuthorization(bool authorized);
    void showDictationError(const QString &description);
    QMessageBox *dictationAlert() const { return m_alert; }
    SpeechService &speechService() const { return *m_speech; }
    const std::optional<QString> &dictationBaseText() const { return m_dictationBaseText; }
    // Why dictation could not start, in words.
    static QString dictationErrorText(const std::exception &error);

    // The composer's permission menu: the adapter takes the mode and the session approves what it
    // now allows.
    void permissionModeDidChange(PermissionMode mode);
    static QString permissionModeTitle(PermissionMode mode);

    // SpeechServiceDelegate
    void speechServiceDidStart() override;
    void speechServiceDidRecognize(const QString &text, bool isFinal) override;
    void speechServiceDidFail(const QString &error) override;
    void speechServiceDidStop() override;

Q_SIGNALS:
    // An answer went to the session: the transcript changes.
    void questionAnswered();

private:
    // Binds the session whose question the panel shows, closing the panel when it ends.
    void followSession(QPointer<ChatSession> session);
    void questionPanelAnswered(const QString &answer);
    void questionPanelCancelled();
    void closeQuestionPanel();
    void setDictationAtRest();
    void showAlert(const QString &title, const QString &text, bool restAfterwards);

    QPointer<ChatSession> m_session;
    QPointer<QWidget> m_host;
    QPointer<ChatInputView> m_composer;
    std::unique_ptr<SpeechService> m_speech;
    QPointer<QuestionPanelWindowController> m_questionPanel;
    QPointer<QMessageBox> m_alert;
    std::optional<QString> m_dictationBaseText;
};

} // namespace corvane
