/*
 * Builds the sheet for the first question of a list and turns clicks and typing into one answer
 * string. The chosen option indices live in m_selected and the free text in the line edit; the
 * option rows only mirror or feed the set. User changes to either end in refresh(), which updates
 * the radio rows and Submit and emits draftChanged(). submit() composes the answer from both,
 * typed text first. draft() and restoreDraft() carry the same state, with caret and selection,
 * from one sheet to another.
 */
#include "ui/chat/QuestionSheetView.h"

#include "platform/DesktopCompositing.h"
#include "ui/design/PaletteFollower.h"

#include "ui/chat/PromptSheetParts.h"
#include "ui/design/KestoButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

using namespace design;

namespace {

bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Spaces and tabs only: line breaks stay.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    // Bounded by start, so text of blanks alone ends with both equal and gives an empty string. "
    // a b\t" gives "a b".
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

// ---- radio row

QuestionRadioRow::QuestionRadioRow(const QString &label, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    m_symbol = new PromptSymbol(QStringLiteral("circle"), 13, PromptTone::secondary, 16, this);
    m_label = new PromptLabel(label, 13, QFont::Medium, PromptTone::primary, this);
    // The label would otherwise be the widget under the pointer; this way a press on the text goes
    // to the row, as it does for the symbol.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    setCursor(Qt::PointingHandCursor);
}

// Only shows the state and emits nothing, so refresh() can call it on every row without starting
// another round.
void QuestionRadioRow::setSelected(bool selected)
{
    m_selected = selected;
    m_symbol->setSymbol(selected ? QStringLiteral("circle.inset.filled") : QStringLiteral("circle"),
                        selected ? PromptTone::blue : PromptTone::secondary);
}

// Reports the press at once, without waiting for the release, and leaves its own state alone: the
// sheet decides the selection and sets it through setSelected(). Other buttons get the default
// handling.
void QuestionRadioRow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    Q_EMIT clicked();
}

// ---- sheet

bool QuestionSheetView::canSubmit(const QSet<int> &selectedIndices, const QString &customText)
{
    // Trims as composedAnswer() does, so a field holding only blanks neither enables Submit nor
    // hides the chosen options.
    return !selectedIndices.isEmpty() || !trimSpacesAndTabs(customText).isEmpty();
}

QString QuestionSheetView::composedAnswer(const QList<AgentQuestion> &questions, const QSet<int> &selectedIndices,
                                          const QString &customText)
{
    // Typed text replaces the selection and is not added to it: with an option chosen and "later"
    // typed, the answer is "later".
    const QString typed = trimSpacesAndTabs(customText);
    if (!typed.isEmpty())
        return typed;
    if (questions.isEmpty())
        return QString();
    const QList<AgentQuestion::Option> &options = questions.first().options;
    // A QSet has no fixed order, so the indices are sorted first: { 2, 0 } over A, B, C gives "A,
    // C".
    QList<int> indices(selectedIndices.begin(), selectedIndices.end());
    std::sort(indices.begin(), indices.end());
    QStringList labels;
    for (int index : std::as_const(indices)) {
        if (index >= 0 && index < options.size())
            labels << options.at(index).label;
    }
    return labels.join(QStringLiteral(", "));
}

QuestionSheetView::QuestionSheetView(const QList<AgentQuestion> &questions, QWidget *parent)
    : QWidget(parent)
    , m_questions(questions)
{
    setFixedWidth(sheetWidth);
    // Shown as a window of its own without a compositor, clear corners would be drawn black.
    setAttribute(Qt::WA_TranslucentBackground, DesktopCompositing::isActive());
    // Points into the constructor's argument, so it must not outlive this call; the lambdas below
    // capture the option's index instead.
    const AgentQuestion *first = questions.isEmpty() ? nullptr : &questions.first();
    const bool hasOptions = first && !first->options.isEmpty();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    m_symbol = new PromptSymbol(QStringLiteral("questionmark.circle"), 28, PromptTone::blue, 40, this);
    titleRow->addWidget(m_symbol, 0, Qt::AlignTop);
    // A header that is there but empty gives an empty title.
    const QString title = first && first->header ? *first->header : QStringLiteral("Claude has a question");
    m_title = new PromptLabel(title, 16, QFont::DemiBold, PromptTone::primary, this);
    m_title->setWordWrap(true);
    titleRow->addWidget(m_title, 1, Qt::AlignTop);
    stack->addLayout(titleRow);

    if (first) {
        m_question = new PromptLabel(first->question, 13, QFont::Normal, PromptTone::primary, this);
        m_question->setWordWrap(true);
        stack->addWidget(m_question);
    }

    if (hasOptions) {
        auto *options = new QVBoxLayout;
        options->setContentsMargins(4, 0, 0, 0);
        options->setSpacing(8);
        // Each pass appends exactly one row to m_optionRows in either branch, so a row's position
        // equals its option's index. clickOption(), refresh() and restoreDraft() rely on that.
        for (int i = 0; i < first->options.size(); ++i) {
            const AgentQuestion::Option &option = first->options.at(i);
            auto *lines = new QVBoxLayout;
            lines->setSpacing(2);
            if (first->multiSelect) {
                auto *check = new QCheckBox(option.label, this);
                followTextSizeScale(check, [check] { design::followDesignFont(check, 13, QFont::Medium); });
                // The box holds its own state and reports it; setOption() copies it into
                // m_selected, whether the user or clickOption() toggled it.
                connect(check, &QCheckBox::toggled, this, [this, i](bool on) { setOption(i, on); });
                lines->addWidget(check);
                m_optionRows << check;
            } else {
                auto *row = new QuestionRadioRow(option.label, this);
                connect(row, &QuestionRadioRow::clicked, this, [this, i] { clickOption(i); });
                lines->addWidget(row);
                m_optionRows << row;
            }
            if (option.description && !option.description->isEmpty()) {
                auto *description = new PromptLabel(*option.description, 11, QFont::Normal, PromptTone::secondary, this);
                description->setWordWrap(true);
                description->setContentsMargins(20, 0, 0, 0);
                lines->addWidget(description);
            }
            options->addLayout(lines);
        }
        stack->addLayout(options);
    }

    auto *free = new QVBoxLayout;
    free->setSpacing(4);
    if (hasOptions) {
        m_other = new PromptLabel(QStringLiteral("Other:"), 12, QFont::Medium, PromptTone::secondary, this);
        free->addWidget(m_other);
    }
    m_field = new QLineEdit(this);
    m_field->setPlaceholderText(first && !hasOptions ? QStringLiteral("Type your answer...")
                                                     : QStringLiteral("Type a custom answer..."));
    // Calls applyFieldFont() right away, so m_field has to be set before this.
    followTextSizeScale(m_field, [this] { applyFieldFont(); });
    // Text can change whether an answer exists, so it goes through refresh().
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    // Caret and selection belong to the draft but not to the answer, so they report the change
    // without a refresh.
    connect(m_field, &QLineEdit::cursorPositionChanged, this, &QuestionSheetView::draftChanged);
    connect(m_field, &QLineEdit::selectionChanged, this, &QuestionSheetView::draftChanged);
    free->addWidget(m_field);
    stack->addLayout(free);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new KestoButton(QString(), QStringLiteral("Cancel"),
                               KestoButtonStyle::toolbar(HoverButtonSize::regular, ToolbarTint::secondary()), this);
    m_submit = new KestoButton(QString(), QStringLiteral("Submit"), KestoButtonStyle::filled(FilledTone::blue()), this);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_submit);
    stack->addLayout(buttons);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { cancel(); });
    connect(m_submit, &QAbstractButton::clicked, this, [this] { submit(); });

    addSheetShortcut(this, QKeySequence(Qt::Key_Escape), [this] { cancel(); });
    addSheetShortcut(this, QKeySequence(Qt::Key_Return), [this] { submit(); });
    // Qt has separate codes for the main Return key and the keypad's Enter. Both shortcuts call
    // submit() directly, whether or not the button is enabled.
    addSheetShortcut(this, QKeySequence(Qt::Key_Enter), [this] { submit(); });
    // Comes last because it uses m_submit and the finished rows. With nothing chosen or typed yet,
    // it leaves Submit disabled.
    refresh();
}

QString QuestionSheetView::customText() const
{
    return m_field->text();
}

void QuestionSheetView::setCustomText(const QString &text)
{
    // A changed text emits textChanged, which brings Submit and the draft up to date through
    // refresh().
    m_field->setText(text);
}

void QuestionSheetView::clickOption(int index)
{
    if (m_questions.isEmpty() || index < 0 || index >= m_questions.first().options.size())
        return;
    if (m_questions.first().multiSelect) {
        // Toggles the box instead of editing m_selected, so the tick and the set cannot drift
        // apart: toggled() leads to setOption(), which refreshes.
        if (auto *check = qobject_cast<QCheckBox *>(m_optionRows.value(index)))
            check->toggle();
        return;
    }
    // Replaces the whole set, which clears the earlier choice; clicking the chosen option again
    // leaves it chosen.
    m_selected = { index };
    refresh();
}

void QuestionSheetView::setOption(int index, bool on)
{
    if (on)
        m_selected.insert(index);
    else
        m_selected.remove(index);
    refresh();
}

void QuestionSheetView::refresh()
{
    // Check rows fail the cast and are skipped, as they already show their own state.
    for (int i = 0; i < m_optionRows.size(); ++i) {
        if (auto *row = qobject_cast<QuestionRadioRow *>(m_optionRows.at(i)))
            row->setSelected(m_selected.contains(i));
    }
    m_submit->setEnabled(canSubmit());
    Q_EMIT draftChanged();
}

QuestionDraft QuestionSheetView::draft() const
{
    QuestionDraft draft;
    draft.customText = m_field->text();
    draft.selectedIndices = m_selected;
    draft.cursorPosition = m_field->cursorPosition();
    // Without a selection the two fields keep their defaults, and restoreDraft() goes by the caret
    // unless it finds a start of at least 0 and a positive length.
    if (m_field->hasSelectedText()) {
        draft.selectionStart = m_field->selectionStart();
        draft.selectionLength = int(m_field->selectedText().size());
    }
    return draft;
}

// Fits the draft to this sheet's question before using it. With three options, { 1, 5 } becomes {
// 1 }; for a single choice, { 2, 0 } becomes { 0 }. Rows, set and field are then filled silently,
// and one refresh at the end announces the result.
void QuestionSheetView::restoreDraft(const QuestionDraft &draft)
{
    const int optionCount = m_questions.isEmpty() ? 0 : int(m_questions.first().options.size());
    const bool multiSelect = !m_questions.isEmpty() && m_questions.first().multiSelect;
    QSet<int> selected;
    for (int index : draft.selectedIndices)
        if (index >= 0 && index < optionCount)
            selected.insert(index);
    // A single choice holds one option at most.
    if (!multiSelect && selected.size() > 1)
        selected = { *std::min_element(selected.begin(), selected.end()) };
    for (int i = 0; i < m_optionRows.size(); ++i) {
        if (auto *check = qobject_cast<QCheckBox *>(m_optionRows.at(i))) {
            // Unblocked, each setChecked() that changes a box would run setOption(), altering
            // m_selected and emitting draftChanged() while the sheet is half restored.
            const QSignalBlocker blocker(check);
            check->setChecked(selected.contains(i));
        }
    }
    m_selected = selected;
    {
        // Blocked for the same reason: a listener that called draft() after setText() would read
        // the new text with a caret not yet restored.
        const QSignalBlocker blocker(m_field);
        m_field->setText(draft.customText);
        if (draft.selectionStart >= 0 && draft.selectionLength > 0)
            m_field->setSelection(draft.selectionStart, draft.selectionLength);
        else
            m_field->setCursorPosition(draft.cursorPosition);
    }
    // Makes up for the blocked signals: it marks the radio rows, sets Submit and emits
    // draftChanged() once.
    refresh();
}

void QuestionSheetView::applyFieldFont()
{
    design::followDesignFont(m_field, 13, QFont::Normal);
}

void QuestionSheetView::submit()
{
    // Return and Enter get here even while Submit is disabled, so an empty answer is stopped here
    // and the sheet stays as it is.
    const QString answer = composedAnswer();
    if (!answer.isEmpty())
        Q_EMIT answered(answer);
}

void QuestionSheetView::cancel()
{
    Q_EMIT cancelled();
}

void QuestionSheetView::paintEvent(QPaintEvent *)
{
    paintRoundedSheet(this);
}

} // namespace corvane
