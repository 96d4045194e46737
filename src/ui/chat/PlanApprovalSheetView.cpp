/*
 * Builds the form for judging a plan: a header with the progress count, a scroll area with
 * revision notes, plan and tasks, and a footer with the two answers. The constructor makes
 * everything once from the values passed in, and m_sections records the order of what was added.
 * Clicks and shortcuts both end in rejected() or approved(). After that, only the scroll area's
 * height is adjusted, by fitScrollArea(), when the sheet is shown or the text scale changes.
 */
#include "ui/chat/PlanApprovalSheetView.h"

#include "ui/chat/MarkdownContentView.h"
#include "ui/chat/PromptSheetParts.h"
#include "ui/design/KestoButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvane {

using namespace design;

namespace {

// Gives a widget margins by wrapping it in a box. addWidget() makes the content a child of the
// box, so the parent it was created with holds only until then.
QWidget *inset(QWidget *content, int horizontal, int vertical, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->addWidget(content);
    return box;
}

} // namespace

// ---- task row

PlanTaskRow::PlanTaskRow(const PlanTask &task, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(6);
    // The look for any status other than in progress or completed: a plain circle in the secondary
    // tone.
    QString symbol = QStringLiteral("circle");
    PromptTone tone = PromptTone::secondary;
    if (task.status == PlanTask::Status::inProgress) {
        symbol = QStringLiteral("circle.dotted");
        tone = PromptTone::orange;
    } else if (task.status == PlanTask::Status::completed) {
        symbol = QStringLiteral("checkmark.circle.fill");
        tone = PromptTone::green;
    }
    m_symbol = new PromptSymbol(symbol, 12, tone, 16, this);
    row->addWidget(m_symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    const bool running = task.status == PlanTask::Status::inProgress;
    const bool done = task.status == PlanTask::Status::completed;
    m_subject = new PromptLabel(task.subject, 12, running ? QFont::DemiBold : QFont::Normal,
                                done ? PromptTone::secondary : PromptTone::primary, this);
    m_subject->setWordWrap(true);
    m_subject->setStrikeOut(done);
    texts->addWidget(m_subject);
    // The active form appears under the subject only while the task is running; a completed task
    // that still carries one shows just its struck-out subject.
    if (running && task.activeForm) {
        m_activeForm = new PromptLabel(*task.activeForm, 10, QFont::Normal, PromptTone::secondary, this);
        m_activeForm->setWordWrap(true);
        texts->addWidget(m_activeForm);
    }
    row->addLayout(texts, 1);
}

// ---- sheet

QString PlanApprovalSheetView::progressText(const QList<PlanTask> &tasks)
{
    // No tasks give an empty text instead of "0/0"; two completed tasks out of five give "2/5".
    if (tasks.isEmpty())
        return QString();
    const auto completed = std::count_if(tasks.begin(), tasks.end(),
                                         [](const PlanTask &t) { return t.status == PlanTask::Status::completed; });
    return QStringLiteral("%1/%2").arg(completed).arg(tasks.size());
}

PlanApprovalSheetView::PlanApprovalSheetView(const QList<PlanTask> &tasks, const std::optional<QString> &planContent,
                                             const std::optional<QString> &revisionNotes, QWidget *parent)
    : QWidget(parent)
{
    // fitScrollArea() measures the content at this same width, so the two must stay equal.
    setFixedWidth(sheetWidth);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    headerRow->setSpacing(8);
    headerRow->addWidget(new PromptSymbol(QStringLiteral("checklist"), 12, PromptTone::orange, 16, header));
    m_title = new PromptLabel(QStringLiteral("Plan Ready for Review"), 14, QFont::DemiBold, PromptTone::primary, header);
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    if (!tasks.isEmpty()) {
        m_progress = new PromptLabel(progressText(tasks), 11, QFont::Medium, PromptTone::secondary, header);
        m_progress->setMonospaced(true);
        headerRow->addWidget(m_progress);
    }
    stack->addWidget(header);
    stack->addWidget(new PromptDivider(this));

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the scroll area stretch the content to the viewport's width, so text wraps to it; with
    // the horizontal bar switched off, anything wider could not be reached.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent: setWidget() below hands it to the scroll area, which then owns it.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto *sections = new QVBoxLayout(m_content);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(0);
    // Missing and empty notes are treated alike. With notes, a plan and tasks all filled in,
    // m_sections ends up as notes, divider, plan, divider, tasks.
    if (revisionNotes && !revisionNotes->isEmpty()) {
        auto *notes = new QWidget(m_content);
        auto *notesStack = new QVBoxLayout(notes);
        notesStack->setContentsMargins(12, 12, 12, 12);
        notesStack->setSpacing(4);
        notesStack->addWidget(new PromptLabel(QStringLiteral("Revision Notes"), 11, QFont::DemiBold, PromptTone::secondary, notes));
        m_notes = new MarkdownContentView(*revisionNotes, markdownBaseSize, notes);
        notesStack->addWidget(m_notes);
        sections->addWidget(notes);
        m_sections << QStringLiteral("notes");
        // A plan that is there, even empty, is set apart from the notes.
        if (planContent) {
            sections->addWidget(new PromptDivider(m_content));
            m_sections << QStringLiteral("divider");
        }
    }
    if (planContent && !planContent->isEmpty()) {
        m_plan = new MarkdownContentView(*planContent, markdownBaseSize, m_content);
        sections->addWidget(inset(m_plan, 12, 12, m_content));
        m_sections << QStringLiteral("plan");
    }
    if (!tasks.isEmpty()) {
        sections->addWidget(new PromptDivider(m_content));
        m_sections << QStringLiteral("divider");
        auto *list = new QWidget(m_content);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(16, 10, 16, 10);
        rows->setSpacing(3);
        // Rows keep the order of the list passed in; m_taskRows follows it, so an index means the
        // same task in both.
        for (const PlanTask &task : tasks) {
            auto *row = new PlanTaskRow(task, list);
            rows->addWidget(row);
            m_taskRows << row;
        }
        sections->addWidget(list);
        m_sections << QStringLiteral("tasks");
    }
    // Takes up any spare height, so that the sections stay at the top at their natural size.
    sections->addStretch(1);
    // Called once the content has its layout, because QScrollArea needs the layout in place before
    // it is given the widget.
    m_scroll->setWidget(m_content);
    // The sheet's own shape shows through (the scroll area fills its page otherwise).
    m_content->setAutoFillBackground(false);
    stack->addWidget(m_scroll);
    stack->addWidget(new PromptDivider(this));

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 12, 16, 12);
    footerRow->setSpacing(8);
    m_reject = new KestoButton(QString(), QStringLiteral("Reject"),
                               KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::destructive()), footer);
    m_reject->setStaticShortcut(rejectKeys());
    m_approve = new KestoButton(QStringLiteral("checkmark"), QStringLiteral("Approve"),
                                KestoButtonStyle::filled(FilledTone::blue()), footer);
    m_approve->setStaticShortcut(approveKeys());
    footerRow->addWidget(m_reject);
    footerRow->addStretch(1);
    footerRow->addWidget(m_approve);
    stack->addWidget(footer);

    // Only signals leave the sheet. It neither closes nor disables itself after an answer, so the
    // receiver has to do the closing.
    connect(m_reject, &QAbstractButton::clicked, this, [this] { Q_EMIT rejected(); });
    connect(m_approve, &QAbstractButton::clicked, this, [this] { Q_EMIT approved(); });
    addSheetShortcut(this, rejectKeys().toKeySequence(), [this] { Q_EMIT rejected(); });
    addSheetShortcut(this, approveKeys().toKeySequence(), [this] { Q_EMIT approved(); });
    // Qt reports the keypad's Enter as Key_Enter and the main key as Key_Return, so the keypad has
    // its own binding.
    addSheetShortcut(this, QKeySequence(Qt::ControlModifier | Qt::Key_Enter), [this] { Q_EMIT approved(); });

    // Stands after the scroll area and its content are complete, since fitScrollArea() uses both.
    // Larger text wraps into more lines and needs a new height.
    followTextSizeScale(this, [this] { fitScrollArea(); });
}

// A scroll area does not take its height from what its content needs at a given width, so that
// height is worked out here and fixed.
void PlanApprovalSheetView::fitScrollArea()
{
    // As tall as the sections, up to the limit; beyond it the area scrolls.
    const int natural = m_content->layout()->totalHeightForWidth(sheetWidth);
    const int height = std::min(natural, maxScrollHeight);
    // setFixedHeight() sets both bounds, so both are compared; when they already match, the area
    // is left alone.
    if (m_scroll->minimumHeight() != height || m_scroll->maximumHeight() != height)
        m_scroll->setFixedHeight(height);
}

void PlanApprovalSheetView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Measured again on each show, since the content may have changed its height since the last
    // fit.
    fitScrollArea();
}

void PlanApprovalSheetView::paintEvent(QPaintEvent *)
{
    // The viewport and the content do not fill their backgrounds, so what is painted here is what
    // lies behind the text.
    paintRoundedSheet(this);
}

} // namespace corvane
