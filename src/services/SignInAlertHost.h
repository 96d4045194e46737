#pragma once

#include <QString>

namespace corvane {

// What the sign-in alert needs from the windows: a modal alert and the profiles tab of the
// settings window. The settings window installs a host of its own that opens that tab.
class SignInAlertHost
{
public:
    virtual ~SignInAlertHost() = default;

    // Runs an informational alert modally; true when the default (first) button was chosen.
    // The default runs a message box.
    virtual bool runAlert(const QString &messageText, const QString &informativeText,
                          const QString &defaultButton, const QString &cancelButton);
    // Shows the settings window on its profiles tab. Nothing until a settings window installs
    // a host.
    virtual void openProfilesSettings() { }

    static SignInAlertHost &current();
    // nullptr restores the default host.
    static void setCurrent(SignInAlertHost *host);
};

} // namespace corvane
