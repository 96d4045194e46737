#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;

namespace corvane {

class InspectorViewModel;

namespace design {
class FlowLayout;
}
namespace ui {
class RenderObserver;
}

// The skill's allowed tools as removable chips over the one line of text the inspector edits,
// with a field that adds a tool. The chips are always derived from that text.
class AllowedToolsTokenField : public QWidget
{
    Q_OBJECT
public:
    explicit AllowedToolsTokenField(InspectorViewModel *inspector, QWidget *parent = nullptr);

    // The names of a comma-separated text, trimmed, without empty pieces, in order.
    static QStringList toolsOf(const QString &text);

    QStringList tools() const;
    // Adds the add field's trimmed text unless it is blank or already a tool, then empties the field
    // (a blank text stays).
    void addTool();
    // Removes every chip of that text.
    void removeTool(const QString &tool);

    QLineEdit *addField() const { return m_addField; }
    QWidget *chipArea() const { return m_chipArea; }
    // The chips' texts as shown.
    QStringList chipTexts() const;

    void render();

private:
    InspectorViewModel *m_vm;
    QWidget *m_chipArea = nullptr;
    design::FlowLayout *m_flow = nullptr;
    QLineEdit *m_addField = nullptr;
    QStringList m_shown;
    ui::RenderObserver *m_render = nullptr;
};

} // namespace corvane
