#pragma once

#include "ui/sidebar/SidebarPresenter.h"

namespace corvane {

// The sidebar's parts in the application: the pinned-tool grid, the build's web addresses and
// its feedback form.
class AppSidebarPresenter : public SidebarPresenter
{
public:
    QUrl helpAddress(const QString &item) const override;
    void showFeedback(const QString &ticketType, QWidget *parent) override;
    PinnedToolsWidget *makePinnedTools(const std::optional<QString> &selectedToolId,
                                       QWidget *parent) override;
};

} // namespace corvane
