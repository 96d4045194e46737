#pragma once

#include "ui/sidebar/SidebarPresenter.h"

namespace corvane {

// The sidebar's help menu in the application: the build's web addresses and its feedback form.
class AppSidebarPresenter : public SidebarPresenter
{
public:
    QUrl helpAddress(const QString &item) const override;
    void showFeedback(const QString &ticketType, QWidget *parent) override;
    bool hasSettingsWindow() const override { return true; }
    void showSettings(QWidget *parent) override;
};

} // namespace corvane
