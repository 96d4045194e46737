#pragma once

#include "model/Skill.h"
#include "platform/store/Record.h"

#include <QScrollArea>

#include <functional>

class QLabel;

namespace corvane {

class AllowedToolsTokenField;
class InspectorViewModel;

namespace design {
struct DesignColors;
class InsetlessTextEditor;
} // namespace design
namespace ui {
class RenderObserver;
}

// The skill inspector's Info page: the kind of skill and its stored name, the four editable
// fields of the inspector's skill editing state, where the skill lives, and its allowed tools.
// It writes only those editing fields.
class SkillInfoInspectorView : public QScrollArea
{
    Q_OBJECT
public:
    struct Kind {
        QString symbol;
        QString label;
        QColor (*color)(const design::DesignColors &);
    };
    static Kind kindOf(SkillType type);

    SkillInfoInspectorView(store::Ref<Skill> skill, InspectorViewModel *inspector, QWidget *parent = nullptr);
    ~SkillInfoInspectorView() override;

    QLabel *nameLabel() const { return m_name; }
    QLabel *kindLabel() const { return m_kind; }
    QLabel *kindSymbol() const { return m_symbol; }
    // The editable rows by caption: "Name", "Description", "Version", "Argument Hint".
    design::InsetlessTextEditor *field(const QString &caption) const;
    QLabel *sourceValue() const { return m_source; }
    AllowedToolsTokenField *tokenField() const { return m_tools; }

    void render();

private:
    QWidget *labeledField(const QString &caption, const QString &(InspectorViewModel::*get)() const,
                          void (InspectorViewModel::*set)(QString), QWidget *parent);
    QWidget *readOnlyField(const QString &caption, QLabel **value, QWidget *parent);

    store::Ref<Skill> m_skill;
    InspectorViewModel *m_vm;
    QLabel *m_symbol = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_source = nullptr;
    AllowedToolsTokenField *m_tools = nullptr;
    QList<std::pair<QString, design::InsetlessTextEditor *>> m_fields;
    QList<std::function<void()>> m_binders;
    ui::RenderObserver *m_render = nullptr;
};

} // namespace corvane
