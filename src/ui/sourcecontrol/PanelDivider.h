#pragma once

#include "ui/design/DesignTokens.h"

#include <QPainter>
#include <QWidget>

namespace corvane {

// A one-pixel horizontal line in the separator colour, between the rows of a panel or form.
class PanelDivider : public QWidget
{
public:
    explicit PanelDivider(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), design::DesignColors::of(this).separator);
    }
};

} // namespace corvane
