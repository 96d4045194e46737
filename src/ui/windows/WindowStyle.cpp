/*
 * Sets a label's font and text colour in one call, and builds a page with a spinner and a text
 * beside it.
 */
#include "ui/windows/WindowStyle.h"

#include "ui/design/PaletteFollower.h"
#include "ui/design/ProgressSpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::windowstyle {

void styleLabel(QLabel *label, const QFont &font, const QColor &color)
{
    label->setFont(font);
    design::useTextTone(label, color);
}

// Hands the label back through the pointer, which is written untested and must not be null. The
// page owns the label.
QWidget *loadingPage(const QString &text, QLabel **label, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *column = new QVBoxLayout(page);
    // Equal stretches on both sides keep the row centred at any size.
    column->addStretch();
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(new design::ProgressSpinner(spinnerSide, page));
    *label = new QLabel(text, page);
    (*label)->setObjectName(QStringLiteral("loadingText"));
    row->addWidget(*label);
    row->addStretch();
    column->addLayout(row);
    column->addStretch();
    return page;
}

} // namespace corvane::windowstyle
