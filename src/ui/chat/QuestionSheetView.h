#pragma once

#include "agent/AgentRecords.h"
#include "session/QuestionDraft.h"

#include <QList>
#include <QSet>
#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace corvane::design {
class KestoButton;
}

namespace corvane {

class PromptLabel;
class PromptSymbol;

// One option of a single-choice question: a radio symbol and the label; the whole row takes the click.
class QuestionRadioRow : public QWidget
{
    Q_OBJECT
public:
    QuestionRadioRow(const QString &label, QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    PromptSymbol *symbol() const { return m_symbol; }
    PromptLabel *label() const { return m_label; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    PromptSymbol *m_symbol;
    PromptLabel *m_label;
    bool m_selected = false;
};

// The agent's question: the first question of the list with its options (radio or check rows) and
// a free answer. Submit (Return) hands back one answer; Cancel (Escape) reports the cancel. It
// never closes itself.
class QuestionSheetView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;
    static constexpr int padding = 20;

    // Whether Submit is enabled: a selection, or typed text beyond spaces and tabs.
    static bool canSubmit(const QSet<int> &selectedIndices, const QString &customText);
    // The typed text trimmed of spaces and tabs when there is any; else the labels of the first
    // question's selected options in option order, joined with ", " (indices past the options are
    // skipped); else empty.
    static QString composedAnswer(const QList<AgentQuestion> &questions, const QSet<int> &selectedIndices,
                                  const QString &customText);

    explicit QuestionSheetView(const QList<AgentQuestion> &questions, QWidget *parent = nullptr);

    const QList<AgentQuestion> &questions() const { return m_questions; }
    const QSet<int> &selectedIndices() const { return m_selected; }
    QString customText() const;
    void setCustomText(const QString &text);
    // A single-choice click selects only this option; a check toggles it.
    void clickOption(int index);
    bool canSubmit() const { return canSubmit(m_selected, customText()); }
    QString composedAnswer() const { return composedAnswer(m_questions, m_selected, customText()); }
    // What the user has typed and chosen, with the field's caret and selection; draftChanged() on
    // every change of it.
    QuestionDraft draft() const;
    // Puts back what a card of the same question held (a draft of a list without those options
    // chooses nothing).
    void restoreDraft(const QuestionDraft &draft);
    // Hands the answer back when it is not empty.
    void submit();
    void cancel();

    PromptSymbol *symbol() const { return m_symbol; }
    PromptLabel *titleLabel() const { return m_title; }
    PromptLabel *questionLabel() const { return m_question; }
    PromptLabel *otherLabel() const { return m_other; }
    QLineEdit *textField() const { return m_field; }
    int optionCount() const { return int(m_optionRows.size()); }
    QWidget *optionRow(int index) const { return m_optionRows.value(index); }
    design::KestoButton *cancelButton() const { return m_cancel; }
    design::KestoButton *submitButton() const { return m_submit; }

Q_SIGNALS:
    void answered(const QString &answer);
    void cancelled();
    void draftChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setOption(int index, bool on);
    void refresh();
    void applyFieldFont();

    QList<AgentQuestion> m_questions;
    QSet<int> m_selected;
    PromptSymbol *m_symbol = nullptr;
    PromptLabel *m_title = nullptr;
    PromptLabel *m_question = nullptr;
    PromptLabel *m_other = nullptr;
    QLineEdit *m_field = nullptr;
    QList<QWidget *> m_optionRows;
    design::KestoButton *m_cancel = nullptr;
    design::KestoButton *m_submit = nullptr;
};

} // namespace corvane
