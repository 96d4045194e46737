#pragma once

#include <QStringList>
#include <QWidget>

namespace corvane {

// The grid of offered symbols in the action editor's popover: the chosen one on a tinted square;
// a click reports the symbol through onSelect.
class SymbolPickerGrid : public QWidget
{
    Q_OBJECT
public:
    struct Columns {
        int count = 4;
        int width = 36; // fixed width of each column
        int spacing = 4; // between columns and between rows
    };

    // Four columns 36 points wide, 4 points apart.
    SymbolPickerGrid(QStringList symbols, QString selected, QWidget *parent = nullptr);
    SymbolPickerGrid(QStringList symbols, QString selected, Columns columns, QWidget *parent = nullptr);

    const QStringList &symbols() const { return m_symbols; }
    QString selected() const { return m_selected; }
    void setSelected(const QString &symbol);
    QRect cellRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void onSelect(const QString &symbol);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QStringList m_symbols;
    QString m_selected;
    Columns m_columns;
};

} // namespace corvane
