#pragma once

#include "git/RunCommandPreset.h"
#include "platform/ObservableSource.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace corvane {

// The logic of the action editor: the fields, the Quick Add presets, the symbol choice and when the
// confirm button may act. Stores nothing; hands the trimmed values to onSave.
class AddActionSheetModel : public QObject
{
    Q_OBJECT
public:
    static inline const QString defaultSymbol = QStringLiteral("play.fill");

    AddActionSheetModel(QList<RunCommandPreset> presets, QStringList symbols,
                        std::optional<QString> existingName = std::nullopt,
                        std::optional<QString> existingSymbol = std::nullopt,
                        std::optional<QString> existingScript = std::nullopt, QObject *parent = nullptr);

    const QList<RunCommandPreset> &presets() const { return m_presets; }
    const QStringList &symbols() const { return m_symbols; }
    bool isEditing() const { return m_isEditing; }
    QString title() const; // "New Action" / "Edit Action"
    QString confirmTitle() const; // "Add" / "Save"
    bool showsQuickAdd() const { return !m_isEditing && !m_presets.isEmpty(); }

    QString name() const;
    void setName(const QString &name);
    QString symbolName() const;
    QString script() const;
    void setScript(const QString &script);
    bool showingSymbolPicker() const;
    void setShowingSymbolPicker(bool showing);
    void toggleSymbolPicker() { setShowingSymbolPicker(!showingSymbolPicker()); }

    // A Quick Add chip: its name and command replace the fields; the symbol stays.
    void applyPreset(const RunCommandPreset &preset);
    // A grid cell: the symbol is chosen and the picker closes.
    void selectSymbol(const QString &symbol);

    bool isConfirmDisabled() const;
    void confirm();
    void cancel();

Q_SIGNALS:
    void onSave(const QString &name, const QString &symbol, const QString &script);
    void onCancel();

private:
    QList<RunCommandPreset> m_presets;
    QStringList m_symbols;
    bool m_isEditing;
    QString m_name;
    QString m_symbolName = defaultSymbol;
    QString m_script;
    bool m_showingSymbolPicker = false;
    ObservableSource m_source;
};

} // namespace corvane
