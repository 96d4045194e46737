#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace corvane::design {

// Ctrl+S as the save key of an editing page: with the focus anywhere in the page, or in another
// area that edits the same file (an inspector beside it), the key is the page's while the page is
// shown and edits, ahead of a window shortcut bound to the same keys. Key events a widget leaves
// go on to its parents, so the areas' own widgets need nothing of their own.
class SaveKeyScope : public QObject
{
    Q_OBJECT
public:
    // `page` is the first area and the owner. `edits` tells, when the key is pressed, whether the
    // page edits now (it shows an editor rather than a list).
    SaveKeyScope(QWidget *page, std::function<bool()> edits);

    // Another area whose focus counts as the page's, while the page is shown.
    void addArea(QWidget *area);

    static bool isSaveKey(const QKeyEvent &event);

Q_SIGNALS:
    // Ctrl+S was pressed with the focus in one of the areas.
    void saveRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_page;
    std::function<bool()> m_edits;
    QList<QPointer<QWidget>> m_areas;
    // The save was asked for on the override: the press that follows, if it comes, is dropped.
    bool m_savedOnOverride = false;
};

} // namespace corvane::design
