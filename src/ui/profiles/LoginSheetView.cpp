#include "ui/profiles/LoginSheetView.h"

#include "agent/ToolLocator.h"
#include "ui/design/DesignTokens.h"
#include "ui/profiles/LoginSheetModel.h"
#include "ui/profiles/SignInSheetFrame.h"
#include "ui/terminals/LoginTerminalView.h"
#include "ui/terminals/TerminalColors.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <qtermwidget.h>

namespace corvane {

LoginSheetView::LoginSheetView(QString workingDirectory, std::optional<AgentProfile> profile, AgentType agent,
                               QWidget *parent, Clock *clock, EnvironmentSource environment)
    : SheetDialog(parent)
    , m_workingDirectory(std::move(workingDirectory))
    , m_profile(std::move(profile))
    , m_agent(agent)
    , m_environment(environment ? std::move(environment) : [] { return TerminalEnvironment(); })
{
    setObjectName(QStringLiteral("loginSheet"));
    setWindowTitle(login_sheet::title(m_agent));
    setFixedWidth(sheetWidth);
    const auto frame = profiles::SignInSheetFrame::build(
        this, QStringLiteral("person.crop.circle.badge.exclamationmark"),
        design::DesignColors::of(this).orange, login_sheet::title(m_agent),
        login_sheet::subtitle(m_agent, m_profile), 0);
    m_title = frame.title;
    m_subtitle = frame.subtitle;
    m_terminal = new LoginTerminalView(clock, this);
    m_terminal->setFixedHeight(terminalHeight);
    frame.body->addWidget(m_terminal);
    m_done = new QPushButton(QStringLiteral("Done"), this);
    m_done->setObjectName(QStringLiteral("doneButton"));
    m_done->setDefault(true);
    frame.footer->addWidget(m_done);
    connect(m_done, &QPushButton::clicked, this, &LoginSheetView::onDismiss);
    applyTerminalColors(m_terminal->terminal(), this);
}

LoginSheetView::~LoginSheetView() = default;

QStringList LoginSheetView::environment() const
{
    return login_sheet::environment(m_environment(), m_agent, m_profile);
}

void LoginSheetView::showEvent(QShowEvent *event)
{
    SheetDialog::showEvent(event);
    if (m_startQueued)
        return;
    m_startQueued = true;
    // One turn later, once the sheet is laid out, so the tool sees the terminal's real size.
    QTimer::singleShot(0, this, &LoginSheetView::startLogin);
}

void LoginSheetView::startLogin()
{
    // The tool's first lines must land on a screen of the terminal's real size.
    layout()->activate();
    const TerminalEnvironment base = m_environment();
    // The tool the chats run, found where the locator finds it: a login profile may set a PATH
    // without its folder.
    const std::optional<QString> tool = ToolLocator::shared().locateKnown(login_sheet::toolName(m_agent));
    m_terminal->start(base.shell(), login_sheet::shellArguments(m_agent, tool.has_value()),
                      login_sheet::environment(base, m_agent, m_profile, tool), m_workingDirectory);
    m_terminal->terminal()->setFocus();
}

} // namespace corvane
