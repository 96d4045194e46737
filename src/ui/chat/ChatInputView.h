#pragma once

#include "platform/WeakRef.h"
#include "library/SlashCommandDefinition.h"
#include "model/AgentModelDescriptor.h"
#include "model/Attachment.h"
#include "platform/NotificationCenter.h"
#include "session/ChatComposer.h"
#include "ui/chat/AttachmentQueue.h"
#include "ui/chat/ChatInputViewDelegate.h"
#include "ui/design/ProfileColorBadge.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

namespace corvane::design {
class KestoNSButton;
class KestoPickerView;
} // namespace corvane::design

namespace corvane {

class AttachmentStripView;
class ChatTextView;
class SlashCommandAutocompleteView;
class TaskMentionHighlighter;

// The box at the bottom of a chat in which the next turn is written: the editor with its
// placeholder or status line, the attachment chips, and a row with the model and permission
// menus, the attachment and dictation buttons and send (stop while a reply is awaited). It
// reports intents to its delegate; the session drives its lock and status (one per live session).
class ChatInputView
    : public QWidget
    , public ChatComposer
{
    Q_OBJECT
public:
    static constexpr int minHeight = 88;
    static constexpr int maxHeight = 400;
    static constexpr int textInset = 6; // around the text, vertically and horizontally
    static constexpr int chromeHeight = 36; // everything below and above the editor's text
    static constexpr int attachmentStripHeight = 36;
    static constexpr int sendButtonSide = 28;
    static constexpr qreal disabledAlpha = 0.5;

    explicit ChatInputView(QWidget *parent = nullptr);
    ~ChatInputView() override;

    ChatInputViewDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(ChatInputViewDelegate *delegate) { m_delegate = delegate; }

    // ChatComposer: the session's lock is the composer's disabled state.
    void setLocked(bool locked, const std::optional<QString> &statusText) override
    {
        setDisabled(locked, statusText);
    }
    void setWaitingForResponse(bool waiting) override { m_isWaitingForResponse = waiting; }
    void updateSendButton() override;

    // Disabled: dimmed, read-only, the status (when given) shown over any text; the permission
    // menu stays usable. Enabled: waiting cleared, the model placeholder, the editor focused.
    void setDisabled(bool disabled, const std::optional<QString> &statusText);
    bool isInputEnabled() const { return m_isEnabled; }
    bool isWaitingForResponse() const { return m_isWaitingForResponse; }

    QString text() const;
    // Replaces the whole text, caret at the end.
    void setText(const QString &text);

    const AgentModelDescriptor &selectedModel() const { return m_selectedModel; }
    const QList<AgentModelDescriptor> &modelOrder() const { return m_modelOrder; }
    // Selects a listed model by id; unknown or hidden ids change nothing.
    void selectModel(const std::optional<QString> &id);
    void rebuildModelMenu();

    bool isDictating() const { return m_isDictating; }
    // Red and pulsing while recording; the label colour again when it ends.
    void setDictating(bool dictating);
    void startDictationPulse();
    void stopDictationPulse();

    const QList<Attachment> &attachments() const { return m_attachments; }
    // Each file on its own: a failing one gets its own "Cannot attach file" message. Files and
    // pasted pictures are read and encoded on a worker; each joins the list when it is ready, in
    // the order added.
    void addFileAttachments(const QList<QUrl> &urls);
    void addFileAttachment(const QUrl &url);
    // Attachments still being built.
    int pendingAttachmentCount() const { return m_queue.pendingCount(); }
    void removeAttachment(const QUuid &id);
    // Window-modal file chooser for images and PDF files.
    void showAttachmentPicker();

    // Sends the trimmed text and the attachments when there is something to send; empties the
    // composer only when the delegate took the turn.
    void submit();

    // Slash-command suggestions.
    bool isSlashListVisible() const;
    QList<SlashCommandDefinition> slashFilteredCommands() const { return m_slashCommands; }
    int slashSelectedIndex() const { return m_slashSelectedIndex; }
    void applySlashCommand(const SlashCommandDefinition &command);

    // Parts, for the chat view and the tests.
    ChatTextView *textView() const { return m_textView; }
    QLabel *placeholderLabel() const { return m_placeholder; }
    QWidget *containerView() const { return m_container; }
    QWidget *actionRow() const { return m_actionRow; }
    design::KestoPickerView *modelSelector() const { return m_modelSelector; }
    design::KestoPickerView *permissionModeSelector() const { return m_permissionSelector; }
    QAbstractButton *sendButton() const { return m_sendButton; }
    design::PulsingStopButton *stopButton() const { return m_stopButton; }
    design::KestoNSButton *dictationButton() const { return m_dictationButton; }
    design::KestoNSButton *attachmentButton() const { return m_attachmentButton; }
    AttachmentStripView *attachmentStrip() const { return m_strip; }
    SlashCommandAutocompleteView *slashListView() const { return m_slashList; }
    QWidget *slashPopup() const { return m_slashPopup; }
    qreal containerOpacity() const;
    int borderWidth() const;
    QColor borderColor() const;
    bool hasVerticalScroller() const;
    // The wanted height before clamping: text + insets + controls (+ the strip).
    int unclampedHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setUpEditor();
    void setUpActionRow();
    void layoutChildren();
    void layoutActionRow();
    void updateHeight();
    void textDidChange();
    bool handleKey(QKeyEvent *event);
    void sendClicked();
    void selectModelAt(int index);
    void permissionModeSelected(int index);
    void setPlaceholderText(const QString &text);
    void updatePlaceholderVisibility();
    void setDropHighlight(bool on);
    void refreshAttachmentStrip();
    void appendAttachment(const Attachment &attachment);
    void buildAttachment(std::function<AttachmentQueue::Outcome()> build);
    static QCoro::Task<> runAttachmentBuild(QPointer<ChatInputView> self, quint64 ticket,
                                            std::function<AttachmentQueue::Outcome()> build);
    void releaseReadyAttachments();
    void showAttachmentError(const QString &description);
    void pastedImage(const QImage &image);
    void pastedLargeText(const QString &text);
    void insertInline(const QString &text);
    void updateSlashSuggestions();
    void showSlashList();
    void hideSlashList();
    void positionSlashPopup();
    bool hasSomethingToSend() const;

    WeakRef<ChatInputViewDelegate> m_delegate;
    QWidget *m_container = nullptr;
    ChatTextView *m_textView = nullptr;
    QLabel *m_placeholder = nullptr;
    QWidget *m_actionRow = nullptr;
    design::KestoPickerView *m_modelSelector = nullptr;
    design::KestoPickerView *m_permissionSelector = nullptr;
    QAbstractButton *m_sendButton = nullptr;
    QPointer<design::PulsingStopButton> m_stopButton;
    design::KestoNSButton *m_dictationButton = nullptr;
    design::KestoNSButton *m_attachmentButton = nullptr;
    AttachmentStripView *m_strip = nullptr;
    TaskMentionHighlighter *m_highlighter = nullptr;
    QVariantAnimation *m_dictationPulse = nullptr;
    QWidget *m_slashPopup = nullptr;
    SlashCommandAutocompleteView *m_slashList = nullptr;

    AgentModelDescriptor m_selectedModel;
    QList<AgentModelDescriptor> m_modelOrder;
    QList<Attachment> m_attachments;
    AttachmentQueue m_queue;
    QList<SlashCommandDefinition> m_slashCommands;
    int m_slashSelectedIndex = 0;
    bool m_isEnabled = false;
    bool m_isWaitingForResponse = false;
    bool m_isDictating = false;
    bool m_dropHighlight = false;
    ObserverToken m_visibilityObserver;
};

} // namespace corvane
