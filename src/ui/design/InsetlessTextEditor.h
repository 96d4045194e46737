#pragma once

#include "ui/foundation/LongLinePlainTextEdit.h"

namespace corvane::design {

// Plain-text editor whose text starts exactly at its edges (no frame, margins or background);
// Tab and Shift-Tab move the focus instead of inserting tabs. Pasted rich text arrives as plain
// text in the editor's font and colour.
class InsetlessTextEditor : public ui::LongLinePlainTextEdit
{
    Q_OBJECT
public:
    explicit InsetlessTextEditor(QWidget *parent = nullptr);

    void setTextColor(const QColor &color);
    QColor textColor() const;
    // Programmatic update: replaces the text only when it differs, so the caret stays put.
    void setBoundText(const QString &text);
    // The text as toPlainText gives it, a long line included.
    QString boundText() const;

Q_SIGNALS:
    void boundTextChanged(const QString &text);
};

} // namespace corvane::design
