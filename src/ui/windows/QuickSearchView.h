/*
 * Declares the palette widget and its filter buttons, a thin surface over a QuickSearchViewModel.
 * The query, filter, hits and highlighted row live in that view model, which searches on other
 * threads and publishes hits on the main thread. The widget keeps its child widgets and a copy of
 * the hits and query, and hands a choice or a dismissal to its owner through two signals.
 */
#pragma once

#include "ui/windows/QuickSearchViewModel.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListView;

namespace corvane {

class QuickSearchDelegate;
class QuickSearchResultModel;

namespace ui {
class RenderObserver;
}

// One filter button: its symbol in a 28-point square, tinted when active.
class FilterPill : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int side = 28;
    static constexpr qreal symbolSize = 13;
    static constexpr qreal radius = 6;
    static constexpr qreal activeFill = 0.15;

    FilterPill(const QString &icon, const QString &label, QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    // Fixed at 28 by 28, whatever the icon or label.
    QSize sizeHint() const override { return { side, side }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    // isActive() reads this flag, not the checked state QAbstractButton keeps.
    bool m_active = false;
};

// The quick-search palette: a large search field with three filters over the hits, driven from
// the keyboard. It reports the user's choice; opening it is the owner's.
class QuickSearchView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int paletteWidth = 700;
    static constexpr int listMaxHeight = 360;
    static constexpr qreal cornerRadius = 12;

    explicit QuickSearchView(QuickSearchViewModel *viewModel, QWidget *parent = nullptr);
    ~QuickSearchView() override;

    QuickSearchViewModel *viewModel() const { return m_viewModel; }
    QLineEdit *searchField() const { return m_field; }
    QAbstractButton *clearButton() const { return m_clear; }
    // `mode` is a plain index into m_pills; one out of range, such as -1, gives null rather than
    // an assertion.
    FilterPill *filterButton(int mode) const { return m_pills.value(mode); }
    QListView *listView() const { return m_list; }
    QuickSearchResultModel *listModel() const { return m_listModel; }
    QLabel *noResultsLabel() const { return m_noResults; }
    // Puts the keyboard focus in the field.
    void focusSearch();
    QSize sizeHint() const override;

signals:
    // The reference is good only during a direct call; a slot that keeps the hit must copy it.
    void onSelect(const corvane::SearchResult &result);
    void onDismiss();

protected:
    // Returning true keeps the event from reaching `watched`.
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    bool handleKey(int key);
    void chooseRow(const QModelIndex &index);

    // The one pointer with no initializer, so the constructor must set it.
    QuickSearchViewModel *m_viewModel;
    ui::RenderObserver *m_observer = nullptr;
    QLabel *m_icon = nullptr;
    QLineEdit *m_field = nullptr;
    QList<FilterPill *> m_pills;
    QAbstractButton *m_clear = nullptr;
    QWidget *m_divider = nullptr;
    QLabel *m_noResults = nullptr;
    QListView *m_list = nullptr;
    QuickSearchResultModel *m_listModel = nullptr;
    QuickSearchDelegate *m_delegate = nullptr;
    // Held by value: showResults() replaces the vector behind results(), so a kept reference would
    // always equal the new hits.
    std::vector<SearchResult> m_shownResults;
    QString m_shownQuery;
    // Empty hits and an empty query also match a new view model, so those two alone can't tell a
    // first pass from a repeat.
    bool m_populated = false;
};

} // namespace corvane
