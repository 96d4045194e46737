#pragma once

#include "services/AppSettings.h"

#include <QWidget>

namespace corvane {

namespace design {
class KestoPickerView;
}

// "Auto-delete:" and a picker of how long archived chats or workspaces are kept, at the right of
// an archive tab's header. Reads the setting when built and writes each choice through at once.
class ArchiveRetentionAccessory : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { chats, workspaces };

    explicit ArchiveRetentionAccessory(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    design::KestoPickerView *picker() const { return m_picker; }
    // In menu order: never, 30, 60 and 90 days.
    static const std::array<AppSettings::ArchiveRetention, 4> &options();

private:
    Kind m_kind;
    design::KestoPickerView *m_picker = nullptr;
};

} // namespace corvane
