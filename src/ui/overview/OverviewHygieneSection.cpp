/*
 * Turns the state handed in by the setters into a widget tree, and user clicks back into signals.
 * Each setter stores its value and schedules a render; render() then replaces the whole content
 * widget and refills it from the project, the scan details and the key of the open card. Tiles
 * report clicks to tapCard(), which changes that key or asks for a disk measurement. Panel buttons
 * only emit signals, two of them after confirm(), so the work itself belongs to whoever is
 * connected. Results come back through the setters and lead to the next render.
 */
#include "ui/overview/OverviewHygieneSection.h"

#include "model/Project.h"
#include "ui/design/ButtonStyle.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/overview/OverviewControls.h"
#include "ui/overview/OverviewRules.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane::ui {

using namespace design;

namespace {

// The title doubles as the object name, so buttons of the same kind in different rows share one
// name; a lookup by name has to start from the right row.
KestoButton *actionButton(const QString &title, FilledTone tone, QWidget *parent)
{
    auto *button = new KestoButton(QString(), title, KestoButtonStyle::filled(tone), parent);
    button->setObjectName(title);
    return button;
}

// A hygiene card: value over a coloured dot and a caption.
class HygieneMetricCard : public OverviewCard
{
public:
    // The base class gets hoverable = false, so the open state shows through the marked fill
    // alone. The card is kept by value because the list it came from is gone once the grid is
    // built.
    HygieneMetricCard(const overview::HygieneCard &card, bool expanded, QWidget *parent)
        : OverviewCard(false, parent)
        , m_card(card)
    {
        setObjectName(QStringLiteral("hygiene-card-") + card.title);
        setMarked(expanded);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The fonts and the numbers 10, 4 and 10 must match paintEvent(). The vertical policy is
        // Fixed, so this hint is the real height: with a value 24 high and a caption 12 high it
        // gives 10 + 24 + 4 + 12 + 10 = 60.
        const QFontMetrics value(designFont(20, QFont::Bold, false));
        const QFontMetrics caption(designFont(10, QFont::Medium, false));
        return { 60, 10 + value.height() + 4 + caption.height() + 10 };
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The base draws the card's fill, so it has to run before the text and before a second
        // painter is opened on the same widget.
        OverviewCard::paintEvent(event);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const DesignColors colors = DesignColors::of(this);
        const QFont valueFont = designFont(20, QFont::Bold, false);
        const QFont captionFont = designFont(10, QFont::Medium, false);
        const QFontMetrics vm(valueFont);
        const QFontMetrics cm(captionFont);
        p.setFont(valueFont);
        p.setPen(colors.primary);
        p.drawText(QRectF(8, 10, width() - 16, vm.height()), Qt::AlignCenter, m_card.value);
        const qreal y = 10 + vm.height() + 4;
        // The caption may use the width less 8 on each side and less 10 for the dot and its gap.
        // On a tile 120 wide that is 94; a caption filling it gives a row of 104, which starts at
        // (120 - 104) / 2 = 8.
        const QString caption = cm.elidedText(m_card.title, Qt::ElideRight, width() - 16 - 10);
        const qreal rowWidth = 6 + 4 + cm.horizontalAdvance(caption);
        const qreal left = (width() - rowWidth) / 2;
        // Without a pen the dot has no outline and stays 6 across; the caption needs a pen again,
        // hence the second setPen() below.
        p.setPen(Qt::NoPen);
        p.setBrush(tintColor(overview::tintOf(m_card.color), colors));
        p.drawEllipse(QRectF(left, y + (cm.height() - 6) / 2.0, 6, 6));
        p.setFont(captionFont);
        p.setPen(colors.secondary);
        // The rectangle starts after the dot but keeps the full row width, which leaves 10 spare
        // to the right of the caption, so rounding of the text width cannot clip it.
        p.drawText(QRectF(left + 10, y, rowWidth, cm.height()), Qt::AlignVCenter | Qt::AlignLeft, caption);
    }

private:
    overview::HygieneCard m_card;
};

// The layout is reached through layout() on the result. Callers cast it to QHBoxLayout, which
// holds only as long as this function installs that type.
QWidget *hbox(QWidget *parent, int spacing)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return row;
}

} // namespace

OverviewHygieneSection::OverviewHygieneSection(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_renderer(new RenderObserver(this, [this] { render(); }))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The first render runs without a project and produces an empty content widget.
    m_renderer->scheduleRender();
}

void OverviewHygieneSection::setProject(store::Ref<Project> project)
{
    // Only the project is replaced. Figures, details and the open card stay as they are until
    // their own setters or a tap change them.
    m_project = std::move(project);
    m_renderer->scheduleRender();
}

void OverviewHygieneSection::setFigures(qint64 chatCount, qint64 branchCount, qint64 memoryCount)
{
    m_chatCount = chatCount;
    m_branchCount = branchCount;
    m_memoryCount = memoryCount;
    m_renderer->scheduleRender();
}

void OverviewHygieneSection::setDetails(std::optional<HygieneDetails> details)
{
    // Without details no panel is built, even if a card is open. The open key is kept, so the
    // panel returns once details arrive.
    m_details = std::move(details);
    m_renderer->scheduleRender();
}

void OverviewHygieneSection::setLoading(bool loading)
{
    m_loading = loading;
    m_renderer->scheduleRender();
}

void OverviewHygieneSection::setCheckingDependencies(bool checking)
{
    m_checkingDependencies = checking;
    m_renderer->scheduleRender();
}

void OverviewHygieneSection::setLoadingDiskUsage(bool loading)
{
    // The flag has two uses: it feeds the card list, and it stops tapCard() from asking for
    // another measurement while one is running.
    m_loadingDiskUsage = loading;
    m_renderer->scheduleRender();
}

void OverviewHygieneSection::tapCard(const QString &title)
{
    if (!m_project)
        return;
    // The cards are computed afresh, so the tap acts on the current project and not on the one the
    // tile was painted from. The loop does not stop at a match, so titles must be unique: two
    // equal ones would each be handled.
    for (const auto &card : overview::hygieneCards(*m_project, m_loadingDiskUsage)) {
        if (card.title != title)
            continue;
        // An empty key marks a card that has no panel; a tap on it requests the disk usage
        // instead.
        if (card.key.isEmpty()) {
            if (!m_loadingDiskUsage)
                Q_EMIT loadDiskUsage();
        } else {
            m_expandedCard = overview::toggledCard(m_expandedCard, card.key);
            m_renderer->scheduleRender();
        }
    }
}

void OverviewHygieneSection::render()
{
    // Deletion is deferred because a button or tile inside the old content may still be delivering
    // the click that led here.
    if (m_content)
        m_content->deleteLater();
    // The builders below use m_content as parent, so it must be replaced before any of them is
    // called.
    m_content = new QWidget(this);
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_layout->addWidget(m_content);
    // Leaving only now, after the swap, is what clears the section when the project is taken away.
    // Everything below dereferences m_project.
    if (!m_project)
        return;
    stack->addWidget(buildMetricRow());
    stack->addWidget(new OverviewSectionLabel(QStringLiteral("Project Hygiene"), std::nullopt, false, true));
    switch (overview::hygieneArea(*m_project, m_loading)) {
    case overview::HygieneArea::progress: {
        QWidget *row = hbox(m_content, 8);
        row->setObjectName(QStringLiteral("hygiene-progress"));
        row->layout()->setContentsMargins(16, 0, 0, 0);
        row->layout()->addWidget(new ProgressSpinner(overviewSpinnerSide, row));
        row->layout()->addWidget(overviewLabel(QStringLiteral("Checking project health..."), 13, QFont::Normal,
                                               DesignColors::of(this).secondary));
        // QLayout has no addStretch(), hence the cast; hbox() guarantees the type.
        static_cast<QHBoxLayout *>(row->layout())->addStretch();
        stack->addWidget(row);
        break;
    }
    case overview::HygieneArea::nothing:
        break;
    case overview::HygieneArea::grid:
        stack->addWidget(buildGrid());
        // buildPanel() dereferences both optionals without checking, so this condition is its
        // precondition.
        if (m_expandedCard && m_details)
            stack->addWidget(buildPanel());
        break;
    }
}

QWidget *OverviewHygieneSection::buildMetricRow()
{
    QWidget *row = hbox(m_content, 8);
    const overview::HealthFigure health = overview::healthFigure(*m_project);
    // The table order is the order on screen. The first three tints are fixed, while the health
    // value and tint are both derived from the project.
    const struct {
        const char *title;
        QString value;
        const char *icon;
        overview::Tint tint;
    } cards[] = {
        { "Chats", QString::number(m_chatCount), "message", overview::Tint::blue },
        { "Branches", QString::number(m_branchCount), "arrow.triangle.branch", overview::Tint::purple },
        { "Memory", QString::number(m_memoryCount), "brain", overview::Tint::orange },
        { "Health", health.value, "heart.fill", health.tint },
    };
    for (const auto &card : cards) {
        auto *tile = new OverviewMetricCard(QString::fromLatin1(card.title), card.value,
                                            QString::fromLatin1(card.icon), card.tint, row);
        tile->setObjectName(QStringLiteral("metric-") + QString::fromLatin1(card.title));
        row->layout()->addWidget(tile);
    }
    return row;
}

QWidget *OverviewHygieneSection::buildGrid()
{
    auto *grid = new QWidget(m_content);
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(8);
    int index = 0;
    for (const auto &card : overview::hygieneCards(*m_project, m_loadingDiskUsage)) {
        // A card without a key is never marked. With no card open, m_expandedCard is empty and
        // compares unequal to every key.
        auto *tile = new HygieneMetricCard(card, !card.key.isEmpty() && m_expandedCard == card.key, grid);
        const QString title = card.title;
        // The title is copied into the handler because the loop's card does not outlive this
        // function.
        connect(tile, &OverviewCard::clicked, this, [this, title] { tapCard(title); });
        // Fills row by row, three to a row: index 4 lands in row 1, column 1.
        layout->addWidget(tile, index / 3, index % 3);
        ++index;
    }
    // Equal stretch on all three columns shares spare width evenly, also when the last row is not
    // full.
    for (int column = 0; column < 3; ++column)
        layout->setColumnStretch(column, 1);
    return grid;
}

QWidget *OverviewHygieneSection::buildEmptyState(const QString &key)
{
    const overview::EmptyState empty = overview::emptyStateFor(key);
    const DesignColors colors = DesignColors::of(this);
    // The box has no parent yet; the caller's addWidget() gives it one, so the result must always
    // be put into a layout.
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("empty-state"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(6);
    layout->addWidget(symbolLabel(empty.symbol, 24, colors.quaternary, this), 0, Qt::AlignHCenter);
    layout->addWidget(overviewLabel(empty.message, 12, QFont::Medium, colors.secondary, false), 0, Qt::AlignHCenter);
    return box;
}

// Builds the detail card for the open key. Each branch matches one key; a key that matches none
// leaves the card without rows.
QWidget *OverviewHygieneSection::buildPanel()
{
    const DesignColors colors = DesignColors::of(this);
    auto *panel = new OverviewCard(false, m_content);
    panel->setObjectName(QStringLiteral("hygiene-panel"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    const QString key = *m_expandedCard;
    // This reference is good only while the panel is being built. Click handlers run later, when
    // setDetails() may have replaced the value, so they capture copies.
    const HygieneDetails &details = *m_details;
    // Appends an empty line to the panel and returns its layout, so lines appear in the order of
    // the calls.
    const auto row = [&](int spacing) {
        QWidget *line = hbox(panel, spacing);
        layout->addWidget(line);
        return static_cast<QHBoxLayout *>(line->layout());
    };
    if (key == QLatin1String("deps")) {
        switch (overview::depsPanelState(m_details, m_checkingDependencies)) {
        case overview::DepsPanel::checking: {
            QHBoxLayout *line = row(6);
            // The margins go on the line's widget and add to the zero margins of its layout. The
            // stretches on both sides centre the spinner and text.
            line->parentWidget()->setContentsMargins(0, 12, 0, 12);
            line->addStretch();
            line->addWidget(new ProgressSpinner(overviewSpinnerSide));
            line->addWidget(overviewLabel(QStringLiteral("Checking dependencies\u2026"), 12, QFont::Normal,
                                          colors.secondary, false));
            line->addStretch();
            break;
        }
        case overview::DepsPanel::upToDate:
            layout->addWidget(buildEmptyState(key));
            break;
        case overview::DepsPanel::rows:
            // The report is dereferenced unchecked, so depsPanelState() may answer rows only when
            // a report exists.
            for (const auto &dependency : details.dependencyReport->details) {
                QHBoxLayout *line = row(6);
                line->addWidget(overviewLabel(dependency.name, 12, QFont::Medium, colors.primary, false));
                line->addStretch();
                line->addWidget(overviewLabel(overview::versionChangeText(dependency.current, dependency.latest),
                                              11, QFont::Normal, colors.secondary, false, true));
            }
            break;
        case overview::DepsPanel::notChecked: {
            auto *box = new QWidget;
            auto *column = new QVBoxLayout(box);
            column->setContentsMargins(0, 16, 0, 16);
            column->setSpacing(8);
            column->addWidget(symbolLabel(QStringLiteral("shippingbox"), 24, colors.quaternary, this), 0,
                              Qt::AlignHCenter);
            column->addWidget(overviewLabel(QStringLiteral("Dependencies haven't been checked"), 12, QFont::Medium,
                                            colors.secondary, false),
                              0, Qt::AlignHCenter);
            auto *check = actionButton(QStringLiteral("Check Now"), FilledTone::blue(), box);
            // The click changes nothing here; the checking state depends on the owner calling
            // setCheckingDependencies().
            connect(check, &QAbstractButton::clicked, this, [this] { Q_EMIT checkDependencies(); });
            column->addWidget(check, 0, Qt::AlignHCenter);
            layout->addWidget(box);
            break;
        }
        }
    } else if (key == QLatin1String("stashes")) {
        if (details.stashes.isEmpty())
            layout->addWidget(buildEmptyState(key));
        // Needs no else: for an empty list the loop adds nothing below the empty state.
        for (const GitStash &stash : details.stashes) {
            QHBoxLayout *line = row(6);
            line->addWidget(overviewLabel(overview::stashLabel(stash.id), 11, QFont::Medium, colors.secondary, false, true));
            QLabel *message = overviewLabel(stash.message, 12, QFont::Normal, colors.primary, false);
            // With an Ignored width the label's text no longer counts towards the minimum width,
            // so a long message cannot widen the panel; the stretch of 1 gives it the space left
            // over.
            message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(message, 1);
            auto *apply = actionButton(QStringLiteral("Apply"), FilledTone::blue(), panel);
            auto *drop = actionButton(QStringLiteral("Drop"), FilledTone::red(), panel);
            connect(apply, &QAbstractButton::clicked, this,
                    [this, stash] { Q_EMIT applyStash(stash.id, stash.commitId); });
            // The inner handler copies the stash again because confirm() returns at once. A render
            // may delete this button, and the outer handler with it, while the dialog is still
            // open.
            connect(drop, &QAbstractButton::clicked, this, [this, stash] {
                confirm(
                    QStringLiteral("Drop %1?").arg(overview::stashLabel(stash.id)),
                    QStringLiteral("The stashed changes of \u201c%1\u201d will be lost.").arg(stash.message),
                    QStringLiteral("Drop"), [this, stash] { Q_EMIT dropStash(stash.id, stash.commitId); });
            });
            line->addWidget(apply);
            line->addWidget(drop);
        }
    } else if (key == QLatin1String("uncommitted")) {
        if (details.uncommittedFiles.isEmpty())
            layout->addWidget(buildEmptyState(key));
        else
            layout->addWidget(new FileStatusList(details.uncommittedFiles, panel));
    } else if (key == QLatin1String("stale")) {
        if (details.staleBranches.isEmpty())
            layout->addWidget(buildEmptyState(key));
        for (const StaleBranch &branch : details.staleBranches) {
            QHBoxLayout *line = row(6);
            QLabel *name = overviewLabel(branch.name, 12, QFont::Medium, colors.primary, false);
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(name, 1);
            line->addWidget(overviewLabel(overview::daysAgoText(branch.daysSinceLastCommit), 11, QFont::Normal,
                                          colors.tertiary, false));
            auto *remove = actionButton(QStringLiteral("Delete"), FilledTone::red(), panel);
            const QString branchName = branch.name;
            // Unlike Drop and Kill, no dialog comes between the click and the signal.
            connect(remove, &QAbstractButton::clicked, this, [this, branchName] { Q_EMIT deleteBranch(branchName); });
            line->addWidget(remove);
        }
    } else if (key == QLatin1String("zombies")) {
        if (details.zombieProcesses.isEmpty())
            layout->addWidget(buildEmptyState(key));
        for (const ZombieProcess &process : details.zombieProcesses) {
            QHBoxLayout *line = row(6);
            line->addWidget(overviewLabel(overview::processIdText(process.id), 11, QFont::Medium, colors.secondary,
                                          false, true));
            QLabel *name = overviewLabel(process.name, 12, QFont::Normal, colors.primary, false);
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(name, 1);
            auto *kill = actionButton(QStringLiteral("Kill"), FilledTone::red(), panel);
            // Id and name are copied so that the dialog names, and the signal carries, the process
            // that was listed when the button was made.
            const qint64 pid = process.id;
            const QString processName = process.name;
            connect(kill, &QAbstractButton::clicked, this, [this, pid, processName] {
                confirm(QStringLiteral("Stop \"%1\"?").arg(processName),
                        QStringLiteral("Process %1 will be asked to quit; unsaved work in it may be lost.").arg(pid),
                        QStringLiteral("Kill"), [this, pid] { Q_EMIT killProcess(pid); });
            });
            line->addWidget(kill);
        }
    }
    return panel;
}

// Asks without blocking: the call returns while the dialog is open, and the action runs later from
// the button handler. It must therefore own all it needs.
void OverviewHygieneSection::confirm(const QString &title, const QString &text, const QString &action,
                                     std::function<void()> then)
{
    // The parent is the section and not m_content, so a render during the question does not take
    // the dialog away.
    auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("hygiene-confirm"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *yes = box->addButton(action, QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    // The action lives in the connection and goes away with the box. Any button other than the
    // destructive one leaves it uncalled.
    connect(box, &QMessageBox::buttonClicked, this, [yes, then = std::move(then)](QAbstractButton *button) {
        if (button == yes)
            then();
    });
    box->open();
}

// File status rows.

FileStatusList::FileStatusList(QList<GitFileStatus> files, QWidget *parent)
    : QWidget(parent)
    , m_files(std::move(files))
{
    setObjectName(QStringLiteral("uncommitted-files"));
    // The height is exactly that of sizeHint(). The file list is set once in the constructor, so
    // the hint does not change with the data later.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int FileStatusList::rowHeight() const
{
    // Text height plus a gap of 6 below it. sizeHint() and paintEvent() both rely on this one
    // value, and paintEvent() divides by it.
    return QFontMetrics(designFont(12, QFont::Normal, false, true)).height() + 6;
}

QSize FileStatusList::sizeHint() const
{
    // The last row has no gap below it: three rows of height 21 take 3 * 21 - 6 = 57. An empty
    // list takes 0, not -6.
    return { 200, int(m_files.size()) * rowHeight() - (m_files.isEmpty() ? 0 : 6) };
}

void FileStatusList::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const DesignColors colors = DesignColors::of(this);
    const QFont letterFont = designFont(11, QFont::Bold, false, true);
    const QFont pathFont = designFont(12, QFont::Normal, false, true);
    const QFontMetrics pathMetrics(pathFont);
    const int h = rowHeight();
    // Only rows touching the exposed area are painted, which keeps long lists cheap to scroll.
    // With rows of 21 and an area from 50 to 99, these are rows 2 to 4.
    const int first = std::max(0, event->rect().top() / h);
    // For an empty list this is at most -1, so the loop does not run.
    const int last = std::min(int(m_files.size()) - 1, event->rect().bottom() / h);
    for (int i = first; i <= last; ++i) {
        const GitFileStatus &file = m_files.at(i);
        const QRect line(0, i * h, width(), h - 6);
        p.setFont(letterFont);
        p.setPen(tintColor(overview::statusTint(file.status), colors));
        p.drawText(QRect(line.left(), line.top(), 16, line.height()), Qt::AlignCenter, overview::statusLetter(file.status));
        p.setFont(pathFont);
        p.setPen(colors.primary);
        // The letter has a column of 16, and the path starts at 22, leaving 6 between them.
        const QRect pathRect(line.left() + 22, line.top(), line.width() - 22, line.height());
        // Eliding in the middle keeps both the start of the path and the file name at its end
        // readable.
        p.drawText(pathRect, Qt::AlignVCenter | Qt::AlignLeft,
                   pathMetrics.elidedText(file.path, Qt::ElideMiddle, pathRect.width()));
    }
}

} // namespace corvane::ui
