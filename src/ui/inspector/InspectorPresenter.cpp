#include "ui/inspector/InspectorPresenter.h"

#include "git/OpenFileService.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"

#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace corvane {

InspectorPresenter::~InspectorPresenter() = default;

QWidget *InspectorPresenter::notBuiltYet(const QString &text, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("notBuiltYet"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    design::followDesignFont(label, design::Size::titleFont, QFont::Normal);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
    return page;
}

QDialog *InspectorPresenter::notAvailableYet(const QString &what, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Information, what, QObject::tr("%1 is not built yet.").arg(what),
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("notAvailableYet"));
    box->open();
    return box;
}

QWidget *InspectorPresenter::makeModifiedPage(InspectorViewModel &, QWidget *parent)
{
    return notBuiltYet(QObject::tr("The source-control tab is not built yet."), parent);
}

namespace {
InspectorIssuePage *issueStandIn(const QString &text, QWidget *parent)
{
    auto *page = new InspectorIssuePage(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(InspectorPresenter::notBuiltYet(text, page));
    return page;
}
} // namespace

InspectorIssuePage *InspectorPresenter::makeIssuePlanPage(const store::Ref<Issue> &, QWidget *parent)
{
    return issueStandIn(QObject::tr("The issue plan page is not built yet."), parent);
}

InspectorIssuePage *InspectorPresenter::makeIssueDetailPage(IssueDetailViewModel &, const store::Ref<Issue> &,
                                                            std::shared_ptr<store::ModelContainer>,
                                                            QWidget *parent)
{
    return issueStandIn(QObject::tr("The issue inspector is not built yet."), parent);
}

void InspectorPresenter::showFilePreview(const QUrl &, QWidget *parent)
{
    notAvailableYet(QObject::tr("The file preview window"), parent);
}

void InspectorPresenter::showDiff(const QUrl &, const QString &, const QUrl &, QWidget *parent)
{
    notAvailableYet(QObject::tr("The diff window"), parent);
}

void InspectorPresenter::showSkillVersionPreview(const store::Ref<SkillVersion> &, const QString &,
                                                 QWidget *parent)
{
    notAvailableYet(QObject::tr("The version preview window"), parent);
}

void InspectorPresenter::openFile(const QUrl &url, const std::optional<QUuid> &workspaceId, QWidget *parent)
{
    if (workspaceId)
        OpenFileService::shared().open(url, *workspaceId);
    else
        showFilePreview(url, parent);
}

} // namespace corvane
