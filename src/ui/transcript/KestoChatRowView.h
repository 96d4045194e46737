#pragma once

#include <QWidget>

namespace corvane::transcript {

class TimestampBadgeView;

// The container of one transcript row: the row widget at the view's width and the time-stamp
// badge just past its right edge, uncovered when the container is slid left.
class KestoChatRowView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("KestoChatRow");

    explicit KestoChatRowView(QWidget *parent = nullptr);

    TimestampBadgeView *badge() const { return m_badge; }
    QWidget *content() const { return m_content; }
    // Takes ownership; the previous content, if any, is handed back.
    QWidget *setContent(QWidget *content);
    QString reuseId() const { return m_reuseId; }
    void setReuseId(const QString &id) { m_reuseId = id; }

    // The row at `width` and `height`, with its top-left corner at (-offset, y) of the viewport.
    void place(int y, int width, int height, qreal offset);
    int rowWidth() const { return m_rowWidth; }

Q_SIGNALS:
    // The content asked for a new layout: its height may differ.
    void contentLayoutRequested();

protected:
    bool event(QEvent *event) override;

private:
    TimestampBadgeView *m_badge;
    QWidget *m_content = nullptr;
    QString m_reuseId;
    int m_rowWidth = 0;
};

} // namespace corvane::transcript
