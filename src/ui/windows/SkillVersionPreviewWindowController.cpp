/*
 * Shows the files of one stored skill version in a read-only window, with the list on the left and
 * the chosen text on the right. open() brings forward the window that already shows the version,
 * or builds one whose view copies the texts, orders the names and selects the first in both panes.
 * From then on a click runs through clickRow() and fileClicked to the content pane, which looks
 * the name up in its own map. Each pane holds its own selected name, so code that sets one
 * directly must set the other too.
 */
#include "ui/windows/SkillVersionPreviewWindowController.h"

#include "library/LibraryFiles.h"
#include "model/SkillVersion.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/design/SkillPageMetrics.h"
#include "ui/design/SymbolIcon.h"
#include "ui/design/VisualEffectBackground.h"
#include "ui/transcript/MarkdownTextView.h"
#include "ui/windows/WindowStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace corvane {

namespace metrics = design::SkillVersionPreview;
using design::DesignColors;

namespace {

// The match is exact and case-sensitive: "skill.md" is sorted like any other name.
const QString skillFileName = QStringLiteral("SKILL.md");

// A file row: symbol and name; the chosen one on an accent plate in white.
class FileRowDelegate : public QStyledItemDelegate
{
public:
    explicit FileRowDelegate(PreviewSidebarView *sidebar)
        : QStyledItemDelegate(sidebar)
        , m_sidebar(sidebar)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), metrics::rowHeight);
    }

    // Draws the whole row itself and never calls the base class, so the style adds no selection or
    // hover look of its own.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const DesignColors colors = DesignColors::of(option.widget);
        const QString name = index.data(Qt::DisplayRole).toString();
        // The sidebar's name decides, not the option's state, since the list's own selection is
        // switched off. With no file chosen the empty optional equals no name, and no row gets a
        // plate.
        const bool selected = m_sidebar->selectedFile() == name;
        // The view uses one painter for its rows, so the hint, font and pen set here must not leak
        // into the next one.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            QPainterPath plate;
            plate.addRoundedRect(QRectF(option.rect), metrics::rowRadius, metrics::rowRadius);
            painter->fillPath(plate, colors.accent);
        }
        const qreal symbol = design::DesignScale::scaled(metrics::rowSymbol);
        // Centres the symbol on the row's height. For a row from y 0 and 28 high, center().y() is
        // 13, so a symbol of 14 starts at 6.
        const QRectF symbolRect(option.rect.left() + metrics::rowPaddingH,
                                option.rect.center().y() - symbol / 2, symbol, symbol);
        design::SymbolIcon::paint(*painter, symbolRect,
                                  SkillVersionPreviewWindowController::fileIconName(name), symbol,
                                  selected ? colors.white : colors.secondary);
        const QFont font = design::designFont(metrics::rowFont, QFont::Normal);
        painter->setFont(font);
        painter->setPen(selected ? colors.white : colors.primary);
        // The text starts after the left padding, the symbol and the gap. The symbol's width is
        // rounded up, so 13.5 takes 14 pixels and the name never overlaps it.
        const QRect text = option.rect.adjusted(metrics::rowPaddingH + qCeil(symbol) + metrics::rowGap, 0,
                                                -metrics::rowPaddingH, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(font).elidedText(name, Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    PreviewSidebarView *m_sidebar;
};

// Plain text is forced because a QLabel otherwise guesses the format, and a skill or file name
// that looks like HTML would be rendered as markup.
QLabel *styledLabel(qreal points, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    design::followDesignFont(label, points, weight);
    return label;
}

} // namespace

PreviewSidebarView::PreviewSidebarView(const QStringList &fileNames, qint64 versionNumber, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("previewSidebar"));
    auto *background
        = new design::VisualEffectBackground(design::VisualEffectBackground::Material::sidebar, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto *layout = new QVBoxLayout(background);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(background);
    header->setFixedHeight(metrics::headerHeight);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(metrics::headerPaddingH, 0, metrics::headerPaddingH, 0);
    headerLayout->addStretch(1);
    m_number = new QLabel(QStringLiteral("v%1").arg(versionNumber), header);
    m_number->setObjectName(QStringLiteral("versionNumber"));
    design::followDesignFont(m_number, metrics::numberFont, QFont::Bold, true, true);
    // The label gets back the font it already has, so this call changes the colour only.
    windowstyle::styleLabel(m_number, m_number->font(), DesignColors::of(this).secondary);
    headerLayout->addWidget(m_number);
    layout->addWidget(header);

    m_model = new QStringListModel(fileNames, this);
    m_list = new QListView(background);
    m_list->setObjectName(QStringLiteral("previewFiles"));
    m_list->setModel(m_model);
    // A view does not take ownership of its delegate; the sidebar, as its parent, deletes it.
    m_list->setItemDelegate(new FileRowDelegate(this));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The chosen row is known by m_selected alone, so the view keeps no second selection that
    // could disagree with it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Rows have one fixed height, so the view may measure a single item instead of each one.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list and its viewport leave their background unpainted so that the sidebar material
    // behind them shows through.
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) { clickRow(index.row()); });
    auto *inset = new QHBoxLayout;
    inset->setContentsMargins(metrics::listInset, 0, metrics::listInset, 0);
    inset->addWidget(m_list);
    layout->addLayout(inset, 1);
}

// Stores the name and repaints, but emits nothing, so a call from code does not reach the content
// pane. The name is not checked against the model: an unknown one simply leaves all rows without a
// plate.
void PreviewSidebarView::setSelectedFile(const std::optional<QString> &name)
{
    m_selected = name;
    m_list->viewport()->update();
}

// Takes the same path as a mouse click, which is connected to it. Choosing the selected row again
// emits the signal again.
void PreviewSidebarView::clickRow(int row)
{
    // With three files, rows 0 to 2 pass; -1, the row of an invalid index, and 3 are ignored.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QString name = m_model->index(row).data().toString();
    // The selection is stored before the signal goes out, so a receiver that asks selectedFile()
    // gets the new name.
    setSelectedFile(name);
    emit fileClicked(name);
}

PreviewContentView::PreviewContentView(QMap<QString, QString> files, const QString &skillName,
                                       const std::optional<QString> &versionLabel,
                                       const QDateTime &versionDate, QWidget *parent)
    : QWidget(parent)
    , m_files(std::move(files))
{
    setObjectName(QStringLiteral("previewContent"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const DesignColors colors = DesignColors::of(this);

    auto *header
        = new design::VisualEffectBackground(design::VisualEffectBackground::Material::headerView, this);
    header->setFixedHeight(metrics::headerHeight);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(metrics::headerPaddingH, 0, metrics::headerPaddingH, 0);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    m_title = styledLabel(metrics::titleFont, QFont::Medium, header);
    m_title->setObjectName(QStringLiteral("skillName"));
    m_title->setText(skillName);
    lines->addStretch(1);
    lines->addWidget(m_title);
    m_file = styledLabel(metrics::subtitleFont, QFont::Normal, header);
    m_file->setObjectName(QStringLiteral("fileName"));
    windowstyle::styleLabel(m_file, m_file->font(), colors.secondary);
    lines->addWidget(m_file);
    lines->addStretch(1);
    headerLayout->addLayout(lines, 1);
    m_tag = new QLabel(header);
    m_tag->setObjectName(QStringLiteral("tagSymbol"));
    m_trailing = styledLabel(metrics::trailingFont, QFont::Normal, header);
    m_trailing->setObjectName(QStringLiteral("versionTrailing"));
    // An empty label counts as none, so the date is shown instead of a tag beside a blank text.
    const bool labelled = versionLabel && !versionLabel->isEmpty();
    if (labelled) {
        // The tag's side is the scaled size of the text next to it, so the two grow together.
        const qreal side = design::DesignScale::scaled(metrics::trailingFont);
        m_tag->setPixmap(
            design::SymbolIcon::pixmap(QStringLiteral("tag.fill"), side, colors.purple, devicePixelRatioF()));
        m_trailing->setText(*versionLabel);
        windowstyle::styleLabel(m_trailing, m_trailing->font(), colors.purple);
    } else {
        m_tag->hide();
        // The conversion to local time comes before the date is taken: a version made at 23:30 UTC
        // shows the next day for a reader two hours ahead.
        m_trailing->setText(QLocale().toString(versionDate.toLocalTime().date(), QLocale::ShortFormat));
        windowstyle::styleLabel(m_trailing, m_trailing->font(), colors.tertiary);
    }
    headerLayout->addWidget(m_tag);
    headerLayout->addWidget(m_trailing);
    layout->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("previewDivider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, colors.separator);
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    // Holds three pages, of which one shows at a time: markdown, plain text and the hint for no
    // file. They are created once, and setSelectedFile() only switches between them and refills
    // the text.
    m_area = new QStackedWidget(this);
    m_markdown = new transcript::MarkdownTextView(m_area);
    m_markdown->setObjectName(QStringLiteral("markdownView"));
    m_markdown->setReadOnly(true);
    m_markdown->setFrameShape(QFrame::NoFrame);
    m_markdown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_markdown->setContentInsets(QSizeF(metrics::textInset, metrics::textInset));
    m_markdown->setStylingBaseSize(metrics::textFont);
    m_area->addWidget(m_markdown);
    m_text = new ui::LongLinePlainTextEdit(m_area);
    m_text->setObjectName(QStringLiteral("plainTextView"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    design::followDesignFont(m_text, metrics::textFont, QFont::Normal, true, true);
    // The margin belongs to the document, not to the widget, so it scrolls along with the text.
    m_text->document()->setDocumentMargin(metrics::textInset);
    m_area->addWidget(m_text);
    m_empty = new QWidget(m_area);
    m_empty->setObjectName(QStringLiteral("previewEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setSpacing(metrics::emptyGap);
    emptyLayout->addStretch(1);
    auto *symbol = new QLabel(m_empty);
    symbol->setPixmap(design::SymbolIcon::pixmap(QStringLiteral("doc.text"), metrics::emptySymbol,
                                                 colors.tertiary, devicePixelRatioF()));
    emptyLayout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *hint = styledLabel(metrics::emptyFont, QFont::Normal, m_empty);
    hint->setText(tr("Select a file to preview"));
    windowstyle::styleLabel(hint, hint->font(), colors.secondary);
    emptyLayout->addWidget(hint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_area->addWidget(m_empty);
    layout->addWidget(m_area, 1);
    // Must come last, as it uses the file label, the stack and its empty page. It leaves the pane
    // in a defined state until the owner chooses a file.
    setSelectedFile(std::nullopt);
}

// Looks the name up in the pane's own copy of the texts and picks the page by its suffix. A page
// that is not chosen keeps its old text, so going from a markdown file to a JSON file and back
// does not load the markdown again.
void PreviewContentView::setSelectedFile(const std::optional<QString> &name)
{
    m_selected = name;
    m_file->setText(name.value_or(QString()));
    m_file->setVisible(name.has_value());
    // No name and an unknown name both end at constEnd() and show the empty page. An unknown name
    // still appears in the header, since the label was set above.
    const auto entry = name ? m_files.constFind(*name) : m_files.constEnd();
    if (entry == m_files.constEnd()) {
        m_area->setCurrentWidget(m_empty);
        return;
    }
    // An entry was found, so the name is set and may be dereferenced. The suffix is
    // case-sensitive: "README.MD" goes to the plain text page.
    if (name->endsWith(QLatin1String(".md"))) {
        // Restyled only when the text is another one.
        if (m_markdown->rawText() != entry.value())
            m_markdown->replaceText(entry.value());
        m_area->setCurrentWidget(m_markdown);
    } else {
        // An equal text is left alone, which keeps the scroll position and the cursor where they
        // were.
        if (m_text->text() != entry.value())
            m_text->setText(entry.value());
        m_area->setCurrentWidget(m_text);
    }
}

QList<SkillVersionPreviewWindowController *> SkillVersionPreviewWindowController::openControllers()
{
    return openControllersOf<SkillVersionPreviewWindowController>();
}

// Sorts a copy and leaves the caller's list as it was. For example, "b.txt", "SKILL.md", "a.md"
// becomes "SKILL.md", "a.md", "b.txt".
QStringList SkillVersionPreviewWindowController::orderedFileNames(const QStringList &names)
{
    QStringList ordered = names;
    std::sort(ordered.begin(), ordered.end(), [](const QString &a, const QString &b) {
        // std::sort needs a strict order, in which nothing is less than itself. When both names
        // are SKILL.md this yields false, and against another name it yields true.
        if (a == skillFileName)
            return b != skillFileName;
        if (b == skillFileName)
            return false;
        return libraryfiles::localizedStandardLess(a, b);
    });
    return ordered;
}

// Goes by the end of the name, case-sensitively: "setup.yml" gets the gear symbol, while
// "DATA.JSON" and a name without a suffix fall through to the plain document.
QString SkillVersionPreviewWindowController::fileIconName(const QString &name)
{
    if (name.endsWith(QLatin1String(".md")))
        return QStringLiteral("doc.richtext");
    if (name.endsWith(QLatin1String(".yaml")) || name.endsWith(QLatin1String(".yml")))
        return QStringLiteral("doc.badge.gearshape");
    if (name.endsWith(QLatin1String(".json")))
        return QStringLiteral("curlybraces");
    if (name.endsWith(QLatin1String(".txt")))
        return QStringLiteral("doc.plaintext");
    return QStringLiteral("doc");
}

// Returns the version's one window, or null when the reference is empty. The pointer may therefore
// be to a window that was open before the call.
SkillVersionPreviewWindowController *
SkillVersionPreviewWindowController::open(const store::Ref<SkillVersion> &version, const QString &skillName)
{
    if (!version)
        return nullptr;
    for (SkillVersionPreviewWindowController *controller : openControllers()) {
        // Matches on the version's id alone. An open window keeps its title, its texts and its
        // chosen file, and the skill name passed in is not used.
        if (controller->versionId() == version->id()) {
            controller->bringForward();
            return controller;
        }
    }
    auto *controller = new SkillVersionPreviewWindowController(*version, skillName);
    // Only a new window is centred, and before it comes forward; one that is already open stays
    // where the user put it.
    centreOnScreen(controller->window());
    controller->bringForward();
    return controller;
}

SkillVersionPreviewWindowController::SkillVersionPreviewWindowController(const SkillVersion &version,
                                                                         const QString &skillName)
    : OwnedWindowController(new QWidget(nullptr, Qt::Window),
                            openListOf<SkillVersionPreviewWindowController>())
    , m_versionId(version.id())
    , m_skillName(skillName)
{
    QWidget *frame = window();
    frame->setObjectName(QStringLiteral("skillVersionPreviewWindow"));
    closeOnEscapeAndCtrlW();
    frame->setMinimumSize(minimumSize);
    frame->resize(minimumSize);
    // Linux window managers always draw a title bar; it names what is shown.
    frame->setWindowTitle(tr("%1 v%2").arg(skillName).arg(version.versionNumber()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);

    m_view = new SkillVersionPreviewView(version, skillName, frame);
    layout->addWidget(m_view);
}

SkillVersionPreviewView::SkillVersionPreviewView(const SkillVersion &version, const QString &skillName,
                                                 QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("skillVersionPreview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A copy of the texts: the record may change or go while the window is open.
    const QMap<QString, QString> files = version.files();
    // The names come from the same map that is handed to the content pane, so each row in the list
    // has a text there.
    const QStringList names = SkillVersionPreviewWindowController::orderedFileNames(files.keys());
    // A version without files has no first name: both panes then start without a selection and the
    // right one shows its hint. Without a SKILL.md, the first name in sorted order is opened.
    const std::optional<QString> initial = names.isEmpty() ? std::nullopt : std::optional(names.first());

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("previewSplit"));
    split->setHandleWidth(1);
    // Neither pane can be dragged down to nothing; the widths set below limit how far the divider
    // moves.
    split->setChildrenCollapsible(false);
    m_sidebar = new PreviewSidebarView(names, version.versionNumber(), split);
    m_sidebar->setMinimumWidth(metrics::sidebarMinWidth);
    m_sidebar->setMaximumWidth(metrics::sidebarMaxWidth);
    m_content = new PreviewContentView(files, skillName, version.label(), version.createdAt(), split);
    m_content->setMinimumWidth(metrics::contentMinWidth);
    split->addWidget(m_sidebar);
    split->addWidget(m_content);
    // A change of width goes to the file's side first.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    layout->addWidget(split);

    // Both panes are set by hand because setSelectedFile() on the sidebar emits no signal that
    // would carry the name across.
    m_sidebar->setSelectedFile(initial);
    m_content->setSelectedFile(initial);
    // A click reaches this view's own right pane, and nothing outlives the window.
    connect(m_sidebar, &PreviewSidebarView::fileClicked, m_content,
            [content = m_content](const QString &name) { content->setSelectedFile(name); });
}

} // namespace corvane
