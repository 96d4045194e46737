/*
 * Asks a two-button question in a modal message box and keeps one process-wide pointer to the host
 * in use, with a built-in host when none is installed.
 */
#include "services/SignInAlertHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace corvane {

namespace {
// Not owned: a host must be replaced or cleared through setCurrent before it is destroyed.
SignInAlertHost *g_host = nullptr;
} // namespace

bool SignInAlertHost::runAlert(const QString &messageText, const QString &informativeText,
                               const QString &defaultButton, const QString &cancelButton)
{
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Information);
    box.setText(messageText);
    box.setInformativeText(informativeText);
    QPushButton *accept = box.addButton(defaultButton, QMessageBox::AcceptRole);
    QPushButton *cancel = box.addButton(cancelButton, QMessageBox::RejectRole);
    box.setDefaultButton(accept);
    // Escape therefore counts as cancel and gives false.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == accept;
}

SignInAlertHost &SignInAlertHost::current()
{
    static SignInAlertHost fallback;
    return g_host ? *g_host : fallback;
}

void SignInAlertHost::setCurrent(SignInAlertHost *host)
{
    g_host = host;
}

} // namespace corvane
