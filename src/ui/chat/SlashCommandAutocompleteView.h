#pragma once

#include "library/SlashCommandDefinition.h"

#include <QList>
#include <QWidget>

namespace corvane {

// The list of matching slash commands: "/name" and its description per row, one row
// highlighted. Keeps no choice of its own: the composer sets the rows and the highlight and
// hears which row was clicked.
class SlashCommandAutocompleteView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int listWidth = 320;
    static constexpr int outerInset = 4;
    static constexpr int rowInsetH = 10;
    static constexpr int rowInsetV = 6;
    static constexpr int rowSpacing = 6;

    explicit SlashCommandAutocompleteView(QWidget *parent = nullptr);

    QList<SlashCommandDefinition> commands() const { return m_commands; }
    int selectedIndex() const { return m_selectedIndex; }
    void setCommands(const QList<SlashCommandDefinition> &commands, int selectedIndex);

    // Row rectangles in the view's coordinates, in list order.
    QRect rowRect(int index) const;
    // The description as drawn: one line, cut at its end to the room left in the row.
    QString shownDescription(int index) const;
    QColor rowBackground(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void commandClicked(const SlashCommandDefinition &command);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int rowHeight() const;
    QFont nameFont() const;
    QFont descriptionFont() const;

    QList<SlashCommandDefinition> m_commands;
    int m_selectedIndex = 0;
};

} // namespace corvane
