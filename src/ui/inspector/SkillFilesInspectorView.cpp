/*
 * Shows a skill's files as a clickable list, SKILL.md first and its pages below, and lets a
 * directory-based skill gain a page through a small naming dialog. Clicks write the chosen page to
 * the view model, and render() reads the page list back from it, so the view keeps no selection of
 * its own. The dialog creates nothing itself: it emits requests, and the view calls the service,
 * shows a failure in the dialog or closes it. After a success the page list is read again before
 * the new page is selected.
 */
#include "ui/inspector/SkillFilesInspectorView.h"

#include "library/SkillsService.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SkillPageMetrics.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/foundation/RenderObserver.h"
#include "ui/inspector/InspectorViewModel.h"
#include "ui/inspector/SkillPageParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace metrics = design::SkillPages;
using design::DesignColors;

namespace {

// Passed to the label helpers as a function rather than a colour, so the label picks the value
// from the DesignColors it is given.
QColor secondaryOf(const DesignColors &c)
{
    return c.secondary;
}
QColor tertiaryOf(const DesignColors &c)
{
    return c.tertiary;
}

// Shared by the entry row and the page rows so both line up. The caller still has to add the
// returned row to a layout; `parent` owns it.
skillpages::ClickableRow *fileRow(const QString &symbol, skillpages::ColorOf symbolColor, const QString &name,
                                  QFont::Weight weight, const QString &note, QWidget *parent)
{
    auto *row = new skillpages::ClickableRow(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(metrics::rowPaddingH, metrics::rowPaddingV, metrics::rowPaddingH,
                               metrics::rowPaddingV);
    layout->setSpacing(metrics::rowGap);
    layout->addWidget(skillpages::symbolLabel(symbol, metrics::rowSymbol, std::move(symbolColor), row));
    auto *label = skillpages::textLabel(
        name, metrics::rowFont, weight, [](const DesignColors &c) { return c.primary; }, row);
    label->setObjectName(QStringLiteral("rowName"));
    // The stretch gives the name all spare width, which pushes a note to the right edge.
    layout->addWidget(label, 1);
    if (!note.isEmpty())
        layout->addWidget(skillpages::textLabel(note, metrics::rowNote, QFont::Normal, tertiaryOf, row));
    return row;
}

} // namespace

// Reports through createRequested and cancelRequested and never closes itself on Create, so its
// owner can keep it open with an error and the typed name intact.
NewPageDialog::NewPageDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("newPageSheet"));
    setWindowTitle(tr("New Page"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(metrics::sheetWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(metrics::sheetPadding, metrics::sheetPadding, metrics::sheetPadding,
                               metrics::sheetPadding);
    layout->setSpacing(metrics::sheetSpacing);
    auto *title = skillpages::textLabel(
        tr("New Page"), metrics::sheetTitle, QFont::DemiBold, [](const DesignColors &c) { return c.primary; },
        this);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("pageName"));
    m_name->setPlaceholderText(tr("Filename (e.g. reference.md)"));
    connect(m_name, &QLineEdit::textChanged, this, &NewPageDialog::updateCreate);
    // Fires even while Create is disabled for a blank name, so the receiver has to check the name
    // again.
    connect(m_name, &QLineEdit::returnPressed, this, &NewPageDialog::createRequested);
    layout->addWidget(m_name);
    m_error = skillpages::textLabel(
        QString(), metrics::errorFont, QFont::Normal, [](const DesignColors &c) { return c.red; }, this);
    m_error->setObjectName(QStringLiteral("createError"));
    m_error->setWordWrap(true);
    // A hidden label takes no room in the layout, so the sheet has no gap until there is an error.
    m_error->hide();
    layout->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would take over Return from
    // Create.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &NewPageDialog::cancelRequested);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    m_create = new QPushButton(tr("Create"), this);
    m_create->setDefault(true);
    connect(m_create, &QPushButton::clicked, this, &NewPageDialog::createRequested);
    buttons->addWidget(m_create);
    layout->addLayout(buttons);
    // Sets the starting state, since textChanged has not fired yet; it has to come after m_create
    // exists.
    updateCreate();
}

// No value clears the old text and hides the label again.
void NewPageDialog::setError(const std::optional<QString> &error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

// Uses the same trimming as createPage(), so the button is enabled exactly when the name would
// pass the blank check there.
void NewPageDialog::updateCreate()
{
    m_create->setEnabled(!skillpages::trimmedSpaces(m_name->text()).isEmpty());
}

void NewPageDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is the sheet's Cancel; Return reaches the field or the default button.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own Escape handling would reject the dialog without this signal, and the view
        // would not run cancelCreatePage() to let go of the sheet.
        emit cancelRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Whether the skill is directory-based is read here and not in render(), so the Add Page row and
// the overlay are settled for the life of the view. The inspector is kept as a plain pointer and
// must outlive it.
SkillFilesInspectorView::SkillFilesInspectorView(store::Ref<Skill> skill, InspectorViewModel *inspector,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_skill(std::move(skill))
    , m_vm(inspector)
{
    setObjectName(QStringLiteral("skillFilesPage"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *list = new QWidget(content);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, metrics::listPaddingV, 0, metrics::listPaddingV);
    listLayout->setSpacing(metrics::listSpacing);
    auto *entry = fileRow(
        QStringLiteral("doc.text.fill"), [](const DesignColors &c) { return c.purple; },
        QStringLiteral("SKILL.md"), QFont::Medium, tr("Entry point"), list);
    entry->setObjectName(QStringLiteral("entryRow"));
    // No selected page stands for SKILL.md itself, which is not part of the page list.
    connect(entry, &skillpages::ClickableRow::clicked, this,
            [this] { m_vm->setSelectedSkillPage(std::nullopt); });
    m_entryRow = entry;
    listLayout->addWidget(entry);
    m_pagesHeading
        = skillpages::textLabel(tr("Pages"), metrics::sectionFont, QFont::Medium, secondaryOf, list);
    m_pagesHeading->setObjectName(QStringLiteral("pagesHeading"));
    m_pagesHeading->setContentsMargins(metrics::rowPaddingH, metrics::listPaddingV, metrics::rowPaddingH, 0);
    listLayout->addWidget(m_pagesHeading);
    m_pageList = new QWidget(list);
    m_pageLayout = new QVBoxLayout(m_pageList);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_pageLayout->setSpacing(metrics::listSpacing);
    listLayout->addWidget(m_pageList);
    listLayout->addStretch(1);
    layout->addWidget(list, 1);

    if (m_skill->isDirectoryBased()) {
        auto *add = new skillpages::ClickableRow(content);
        add->setObjectName(QStringLiteral("addPageButton"));
        add->setFixedHeight(metrics::addButtonHeight);
        add->setCursor(Qt::PointingHandCursor);
        auto *addLayout = new QHBoxLayout(add);
        addLayout->setContentsMargins(0, 0, 0, 0);
        addLayout->setSpacing(metrics::addButtonGap);
        addLayout->addStretch(1);
        addLayout->addWidget(
            skillpages::symbolLabel(QStringLiteral("plus"), metrics::sectionFont, secondaryOf, add));
        addLayout->addWidget(
            skillpages::textLabel(tr("Add Page"), metrics::sectionFont, QFont::Medium, secondaryOf, add));
        addLayout->addStretch(1);
        connect(add, &skillpages::ClickableRow::clicked, this, &SkillFilesInspectorView::showCreatePageSheet);
        m_addPage = add;
        layout->addWidget(add);
    }
    grid->addWidget(content, 0, 0);

    // A single-file skill gets the same list underneath, with a placeholder laid over it.
    if (!m_skill->isDirectoryBased()) {
        auto *overlay
            = new design::VisualEffectBackground(design::VisualEffectBackground::Material::sidebar, this);
        overlay->setObjectName(QStringLiteral("singleFileOverlay"));
        auto *overlayLayout = new QVBoxLayout(overlay);
        overlayLayout->setSpacing(metrics::placeholderGap);
        overlayLayout->addStretch(1);
        auto *symbol = skillpages::symbolLabel(QStringLiteral("doc.text"), metrics::placeholderSymbol,
                                               tertiaryOf, overlay);
        overlayLayout->addWidget(symbol, 0, Qt::AlignHCenter);
        overlayLayout->addWidget(skillpages::textLabel(
                                     tr("Single File"), metrics::placeholderTitle, QFont::Medium,
                                     [](const DesignColors &c) { return c.primary; }, overlay),
                                 0, Qt::AlignHCenter);
        auto *hint = skillpages::textLabel(tr("Commands are single files.\nConvert to a skill to add pages."),
                                           metrics::placeholderText, QFont::Normal, secondaryOf, overlay);
        hint->setAlignment(Qt::AlignCenter);
        overlayLayout->addWidget(hint, 0, Qt::AlignHCenter);
        overlayLayout->addStretch(1);
        m_overlay = overlay;
        // Same grid cell as the content, so the two overlap; raise() then keeps the placeholder on
        // top.
        grid->addWidget(overlay, 0, 0);
        overlay->raise();
    }

    // Comes last because render() uses the heading, the page list and its layout.
    m_render = new ui::RenderObserver(this, [this] { render(); });
    m_render->render();
}

// Rows in display order; layout items that hold no widget are skipped.
QList<QWidget *> SkillFilesInspectorView::pageRows() const
{
    QList<QWidget *> rows;
    for (int i = 0; i < m_pageLayout->count(); ++i) {
        if (QWidget *row = m_pageLayout->itemAt(i)->widget())
            rows << row;
    }
    return rows;
}

void SkillFilesInspectorView::render()
{
    const QList<SkillPage> pages = m_vm->skillPages();
    m_pagesHeading->setVisible(!pages.isEmpty());
    m_pageList->setVisible(!pages.isEmpty());
    // An unchanged list keeps its row widgets. Any difference rebuilds all of them: going from two
    // pages to three deletes two rows and makes three.
    if (pages == m_shownPages)
        return;
    m_shownPages = pages;
    // takeAt() hands over the layout item but does not delete its widget, so both are freed. Index
    // 0 is right each time because the remaining items move up.
    while (QLayoutItem *item = m_pageLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const SkillPage &page : pages) {
        auto *row = fileRow(QStringLiteral("doc.text"), secondaryOf, page.name, QFont::Normal, QString(),
                            m_pageList);
        row->setObjectName(QStringLiteral("pageRow"));
        // The page is captured by value, as the local list is gone by the time of a click.
        connect(row, &skillpages::ClickableRow::clicked, this,
                [this, page] { m_vm->setSelectedSkillPage(page); });
        m_pageLayout->addWidget(row);
    }
}

void SkillFilesInspectorView::showCreatePageSheet()
{
    if (m_sheet)
        m_sheet->deleteLater();
    m_createError.reset();
    m_sheet = new NewPageDialog(this);
    // The sheet is a child of this view, so without this each closed sheet would stay in memory
    // until the view goes.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &NewPageDialog::createRequested, this, &SkillFilesInspectorView::createPage);
    connect(m_sheet, &NewPageDialog::cancelRequested, this, &SkillFilesInspectorView::cancelCreatePage);
    // open() returns at once, unlike exec(); the outcome arrives through the two signals above.
    m_sheet->open();
}

void SkillFilesInspectorView::cancelCreatePage()
{
    // The member is cleared before close() runs, so nothing called during closing finds the old
    // sheet.
    if (m_sheet)
        std::exchange(m_sheet, nullptr)->close();
}

void SkillFilesInspectorView::createPage()
{
    // One Return press can ask twice, from the field and then from the default button. After a
    // success the first request has already cleared m_sheet, so the second stops here.
    if (!m_sheet)
        return;
    const QString name = skillpages::trimmedSpaces(m_sheet->nameField()->text());
    if (name.isEmpty())
        return;
    SkillPage page;
    try {
        page = SkillsService::createPage(name, *m_skill);
    } catch (const LibraryError &error) {
        // The sheet stays open, so the name can be corrected and tried again.
        m_createError = error.description();
        m_sheet->setError(m_createError);
        return;
    }
    std::exchange(m_sheet, nullptr)->close();
    // The list is read afresh from the service instead of appending the page. With no skill
    // selected it stays as it was, and the new page is still selected below.
    if (const store::Ref<Skill> selected = m_vm->selectedSkill())
        m_vm->setSkillPages(SkillsService::listPages(*selected));
    m_vm->setSelectedSkillPage(page);
}

} // namespace corvane
