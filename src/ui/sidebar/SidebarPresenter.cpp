#include "ui/sidebar/SidebarPresenter.h"

#include "model/Profile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QToolButton>

namespace corvane {

SidebarPresenter::~SidebarPresenter() = default;

QWidget *SidebarPresenter::makeProfileDots(const std::vector<store::Ref<Profile>> &profiles,
                                           const std::optional<QUuid> &activeId,
                                           std::function<void(const QUuid &)> activate, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("profileDots"));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    for (const auto &profile : profiles) {
        auto *dot = new QToolButton(box);
        dot->setObjectName(QStringLiteral("profileDot"));
        dot->setToolTip(profile->name());
        dot->setFixedSize(16, 16);
        dot->setCheckable(true);
        dot->setChecked(activeId == profile->id());
        const QColor color = profile->color();
        dot->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 8px; border: %2; }")
                               .arg(color.name(), dot->isChecked() ? QStringLiteral("2px solid palette(text)")
                                                                   : QStringLiteral("none")));
        const QUuid id = profile->id();
        QObject::connect(dot, &QToolButton::clicked, box, [activate, id] { activate(id); });
        layout->addWidget(dot);
    }
    return box;
}

QWidget *SidebarPresenter::makeHeaderRow(const store::Ref<Profile> &profile, QWidget *parent)
{
    auto *label = new QLabel(profile ? profile->name() : QString(), parent);
    label->setObjectName(QStringLiteral("profileHeader"));
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QUrl SidebarPresenter::helpAddress(const QString &) const
{
    return {};
}

void SidebarPresenter::notAvailableYet(const QString &what, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Information, what, QObject::tr("%1 is not available yet.").arg(what),
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("notAvailableYet"));
    box->open();
}

void SidebarPresenter::showConnectPullRequest(const store::Ref<Workspace> &, QWidget *parent)
{
    notAvailableYet(QObject::tr("Connecting a pull request"), parent);
}

void SidebarPresenter::showImport(const store::Ref<Project> &, QWidget *parent)
{
    notAvailableYet(QObject::tr("Importing a chat"), parent);
}

void SidebarPresenter::showSettings(QWidget *parent)
{
    notAvailableYet(QObject::tr("Settings"), parent);
}

void SidebarPresenter::showAddProfile(QWidget *parent)
{
    notAvailableYet(QObject::tr("Adding a profile"), parent);
}

void SidebarPresenter::showRenameProfile(const store::Ref<Profile> &, QWidget *parent)
{
    notAvailableYet(QObject::tr("Renaming a profile"), parent);
}

void SidebarPresenter::showSignIn(const store::Ref<Profile> &, QWidget *parent)
{
    notAvailableYet(QObject::tr("Signing in"), parent);
}

void SidebarPresenter::showFeedback(QWidget *parent)
{
    notAvailableYet(QObject::tr("The feedback form"), parent);
}

} // namespace corvane
