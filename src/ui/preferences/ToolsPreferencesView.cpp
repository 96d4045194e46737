/*
 * Builds the settings pane with a master switch and one row per pinned tool, and writes each
 * change to AppSettings at once. The pane holds the state in m_enableAllTools and m_toolStates,
 * read from the settings at construction. A row decides nothing itself: it reports a click, the
 * pane updates its member and the settings, and refreshRows then pushes the result back into the
 * rows. While the master switch is on, the rows show on and are locked, and the per-tool states
 * stay untouched beneath it.
 */
#include "ui/preferences/ToolsPreferencesView.h"

#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/SwitchToggle.h"
#include "ui/preferences/PreferencesPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <cmath>

// The resources of a static library are registered by name from code that is linked in.
static void initPreferencesResources()
{
    // The macro declares a function at the place where it expands, so it must not stand inside a
    // namespace. That is why this helper sits above corvane.
    Q_INIT_RESOURCE(preferences);
}

namespace corvane {

namespace {

// The tool's picture stretched to the row's 28:19 frame, clipped to rounded corners.
class ToolPicture : public QWidget
{
public:
    ToolPicture(const QString &assetName, QWidget *parent)
        : QWidget(parent)
        , m_path(QStringLiteral(":/assets/%1.svg").arg(assetName))
    {
        // The height comes from the width and the aspect, rounded to the nearest pixel: a width of
        // 56 at 28:19 would give 38.
        setFixedSize(design::Size::toolPictureWidth,
                     int(std::lround(design::Size::toolPictureWidth / design::Size::toolPictureAspect)));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), design::Radius::card, design::Radius::card);
        // Set before anything is drawn, so the picture and the fallback fill both get the rounded
        // corners.
        painter.setClipPath(clip);
        // The file is loaded again on each paint. A path that does not load leaves the renderer
        // invalid, and the tinted fill below is drawn instead.
        QSvgRenderer renderer(m_path);
        if (renderer.isValid()) {
            renderer.render(&painter, QRectF(rect()));
            return;
        }
        painter.fillRect(rect(),
                         design::withAlpha(design::DesignColors::of(this).primary, design::Alpha::cardFill));
    }

private:
    QString m_path;
};

} // namespace

ToolSettingsRow::ToolSettingsRow(const PinnedTool &tool, QWidget *parent)
    : QWidget(parent)
    , m_tool(tool)
{
    using preferences::textLabel;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::cardPaddingV,
                               design::Spacing::cardPaddingH, design::Spacing::cardPaddingV);
    layout->setSpacing(design::Spacing::cardPaddingH);
    layout->addWidget(new ToolPicture(tool.assetImage, this), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Name and description stay together, centred against the taller picture.
    texts->addStretch(1);
    QLabel *name = textLabel(tool.name, 13, QFont::DemiBold, false, this);
    name->setObjectName(QStringLiteral("toolName"));
    texts->addWidget(name);
    QLabel *description = textLabel(tool.description, 11, QFont::Normal, true, this);
    description->setWordWrap(true);
    // At most two lines.
    description->setMaximumHeight(2 * description->fontMetrics().lineSpacing());
    texts->addWidget(description);
    texts->addStretch(1);
    layout->addLayout(texts, 1);

    m_switch = new design::SwitchToggle(this);
    m_switch->setObjectName(QStringLiteral("toolSwitch"));
    m_switch->setAccessibleName(tool.name);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    // The clicked signal comes from operating the switch, not from setChecked, so setState can
    // update the row without sending enabledChanged back to the pane.
    connect(m_switch, &QAbstractButton::clicked, this, &ToolSettingsRow::enabledChanged);
}

void ToolSettingsRow::setState(bool enabled, bool isDisabled)
{
    m_switch->setChecked(enabled);
    m_switch->setEnabled(!isDisabled);
}

QMap<QString, bool> ToolsPreferencesView::initialToolStates()
{
    // With the master setting on, each tool reads as on, whatever the disabled set holds. With it
    // off, a tool is on unless its id is in that set.
    const AppSettings &settings = AppSettings::shared();
    const bool all = settings.enableAllTools();
    const QSet<QString> disabled = settings.disabledTools();
    QMap<QString, bool> states;
    for (const PinnedTool &tool : PinnedTool::all())
        states.insert(tool.id, all || !disabled.contains(tool.id));
    return states;
}

ToolsPreferencesView::ToolsPreferencesView(QWidget *parent)
    : QWidget(parent)
    , m_enableAllTools(AppSettings::shared().enableAllTools())
    , m_toolStates(initialToolStates())
{
    // Has to run before the rows paint, since their pictures are read from resource paths.
    initPreferencesResources();
    QVBoxLayout *column = preferences::makePaneColumn(this, design::Size::paneMaxWidth);

    m_enableAll = new design::SwitchToggle(this);
    m_enableAll->setObjectName(QStringLiteral("enableAllToolsSwitch"));
    m_enableAll->setChecked(m_enableAllTools);
    QWidget *master = preferences::makeCard(this);
    master->layout()->addWidget(preferences::settingRow(
        tr("Enable All Tools"),
        tr("Show all tools in the sidebar, including any new tools added in future updates."), m_enableAll,
        master));
    column->addWidget(master);
    // The member is set before refreshRows, which reads it to decide what the rows show and
    // whether they are locked.
    connect(m_enableAll, &QAbstractButton::clicked, this, [this](bool on) {
        m_enableAllTools = on;
        AppSettings::shared().setEnableAllTools(on);
        refreshRows();
    });

    QWidget *card = preferences::makeCard(this);
    card->setObjectName(QStringLiteral("toolsCard"));
    const std::vector<PinnedTool> &tools = PinnedTool::all();
    for (size_t i = 0; i < tools.size(); ++i) {
        auto *row = new ToolSettingsRow(tools[i], card);
        // The id is captured by value, so the handler does not depend on the loop variable.
        connect(row, &ToolSettingsRow::enabledChanged, this,
                [this, id = tools[i].id](bool on) { setToolState(id, on); });
        card->layout()->addWidget(row);
        m_rows.append(row);
        // Dividers go between rows and not after the last: three tools get two.
        if (i + 1 < tools.size())
            card->layout()->addWidget(preferences::cardDivider(card));
    }
    column->addWidget(card);
    column->addStretch(1);
    // The rows were built without a state; this gives them their first one.
    refreshRows();
}

bool ToolsPreferencesView::isEnabled(const QString &toolId) const
{
    // A tool with no entry in the map counts as on.
    return m_enableAllTools || m_toolStates.value(toolId, true);
}

void ToolsPreferencesView::refreshRows()
{
    for (ToolSettingsRow *row : std::as_const(m_rows))
        row->setState(isEnabled(row->tool().id), m_enableAllTools);
}

void ToolsPreferencesView::setToolState(const QString &toolId, bool enabled)
{
    // The per-tool states do not change while the master switch overrides them.
    if (m_enableAllTools)
        return;
    m_toolStates.insert(toolId, enabled);
    // Every tool's state is written afresh, one call each, as the states stand in the pane.
    AppSettings &settings = AppSettings::shared();
    for (auto it = m_toolStates.cbegin(); it != m_toolStates.cend(); ++it)
        settings.setTool(it.key(), it.value());
    refreshRows();
}

} // namespace corvane
