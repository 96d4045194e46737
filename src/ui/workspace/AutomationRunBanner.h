#pragma once

#include "model/AutomationStatus.h"
#include "platform/NotificationCenter.h"
#include "platform/store/Observation.h"
#include "platform/store/Record.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

namespace corvane {
class Workspace;
class AutomationRun;
} // namespace corvane

class QVBoxLayout;

namespace corvane::design {

class AutomationRunActions;
class KestoButton;

// The card of a workspace's latest automation run: reviewer running, review required (approve,
// request changes with feedback, discard), blocked, approved or failed. Shows nothing, taking no
// space, for every other status. Redraws when the workspace's status changes and on
// "CorvaneAutomationRunDidUpdate" for this workspace.
class AutomationRunBanner : public QWidget
{
    Q_OBJECT
public:
    enum class Card { none, reviewing, review, status };

    AutomationRunBanner(const store::Ref<Workspace> &workspace, AutomationRunActions *actions,
                        NotificationCenter &center = NotificationCenter::shared(), QWidget *parent = nullptr);
    ~AutomationRunBanner() override;

    // The workspace's runs, latest start first (stable for equal starts); none without runs.
    static store::Ref<AutomationRun> latestRun(const Workspace &workspace);

    int refreshTick() const { return m_refreshTick; }
    QString feedbackText() const { return m_feedbackText; }
    bool isRequestingChanges() const { return m_requestingChanges; }
    Card card() const { return m_card; }

    // Texts and controls of the shown card, for hosts' tests and accessibility.
    QString titleText() const;
    QString messageText() const;
    // "Iter N", or empty when the card has no iteration label.
    QString iterationText() const;
    QColor tintColor() const { return m_tint; }
    KestoButton *button(const QString &title) const;
    QPlainTextEdit *feedbackField() const { return m_feedbackField; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void approve();
    void requestChanges();
    void cancelFeedback();
    void sendFeedback();
    void discardRun();

protected:
    void changeEvent(QEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QWidget *buildCard(AutomationRunStatus status);
    void updateSendEnabled();
    void adjustFeedbackHeight();

    store::Ref<Workspace> m_workspace;
    AutomationRunActions *m_actions;
    int m_refreshTick = 0;
    QString m_feedbackText;
    bool m_requestingChanges = false;

    Card m_card = Card::none;
    QColor m_tint;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_cardWidget;
    QPointer<QPlainTextEdit> m_feedbackField;
    bool m_rebuildPending = false;
    ObserverToken m_notificationToken;
    store::ObservationToken m_observation;
};

} // namespace corvane::design
