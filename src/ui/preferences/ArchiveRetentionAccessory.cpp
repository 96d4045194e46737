/*
 * Builds a label-and-picker row in which the picker index stands for the stored retention value.
 * The constructor turns the current setting into an index through options(), and the selection
 * handler turns a chosen index back into a value through the same array. The kind given at
 * construction decides which of the two settings is read and written.
 */
#include "ui/preferences/ArchiveRetentionAccessory.h"

#include "ui/design/KestoPickerView.h"
#include "ui/preferences/PreferencesPanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>

namespace corvane {

const std::array<AppSettings::ArchiveRetention, 4> &ArchiveRetentionAccessory::options()
{
    using Retention = AppSettings::ArchiveRetention;
    static const std::array<Retention, 4> values { Retention::never, Retention::thirtyDays,
                                                   Retention::sixtyDays, Retention::ninetyDays };
    return values;
}

ArchiveRetentionAccessory::ArchiveRetentionAccessory(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("archiveRetention"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(preferences::textLabel(tr("Auto-delete:"), 11, QFont::Normal, true, this), 0,
                      Qt::AlignVCenter);

    m_picker = new design::KestoPickerView(this);
    // These titles must keep the order of options(): index 2 shows "After 60 days" and stores
    // sixtyDays.
    m_picker->setItems({ { tr("Never"), {}, {}, {}, true, {} },
                         { tr("After 30 days"), {}, {}, {}, true, {} },
                         { tr("After 60 days"), {}, {}, {}, true, {} },
                         { tr("After 90 days"), {}, {}, {}, true, {} } });
    m_picker->setPickerStyle(design::KestoPickerStyle::toolbar());
    const AppSettings &settings = AppSettings::shared();
    const AppSettings::ArchiveRetention current
        = kind == Kind::chats ? settings.archivedChatRetention() : settings.archivedWorkspaceRetention();
    const auto found = std::find(options().begin(), options().end(), current);
    // A stored value outside the four shows as Never without being overwritten, since the handler
    // that saves is connected only further down.
    m_picker->setSelectedIndex(found == options().end() ? 0 : int(found - options().begin()));
    layout->addWidget(m_picker, 0, Qt::AlignVCenter);

    connect(m_picker, &design::KestoPickerView::selectionChanged, this, [this](int index) {
        // An index such as -1 writes nothing, and at() below stays within the array.
        if (index < 0 || index >= int(options().size()))
            return;
        AppSettings &shared = AppSettings::shared();
        if (m_kind == Kind::chats)
            shared.setArchivedChatRetention(options().at(std::size_t(index)));
        else
            shared.setArchivedWorkspaceRetention(options().at(std::size_t(index)));
    });
}

} // namespace corvane
