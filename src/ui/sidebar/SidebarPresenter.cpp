#include "ui/sidebar/SidebarPresenter.h"

#include "model/Profile.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QToolButton>

namespace corvane {

SidebarPresenter::~SidebarPresenter() = default;

ProfileDotsWidget *SidebarPresenter::makeProfileDots(const std::vector<store::Ref<Profile>> &profiles,
                                                     const std::optional<QUuid> &activeId, QWidget *parent)
{
    auto *box = new ProfileDotsWidget(parent);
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
        QColor color = profile->color();
        if (!color.isValid())
            color = QColor(0x00, 0x7a, 0xff);
        dot->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 8px; border: %2; }")
                               .arg(color.name(), dot->isChecked() ? QStringLiteral("2px solid palette(text)")
                                                                   : QStringLiteral("none")));
        const QUuid id = profile->id();
        QObject::connect(dot, &QToolButton::clicked, box, [box, id] { emit box->onActivateProfile(id); });
        // The stand-in's only other gestures: a dot's menu renames or deletes its profile.
        dot->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(dot, &QWidget::customContextMenuRequested, box, [box, dot, id](const QPoint &at) {
            auto *menu = new QMenu(box);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->addAction(QObject::tr("Rename Profile\u2026"), box, [box, id] { emit box->onRenameProfile(id); });
            menu->addAction(QObject::tr("Delete Profile\u2026"), box, [box, id] { emit box->onDeleteProfile(id); });
            menu->popup(dot->mapToGlobal(at));
        });
        layout->addWidget(dot);
    }
    return box;
}

QWidget *SidebarPresenter::makeHeaderRow(const store::Ref<Profile> &profile, QWidget *parent)
{
    auto *label = new QLabel(profile ? profile->name() : QString(), parent);
    label->setObjectName(QStringLiteral("profileHeader"));
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

PinnedToolsWidget *SidebarPresenter::makePinnedTools(const std::optional<QString> &, QWidget *)
{
    return nullptr;
}

QUrl SidebarPresenter::helpAddress(const QString &) const
{
    return {};
}

QDialog *SidebarPresenter::notAvailableYet(const QString &what, QWidget *parent)
{
    auto *box = new QMessageBox(QMessageBox::Information, what, QObject::tr("%1 is not available yet.").arg(what),
                                QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("notAvailableYet"));
    box->open();
    return box;
}

void SidebarPresenter::showConnectPullRequest(const store::Ref<Workspace> &, QWidget *parent)
{
    notAvailableYet(QObject::tr("Connecting a pull request"), parent);
}

void SidebarPresenter::showImport(const store::Ref<Project> &, std::shared_ptr<store::ModelContainer>,
                                  QWidget *parent, std::function<void(const ImportedWorkspaces &)>)
{
    notAvailableYet(QObject::tr("Importing a chat"), parent);
}

void SidebarPresenter::showSettings(QWidget *parent)
{
    notAvailableYet(QObject::tr("Settings"), parent);
}

void SidebarPresenter::showFeedback(const QString &, QWidget *parent)
{
    notAvailableYet(QObject::tr("The feedback form"), parent);
}

QDialog *SidebarPresenter::showAddProfile(QWidget *parent)
{
    return notAvailableYet(QObject::tr("Adding a profile"), parent);
}

QDialog *SidebarPresenter::showRenameProfile(const store::Ref<Profile> &, QWidget *parent)
{
    return notAvailableYet(QObject::tr("Renaming a profile"), parent);
}

QDialog *SidebarPresenter::showSignIn(const store::Ref<Profile> &, QWidget *parent)
{
    return notAvailableYet(QObject::tr("Signing in"), parent);
}

} // namespace corvane
