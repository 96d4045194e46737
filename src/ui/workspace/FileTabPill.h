#pragma once

#include "ui/workspace/TabPillBase.h"

#include <QFontMetrics>
#include <QUrl>

#include <functional>
#include <optional>

class QMenu;

namespace corvane::design {

class KestoNSButton;

// One open file's tab: a document icon, the file name elided in the middle, a dot while the file
// has unsaved changes and a close button shown while selected or hovered. Selects on press.
class FileTabPillButton : public TabPillBase
{
    Q_OBJECT
public:
    explicit FileTabPillButton(const QUrl &url, QWidget *parent = nullptr);

    std::optional<QUrl> fileURL() const { return m_fileURL; }
    void configure(const QUrl &url);
    void setSelected(bool selected);
    bool isDirty() const { return m_dirty; }
    void setDirty(bool dirty);

    QString titleText() const;
    // The title as drawn in the current width.
    QString displayedTitle() const;
    // `text` in `width`, elided in the middle with as many characters at its ends as the room holds.
    static QString elideMiddleFilling(const QString &text, const QFontMetrics &metrics, int width);
    QFont titleFont() const;
    QColor iconTint() const;
    // At the text size in force.
    QRect iconRect() const;
    QRect titleRect() const;
    QRect dirtyDotRect() const;
    QRect closeButtonRect() const;
    KestoNSButton *closeButton() const { return m_closeButton; }
    QMenu *contextMenu() const { return m_contextMenu; }

    void closeClicked();

signals:
    // Pressed; the host decides whether the file becomes active.
    void selectRequested();
    // The close button or the menu's "Close".
    void closeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void layoutContent() override;

private:
    std::optional<QUrl> m_fileURL;
    bool m_dirty = false;
    KestoNSButton *m_closeButton;
    QMenu *m_contextMenu;
};

} // namespace corvane::design
