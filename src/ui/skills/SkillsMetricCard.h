#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

// One count tile: a large figure over a symbol and a caption, on a faint rounded fill.
class SkillsMetricCard : public QWidget
{
    Q_OBJECT
public:
    SkillsMetricCard(const QString &title, const QString &icon, QColor (*color)(const QWidget *),
                     QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString value() const { return m_value; }
    void setValue(const QString &value);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return { 0, sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_icon;
    QColor (*m_color)(const QWidget *);
    QString m_value;
};

} // namespace corvane
