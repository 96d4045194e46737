/*
 * Builds the source control page and keeps it in step with the inspector view model. Both pages,
 * with and without a repository, are built once; render() then picks one and updates its widgets
 * in place. Clicks mostly just call the view model, and the result shows at the next render.
 * Sheets and question boxes hang on the window rather than on this widget, and the pointer kept to
 * each doubles as the sign that it is open. Work that waits on git runs in coroutines that must
 * check the view still exists after waiting.
 */
#include "ui/sourcecontrol/ModifiedView.h"

#include "ui/sourcecontrol/PullRequestSectionView.h"

#include "model/Workspace.h"
#include "platform/PathBytes.h"
#include "platform/RevealInFileManager.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoButton.h"
#include "ui/design/KestoMenuButton.h"
#include "ui/design/SecondaryText.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/InspectorPresenter.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/sourcecontrol/AddRemoteSheet.h"
#include "ui/sourcecontrol/BranchSelectSheetView.h"
#include "ui/sourcecontrol/CommitTextInputView.h"
#include "ui/sourcecontrol/GenerateControl.h"
#include "ui/sourcecontrol/ModifiedFilesList.h"
#include "ui/sourcecontrol/ModifiedFilesModel.h"
#include "ui/sourcecontrol/PushStatusButton.h"
#include "ui/sourcecontrol/SourceControlMetrics.h"
#include "ui/sourcecontrol/SourceControlRules.h"
#include "ui/design/DestructiveConfirmation.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace M = SourceControlMetrics;
using design::FilledTone;
using design::KestoButton;
using design::KestoButtonStyle;

namespace {

// A rounded rectangle behind its children: a fill and an optional outline.
class RoundedPanel : public QWidget
{
public:
    enum class Look { errorBanner, noticeBanner, operationBar, commitArea };

    RoundedPanel(Look look, QWidget *parent)
        : QWidget(parent)
        , m_look(look)
    {
    }

protected:
    // The three bars share a shape without outline and differ in tint: red for errors, blue for
    // notices, orange for an operation. The commit area takes the other branch, with its own fill
    // and a separator line.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const design::DesignColors colors = design::DesignColors::of(this);
        if (m_look != Look::commitArea) {
            const QColor tint = m_look == Look::errorBanner ? colors.red
                : m_look == Look::noticeBanner              ? colors.blue
                                                            : colors.orange;
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), M::bannerRadius, M::bannerRadius);
            p.fillPath(shape, design::withAlpha(tint, M::bannerFill));
            return;
        }
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the outline whole
        // and sharp. In a panel 100 wide the edges lie at 0.5 and 99.5 and the line covers the
        // outermost pixels.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, M::commitRadius, M::commitRadius);
        p.fillPath(shape,
                   design::VisualEffectBackground::fillColor(
                       design::VisualEffectBackground::Material::headerView, palette()));
        QPen pen(design::separatorLineColor(palette()), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        p.setPen(pen);
        p.drawPath(shape);
    }

private:
    Look m_look;
};

// A banner's message: wrapped, at most `maxLines` lines (0: all), the rest cut.
class BannerText : public QLabel
{
public:
    using QLabel::QLabel;

    void setMaxLines(int lines)
    {
        // Called at every render of the error banner, so an unchanged limit must not trigger a new
        // layout.
        if (lines == m_maxLines)
            return;
        m_maxLines = lines;
        updateGeometry();
    }
    // The height the whole text needs at `width`.
    int fullHeight(int width) const
    {
        // Measures with wrapping in a practically endless height. The width is held to at least 1,
        // as a label that has not been laid out may have none.
        const QFontMetrics metrics(font());
        return metrics.boundingRect(QRect(0, 0, qMax(1, width), QWIDGETSIZE_MAX), Qt::TextWordWrap, text())
            .height();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // With a line spacing of 16 and a limit of 3, text that needs 80 pixels gets 48, and text
        // that needs 32 keeps 32. The cut is made by height alone, so text() still holds the whole
        // message.
        const int needed = fullHeight(width);
        if (m_maxLines <= 0)
            return needed;
        return qMin(needed, QFontMetrics(font()).lineSpacing() * m_maxLines);
    }
    QSize sizeHint() const override
    {
        const QSize hint = QLabel::sizeHint();
        // Once the label has a width, the height is worked out for that width, so the hint agrees
        // with how the text really wraps; before that the base hint's width stands in.
        return { hint.width(), heightForWidth(width() > 0 ? width() : hint.width()) };
    }
    // A minimum width of 0 lets a long message shrink with the panel. 200 is the width assumed
    // until the first layout.
    QSize minimumSizeHint() const override { return { 0, heightForWidth(width() > 0 ? width() : 200) }; }

private:
    int m_maxLines = M::bannerMaxLines;
};

// Makes a borderless icon button. It takes no focus, so clicking it does not pull the keyboard
// away from the commit message. The symbol is left to setButtonSymbol(), as it depends on the
// current colours and text scale.
QPushButton *bannerButton(const char *name, const QString &help, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(help);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 0; }"));
    return button;
}

void setButtonSymbol(QPushButton *button, const QString &symbol, qreal size, const QColor &tint)
{
    button->setIcon(design::SymbolIcon::icon(symbol, size, tint, button->devicePixelRatioF()));
    // Rounded up so a fractional size is not clipped: 10.4 gives an 11 by 11 icon.
    button->setIconSize(QSize(int(std::ceil(size)), int(std::ceil(size))));
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Labels draw with WindowText and buttons with ButtonText, so both roles are set. Returning
    // early when nothing differs spares the widget a palette change at each render.
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::ButtonText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setSymbol(QLabel *label, const QString &symbol, qreal pointSize, const QColor &tint)
{
    label->setPixmap(design::SymbolIcon::pixmap(symbol, pointSize, tint, label->devicePixelRatioF()));
    // The label is fixed to the symbol's rounded-up size, so the text beside it gets the rest of
    // the row.
    label->setFixedSize(int(std::ceil(pointSize)), int(std::ceil(pointSize)));
}

void setFontIfChanged(QWidget *widget, const QFont &font)
{
    // Setting a font makes the widget lay itself out again, so renders that change nothing skip
    // it.
    if (widget->font() != font)
        widget->setFont(font);
}

} // namespace

// The order matters: both pages are built before the observer starts, because render() uses their
// widgets without null checks. The view model is held by reference and must outlive the view. The
// presenter may be null; the actions that need it then do nothing.
ModifiedView::ModifiedView(InspectorViewModel &inspector, InspectorPresenter *presenter, QWidget *parent)
    : QWidget(parent)
    , m_vm(inspector)
    , m_presenter(presenter)
    , m_commitTextHeight(M::commitMinHeight)
    , m_animationMs(M::panelAnimationMs)
{
    setObjectName(QStringLiteral("modifiedView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_noRepository = makeNoRepositoryView();
    m_repository = makeRepositoryView();
    layout->addWidget(m_noRepository);
    layout->addWidget(m_repository);

    // The animation carries just a progress from 0 to 1. The heights it stands for are worked out
    // at each start, in startPanelAnimation().
    m_panelAnimation.setStartValue(0.0);
    m_panelAnimation.setEndValue(1.0);
    m_panelAnimation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_panelAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applyPanelProgress(value.toReal()); });
    // Cleans up after a run that reached its end: the fixed height is lifted so the panel can
    // follow its contents again, and removing the effect also deletes it. The render that follows
    // is needed to hide a push button that was kept visible while it faded out.
    connect(&m_panelAnimation, &QVariantAnimation::finished, this, [this] {
        m_pushEntering = m_pushLeaving = false;
        m_panel->setMinimumHeight(0);
        m_panel->setMaximumHeight(QWIDGETSIZE_MAX);
        m_push->setGraphicsEffect(nullptr);
        m_render->scheduleRender();
    });

    m_render = new ui::RenderObserver(this, [this] { render(); });
    m_render->render();
}

ModifiedView::~ModifiedView()
{
    // Sheets and the confirmation are parented to the window; they go with the tab.
    delete m_remoteSheet.data();
    // The pointers are null for sheets that are already gone, and deleting null does nothing.
    delete m_mergeSheet.data();
    delete m_rebaseSheet.data();
    delete m_discardConfirm.data();
}

// Zero turns off the panel animation and makes the generate control switch at once. A positive
// value sets the panel's time alone; the generate control then keeps its own spring time.
void ModifiedView::setAnimationDuration(int ms)
{
    m_animationMs = ms;
    m_generate->setAnimationDuration(ms > 0 ? GenerateControl::springMs : 0);
}

AddRemoteSheet *ModifiedView::addRemoteSheet() const
{
    return m_remoteSheet;
}

BranchSelectSheetView *ModifiedView::mergeSheet() const
{
    return m_mergeSheet;
}

BranchSelectSheetView *ModifiedView::rebaseSheet() const
{
    return m_rebaseSheet;
}

QMessageBox *ModifiedView::discardConfirmation() const
{
    return m_discardConfirm;
}

QMenu *ModifiedView::gitMenu() const
{
    return m_menuButton->contentMenu();
}

// ---- building

QWidget *ModifiedView::makeNoRepositoryView()
{
    // Builds the page with its texts and button; the symbol, fonts and colours are left to
    // renderNoRepository(), which runs again when they may have changed. The stretches at both
    // ends keep the content in the middle.
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("noRepository"));
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(M::emptySpacing);
    layout->addStretch();
    m_emptySymbol = new QLabel(page);
    m_emptySymbol->setObjectName(QStringLiteral("noRepositorySymbol"));
    m_emptyTitle = new QLabel(tr("No Git Repository"), page);
    m_emptyTitle->setObjectName(QStringLiteral("noRepositoryTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyMessage
        = new QLabel(tr("Initialize a git repository to track changes, commit, and push to a remote."), page);
    m_emptyMessage->setObjectName(QStringLiteral("noRepositoryMessage"));
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    m_emptyMessage->setWordWrap(true);
    m_emptyMessage->setContentsMargins(M::emptyMessagePaddingH, 0, M::emptyMessagePaddingH, 0);
    m_initialize = new KestoButton(QStringLiteral("plus.circle.fill"), tr("Initialize Git Repository"),
                                   KestoButtonStyle::filled(FilledTone::blue(), false), page);
    m_initialize->setObjectName(QStringLiteral("initializeRepository"));
    connect(m_initialize, &QAbstractButton::clicked, this, [this] { m_vm.initRepository(); });
    layout->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    layout->addWidget(m_emptyTitle);
    layout->addWidget(m_emptyMessage);
    layout->addWidget(m_initialize, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

QWidget *ModifiedView::makePullRequestSection()
{
    auto *section = new PullRequestSectionView(&m_vm, nullptr, m_repository);
    section->setObjectName(QStringLiteral("pullRequestSection"));
    return section;
}

QWidget *ModifiedView::makeRepositoryView()
{
    // Stored at once, not just returned, because makePullRequestSection() below uses the member as
    // the parent.
    m_repository = new QWidget(this);
    m_repository->setObjectName(QStringLiteral("repositoryView"));
    auto *layout = new QVBoxLayout(m_repository);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_prSection = makePullRequestSection();
    layout->addWidget(m_prSection);

    m_files = new ModifiedFilesList(&m_vm, m_repository);
    // The row is turned into a copy of its file entry at the moment of the click, so what follows
    // does not depend on the row staying where it is.
    connect(m_files, &ModifiedFilesList::rowClicked, this,
            [this](const QModelIndex &index) { openDiff(m_files->filesModel()->fileAt(index.row())); });
    connect(m_files, &ModifiedFilesList::contextMenuRequested, this,
            [this](const QModelIndex &index, const QPoint &at) {
                QMenu *menu = makeFileMenu(m_files->filesModel()->fileAt(index.row()), m_files);
                // popup() returns while the menu is still open, so the menu has to delete itself
                // on closing; otherwise each right click would leave one behind as a child of the
                // list.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(at);
            });
    // The stretch gives the list the height the panel leaves over, so the list grows and shrinks
    // as the panel is animated.
    layout->addWidget(m_files, 1);

    // Must be assigned before the banner, operation bar and commit area are made, since those
    // functions use it as the parent. The order of the addWidget calls is the order on screen,
    // from top to bottom.
    m_panel = new QWidget(m_repository);
    m_panel->setObjectName(QStringLiteral("bottomPanel"));
    m_panelLayout = new QVBoxLayout(m_panel);
    m_panelLayout->setContentsMargins(M::panelPadding, M::panelPadding, M::panelPadding, M::panelPadding);
    m_panelLayout->setSpacing(M::panelSpacing);

    m_addRemote = new QPushButton(tr("Add Remote"), m_panel);
    m_addRemote->setObjectName(QStringLiteral("addRemote"));
    m_addRemote->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_addRemote, &QPushButton::clicked, this, &ModifiedView::openAddRemoteSheet);
    m_panelLayout->addWidget(m_addRemote);

    m_banner = makeErrorBanner();
    m_panelLayout->addWidget(m_banner);
    m_notice = makeNoticeBanner();
    m_panelLayout->addWidget(m_notice);
    m_operationBar = makeOperationBar();
    m_panelLayout->addWidget(m_operationBar);

    // A commit, merge, rebase, pull or stash runs as long as its hooks take: it shows, and it stops.
    m_cancelGit = new KestoButton(QStringLiteral("xmark.circle"), tr("Cancel"),
                                  KestoButtonStyle::filled(FilledTone::orange(), true), m_panel);
    m_cancelGit->setObjectName(QStringLiteral("cancelGitCommand"));
    connect(m_cancelGit, &QAbstractButton::clicked, this, [this] { m_vm.cancelGitCommands(); });
    m_panelLayout->addWidget(m_cancelGit);

    m_syncBar = new QWidget(m_panel);
    m_syncBar->setObjectName(QStringLiteral("syncBar"));
    auto *bar = new QHBoxLayout(m_syncBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(M::syncBarSpacing);
    m_fetch = new KestoButton(QStringLiteral("arrow.triangle.2.circlepath"), tr("Fetch"),
                              KestoButtonStyle::filled(FilledTone::blue(), true), m_syncBar);
    m_fetch->setObjectName(QStringLiteral("fetch"));
    connect(m_fetch, &QAbstractButton::clicked, this, [this] { m_vm.fetch(false); });
    m_pull = new KestoButton(QStringLiteral("arrow.down.to.line"), tr("Pull"),
                             KestoButtonStyle::filled(FilledTone::teal(), true), m_syncBar);
    m_pull->setObjectName(QStringLiteral("pull"));
    connect(m_pull, &QAbstractButton::clicked, this, [this] { m_vm.pull(); });
    // The view model sends this when a pull needs a choice between merge and rebase; the answer
    // leads to a second pull() call that carries the choice.
    connect(&m_vm, &InspectorViewModel::pullNeedsReconcile, this, &ModifiedView::askHowToReconcile);
    m_discardAll = new KestoButton(QStringLiteral("trash"), tr("Discard All"),
                                   KestoButtonStyle::filled(FilledTone::red(), true), m_syncBar);
    m_discardAll->setObjectName(QStringLiteral("discardAll"));
    connect(m_discardAll, &QAbstractButton::clicked, this, &ModifiedView::openDiscardConfirmation);
    m_menuButton = new design::KestoMenuButton(
        QStringLiteral("ellipsis"), QString(),
        KestoButtonStyle::toolbar(design::HoverButtonSize::large, design::ToolbarTint::secondary(), false),
        m_syncBar);
    m_menuButton->setObjectName(QStringLiteral("gitActions"));
    // Needs m_menuButton, and has to come before the first renderPanel(), which enables and
    // disables the two actions stored here.
    fillGitMenu();
    bar->addWidget(m_fetch);
    bar->addWidget(m_pull);
    bar->addWidget(m_discardAll);
    bar->addWidget(m_menuButton);
    m_panelLayout->addWidget(m_syncBar);

    m_panelLayout->addWidget(makeCommitArea());

    m_push = new PushStatusButton(m_panel);
    connect(m_push, &QAbstractButton::clicked, this, [this] { m_vm.push(); });
    m_panelLayout->addWidget(m_push);

    layout->addWidget(m_panel);
    return m_repository;
}

QWidget *ModifiedView::makeErrorBanner()
{
    auto *banner = new RoundedPanel(RoundedPanel::Look::errorBanner, m_panel);
    banner->setObjectName(QStringLiteral("errorBanner"));
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(M::bannerPaddingH, M::bannerPaddingV, M::bannerPaddingH, M::bannerPaddingV);
    row->setSpacing(M::bannerSpacing);
    m_bannerSymbol = new QLabel(banner);
    m_bannerText = new BannerText(banner);
    m_bannerText->setObjectName(QStringLiteral("errorText"));
    // Shown as plain text so that characters such as < in git's output stay as they are and are
    // not taken for markup.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_bannerText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_bannerText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // git's reason can be selected and copied, and read whole.
    m_bannerText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_expandError = bannerButton("expandError", tr("Show the whole message"), banner);
    // The click flips just the flag; renderBanners() then sets the line limit, the chevron and the
    // tooltip from it.
    connect(m_expandError, &QPushButton::clicked, this, [this] {
        m_errorExpanded = !m_errorExpanded;
        m_render->scheduleRender();
    });
    m_copyError = bannerButton("copyError", tr("Copy the message"), banner);
    // Copies the whole message even while the banner is collapsed, because the label keeps its
    // full text.
    connect(m_copyError, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_bannerText->text()); });
    m_dismiss = bannerButton("dismissError", tr("Dismiss"), banner);
    // Clears the error in the view model and not the widget, so the banner disappears at the next
    // render and is not brought back by it.
    connect(m_dismiss, &QPushButton::clicked, this, [this] { m_vm.setGitMenuError(std::nullopt); });
    row->addWidget(m_bannerSymbol, 0, Qt::AlignTop);
    row->addWidget(m_bannerText, 1);
    row->addWidget(m_expandError, 0, Qt::AlignTop);
    row->addWidget(m_copyError, 0, Qt::AlignTop);
    row->addWidget(m_dismiss, 0, Qt::AlignTop);
    return banner;
}

QWidget *ModifiedView::makeNoticeBanner()
{
    auto *banner = new RoundedPanel(RoundedPanel::Look::noticeBanner, m_panel);
    banner->setObjectName(QStringLiteral("noticeBanner"));
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(M::bannerPaddingH, M::bannerPaddingV, M::bannerPaddingH, M::bannerPaddingV);
    row->setSpacing(M::bannerSpacing);
    m_noticeSymbol = new QLabel(banner);
    auto *text = new BannerText(banner);
    // Lifts the default line limit, as this banner has no button to expand it. It is set here,
    // while the pointer still has its own type.
    text->setMaxLines(0);
    m_noticeText = text;
    m_noticeText->setObjectName(QStringLiteral("noticeText"));
    m_noticeText->setTextFormat(Qt::PlainText);
    m_noticeText->setWordWrap(true);
    m_noticeText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_noticeText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_dismissNotice = bannerButton("dismissNotice", tr("Dismiss"), banner);
    connect(m_dismissNotice, &QPushButton::clicked, this, [this] { m_vm.setGitMenuNotice(std::nullopt); });
    row->addWidget(m_noticeSymbol, 0, Qt::AlignTop);
    row->addWidget(m_noticeText, 1);
    row->addWidget(m_dismissNotice, 0, Qt::AlignTop);
    return banner;
}

// Builds the bar for an operation that stopped halfway: a symbol and text on top, Continue and
// Abort below. Its texts and the busy state of the buttons are filled in by renderBanners().
QWidget *ModifiedView::makeOperationBar()
{
    auto *bar = new RoundedPanel(RoundedPanel::Look::operationBar, m_panel);
    bar->setObjectName(QStringLiteral("operationBar"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(M::bannerPaddingH, M::bannerPaddingV, M::bannerPaddingH, M::bannerPaddingV);
    column->setSpacing(M::bannerSpacing);
    auto *top = new QHBoxLayout;
    top->setSpacing(M::bannerSpacing);
    m_operationSymbol = new QLabel(bar);
    auto *text = new BannerText(bar);
    text->setMaxLines(0);
    m_operationText = text;
    m_operationText->setObjectName(QStringLiteral("operationText"));
    m_operationText->setTextFormat(Qt::PlainText);
    m_operationText->setWordWrap(true);
    m_operationText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    top->addWidget(m_operationSymbol, 0, Qt::AlignTop);
    top->addWidget(m_operationText, 1);
    column->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(M::syncBarSpacing);
    m_continue = new KestoButton(QStringLiteral("checkmark.circle"), tr("Continue"),
                                 KestoButtonStyle::filled(FilledTone::green(), true), bar);
    m_continue->setObjectName(QStringLiteral("continueOperation"));
    connect(m_continue, &QAbstractButton::clicked, this, [this] { m_vm.continueOperation(); });
    m_abort = new KestoButton(QStringLiteral("xmark.circle"), tr("Abort"),
                              KestoButtonStyle::filled(FilledTone::red(), true), bar);
    m_abort->setObjectName(QStringLiteral("abortOperation"));
    connect(m_abort, &QAbstractButton::clicked, this, [this] { m_vm.abortOperation(); });
    buttons->addWidget(m_continue);
    buttons->addWidget(m_abort);
    column->addLayout(buttons);
    return bar;
}

QWidget *ModifiedView::makeCommitArea()
{
    auto *area = new RoundedPanel(RoundedPanel::Look::commitArea, m_panel);
    area->setObjectName(QStringLiteral("commitArea"));
    auto *layout = new QVBoxLayout(area);
    layout->setContentsMargins(M::commitPadding, M::commitPadding, M::commitPadding, M::commitPadding);
    layout->setSpacing(M::commitSpacing);
    m_commitInput = new CommitTextInputView(tr("Commit message..."),
                                            design::designFont(M::commitFont, QFont::Normal, false),
                                            M::commitMinHeight, M::commitMaxHeight, area);
    m_commitInput->setFixedHeight(int(m_commitTextHeight));
    // Typed text goes to the view model, and renderPanel() sets the view model's message on the
    // input again. That round trip is also how a message changed elsewhere, such as a generated
    // one, gets into the field.
    connect(m_commitInput, &CommitTextInputView::textEdited, this,
            [this](const QString &text) { m_vm.setCommitMessage(text); });
    connect(m_commitInput, &CommitTextInputView::heightChanged, this, [this](qreal height) {
        // The input reports the height it wants and gets it as a fixed height, rounded up so the
        // last line is not clipped: 37.2 becomes 38.
        m_commitTextHeight = height;
        m_commitInput->setFixedHeight(int(std::ceil(height)));
    });
    layout->addWidget(m_commitInput);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_generate = new GenerateControl(area);
    connect(m_generate, &GenerateControl::generateClicked, this, [this] { m_vm.generateCommitTitle(); });
    connect(m_generate, &GenerateControl::stopClicked, this, [this] { m_vm.cancelCommitTitleGeneration(); });
    m_commit = new KestoButton(QString(), tr("Commit"),
                               KestoButtonStyle::filled(FilledTone::custom(QColor()), false), area);
    m_commit->setObjectName(QStringLiteral("commit"));
    connect(m_commit, &QAbstractButton::clicked, this, [this] { m_vm.commit(); });
    row->addWidget(m_generate);
    row->addStretch();
    row->addWidget(m_commit);
    layout->addLayout(row);
    return area;
}

void ModifiedView::fillGitMenu()
{
    QMenu *menu = m_menuButton->contentMenu();
    const design::DesignColors colors = design::DesignColors::of(this);
    const auto icon = [&](const char *symbol) {
        return design::SymbolIcon::icon(QString::fromLatin1(symbol), 14, colors.primary, devicePixelRatioF());
    };
    menu->addAction(icon("arrow.triangle.merge"), tr("Merge Branch..."), this,
                    &ModifiedView::chooseMergeBranch);
    menu->addAction(icon("arrow.triangle.swap"), tr("Rebase Branch..."), this,
                    &ModifiedView::chooseRebaseBranch);
    menu->addSeparator();
    // This action and the push action below are kept because renderPanel() enables them by state;
    // the merge and rebase actions stay enabled and need no member.
    m_stashAction
        = menu->addAction(icon("tray.and.arrow.down"), tr("Stash Changes"), this, [this] { m_vm.stash(); });
    menu->addSeparator();
    m_pushAction
        = menu->addAction(icon("icloud.and.arrow.up"), tr("Push Changes"), this, [this] { m_vm.push(); });
}

// ---- rendering

void ModifiedView::render()
{
    // Brings the whole view in line with the view model. It can run often, so each step sets a
    // state outright and may be repeated without harm.
    const bool repository = m_vm.isGitInitialized();
    m_noRepository->setVisible(!repository);
    m_repository->setVisible(repository);
    if (!repository) {
        renderNoRepository();
        // Nothing of the repository view shows without a repository, sheets included.
        m_showMergePicker = m_showRebasePicker = false;
        closeRemoteSheet();
        // Deleted directly, so an open question about discarding changes cannot be answered once
        // the repository is gone.
        delete m_discardConfirm.data();
        // With both picker flags false, this closes an open merge or rebase sheet.
        renderSheets();
        return;
    }
    m_prSection->setVisible(sourcecontrol::pullRequestRule(m_vm));

    // The model works out the differences itself, so scroll position and hover survive a refresh.
    m_files->filesModel()->setFiles(m_vm.modifiedFiles());
    // Counts and text sizes are painted from what these read.
    m_vm.diffStats();
    design::DesignScale::shared().textSizeScale();
    // Line counts and text scale are not part of the model's rows, so a change in them sends no
    // dataChanged; the visible rows are repainted here instead.
    m_files->viewport()->update();

    renderPanel();
    renderSheets();
}

void ModifiedView::renderNoRepository()
{
    const design::DesignColors colors = design::DesignColors::of(this);
    // Set again at each call, since the symbol is a pixmap that depends on the text scale, the
    // palette and the screen's pixel ratio.
    setSymbol(m_emptySymbol, QStringLiteral("arrow.triangle.branch"), M::emptySymbol, colors.tertiary);
    setFontIfChanged(m_emptyTitle, design::designFont(M::emptyTitleFont, QFont::DemiBold));
    setTextColor(m_emptyTitle, colors.secondary);
    setFontIfChanged(m_emptyMessage, design::designFont(M::emptyMessageFont, QFont::Normal));
    setTextColor(m_emptyMessage, colors.tertiary);
}

// Updates the bottom panel from top to bottom, then decides how the push button appears or goes.
// That decision comes last because the animation measures the panel's target height, which depends
// on the visibility of the widgets above.
void ModifiedView::renderPanel()
{
    const design::DesignColors colors = design::DesignColors::of(this);
    const bool hasRemotes = !m_vm.remotes().isEmpty();
    const bool hasFiles = !m_vm.modifiedFiles().isEmpty();
    const bool pullShown = sourcecontrol::pullRule(m_vm);
    const bool pushShown = sourcecontrol::pushRule(m_vm);

    // Add-remote section.
    m_addRemote->setVisible(!hasRemotes);
    setFontIfChanged(m_addRemote, design::designFont(M::addRemoteFont, QFont::Medium));
    m_addRemote->setIcon(design::SymbolIcon::icon(QStringLiteral("link.badge.plus"),
                                                  design::DesignScale::scaled(M::addRemoteFont),
                                                  colors.primary, devicePixelRatioF()));

    renderBanners();

    // The running command and its cancel button.
    const QString running = m_vm.isCommitting() ? tr("Cancel Commit")
        : m_vm.isMerging()                      ? tr("Cancel Merge")
        : m_vm.isRebasing()                     ? tr("Cancel Rebase")
        : m_vm.isPulling()                      ? tr("Cancel Pull")
        : m_vm.isStashing()                     ? tr("Cancel Stash")
                                                : QString();
    // The title comes from the first running command in the list above, so a commit wins if
    // several flags are set. Fetch and push are not in that list and bring up no cancel button.
    m_cancelGit->setVisible(!running.isEmpty());
    m_cancelGit->setLoading(!running.isEmpty());
    if (!running.isEmpty()) {
        m_cancelGit->setTitle(running);
        m_cancelGit->setHelp(tr("Stop git and its hooks; a merge or rebase it began is undone"));
    }

    // Sync bar.
    const bool isFetching = m_vm.isFetching();
    const bool isPulling = m_vm.isPulling();
    const int behind = m_vm.behindCount();
    m_fetch->setVisible(hasRemotes);
    m_fetch->setTitle(sourcecontrol::fetchTitle(isFetching));
    m_fetch->setLoading(isFetching);
    // Disabled while it runs, so a second click cannot start another fetch.
    m_fetch->setEnabled(!isFetching);
    m_pull->setVisible(pullShown);
    m_pull->setTitle(sourcecontrol::pullTitle(isPulling));
    m_pull->setLoading(isPulling);
    // Without a badge value the text is set empty, which clears one left from an earlier render.
    m_pull->setTrailingBadge(sourcecontrol::pullBadge(isPulling, behind).value_or(QString()));
    m_pull->setHelp(sourcecontrol::pullHelp(behind));
    m_pull->setEnabled(!isPulling);
    m_discardAll->setVisible(hasFiles);
    m_menuButton->setVisible(hasRemotes);
    // With neither remotes nor files, fetch, the menu and Discard All are hidden, and the row is
    // hidden with them so it takes no space in the panel.
    m_syncBar->setVisible(hasRemotes || hasFiles);
    m_stashAction->setEnabled(hasFiles);
    // A push already running would ignore a second one; a detached HEAD has no branch to push.
    m_pushAction->setEnabled(!m_vm.isPushing() && m_vm.currentBranch().has_value());

    // Commit area.
    m_commitInput->setText(m_vm.commitMessage());
    m_generate->setGenerating(m_vm.isGeneratingTitle());
    const bool isCommitting = m_vm.isCommitting();
    // The style is set at each render so the button follows a changed accent colour.
    m_commit->setStyle(KestoButtonStyle::filled(FilledTone::custom(colors.accent), false));
    m_commit->setLoading(isCommitting);
    m_commit->setEnabled(sourcecontrol::commitEnabled(m_vm.commitMessage(), isCommitting));

    // Push button.
    m_push->setState(m_vm.pushSucceeded(), m_vm.isPushing(), m_vm.hasUpstream(), m_vm.aheadCount());

    // The three facts whose change is worth animating: push button, pull button, and whether the
    // list is empty. Changes in titles, counts or banners do not start an animation.
    const std::tuple<bool, bool, bool> key { pushShown, pullShown, !hasFiles };
    // At the first render there is no earlier key; the old state is then taken to equal the new
    // one and nothing is animated.
    const bool pushWasShown = m_panelKey ? std::get<0>(*m_panelKey) : pushShown;
    const bool keyChanged = m_panelKey && *m_panelKey != key;
    m_panelKey = key;
    // A hidden view or switched-off animations fall through to the direct path below.
    if (keyChanged && m_animationMs > 0 && design::Timing::animationsEnabled() && isVisible()) {
        startPanelAnimation(pushWasShown, pushShown);
        return;
    }
    // While an animation runs, the button is not hidden here, because it may still be fading out;
    // the render after the animation's end hides it. Showing it is fine at either time.
    if (!isPanelAnimating())
        m_push->setVisible(pushShown);
    else if (pushShown)
        m_push->setVisible(true);
}

// Fills the error, notice and operation bars. Each is shown exactly when the view model has a
// value for it, and its contents are left alone while it is hidden.
void ModifiedView::renderBanners()
{
    const design::DesignColors colors = design::DesignColors::of(this);
    const QFont font = design::designFont(M::bannerFont, QFont::Normal);
    const qreal symbolSize = design::DesignScale::scaled(M::bannerFont);
    const qreal dismissSize = design::DesignScale::scaled(M::bannerDismissFont);

    // Error banner: git's reason first, the whole text on demand.
    const std::optional<QString> error = m_vm.gitMenuError();
    m_banner->setVisible(error.has_value());
    // Once an error is gone the next one starts collapsed, even if its text is the same.
    if (!error)
        m_errorExpanded = false;
    if (error) {
        setSymbol(m_bannerSymbol, QStringLiteral("exclamationmark.triangle.fill"), symbolSize, colors.red);
        setFontIfChanged(m_bannerText, font);
        setTextColor(m_bannerText, colors.red);
        const QString text = sourcecontrol::errorBannerText(*error);
        // A different message collapses the banner, while a render with the same text leaves it as
        // the user set it.
        if (m_bannerText->text() != text) {
            m_bannerText->setText(text);
            m_errorExpanded = false;
        }
        m_bannerText->setToolTip(text);
        // A plain static_cast, as BannerText declares no Q_OBJECT and so qobject_cast is not
        // available. It relies on makeErrorBanner() having created the label as a BannerText.
        auto *label = static_cast<BannerText *>(m_bannerText);
        label->setMaxLines(m_errorExpanded ? 0 : M::bannerMaxLines);
        // Before the first layout the label has no width, so its size hint stands in.
        const int width
            = m_bannerText->width() > 0 ? m_bannerText->width() : m_bannerText->sizeHint().width();
        // Long means that the wrapped text is higher than the limit or has too many line breaks.
        // With a limit of 3, three line breaks make four lines and count as long.
        const bool longer = label->fullHeight(width) > QFontMetrics(font).lineSpacing() * M::bannerMaxLines
            || text.count(QLatin1Char('\n')) >= M::bannerMaxLines;
        // An expanded message keeps the button even if the panel has since become wide enough for
        // it, so it can still be collapsed.
        m_expandError->setVisible(longer || m_errorExpanded);
        setButtonSymbol(m_expandError,
                        m_errorExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                        dismissSize, colors.secondary);
        m_expandError->setToolTip(m_errorExpanded ? tr("Show less") : tr("Show the whole message"));
        setButtonSymbol(m_copyError, QStringLiteral("doc.on.doc"), dismissSize, colors.secondary);
        setButtonSymbol(m_dismiss, QStringLiteral("xmark"), dismissSize, colors.secondary);
    }

    // Notice: what an action did beyond its name.
    const std::optional<QString> notice = m_vm.gitMenuNotice();
    m_notice->setVisible(notice.has_value());
    if (notice) {
        setSymbol(m_noticeSymbol, QStringLiteral("info.circle"), symbolSize, colors.blue);
        setFontIfChanged(m_noticeText, font);
        setTextColor(m_noticeText, colors.primary);
        m_noticeText->setText(*notice);
        setButtonSymbol(m_dismissNotice, QStringLiteral("xmark"), dismissSize, colors.secondary);
    }

    // A stopped operation: what it is, how many files still have conflicts, Continue and Abort.
    const std::optional<GitOperation> operation = m_vm.operationInProgress();
    m_operationBar->setVisible(operation.has_value());
    if (operation) {
        // Files still in conflict are counted from the current listing; the number goes into the
        // title and decides whether Continue's help speaks of marking files as resolved.
        int conflicted = 0;
        for (const GitFileStatus &file : m_vm.modifiedFiles()) {
            if (file.status == GitFileStatus::GitStatus::unmerged)
                ++conflicted;
        }
        setSymbol(m_operationSymbol, QStringLiteral("exclamationmark.triangle.fill"), symbolSize,
                  colors.orange);
        setFontIfChanged(m_operationText, design::designFont(M::bannerFont, QFont::Medium));
        setTextColor(m_operationText, colors.primary);
        m_operationText->setText(sourcecontrol::operationTitle(*operation, conflicted));
        const bool busy = m_vm.isFinishingOperation();
        m_continue->setLoading(busy);
        // While one of the two is being carried out both are disabled, so Continue and Abort
        // cannot run against each other.
        m_continue->setEnabled(!busy);
        m_continue->setHelp(
            conflicted > 0 ? tr("Mark the resolved files and continue the %1").arg(operationName(*operation))
                           : tr("Continue the %1").arg(operationName(*operation)));
        m_abort->setEnabled(!busy);
        m_abort->setHelp(tr("End the %1 and go back to where it began").arg(operationName(*operation)));
    }
}

// Animates the panel from its present height to the one its new contents need, fading the push
// button in or out if it is what changed. The target is found by putting the contents in their
// final state for a moment, measuring, and then bringing a leaving button back.
void ModifiedView::startPanelAnimation(bool pushWasShown, bool pushShown)
{
    // A stopped run does not emit finished(), so its clean-up does not happen; the lines below
    // reset the height limits and flags themselves.
    m_panelAnimation.stop();
    m_pushEntering = !pushWasShown && pushShown;
    m_pushLeaving = pushWasShown && !pushShown;
    // The height at this moment, also in the middle of an earlier run, so a second change carries
    // on from there without a jump.
    m_panelFrom = m_panel->height();
    m_push->setVisible(pushShown);
    // An interrupted run leaves a fixed height on the panel. It has to be lifted before measuring,
    // or it would hold the panel at that height.
    m_panel->setMinimumHeight(0);
    m_panel->setMaximumHeight(QWIDGETSIZE_MAX);
    // Brings the layout up to date now, as the size hint below must already reflect the push
    // button's new visibility.
    m_panelLayout->activate();
    m_panelTo = m_panelLayout->sizeHint().height();
    if (m_pushLeaving)
        m_push->setVisible(true);
    if (m_pushEntering || m_pushLeaving)
        m_push->setGraphicsEffect(new QGraphicsOpacityEffect(m_push));
    m_panelAnimation.setDuration(m_animationMs);
    // Puts the panel at its starting height and the button at its starting opacity before the
    // first step, so the final state does not flash up.
    applyPanelProgress(0);
    m_panelAnimation.start();
}

void ModifiedView::applyPanelProgress(qreal t)
{
    m_panel->setFixedHeight(int(std::lround(m_panelFrom + (m_panelTo - m_panelFrom) * t)));
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_push->graphicsEffect()))
        effect->setOpacity(m_pushEntering ? t : m_pushLeaving ? 1 - t : 1);
}

// Makes the open sheets match the two picker flags. The same helper serves both sheets and does
// nothing when the state already fits, so it can run at each render.
void ModifiedView::renderSheets()
{
    const QList<GitBranch> branches = m_vm.localBranches();
    const auto present = [this, &branches](QPointer<BranchSelectSheetView> &sheet, bool shown, bool merge) {
        if (!shown) {
            if (sheet) {
                // This can run inside a signal the sheet itself is sending, so it is hidden now
                // and deleted later from the event loop. The pointer is cleared at once, so a new
                // sheet can be opened without waiting for that.
                sheet->hide();
                sheet->deleteLater();
                sheet = nullptr;
            }
            return;
        }
        // An open sheet is left as it is, with the branches it was created with.
        if (sheet)
            return;
        sheet = new BranchSelectSheetView(merge ? tr("Merge Branch") : tr("Rebase onto Branch"),
                                          merge ? tr("Merge") : tr("Rebase"), branches, window());
        sheet->setObjectName(merge ? QStringLiteral("mergeSheet") : QStringLiteral("rebaseSheet"));
        connect(sheet, &BranchSelectSheetView::onCancel, this,
                [this, merge] { merge ? setMergePicker(false) : setRebasePicker(false); });
        connect(sheet, &BranchSelectSheetView::onSelect, this, [this, merge](const QString &name) {
            // The sheet closes before the merge or rebase starts.
            if (merge) {
                setMergePicker(false);
                m_vm.merge(name);
            } else {
                setRebasePicker(false);
                m_vm.rebase(name);
            }
        });
        // open() returns at once and blocks input to the window alone, so renders go on while the
        // sheet is up.
        sheet->open();
    };
    present(m_mergeSheet, m_showMergePicker, true);
    present(m_rebaseSheet, m_showRebasePicker, false);
}

void ModifiedView::setMergePicker(bool shown)
{
    // Going through the flag matters: a sheet opened or closed without it would be undone by the
    // next render.
    m_showMergePicker = shown;
    renderSheets();
}

void ModifiedView::setRebasePicker(bool shown)
{
    m_showRebasePicker = shown;
    renderSheets();
}

// ---- file actions

std::optional<QUrl> ModifiedView::fileURL(const GitFileStatus &file) const
{
    // Without a working directory there is no URL, and the callers treat that as nothing to do.
    const std::optional<QUrl> directory = m_vm.workingDirectory();
    if (!directory)
        return std::nullopt;
    // A name that is not UTF-8 keeps its bytes: its readable spelling may be another file's name.
    if (file.hasRawName())
        return urlFromLocalBytes(QFile::encodeName(QDir::cleanPath(directory->toLocalFile())) + '/' + file.rawPath);
    // The entry's path is relative to the working directory: /work/app with src/a.cpp gives
    // /work/app/src/a.cpp.
    return QUrl::fromLocalFile(QDir(directory->toLocalFile()).filePath(file.path));
}

void ModifiedView::openDiff(const GitFileStatus &file)
{
    const std::optional<QUrl> directory = m_vm.workingDirectory();
    const std::optional<QUrl> url = fileURL(file);
    // Needs the directory, the file's URL and a presenter; if one is missing, the click has no
    // effect.
    if (!directory || !url || !m_presenter)
        return;
    m_presenter->showDiff(*directory, file.path, *url, window());
}

void ModifiedView::openInEditor(const GitFileStatus &file)
{
    const std::optional<QUrl> url = fileURL(file);
    if (!url || !m_presenter)
        return;
    // This window's workspace, as the Files tab does: another window may have shown another since.
    const store::Ref<Workspace> workspace = m_vm.currentWorkspace();
    // With no current workspace the file is opened without an id, and the presenter has to do
    // without one.
    m_presenter->openFile(*url, workspace ? std::optional(workspace->id()) : std::nullopt, window());
}

void ModifiedView::preview(const GitFileStatus &file)
{
    const std::optional<QUrl> url = fileURL(file);
    if (!url || !m_presenter)
        return;
    m_presenter->showFilePreview(*url, window());
}

void ModifiedView::copyPath(const GitFileStatus &file)
{
    const std::optional<QUrl> url = fileURL(file);
    if (!url)
        return;
    if (file.hasRawName()) {
        // Text cannot hold the name's bytes, and its readable spelling may name another file.
        m_vm.setGitMenuError(tr("Couldn't copy the path of \"%1\": %2, so no text can name it.")
                                 .arg(file.path, undecodableNamesClause(file.rawPath)));
        return;
    }
    // Copies a plain local path, not a file: URL.
    QApplication::clipboard()->setText(url->toLocalFile());
}

void ModifiedView::showInFileManager(const GitFileStatus &file)
{
    const std::optional<QUrl> url = fileURL(file);
    if (!url)
        return;
    // A raw name has to travel as a URL, because turning it into a text path would lose the bytes
    // that fileURL() kept.
    if (file.hasRawName())
        RevealInFileManager::showItemURL(*url);
    else
        RevealInFileManager::showItem(url->toLocalFile());
}

void ModifiedView::discardChanges(const GitFileStatus &file)
{
    // Passed straight on; the question box built in this class belongs to Discard All and is not
    // shown for a single file.
    m_vm.discardChanges(file);
}

// Builds the context menu for one file but neither shows nor deletes it; that is up to the caller.
// The actions hold their own copy of the file, since a refresh may move or remove its row while
// the menu is open.
QMenu *ModifiedView::makeFileMenu(const GitFileStatus &file, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("modifiedFileMenu"));
    menu->addAction(tr("Open in Editor"), this, [this, file] { openInEditor(file); });
    menu->addAction(tr("Preview"), this, [this, file] { preview(file); });
    menu->addAction(tr("Open Diff"), this, [this, file] { openDiff(file); });
    if (file.status == GitFileStatus::GitStatus::unmerged) {
        // Once its conflict markers are gone (the model checks) the file is recorded as resolved.
        menu->addSeparator();
        menu->addAction(tr("Mark as Resolved"), this, [this, file] { m_vm.markResolved(file); })
            ->setObjectName(QStringLiteral("markResolved"));
    }
    menu->addSeparator();
    menu->addAction(tr("Copy as Pathname"), this, [this, file] { copyPath(file); });
    menu->addAction(tr("Show in File Manager"), this, [this, file] { showInFileManager(file); });
    menu->addSeparator();
    QAction *discard = menu->addAction(tr("Discard Changes"), this, [this, file] { discardChanges(file); });
    discard->setObjectName(QStringLiteral("destructive"));
    return menu;
}

// ---- sheets and confirmation

void ModifiedView::openAddRemoteSheet()
{
    // One sheet at a time; a further click while it is open is ignored.
    if (m_remoteSheet)
        return;
    m_remoteURL.clear();
    auto *sheet = new AddRemoteSheet(window());
    m_remoteSheet = sheet;
    // Mirrors the field's text in the view, starting from the empty value set above.
    connect(sheet->urlField(), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_remoteURL = text; });
    connect(sheet, &AddRemoteSheet::cancelRequested, this, &ModifiedView::closeRemoteSheet);
    // Handed over as a guarded pointer, because the coroutine may still be waiting for git when
    // this view is destroyed.
    connect(sheet, &AddRemoteSheet::addRequested, this,
            [this](const QString &url) { addRemote(QPointer<ModifiedView>(this), url); });
    sheet->open();
}

void ModifiedView::closeRemoteSheet()
{
    if (!m_remoteSheet)
        return;
    m_remoteSheet->hide();
    // Deleted later because the call can come from the sheet's own cancel signal, and an object
    // must not be destroyed while it is still sending one.
    m_remoteSheet->deleteLater();
    m_remoteSheet = nullptr;
}

// Adds the remote under the name origin and reports back to the sheet that asked. Both parameters
// are taken by value: the coroutine keeps running after its caller has returned, so references
// could dangle, and `self` turns null if the view goes away.
QCoro::Task<> ModifiedView::addRemote(QPointer<ModifiedView> self, QString url)
{
    // Remembers which sheet started this, as the user may close it and open another before git
    // answers.
    QPointer<AddRemoteSheet> sheet = self->m_remoteSheet;
    if (sheet)
        sheet->setError(QString());
    auto task = self->m_vm.addRemote(QStringLiteral("origin"), url);
    const std::optional<QString> failure = co_await std::move(task);
    // Has to come before the first use of `self` after the wait.
    if (!self)
        co_return;
    // Only a success closes the sheet; a failure stays in it with git's message.
    if (failure) {
        // The sheet may have been closed in the meantime; there is then no place left to show the
        // message.
        if (sheet)
            sheet->setError(*failure);
        co_return;
    }
    // A late success must not close a different sheet opened since, hence the comparison with the
    // current one.
    if (sheet && sheet == self->m_remoteSheet)
        self->closeRemoteSheet();
}

// Builds the question without opening it or connecting a result, so the caller decides both. The
// text depends on whether a git operation is in progress.
QMessageBox *ModifiedView::makeDiscardConfirmation(QWidget *parent,
                                                   const std::optional<GitOperation> &operation)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Discard all changes?"), tr("Discard all changes?"),
                                QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("discardAllConfirmation"));
    box->setInformativeText(sourcecontrol::discardAllText(operation));
    box->addButton(tr("Discard All"), QMessageBox::DestructiveRole)
        ->setObjectName(QStringLiteral("confirmDiscardAll"));
    box->addButton(QMessageBox::Cancel);
    design::makeDestructiveConfirmation(box);
    return box;
}

void ModifiedView::openDiscardConfirmation()
{
    if (m_discardConfirm)
        return;
    QMessageBox *box = makeDiscardConfirmation(window(), m_vm.operationInProgress());
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Found by the object name set in makeDiscardConfirmation(), so the two strings must stay the
    // same. If they differed, the pointer would be null, no button would match it and nothing
    // would be discarded.
    auto *discard = box->findChild<QPushButton *>(QStringLiteral("confirmDiscardAll"));
    // Acts on that one button; Cancel, Escape and closing the box leave the changes alone.
    connect(box, &QMessageBox::buttonClicked, this, [this, discard](QAbstractButton *button) {
        if (button == discard)
            m_vm.discardAllChanges();
    });
    // Closed, it is gone for the tab at once (its deletion comes later).
    connect(box, &QDialog::finished, this, [this] { m_discardConfirm = nullptr; });
    m_discardConfirm = box;
    box->open();
}

QMessageBox *ModifiedView::reconcileQuestion() const
{
    return m_reconcileQuestion;
}

// Asks what to do when a pull finds commits on both sides. Merge or Rebase repeats the pull with
// that choice, while Cancel leaves the branch as it is.
void ModifiedView::askHowToReconcile(int ahead, int behind)
{
    // A second request while the question is open is dropped, so boxes do not pile up.
    if (m_reconcileQuestion)
        return;
    auto *box
        = new QMessageBox(QMessageBox::Question, tr("The branch has diverged"),
                          tr("The branch has diverged from its upstream."), QMessageBox::NoButton, window());
    box->setObjectName(QStringLiteral("pullReconcileQuestion"));
    // Picks the singular for exactly one: ahead 1 and behind 3 read as "1 commit" and "3 commits".
    const auto commits = [](int count) { return count == 1 ? tr("1 commit") : tr("%1 commits").arg(count); };
    box->setInformativeText(tr("This branch has %1 of its own and its upstream has %2 it lacks. Merge them "
                               "into this branch, or rebase this branch's commits onto them?")
                                .arg(commits(ahead), commits(behind)));
    // Merge and Rebase share the same role, so the handler below tells them apart by pointer and
    // not by role.
    QPushButton *merge = box->addButton(tr("Merge"), QMessageBox::AcceptRole);
    QPushButton *rebase = box->addButton(tr("Rebase"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so pressing Enter or Escape by reflex
    // changes nothing.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::buttonClicked, this, [this, merge, rebase](QAbstractButton *button) {
        if (button == merge)
            m_vm.pull(InspectorViewModel::PullReconcile::merge);
        else if (button == rebase)
            m_vm.pull(InspectorViewModel::PullReconcile::rebase);
    });
    connect(box, &QDialog::finished, this, [this] { m_reconcileQuestion = nullptr; });
    m_reconcileQuestion = box;
    box->open();
}

void ModifiedView::chooseMergeBranch()
{
    loadBranchesThenShow(QPointer<ModifiedView>(this), true);
}

void ModifiedView::chooseRebaseBranch()
{
    loadBranchesThenShow(QPointer<ModifiedView>(this), false);
}

// Reads the branches again and then opens the merge or rebase sheet, depending on `merge`. The
// guarded pointer is a copy held by the coroutine, for the same reason as in addRemote().
QCoro::Task<> ModifiedView::loadBranchesThenShow(QPointer<ModifiedView> self, bool merge)
{
    // The sheet opens once the list was read again, also when reading it failed.
    auto task = self->m_vm.loadBranches();
    co_await std::move(task);
    // During the wait the view may have been destroyed or the repository may have gone. Setting
    // the flag then would open a sheet over the page that has no repository.
    if (!self || !self->m_vm.isGitInitialized())
        co_return;
    if (merge)
        self->setMergePicker(true);
    else
        self->setRebasePicker(true);
    // Sent after the sheet was created, since setting the flag renders the sheets directly; a
    // receiver can fetch it through mergeSheet() or rebaseSheet().
    emit self->branchSheetOpened();
}

} // namespace corvane
