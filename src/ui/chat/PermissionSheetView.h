#pragma once

#include "model/PermissionRequest.h"
#include "services/KeyCombo.h"

#include <QWidget>

namespace corvane::design {
class KestoButton;
}
namespace corvane::transcript {
class TextBlockWidget;
}

namespace corvane {

class PromptLabel;
class PromptSymbol;

// The form a floating prompt window shows for a tool permission: the tool, what it is about to do,
// and Deny, Allow Once and Allow for Session, each with its key. It reports the choice and never
// closes itself.
class PermissionSheetView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 450;
    static constexpr int padding = 20;
    static constexpr int maxDescriptionLines = 3;

    // The keys bound to the three answers; the button titles show them as badges write them.
    static KeyCombo denyKeys() { return { QStringLiteral("d"), KeyCombo::command }; }
    static KeyCombo allowOnceKeys() { return { QStringLiteral("y"), KeyCombo::command }; }
    static KeyCombo allowForSessionKeys() { return { QStringLiteral("y"), KeyCombo::command | KeyCombo::shift }; }

    explicit PermissionSheetView(const PermissionRequest &request, QWidget *parent = nullptr);

    const PermissionRequest &request() const { return m_request; }
    PromptSymbol *toolSymbol() const { return m_symbol; }
    PromptLabel *titleLabel() const { return m_title; }
    PromptLabel *toolLabel() const { return m_tool; }
    transcript::TextBlockWidget *descriptionView() const { return m_description; }
    design::KestoButton *denyButton() const { return m_deny; }
    design::KestoButton *allowOnceButton() const { return m_allowOnce; }
    design::KestoButton *allowForSessionButton() const { return m_allowForSession; }
    // Whether the answers fit one row; else they stand one under the other.
    bool buttonsInOneRow() const;

Q_SIGNALS:
    void approved(PermissionScope scope);
    void denied();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyFonts();

    PermissionRequest m_request;
    PromptSymbol *m_symbol = nullptr;
    PromptLabel *m_title = nullptr;
    PromptLabel *m_tool = nullptr;
    transcript::TextBlockWidget *m_description = nullptr;
    design::KestoButton *m_deny = nullptr;
    design::KestoButton *m_allowOnce = nullptr;
    design::KestoButton *m_allowForSession = nullptr;
    QWidget *m_buttonRow = nullptr;
    bool m_focusedOnce = false;
};

} // namespace corvane
