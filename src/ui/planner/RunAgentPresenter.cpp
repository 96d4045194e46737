#include "ui/planner/RunAgentPresenter.h"

#include <QMessageBox>
#include <QWidget>

namespace corvane {

RunAgentPresenter::~RunAgentPresenter() = default;

void RunAgentPresenter::showRunAgentPanel(const store::Ref<Issue> &, const store::Ref<Project> &,
                                          store::ModelContext &, QWidget *parent,
                                          std::function<void(const store::Ref<Workspace> &, bool)>)
{
    if (!parent)
        return;
    auto *box = new QMessageBox(QMessageBox::Information, QObject::tr("Run Agent"),
                                QObject::tr("The Run Agent panel is not built yet."), QMessageBox::Ok,
                                parent->window());
    box->setObjectName(QStringLiteral("runAgentNotBuiltYet"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

RunAgentPresenter &RunAgentPresenter::standIn()
{
    static RunAgentPresenter presenter;
    return presenter;
}

} // namespace corvane
