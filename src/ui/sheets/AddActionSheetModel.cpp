/*
 * Keeps the editable state of the action editor and tells its owner the outcome by signal. The
 * getters of the changeable fields call access() on one shared source before reading, and the
 * methods that change a field notify that source after writing, which is how the view learns that
 * it has to render again. confirm() and cancel() end in a signal; closing the editor is left to
 * the receiver.
 */
#include "ui/sheets/AddActionSheetModel.h"

namespace corvane {

// Editing mode depends on existingName alone: a script or symbol passed without a name fills its
// field, yet the titles stay those of a new action.
AddActionSheetModel::AddActionSheetModel(QList<RunCommandPreset> presets, QStringList symbols,
                                         std::optional<QString> existingName, std::optional<QString> existingSymbol,
                                         std::optional<QString> existingScript, QObject *parent)
    : QObject(parent)
    , m_presets(std::move(presets))
    , m_symbols(std::move(symbols))
    , m_isEditing(existingName.has_value())
{
    if (existingName)
        m_name = *existingName;
    if (existingSymbol)
        m_symbolName = *existingSymbol;
    if (existingScript)
        m_script = *existingScript;
}

QString AddActionSheetModel::title() const
{
    return m_isEditing ? QStringLiteral("Edit Action") : QStringLiteral("New Action");
}

QString AddActionSheetModel::confirmTitle() const
{
    return m_isEditing ? QStringLiteral("Save") : QStringLiteral("Add");
}

QString AddActionSheetModel::name() const
{
    m_source.access();
    return m_name;
}

void AddActionSheetModel::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    m_source.notifyChanged();
}

QString AddActionSheetModel::symbolName() const
{
    m_source.access();
    return m_symbolName;
}

QString AddActionSheetModel::script() const
{
    m_source.access();
    return m_script;
}

void AddActionSheetModel::setScript(const QString &script)
{
    if (script == m_script)
        return;
    m_script = script;
    m_source.notifyChanged();
}

bool AddActionSheetModel::showingSymbolPicker() const
{
    m_source.access();
    return m_showingSymbolPicker;
}

void AddActionSheetModel::setShowingSymbolPicker(bool showing)
{
    // Closing the popup reports false here a second time after selectSymbol has set it; the
    // comparison keeps that from notifying again.
    if (showing == m_showingSymbolPicker)
        return;
    m_showingSymbolPicker = showing;
    m_source.notifyChanged();
}

void AddActionSheetModel::applyPreset(const RunCommandPreset &preset)
{
    // Both fields are written before the one notification, so no render sees the new name beside
    // the old script.
    m_name = preset.name;
    m_script = preset.command;
    m_source.notifyChanged();
}

void AddActionSheetModel::selectSymbol(const QString &symbol)
{
    m_symbolName = symbol;
    m_showingSymbolPicker = false;
    m_source.notifyChanged();
}

bool AddActionSheetModel::isConfirmDisabled() const
{
    m_source.access();
    return m_name.trimmed().isEmpty() || m_script.trimmed().isEmpty();
}

void AddActionSheetModel::confirm()
{
    const QString name = m_name.trimmed();
    const QString script = m_script.trimmed();
    // The same test as isConfirmDisabled, made on the trimmed values: "  " counts as empty, and "
    // Build " is saved as "Build".
    if (name.isEmpty() || script.isEmpty())
        return;
    Q_EMIT onSave(name, m_symbolName, script);
}

void AddActionSheetModel::cancel()
{
    Q_EMIT onCancel();
}

} // namespace corvane
