#pragma once

#include "ui/design/DesignTokens.h"
#include "ui/design/FloatingPanel.h"

#include <QKeySequence>
#include <QLabel>
#include <QWidget>

#include <functional>

class QShortcut;

namespace corvane {

// The pieces the permission, question and plan-approval sheets are built from. Fonts are base
// sizes times the text-size scale and follow it; colours follow the palette.

enum class PromptTone { primary, secondary, blue, orange, green };

QColor promptToneColor(PromptTone tone, const design::DesignColors &colors);

// A text at a base size, weight and tone.
class PromptLabel : public QLabel
{
    Q_OBJECT
public:
    PromptLabel(const QString &text, qreal basePoints, QFont::Weight weight, PromptTone tone,
                QWidget *parent = nullptr);

    qreal basePoints() const { return m_basePoints; }
    QFont::Weight weight() const { return m_weight; }
    PromptTone tone() const { return m_tone; }
    void setWeight(QFont::Weight weight);
    void setTone(PromptTone tone);
    void setStrikeOut(bool strikeOut);
    void setMonospaced(bool monospaced);
    bool isStrikeOut() const { return m_strikeOut; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    qreal m_basePoints;
    QFont::Weight m_weight;
    PromptTone m_tone;
    bool m_strikeOut = false;
    bool m_monospaced = false;
};

// A symbol drawn at a base point size (scaled) in the middle of a fixed frame.
class PromptSymbol : public QWidget
{
    Q_OBJECT
public:
    PromptSymbol(const QString &symbol, qreal basePoints, PromptTone tone, int side,
                 QWidget *parent = nullptr);

    QString symbol() const { return m_symbol; }
    PromptTone tone() const { return m_tone; }
    qreal pointSize() const;
    void setSymbol(const QString &symbol, PromptTone tone);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    qreal m_basePoints;
    PromptTone m_tone;
};

// A one-point separator line across its parent's width.
class PromptDivider : public QWidget
{
    Q_OBJECT
public:
    explicit PromptDivider(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The rounded material shape under the question and plan sheets.
void paintRoundedSheet(QWidget *sheet);

// A key handled while the sheet's own window is active: another window (the main window, another
// panel) never sees it.
QShortcut *addSheetShortcut(QWidget *sheet, const QKeySequence &keys, std::function<void()> action);

// Runs `apply` now and whenever the text-size scale changes, while `owner` lives.
void followTextSizeScale(QWidget *owner, std::function<void()> apply);

} // namespace corvane
