#pragma once

#include "model/Workspace.h"
#include "ui/sourcecontrol/ConnectPRWindowController.h"

#include <QColor>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QLabel;

namespace corvane {

class Clock;
class InspectorViewModel;
class TimerHandle;
namespace design {
class KestoButton;
class KestoMenuButton;
} // namespace design
namespace ui {
class RenderObserver;
}

// The pull-request section of the source-control tab, drawn from the inspector's model and the
// workspace it shows: the linked pull request's card (with its menu, the branch warning, the last
// refresh error, open and copy), the sign-in hint without a GitHub credential, or the Create,
// Draft and Connect Existing buttons. It opens the create and connect windows and writes the link
// on the workspace record (the main context saves it). Main thread only.
class PullRequestSectionView : public QWidget
{
    Q_OBJECT
public:
    enum class Content { linked, signInHint, createOrConnect };

    explicit PullRequestSectionView(InspectorViewModel *inspectorVM, Clock *clock = nullptr,
                                    QWidget *parent = nullptr);
    ~PullRequestSectionView() override;

    // Where the create and connect windows send their GitHub requests (tests use a local server).
    void setPRAPIEndpoint(QString endpoint) { m_prAPIEndpoint = std::move(endpoint); }
    // How a web address is opened (the desktop's browser, web addresses only, by default).
    void setWebOpener(std::function<bool(const QUrl &)> opener) { m_webOpener = std::move(opener); }

    // The status badge of a linked pull request: its text and colour.
    static std::pair<QString, QColor> badge(std::optional<PullRequestState> state, const QColor &green,
                                            const QColor &secondary, const QColor &red, const QColor &purple);
    // "PR head `h` differs from branch `b`."
    static QString branchWarningText(const QString &head, const QString &branch);
    // The details line's texts in order: head, "→", base or "—", "·", author, "·", "updated … ago".
    static QStringList detailParts(const Workspace &workspace, const QDateTime &now);
    static QString openButtonTitle(std::optional<qint64> number);

    Content content() const;
    void render();

    // The actions, as their controls start them.
    void refresh();
    void openConnectPanel();
    void disconnect();
    void openInBrowser();
    void copyLink();
    void create(bool draft);
    void dismissError();

    // Test and gallery access.
    QWidget *cardView() const { return m_card; }
    QLabel *numberLabel() const { return m_number; }
    QLabel *badgeLabel() const { return m_badge; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *detailsLabel() const { return m_details; }
    QWidget *warningRow() const { return m_warning; }
    QLabel *warningLabel() const { return m_warningText; }
    QWidget *errorRow() const { return m_error; }
    QLabel *errorLabel() const { return m_errorText; }
    design::KestoMenuButton *menuButton() const { return m_menu; }
    QAction *refreshAction() const { return m_refreshAction; }
    QAction *changeAction() const { return m_changeAction; }
    QAction *disconnectAction() const { return m_disconnectAction; }
    design::KestoButton *openButton() const { return m_open; }
    design::KestoButton *copyButton() const { return m_copy; }
    QWidget *hintRow() const { return m_hint; }
    design::KestoButton *createButton() const { return m_createButton; }
    design::KestoButton *draftButton() const { return m_draftButton; }
    design::KestoButton *connectExistingButton() const { return m_connectExisting; }
    ConnectPRWindowController *connectController() const { return m_connectController; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void applyStyle();

    InspectorViewModel *m_vm;
    Clock *m_clock;
    QString m_prAPIEndpoint;
    std::function<bool(const QUrl &)> m_webOpener;
    QPointer<ConnectPRWindowController> m_connectController;
    ui::RenderObserver *m_observer = nullptr;
    std::unique_ptr<TimerHandle> m_ageTimer;

    QWidget *m_linked = nullptr;
    QWidget *m_card = nullptr;
    QLabel *m_number = nullptr;
    QLabel *m_badge = nullptr;
    design::KestoMenuButton *m_menu = nullptr;
    QAction *m_refreshAction = nullptr;
    QAction *m_changeAction = nullptr;
    QAction *m_disconnectAction = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_details = nullptr;
    QWidget *m_warning = nullptr;
    QLabel *m_warningText = nullptr;
    QWidget *m_error = nullptr;
    QLabel *m_errorText = nullptr;
    design::KestoButton *m_open = nullptr;
    design::KestoButton *m_copy = nullptr;
    QWidget *m_hint = nullptr;
    QLabel *m_hintSymbol = nullptr;
    QLabel *m_hintText = nullptr;
    QWidget *m_buttons = nullptr;
    design::KestoButton *m_createButton = nullptr;
    design::KestoButton *m_draftButton = nullptr;
    design::KestoButton *m_connectExisting = nullptr;
};

} // namespace corvane
