#pragma once

#include "agent/AgentProfile.h"
#include "model/AgentType.h"
#include "ui/sheets/SheetDialog.h"
#include "ui/terminals/TerminalEnvironment.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

class Clock;
class LoginTerminalView;

// The sheet that signs a profile in to a tool: the tool's own login command in the user's login
// shell, in an embedded terminal, with the profile's configuration folder in its environment.
// "Done" reports onDismiss; the presenter closes the sheet, which ends what still runs of the login.
class LoginSheetView : public sheets::SheetDialog
{
    Q_OBJECT
public:
    using EnvironmentSource = std::function<TerminalEnvironment()>;

    LoginSheetView(QString workingDirectory, std::optional<AgentProfile> profile, AgentType agent,
                   QWidget *parent = nullptr, Clock *clock = nullptr, EnvironmentSource environment = {});
    ~LoginSheetView() override;

    AgentType agent() const { return m_agent; }
    LoginTerminalView *terminal() const { return m_terminal; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *subtitleLabel() const { return m_subtitle; }
    QPushButton *doneButton() const { return m_done; }
    // The environment the login shell got (or gets).
    QStringList environment() const;

    static constexpr int sheetWidth = 560;
    static constexpr int terminalHeight = 300;

Q_SIGNALS:
    void onDismiss();

protected:
    void closeRequested() override { Q_EMIT onDismiss(); }
    void showEvent(QShowEvent *event) override;

private:
    void startLogin();

    QString m_workingDirectory;
    std::optional<AgentProfile> m_profile;
    AgentType m_agent;
    EnvironmentSource m_environment;
    LoginTerminalView *m_terminal = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_done = nullptr;
    bool m_startQueued = false;
};

} // namespace corvane
