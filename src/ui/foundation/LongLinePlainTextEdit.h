#pragma once

#include <QPlainTextEdit>

namespace corvane::ui {

// A plain text editor that holds a very long line in pieces (see LongLineBlocks), so a pasted,
// dropped, typed or set line of hundreds of thousands of characters is never laid out whole; its
// text reads back, copies and undoes as the user made it.
class LongLinePlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit LongLinePlainTextEdit(QWidget *parent = nullptr);

    // The text as toPlainText gives it, a long line whole.
    QString text() const;
    // Replaces the text as setPlainText does, a long line included.
    void setText(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
};

} // namespace corvane::ui
