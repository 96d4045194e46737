#pragma once

#include "ui/onboarding/OnboardingChecklistViewModel.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace corvane {

// One item of the checklist: its symbol, title and subtitle, and what fixes it (install, sign in,
// grant, retry); a failed item's log opens under it.
class OnboardingChecklistRow : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingChecklistRow(QWidget *parent = nullptr);

    void setItem(const OnboardingChecklistItem &item, bool isBusy, bool isGated,
                 const std::optional<QString> &gatingDependencyTitle);
    const OnboardingChecklistItem &item() const { return m_item; }
    bool isFailureExpanded() const { return m_expanded; }
    void setFailureExpanded(bool expanded);

    // The control the status area shows now, for tests and pictures.
    QPushButton *actionButton() const { return m_action; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *logToggle() const { return m_logToggle; }
    QLabel *requiresLabel() const { return m_requires; }
    QLabel *workingLabel() const { return m_working; }
    // What a row says while its action runs: only a dependency is installed.
    static QString workingTitle(OnboardingChecklistItem::Kind::Type kind);
    QPlainTextEdit *failureLog() const { return m_log; }
    // "progress", "ok", "requires", "action", "installing" or "failed".
    QString statusArea() const;

    static QString actionTitle(OnboardingChecklistItem::Kind::Type kind);

signals:
    void actionRequested();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshLog();

    OnboardingChecklistItem m_item;
    bool m_expanded = false;
    bool m_hovered = false;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QStackedWidget *m_status = nullptr;
    QWidget *m_progressPage = nullptr;
    QWidget *m_okPage = nullptr;
    QWidget *m_requiresPage = nullptr;
    QWidget *m_actionPage = nullptr;
    QWidget *m_installingPage = nullptr;
    QWidget *m_failedPage = nullptr;
    QLabel *m_requires = nullptr;
    QLabel *m_working = nullptr;
    QPushButton *m_action = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_logToggle = nullptr;
    QWidget *m_logFrame = nullptr;
    QPlainTextEdit *m_log = nullptr;
};

// The second stage: what the application needs, one row per item with its state and the action that
// fixes it, and Continue once every required item is ready and one agent tool is installed and
// signed in.
class OnboardingChecklistView : public QWidget
{
    Q_OBJECT
public:
    OnboardingChecklistView(std::unique_ptr<OnboardingChecklistViewModel> model,
                            std::function<void()> onContinue, QWidget *parent = nullptr);

    OnboardingChecklistViewModel &model() const { return *m_model; }
    QPushButton *continueButton() const { return m_continue; }
    QLabel *hint() const { return m_hint; }
    OnboardingChecklistRow *row(const QString &id) const { return m_rows.value(id); }
    // Off: the items keep the states they were given (pictures of the checklist).
    void setStartsChecksWhenShown(bool starts) { m_started = !starts; }

    // Continue: every required item ok and one tool installed and signed in.
    static bool canContinue(const OnboardingChecklistViewModel &model);
    // The hint: required items ok, no tool pair ready.
    static bool showsHint(const OnboardingChecklistViewModel &model);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    std::unique_ptr<OnboardingChecklistViewModel> m_model;
    std::function<void()> m_onContinue;
    QVBoxLayout *m_list = nullptr;
    QHash<QString, OnboardingChecklistRow *> m_rows;
    QLabel *m_hint = nullptr;
    QPushButton *m_continue = nullptr;
    bool m_started = false;
};

} // namespace corvane
