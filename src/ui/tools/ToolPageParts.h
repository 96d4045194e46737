#pragma once

#include "ui/design/DesignTokens.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace corvane::design {
class KestoButton;
}

namespace corvane {

class WindowStateModel;

// Which design colour a painted part takes; resolved at paint time so both appearances follow.
using ToolTint = QColor design::DesignColors::*;

// A symbol painted in a design colour at a fixed point size.
class ToolSymbol : public QWidget
{
    Q_OBJECT
public:
    ToolSymbol(const QString &symbol, qreal points, ToolTint tint, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    void setPointSize(qreal points);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_points;
    ToolTint m_tint;
};

// The one-point line under a tool page's header.
class ToolDivider : public QWidget
{
    Q_OBJECT
public:
    explicit ToolDivider(QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 1, 1 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The 52-point header every full-page tool shares: the sidebar button while the window's sidebar is
// collapsed, the tool's symbol and title, a flexible space and the tool's own buttons.
class ToolPageHeader : public QWidget
{
    Q_OBJECT
public:
    static constexpr int height = 52;
    static constexpr int spacing = 4;
    static constexpr int leadingInset = 12;
    static constexpr int trailingInset = 8;

    ToolPageHeader(const QString &symbol, ToolTint symbolTint, const QString &title,
                   WindowStateModel *windowState, QWidget *parent = nullptr);

    // A toolbar button (regular, primary tint) after the flexible space.
    design::KestoButton *addTrailingButton(const QString &icon, const QString &objectName);
    design::KestoButton *sidebarButton() const { return m_sidebarButton; }
    ToolSymbol *symbol() const { return m_symbol; }
    QLabel *titleLabel() const { return m_title; }
    // The items shown, by object name, in order.
    QStringList visibleItems() const;

Q_SIGNALS:
    void toggleSidebar();

private:
    void syncSidebarButton();

    WindowStateModel *m_windowState;
    QHBoxLayout *m_layout;
    design::KestoButton *m_sidebarButton;
    ToolSymbol *m_symbol;
    QLabel *m_title;
};

// A text label in a design colour; font set by the caller.
QLabel *toolLabel(const QString &text, const QFont &font, ToolTint tint, QWidget *parent);

} // namespace corvane
