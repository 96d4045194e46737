/*
 * Builds the settings pane that decides which models the chat input's picker offers. The view
 * copies the hidden ids out of AppSettings once, then makes one titled card per agent type, with a
 * ModelSettingsRow for each model the catalogue lists. A click on a row's switch leaves the row as
 * visibilityChanged, and the view's handler records it in its own set and passes it on to
 * AppSettings. Nothing here listens to AppSettings, so a change made elsewhere does not move
 * switches that are already on screen.
 */
#include "ui/preferences/ModelsPreferencesView.h"

#include "ui/design/PaletteFollower.h"
#include "ui/design/SecondaryText.h"

#include "services/AppSettings.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/KestoPickerView.h"
#include "ui/design/SwitchToggle.h"
#include "ui/design/SymbolIcon.h"
#include "ui/preferences/FilledBox.h"
#include "ui/preferences/PreferencesPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

using preferences::FilledBox;

// Keeps its own copy of the descriptor, so the row does not depend on the caller's list staying
// alive. `isVisible` only sets the switch's first position; the row neither reads nor writes the
// settings itself and leaves that to whoever receives visibilityChanged.
ModelSettingsRow::ModelSettingsRow(const AgentModelDescriptor &descriptor, bool isVisible, QWidget *parent)
    : QWidget(parent)
    , m_descriptor(descriptor)
{
    using preferences::textLabel;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::modelRowPaddingV,
                               design::Spacing::cardPaddingH, design::Spacing::modelRowPaddingV);
    layout->setSpacing(design::Spacing::cardPaddingH);

    auto *tile = new FilledBox(design::Radius::iconTile, false, this);
    tile->setObjectName(QStringLiteral("modelIcon"));
    tile->setFixedSize(design::Size::iconTile, design::Size::iconTile);
    tile->setAlignment(Qt::AlignCenter);
    // Our own pictures first, else the painted marks of the tools in the text colour shown.
    const QString iconName = descriptor.iconName;
    // The callback can run again after this constructor has returned, so it captures a copy of the
    // icon name and not the descriptor reference. It also asks for the device pixel ratio on each
    // run instead of keeping the first one.
    design::followPalette(tile, [tile, iconName](const design::DesignColors &colors) {
        const qreal dpr = tile->devicePixelRatioF();
        QPixmap icon = design::assetImage(iconName, design::Size::iconTileImage, dpr);
        if (icon.isNull())
            icon = design::SymbolIcon::pixmap(iconName, design::Size::iconTileImage, colors.primary, dpr);
        tile->setPixmap(icon);
    });
    layout->addWidget(tile, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    QLabel *name = textLabel(descriptor.displayName, 13, QFont::DemiBold, false, this);
    name->setObjectName(QStringLiteral("modelName"));
    nameRow->addWidget(name);
    if (!descriptor.isCurrentGeneration) {
        m_badge = new FilledBox(design::Radius::smallBadge, true, this);
        m_badge->setObjectName(QStringLiteral("previousBadge"));
        m_badge->setText(tr("PREVIOUS"));
        design::followDesignFont(m_badge, 9, QFont::DemiBold);
        m_badge->setContentsMargins(5, 1, 5, 1);
        design::useSecondaryTextColor(m_badge);
        nameRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    // The stretch takes the spare width, so the badge stays right beside the name.
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    QLabel *flag = textLabel(descriptor.cliFlag, 11, QFont::Normal, true, this);
    design::followDesignFont(flag, 11, QFont::Normal, true, true);
    texts->addWidget(flag);
    layout->addLayout(texts, 1);

    m_switch = new design::SwitchToggle(this);
    m_switch->setObjectName(QStringLiteral("modelSwitch"));
    // The model's name is a separate label, so the switch needs the name given to it for assistive
    // technology.
    m_switch->setAccessibleName(descriptor.displayName);
    m_switch->setChecked(isVisible);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Only the user's turns are reported; setting the state above was none.
    connect(m_switch, &QAbstractButton::clicked, this, &ModelSettingsRow::visibilityChanged);
}

// m_hiddenIds has to be filled before the sections are built, because makeSection reads it for the
// first position of each switch.
ModelsPreferencesView::ModelsPreferencesView(QWidget *parent)
    : QWidget(parent)
    , m_hiddenIds(AppSettings::shared().hiddenModelIdsSet())
{
    using preferences::textLabel;
    QVBoxLayout *column = preferences::makePaneColumn(this, design::Size::modelsPaneMaxWidth);
    column->setSpacing(design::Spacing::modelsPaneColumn);

    QWidget *header = preferences::makeCard(this);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->setContentsMargins(design::Spacing::cardPaddingH, design::Spacing::cardPaddingV,
                                    design::Spacing::cardPaddingH, design::Spacing::cardPaddingV);
    headerTexts->setSpacing(2);
    headerTexts->addWidget(textLabel(tr("Available Models"), 13, QFont::DemiBold, false, header));
    QLabel *explanation = textLabel(tr("Toggle which models appear in the chat input model picker. Hidden "
                                       "models stay configured for chats already using them."),
                                    11, QFont::Normal, true, header);
    explanation->setWordWrap(true);
    headerTexts->addWidget(explanation);
    // The cast relies on makeCard giving its card a QVBoxLayout; a plain QLayout has no addLayout.
    static_cast<QVBoxLayout *>(header->layout())->addLayout(headerTexts);
    column->addWidget(header);

    column->addWidget(makeSection(AgentType::claudeCode, tr("Claude"),
                                  tr("Models powered by Anthropic's Claude Code CLI.")));
    column->addWidget(
        makeSection(AgentType::codex, tr("Codex"), tr("Models powered by OpenAI's Codex CLI.")));
    column->addStretch(1);
}

// Returns the finished section for the caller to place, and appends its rows to m_rows as it goes.
// The order of the calls to this method is therefore the order of rows().
QWidget *ModelsPreferencesView::makeSection(AgentType agentType, const QString &title,
                                            const QString &subtitle)
{
    using preferences::textLabel;
    auto *section = new QWidget(this);
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *heading = new QVBoxLayout;
    heading->setContentsMargins(design::Spacing::sectionHeaderPaddingH, 0,
                                design::Spacing::sectionHeaderPaddingH, 0);
    heading->setSpacing(2);
    heading->addWidget(textLabel(title, 12, QFont::DemiBold, false, section));
    heading->addWidget(textLabel(subtitle, 11, QFont::Normal, true, section));
    layout->addLayout(heading);

    QWidget *card = preferences::makeCard(section);
    card->setObjectName(QStringLiteral("modelsCard"));
    // An empty section still shows its card.
    card->setMinimumHeight(design::Spacing::cardPaddingV);
    const QList<AgentModelDescriptor> models = AgentModelDescriptor::models(agentType);
    for (int i = 0; i < models.size(); ++i) {
        const AgentModelDescriptor &model = models.at(i);
        // The set holds hidden ids, so a model it does not mention, such as one newly added to the
        // catalogue, starts out visible.
        auto *row = new ModelSettingsRow(model, !m_hiddenIds.contains(model.id), card);
        // `model` refers into a list that ends with this function, so the handler keeps a copy of
        // the id.
        connect(row, &ModelSettingsRow::visibilityChanged, this, [this, id = model.id](bool visible) {
            // The pane's own set first, then the settings, which write and notify.
            if (visible)
                m_hiddenIds.remove(id);
            else
                m_hiddenIds.insert(id);
            AppSettings::shared().setModel(id, visible);
        });
        card->layout()->addWidget(row);
        m_rows.append(row);
        // Dividers go between rows only: three models give three rows and two dividers, and a
        // single model gets none.
        if (i < models.size() - 1)
            card->layout()->addWidget(preferences::cardDivider(card));
    }
    layout->addWidget(card);
    return section;
}

} // namespace corvane
