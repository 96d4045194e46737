#pragma once

#include <QPlainTextEdit>

namespace corvane {

// The commit-message editor: plain text only, a placeholder while empty, and a wanted height that
// grows with the text between a smallest and a largest value, past which the text scrolls. The
// height goes to the host through heightChanged on a later turn, never during the edit itself.
// Return inserts a line break; no key commits.
class CommitTextInputView : public QPlainTextEdit
{
    Q_OBJECT
public:
    CommitTextInputView(const QString &placeholder, const QFont &font, qreal minTextHeight,
                        qreal maxTextHeight, QWidget *parent = nullptr);

    // Replaces the text when it differs from what is shown (a generated or emptied message).
    void setText(const QString &text);
    QString text() const;

    // The height the whole text needs: its laid-out lines and the insets above and below.
    qreal contentHeight() const;
    // Measures, shows the scroller when the text is taller than the largest height, and queues
    // the clamped height for the host.
    void updateHeight();
    qreal minTextHeight() const { return m_min; }
    qreal maxTextHeight() const { return m_max; }

signals:
    // Every edit's text.
    void textEdited(const QString &text);
    void heightChanged(qreal height);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;

private:
    // The height the text needs, counted no further than `limit`.
    qreal contentHeightUpTo(qreal limit) const;

    qreal m_min;
    qreal m_max;
    bool m_replacing = false;
};

} // namespace corvane
