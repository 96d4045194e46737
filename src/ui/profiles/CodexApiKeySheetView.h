#pragma once

#include "platform/store/Record.h"
#include "ui/sheets/SheetDialog.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class Clock;
class Profile;

// Signs a profile in to codex with a raw API key: "Save" writes the key into the profile's codex
// `auth.json` (owner-only) and records the sign-in time on the profile. The presenter closes the
// sheet from onSaved and onCancel.
class CodexApiKeySheetView : public sheets::SheetDialog
{
    Q_OBJECT
public:
    CodexApiKeySheetView(store::Ref<Profile> profile, QWidget *parent = nullptr, Clock *clock = nullptr,
                         QString home = QString());

    // The auth file's folder and path for this sheet's profile.
    QString codexDirectory() const;
    QString authFilePath() const;

    QLineEdit *keyField() const { return m_key; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *noteLabel() const { return m_note; }
    QLabel *errorLabel() const { return m_error; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }

    void save();

    static constexpr int sheetWidth = 480;

Q_SIGNALS:
    void onSaved();
    void onCancel();

protected:
    void closeRequested() override { Q_EMIT onCancel(); }

private:
    void updateEnablement();

    store::Ref<Profile> m_profile;
    Clock *m_clock;
    QString m_home;
    QLineEdit *m_key = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_error = nullptr;
    std::optional<QString> m_errorMessage;
    bool m_isSaving = false;
};

} // namespace corvane
