/*
 * Shows an agent's permission request or question in a small window of its own and passes the
 * user's decision to the chat session. Each public kind of prompt builds its sheet, connects its
 * signals and embeds it under a header with the chat's name. A decision goes through settle()
 * before it is logged or delivered. After that the window keeps its height equal to its content:
 * layout requests from the window or the sheet queue one fit, which measures the sheet and then
 * the whole stack.
 */
#include "ui/chat/FloatingPromptWindowController.h"

#include "model/PermissionRequest.h"
#include "session/ChatSession.h"
#include "ui/design/FloatingPanel.h"
#include "ui/chat/PermissionSheetView.h"
#include "ui/chat/PromptSheetParts.h"
#include "ui/chat/QuestionSheetView.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

void log(const QString &text)
{
    qInfo().noquote() << QStringLiteral("[FloatingPrompt] ") + text;
}

} // namespace

// The shared first step of both prompt constructors. The chat's name is copied, so the title and
// log lines do not depend on the session later on.
FloatingPromptWindowController::FloatingPromptWindowController(ChatSession &session)
    : AnswerWindow(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_chatName(session.chatName())
    , m_session(&session)
{
    setWindowTitle(QStringLiteral("Chat: ") + m_chatName);
    // The height is only a start; fitHeightToContent() replaces it once a sheet is embedded.
    resize(minimumWidth, 360);
}

FloatingPromptWindowController::FloatingPromptWindowController(const AgentPermissionRequest &request,
                                                               ChatSession &session)
    : FloatingPromptWindowController(session)
{
    // The sheet's text is the prompt's own, whatever the agent wrote.
    const PermissionRequest shown { request.toolName, request.toolInput,
                                    QStringLiteral("Claude needs permission to use this tool") };
    auto *sheet = new PermissionSheetView(shown, this);
    // Copied for the handlers, which run long after the request reference passed to this
    // constructor may have ended.
    const QString requestId = request.requestId;
    const QString toolName = request.toolName;
    connect(sheet, &PermissionSheetView::approved, this, [this, requestId, toolName](PermissionScope scope) {
        // When settle() returns false the handler stops, so nothing is logged or sent to the
        // session.
        if (!settle())
            return;
        log(QStringLiteral("Permission approved for chat: %1, tool: %2, scope: %3")
                .arg(m_chatName, toolName, scopeName(scope)));
        // The session is tested at the time of the click; without one, the decision is logged but
        // delivered to nobody.
        if (m_session)
            m_session->handlePermissionApproval(requestId, scope);
    });
    connect(sheet, &PermissionSheetView::denied, this, [this, requestId, toolName] {
        if (!settle())
            return;
        log(QStringLiteral("Permission denied for chat: %1, tool: %2").arg(m_chatName, toolName));
        if (m_session)
            m_session->handlePermissionDenial(requestId);
    });
    embed(sheet);
    show();
    raise();
    // A permission prompt asks for activation and keyboard focus; the question window is only
    // shown.
    activateWindow();
    sheet->setFocus(Qt::ActiveWindowFocusReason);
}

FloatingPromptWindowController::FloatingPromptWindowController(const QList<AgentQuestion> &questions,
                                                               ChatSession &session)
    : FloatingPromptWindowController(session)
{
    auto *sheet = new QuestionSheetView(questions, this);
    connect(sheet, &QuestionSheetView::answered, this, [this](const QString &answer) {
        if (!settle())
            return;
        // The answer is the user's text: only its length is written.
        log(QStringLiteral("Question answered for chat: %1: %2 chars").arg(m_chatName).arg(answer.size()));
        if (m_session)
            m_session->handleQuestionAnswer(answer);
    });
    connect(sheet, &QuestionSheetView::cancelled, this, [this] {
        if (!settle())
            return;
        log(QStringLiteral("Question cancelled for chat: ") + m_chatName);
        if (m_session)
            m_session->handleQuestionCancel();
    });
    // The question's unsent answer follows it between this window and the chat's own card.
    sheet->restoreDraft(session.questionDraft());
    // Connected after the draft has been restored, so restoring it does not write it straight back
    // to the session. Once the window is settled, later changes in the sheet are not stored
    // either.
    connect(sheet, &QuestionSheetView::draftChanged, this, [this, sheet] {
        if (m_session && !isSettled())
            m_session->setQuestionDraft(sheet->draft());
    });
    embed(sheet);
    show();
}

PermissionSheetView *FloatingPromptWindowController::permissionSheet() const
{
    // Null when the window holds a question, or nothing yet; questionSheet() works the same way
    // the other way round.
    return qobject_cast<PermissionSheetView *>(m_embedded);
}

QuestionSheetView *FloatingPromptWindowController::questionSheet() const
{
    return qobject_cast<QuestionSheetView *>(m_embedded);
}

void FloatingPromptWindowController::embed(QWidget *sheet)
{
    m_embedded = sheet;
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 12, 0, 0);
    stack->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    header->setSpacing(8);
    header->addWidget(new PromptSymbol(QStringLiteral("bubble.left.fill"), 12, PromptTone::blue, 16, this));
    header->addWidget(new PromptLabel(m_chatName, 12, QFont::DemiBold, PromptTone::secondary, this), 1);
    stack->addLayout(header);
    stack->addSpacing(8);
    stack->addWidget(new PromptDivider(this));
    stack->addWidget(sheet, 0, Qt::AlignHCenter | Qt::AlignTop);

    // The order matters: the sheet takes its natural size, the window's width is fixed from it,
    // the height is measured for that width, and the finished size is then used to centre the
    // window.
    sheet->adjustSize();
    setFixedWidth(std::max(sheet->width(), minimumWidth));
    fitHeightToContent();
    // The sheet's height follows its width, fonts and the answers' wrapping: so does the window's.
    sheet->installEventFilter(this);
    if (const std::optional<QPoint> origin = centredPanelOrigin(size(), std::nullopt, mainScreenFrame()))
        move(*origin);
}

int FloatingPromptWindowController::sheetHeight() const
{
    return m_embedded->hasHeightForWidth() ? m_embedded->heightForWidth(m_embedded->width())
                                           : m_embedded->sizeHint().height();
}

// Adds up margins, rows and spacing by hand. A 16-point header, the 8-point gap, a 1-point divider
// and a 200-point sheet give 12 + 16 + 8 + 1 + 200 = 237. It relies on the layout that embed()
// installs, so it must not run earlier.
int FloatingPromptWindowController::contentHeight() const
{
    const auto *stack = static_cast<const QVBoxLayout *>(layout());
    const QMargins margins = stack->contentsMargins();
    int height = margins.top() + margins.bottom();
    for (int i = 0; i < stack->count(); ++i) {
        QLayoutItem *item = stack->itemAt(i);
        if (item->widget() == m_embedded) {
            // Measured at its own width: the window around it is wider.
            height += sheetHeight();
        } else {
            height += item->hasHeightForWidth() ? item->heightForWidth(width()) : item->sizeHint().height();
        }
    }
    return height + stack->spacing() * std::max(0, stack->count() - 1);
}

void FloatingPromptWindowController::fitHeightToContent()
{
    // The layout would give the aligned sheet its one-row size hint: it takes its measured height.
    const int sheet = sheetHeight();
    // Heights are set only when they differ. Setting one can raise another layout request and so
    // another fit; the comparison lets that chain end.
    if (m_embedded->minimumHeight() != sheet || m_embedded->maximumHeight() != sheet)
        m_embedded->setFixedHeight(sheet);
    const int height = contentHeight();
    // The second test fixes the height even when it already happens to match but the window can
    // still be resized.
    if (height != this->height() || minimumHeight() != maximumHeight())
        setFixedHeight(height);
}

// Once the layout requests of this turn have settled (the answers' wrapping follows their buttons'
// new sizes), so the height is measured from the final state.
void FloatingPromptWindowController::scheduleFit()
{
    // Several layout requests in one turn share a single queued fit.
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before fitting, so a request raised by the fit itself can queue the next
            // one.
            m_fitScheduled = false;
            fitHeightToContent();
        },
        Qt::QueuedConnection);
}

bool FloatingPromptWindowController::event(QEvent *event)
{
    const bool handled = AnswerWindow::event(event);
    // Layout requests can arrive before embed() has set the sheet, when there is nothing to
    // measure.
    if (event->type() == QEvent::LayoutRequest && m_embedded)
        scheduleFit();
    return handled;
}

bool FloatingPromptWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // event() sees only requests sent to the window; those sent to the sheet are caught here. The
    // event is watched, not consumed: the base class decides what is returned.
    if (watched == m_embedded && event->type() == QEvent::LayoutRequest)
        scheduleFit();
    return AnswerWindow::eventFilter(watched, event);
}

} // namespace corvane
