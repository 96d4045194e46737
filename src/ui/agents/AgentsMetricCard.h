#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// A statistic tile of the library tools: a large figure over a small symbol and caption.
class AgentsMetricCard : public QWidget
{
    Q_OBJECT
public:
    AgentsMetricCard(const QString &title, const QString &icon, QColor (*tint)(const QWidget *),
                     QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString value() const { return m_value; }
    void setValue(const QString &value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_icon;
    QColor (*m_tint)(const QWidget *);
    QString m_value;
};

} // namespace corvane
