#pragma once

#include "ui/preferences/SourceControlModels.h"
#include "ui/preferences/SourceControlSheets.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

namespace design {
class SwitchToggle;
}

// The source-control pane: the master switch, the hosting accounts found in git's credential
// store, the git settings row and six more switches. Each time it comes on screen it reads the
// two git switches and loads the accounts again.
class SourceControlPreferencesView : public QWidget
{
    Q_OBJECT
public:
    explicit SourceControlPreferencesView(QWidget *parent = nullptr);
    // Tests and the gallery point the token check elsewhere.
    explicit SourceControlPreferencesView(TokenCheckOptions options, QWidget *parent = nullptr);
    ~SourceControlPreferencesView() override;

    SourceControlPaneModel &model() { return m_model; }
    // In pane order: Enable Source Control, then the six of the last box.
    const QList<design::SwitchToggle *> &switches() const { return m_switches; }
    QWidget *accountsBox() const { return m_accountsBox; }
    QPushButton *addAccountButton() const { return m_addAccount; }
    QAbstractButton *gitSettingsRow() const { return m_gitSettings; }
    QLabel *errorLabel() const { return m_error; }
    // The "Details" buttons of the account rows, in list order.
    QList<QPushButton *> detailButtons() const;
    SCAddAccountSheet *addAccountSheet() const { return m_addSheet; }
    SCAccountDetailSheet *detailSheet() const { return m_detailSheet; }
    SCGitSettingsSheet *gitSettingsSheet() const { return m_gitSheet; }
    // Whether the sheets' models are still at work (tests wait on it).
    bool isBusy() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void build();
    void sync();
    void rebuildAccounts();
    void syncSheets();
    static QCoro::Task<> deleteAccount(QPointer<SourceControlPreferencesView> self, SCAccount account);

    SourceControlPaneModel m_model;
    QList<design::SwitchToggle *> m_switches;
    QWidget *m_accountsBox = nullptr;
    QVBoxLayout *m_accountRows = nullptr;
    QPushButton *m_addAccount = nullptr;
    QAbstractButton *m_gitSettings = nullptr;
    QLabel *m_error = nullptr;
    QList<QPushButton *> m_detailButtons;
    QPointer<SCAddAccountSheet> m_addSheet;
    QPointer<AddAccountSheetModel> m_addModel;
    QPointer<SCAccountDetailSheet> m_detailSheet;
    QPointer<SCGitSettingsSheet> m_gitSheet;
    QPointer<GitSettingsSheetModel> m_gitModel;
    // What the account rows show, so a change elsewhere rebuilds nothing.
    QString m_shownAccounts;
};

} // namespace corvane
