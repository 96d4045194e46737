/*
 * Shows a project's archived workspaces as rows on a card and asks before anything is deleted.
 * setWorkspaces throws away the old rows and builds new ones from what the caller passes in. A
 * row's click reaches the list as a signal: restoring goes straight to the model, while deleting
 * first opens a confirmation box. The boxes do not block, so the user's choice is handled when
 * they finish. The list does not refresh itself after a change; the caller has to call
 * setWorkspaces again.
 */
#include "ui/overview/OverviewArchivedList.h"

#include "model/Chat.h"
#include "model/Message.h"
#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/DestructiveConfirmation.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewRules.h"
#include "ui/overview/ProjectOverviewViewModel.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

namespace {

// A one-pixel line between two rows, inset 14 on both sides.
class RowDivider : public QWidget
{
public:
    explicit RowDivider(QWidget *parent)
        : QWidget(parent)
    {
        // dividerCount finds dividers by this name: without Q_OBJECT the class cannot be told by
        // qobject_cast.
        setObjectName(QStringLiteral("archivedRowDivider"));
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // In a row 300 wide the line runs from 14 to 286.
        painter.fillRect(rect().adjusted(14, 0, -14, 0), separatorLineColor(palette()));
    }
};

// The rows' card: the primary colour at 4 %, radius 8.
class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(DesignColors::of(this).primary, 0.04));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

// Built from plain values, so the row holds no workspace; the list ties its signals to one. `now`
// is passed in so that rows built together count their age from the same moment.
OverviewArchivedWorkspaceRow::OverviewArchivedWorkspaceRow(const QString &name, qint64 chats, qint64 messages,
                                                           const std::optional<QDateTime> &archivedAt,
                                                           const QDateTime &now, QWidget *parent)
    : QWidget(parent)
{
    const DesignColors &colors = DesignColors::of(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(14);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(overviewLabel(name, 13, QFont::DemiBold, colors.primary, true, false, this));
    auto *summary = new QHBoxLayout;
    summary->setSpacing(4);
    m_summary
        = overviewLabel(summaryText(chats, messages), 11, QFont::Normal, colors.secondary, true, false, this);
    summary->addWidget(m_summary);
    // Without a date the bullet and the age are left out, and m_archived stays null, which
    // summary() checks.
    if (archivedAt) {
        summary->addWidget(
            overviewLabel(QStringLiteral("\u2022"), 11, QFont::Normal, colors.secondary, true, false, this));
        m_archived = overviewLabel(tr("Archived %1").arg(overview::relativeTimeText(*archivedAt, now)), 11,
                                   QFont::Normal, colors.secondary, true, false, this);
        summary->addWidget(m_archived);
    }
    // Takes the spare width, so the texts stay together on the left.
    summary->addStretch(1);
    texts->addLayout(summary);
    layout->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    m_restore = new QPushButton(tr("Restore"), this);
    m_delete = new QPushButton(tr("Delete"), this);
    for (QPushButton *button : { m_restore, m_delete }) {
        design::followDesignFont(button, 11, QFont::Normal);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(m_restore, &QPushButton::clicked, this, &OverviewArchivedWorkspaceRow::restore);
    connect(m_delete, &QPushButton::clicked, this, &OverviewArchivedWorkspaceRow::remove);
}

// One chat and five messages give "1 chat, 5 messages"; zero takes the plural, "0 chats".
QString OverviewArchivedWorkspaceRow::summaryText(qint64 chats, qint64 messages)
{
    return tr("%1 chat%2, %3 messages")
        .arg(chats)
        .arg(chats == 1 ? QString() : QStringLiteral("s"))
        .arg(messages);
}

// Joins the label texts with the bullet the row shows between them; without an archive date it is
// the counts alone.
QString OverviewArchivedWorkspaceRow::summary() const
{
    return m_archived ? m_summary->text() + QStringLiteral(" \u2022 ") + m_archived->text()
                      : m_summary->text();
}

OverviewArchivedList::OverviewArchivedList(ProjectOverviewViewModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(this);
    // Beyond 800 the further width goes to the two outer stretches, which centre the column: at
    // 1000 there are 100 on each side.
    column->setMaximumWidth(800);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 16, 16, 16);
    m_card = new Card(column);
    m_card->setObjectName(QStringLiteral("archivedCard"));
    m_layout = new QVBoxLayout(m_card);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    columnLayout->addWidget(m_card);
    // Keeps the card at the top and only as tall as its rows.
    columnLayout->addStretch(1);
    outer->addStretch(0);
    outer->addWidget(column, 1);
    outer->addStretch(0);
}

void OverviewArchivedList::setWorkspaces(const std::vector<store::Ref<Workspace>> &workspaces,
                                         const QDateTime &now)
{
    // takeAt hands over the item, and deleting that does not delete its widget, so both are freed.
    // The widgets go later, since this may run from a click on one of the rows being removed.
    // rows() and dividerCount() walk the layout and so no longer see them.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    const DesignColors &colors = DesignColors::of(this);
    // The empty state is then the layout's single item, which showsEmptyState relies on.
    if (workspaces.empty()) {
        auto *empty = new QWidget(m_card);
        empty->setObjectName(QStringLiteral("archivedEmpty"));
        auto *layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 40, 0, 40);
        layout->setSpacing(8);
        layout->addWidget(symbolLabel(QStringLiteral("archivebox"), 28, colors.quaternary, empty), 0,
                          Qt::AlignHCenter);
        layout->addWidget(overviewLabel(tr("No Archived Workspaces"), 13, QFont::DemiBold, colors.secondary,
                                        true, false, empty),
                          0, Qt::AlignHCenter);
        m_layout->addWidget(empty);
        return;
    }
    // Without a container the messages cannot be counted, and the rows show 0.
    const auto context = m_model->modelContainer();
    for (std::size_t i = 0; i < workspaces.size(); ++i) {
        const auto &workspace = workspaces[i];
        qint64 messages = 0;
        const auto chats = workspace->chats();
        // Counted by the store, not by loading every message.
        if (context)
            for (const auto &chat : chats)
                messages += context->mainContext().fetchCount(
                    store::FetchDescriptor<Message>(Message::Keys::chat == chat));
        auto *row = new OverviewArchivedWorkspaceRow(workspace->name(), chats.size(), messages,
                                                     workspace->archivedAt(), now, m_card);
        row->setObjectName(QStringLiteral("archivedRow"));
        // The lambdas hold their own Ref, as the vector belongs to the caller.
        connect(row, &OverviewArchivedWorkspaceRow::restore, this,
                [this, workspace] { m_model->restoreWorkspace(workspace); });
        connect(row, &OverviewArchivedWorkspaceRow::remove, this,
                [this, workspace] { confirmDelete(workspace); });
        m_layout->addWidget(row);
        // Between rows only: three workspaces give three rows and two dividers.
        if (i + 1 < workspaces.size())
            m_layout->addWidget(new RowDivider(m_card));
    }
}

// Read from the layout, so the rows come in display order; the cast skips dividers and the empty
// state.
QList<OverviewArchivedWorkspaceRow *> OverviewArchivedList::rows() const
{
    QList<OverviewArchivedWorkspaceRow *> out;
    for (int i = 0; i < m_layout->count(); ++i)
        if (auto *row = qobject_cast<OverviewArchivedWorkspaceRow *>(m_layout->itemAt(i)->widget()))
            out << row;
    return out;
}

int OverviewArchivedList::dividerCount() const
{
    int count = 0;
    for (int i = 0; i < m_layout->count(); ++i)
        if (QWidget *widget = m_layout->itemAt(i)->widget();
            widget && widget->objectName() == QLatin1String("archivedRowDivider"))
            ++count;
    return count;
}

// A single workspace also leaves one item in the layout, so the name decides. Before the first
// setWorkspaces the layout is empty and this is false.
bool OverviewArchivedList::showsEmptyState() const
{
    return m_layout->count() == 1
        && m_layout->itemAt(0)->widget()->objectName() == QLatin1String("archivedEmpty");
}

QString OverviewArchivedList::deleteAllMessage(qint64 count)
{
    return tr("This will permanently delete all %1 archived workspaces. This action cannot be undone.")
        .arg(count);
}

// Remembers the workspace, opens the box and returns; the deletion is asked for in the finished
// handler. A null workspace gets a general title and deletes nothing.
void OverviewArchivedList::confirmDelete(const store::Ref<Workspace> &workspace)
{
    m_pendingDeletion = workspace;
    const QString title
        = tr("Permanently Delete \"%1\"?").arg(workspace ? workspace->name() : tr("Workspace"));
    // The window is the parent, not the list, so the box can outlive the list.
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("deleteArchivedConfirmation"));
    box->setInformativeText(
        tr("This will permanently delete this workspace and all its chats. This action cannot be undone."));
    auto *remove = box->addButton(tr("Delete Permanently"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    const QPointer<OverviewArchivedList> self(this);
    // With the list as context the handler is dropped when the list is destroyed. The box can
    // still be read after deleteLater, which waits for the event loop.
    connect(box, &QMessageBox::finished, this, [self, box, remove] {
        box->deleteLater();
        if (!self)
            return;
        // Any dismissal clears the pending deletion; only the destructive button deletes.
        const auto workspace = std::exchange(self->m_pendingDeletion, nullptr);
        // The member is already empty here, so a confirmation started while the model deletes is
        // not wiped afterwards.
        if (box->clickedButton() == remove && workspace)
            self->m_model->deleteWorkspace(workspace);
    });
    box->open();
}

// Works like confirmDelete but remembers no workspace: the model is asked to delete only once the
// user agrees.
void OverviewArchivedList::confirmDeleteAll()
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Delete All Archived Workspaces?"),
                                tr("Delete All Archived Workspaces?"), QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("deleteAllArchivedConfirmation"));
    // Counted when the box opens; the text does not follow later changes.
    box->setInformativeText(deleteAllMessage(qint64(m_model->archivedWorkspaces().size())));
    auto *remove = box->addButton(tr("Delete All"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    ProjectOverviewViewModel *model = m_model;
    connect(box, &QMessageBox::finished, this, [model, box, remove] {
        box->deleteLater();
        if (box->clickedButton() == remove)
            model->deleteArchivedWorkspaces();
    });
    box->open();
}

} // namespace corvane::ui
