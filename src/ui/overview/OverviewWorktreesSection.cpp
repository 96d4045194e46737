/*
 * Lists a project's git worktrees as cards and turns clicks on them into signals; no git command
 * runs here. Data comes in through setWorktrees, which rebuilds the cards when the worktrees or
 * the workspaces differ from the last call. A card's own signals carry no arguments, so the
 * section binds each to a copy of that card's worktree. Reveal and create go straight out, while
 * removal first passes a question whose state lives in m_pending and m_confirm.
 */
#include "ui/overview/OverviewWorktreesSection.h"

#include "model/Workspace.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/overview/OverviewControls.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

OverviewWorktreeCard::OverviewWorktreeCard(const GitWorktree &worktree,
                                           const store::Ref<Workspace> &linkedWorkspace, QWidget *parent)
    : QWidget(parent)
    , m_worktree(worktree)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new OverviewCard(true, this);
    outer->addWidget(m_card);
    const DesignColors colors = DesignColors::of(this);
    auto *row = new QHBoxLayout(m_card);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);

    m_symbol = worktree.isLocked ? QStringLiteral("lock.fill") : QStringLiteral("arrow.triangle.branch");
    auto *symbol = symbolLabel(m_symbol, 14, worktree.isLocked ? colors.orange : colors.purple, m_card);
    symbol->setFixedWidth(20);
    symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol);

    auto *text = new QVBoxLayout;
    text->setSpacing(3);
    // A worktree without a branch gets no first line, and m_lines then starts with the path.
    if (worktree.branch) {
        text->addWidget(
            overviewLabel(*worktree.branch, 13, QFont::Medium, colors.primary, false, false, m_card));
        m_lines << *worktree.branch;
    }
    const QString path = worktree.path.toLocalFile();
    auto *pathLabel = overviewLabel(path, 11, QFont::Normal, colors.tertiary, false, true, m_card);
    pathLabel->setMinimumWidth(40);
    // Ignored lets the layout squeeze the label down to the 40 pixels set above; otherwise a long
    // path would force the whole card wider.
    pathLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tooltip and m_lines keep the full path, since the label's own text is cut once, to 520
    // pixels, and not measured again on a resize.
    pathLabel->setToolTip(path);
    // Shortened in the middle when it does not fit.
    pathLabel->setText(QFontMetrics(pathLabel->font()).elidedText(path, Qt::ElideMiddle, 520));
    text->addWidget(pathLabel);
    m_lines << path;
    if (linkedWorkspace) {
        auto *linked = new QHBoxLayout;
        linked->setSpacing(4);
        linked->addWidget(symbolLabel(QStringLiteral("square.stack"), 9, colors.secondary, m_card));
        linked->addWidget(overviewLabel(linkedWorkspace->name(), 11, QFont::Normal, colors.secondary, false,
                                        false, m_card));
        linked->addStretch(1);
        text->addLayout(linked);
        m_lines << linkedWorkspace->name();
    }
    row->addLayout(text, 1);

    m_actions = new QWidget(m_card);
    auto *actions = new QHBoxLayout(m_actions);
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    // Appends to the row, so the order of the calls below is the order of the buttons from left to
    // right.
    const auto button
        = [this, actions](const QString &icon, const QString &help, const QString &name, ToolbarTint tint) {
              auto *b = new KestoButton(icon, QString(),
                                        KestoButtonStyle::toolbar(HoverButtonSize::regular, tint), m_actions);
              b->setObjectName(name);
              b->setHelp(help);
              actions->addWidget(b);
              return b;
          };
    // With a linked workspace this button is not built and m_create stays null, so users of
    // createButton() have to check it.
    if (!linkedWorkspace) {
        m_create = button(QStringLiteral("plus.message"), tr("Create workspace in this worktree"),
                          QStringLiteral("worktreeCreateButton"), ToolbarTint::primary());
        connect(m_create, &KestoButton::clicked, this, &OverviewWorktreeCard::createWorkspaceRequested);
    }
    m_reveal = button(QStringLiteral("folder"), tr("Show in File Manager"),
                      QStringLiteral("worktreeRevealButton"), ToolbarTint::primary());
    connect(m_reveal, &KestoButton::clicked, this, &OverviewWorktreeCard::revealRequested);
    m_remove = button(QStringLiteral("xmark.circle.fill"), tr("Remove worktree"),
                      QStringLiteral("worktreeRemoveButton"), ToolbarTint::destructive());
    connect(m_remove, &KestoButton::clicked, this, &OverviewWorktreeCard::removeRequested);
    // Invisible but in place while the pointer is elsewhere, so the card keeps its width.
    auto *effect = new QGraphicsOpacityEffect(m_actions);
    // The hover handler below keeps this raw pointer. m_actions owns the effect, and setting
    // another one on it would delete this one and leave the pointer dangling.
    effect->setOpacity(0);
    m_actions->setGraphicsEffect(effect);
    row->addWidget(m_actions, 0, Qt::AlignVCenter);
    connect(m_card, &OverviewCard::hoverChanged, this,
            [effect](bool hovered) { effect->setOpacity(hovered ? 1 : 0); });
}

bool OverviewWorktreeCard::isHovered() const
{
    return m_card->isHovered();
}

qreal OverviewWorktreeCard::actionsOpacity() const
{
    // The unchecked cast relies on the effect that the constructor installs.
    return static_cast<QGraphicsOpacityEffect *>(m_actions->graphicsEffect())->opacity();
}

OverviewWorktreesSection::OverviewWorktreesSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("overviewWorktrees"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_heading = new OverviewSectionLabel(tr("Worktrees"), 0, false, true, this);
    layout->addWidget(m_heading);
    m_cardsLayout = new QVBoxLayout;
    m_cardsLayout->setSpacing(8);
    layout->addLayout(m_cardsLayout);
}

store::Ref<Workspace>
OverviewWorktreesSection::linkedWorkspace(const GitWorktree &worktree,
                                          const std::vector<store::Ref<Workspace>> &workspaces)
{
    // Compared as plain text, without resolving links: "/w/fix" and "/w/fix/" count as different
    // folders.
    const QString path = worktree.path.toLocalFile();
    for (const auto &workspace : workspaces) {
        const auto own = workspace->worktreePath();
        if (own && *own == path)
            return workspace;
    }
    return nullptr;
}

QString OverviewWorktreesSection::removalMessage(const GitWorktree &worktree)
{
    // Names just the last part of the path: /home/u/trees/fix is shown as "fix".
    return tr("This will remove the worktree at %1. Any uncommitted changes will be lost.")
        .arg(QFileInfo(worktree.path.toLocalFile()).fileName());
}

void OverviewWorktreesSection::setWorktrees(const QList<GitWorktree> &worktrees,
                                            const std::vector<store::Ref<Workspace>> &workspaces)
{
    // Rebuilding replaces the card widgets and with them their hover state, so a call that brings
    // the same data must leave them alone.
    if (worktrees == m_worktrees && workspaces == m_workspaces)
        return;
    m_worktrees = worktrees;
    m_workspaces = workspaces;
    rebuild();
}

QList<OverviewWorktreeCard *> OverviewWorktreesSection::cards() const
{
    return cardsIn<OverviewWorktreeCard>(m_cardsLayout);
}

void OverviewWorktreesSection::rebuild()
{
    clearCards(m_cardsLayout);
    m_heading->setCount(m_worktrees.size());
    for (const GitWorktree &worktree : std::as_const(m_worktrees)) {
        // Each handler below holds its own copy of the worktree, because m_worktrees can be
        // replaced while the card or a question opened from it still exists.
        auto *card = new OverviewWorktreeCard(worktree, linkedWorkspace(worktree, m_workspaces), this);
        connect(card, &OverviewWorktreeCard::removeRequested, this,
                [this, worktree] { askToRemove(worktree); });
        connect(card, &OverviewWorktreeCard::revealRequested, this,
                [this, worktree] { Q_EMIT revealInFileManager(worktree.path); });
        connect(card, &OverviewWorktreeCard::createWorkspaceRequested, this,
                [this, worktree] { Q_EMIT createWorkspace(worktree); });
        m_cardsLayout->addWidget(card);
    }
}

// Returns as soon as the question is open. The answer arrives in the finished handler, which emits
// removeWorktree at most once per question.
void OverviewWorktreesSection::askToRemove(const GitWorktree &worktree)
{
    // A new request replaces the pending one.
    if (m_confirm)
        m_confirm->reject();
    // Set only after the old box was rejected: reject() runs that box's finished handler at once,
    // and the handler clears m_pending. Set earlier, the new request would be lost with the old
    // one.
    m_pending = worktree;
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Remove worktree?"), tr("Remove worktree?"),
                                QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("worktreeRemoveConfirmation"));
    box->setInformativeText(removalMessage(worktree));
    // Kept to tell the answer by pointer, as the result code of a box with custom buttons does not
    // name the button.
    QPushButton *remove = box->addButton(tr("Remove"), QMessageBox::DestructiveRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    design::makeDestructiveConfirmation(box);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm = box;
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // A box that is no longer the current one must not use up the request of its successor.
        if (m_confirm != box)
            return;
        m_confirm = nullptr;
        // Copied out before the reset, so that by the time the signal goes out neither member
        // holds the old request and a receiver may ask anew.
        const std::optional<GitWorktree> pending = m_pending;
        // Any dismissal clears the request; only "Remove" passes it on, once.
        m_pending.reset();
        if (box->clickedButton() == remove && pending)
            Q_EMIT removeWorktree(pending->path.toLocalFile());
    });
    box->open();
}

} // namespace corvane::ui
