#pragma once

#include "ui/onboarding/OnboardingChecklistItem.h"
#include "ui/onboarding/OnboardingValidator.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Clock;
class TimerHandle;

// The state behind the onboarding checklist: checks every item when the checklist comes on screen
// and again shortly after the user comes back to one of the application's windows, runs an item's
// action and records its outcome in the item's status and log. Main thread.
class OnboardingChecklistViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int revalidateDelayMs = 250;

    explicit OnboardingChecklistViewModel(std::vector<OnboardingChecklistItem> items,
                                          std::shared_ptr<OnboardingValidator> validator
                                          = std::make_shared<OnboardingValidator>(),
                                          Clock *clock = nullptr, QObject *parent = nullptr);
    ~OnboardingChecklistViewModel() override;

    const std::vector<OnboardingChecklistItem> &items() const { return m_items; }
    const std::optional<QString> &currentlyInstallingId() const { return m_currentlyInstallingId; }

    // Follows the focus window and starts the first validation.
    void start();
    QCoro::Task<void> validateAll();
    void scheduleRevalidate();
    QCoro::Task<void> performAction(QString id);

    bool requiredItemsOK() const;
    bool isItemOK(const QString &id) const;
    bool isGated(const OnboardingChecklistItem &item) const;
    std::optional<QString> gatingDependencyTitle(const OnboardingChecklistItem &item) const;

signals:
    void itemsChanged();
    void currentlyInstallingIdChanged();

private:
    OnboardingChecklistItem *find(const QString &id);
    const OnboardingChecklistItem *find(const QString &id) const;
    void appendOutput(const QString &chunk, const QString &id);

    std::vector<OnboardingChecklistItem> m_items;
    std::optional<QString> m_currentlyInstallingId;
    std::shared_ptr<OnboardingValidator> m_validator;
    Clock *m_clock;
    std::unique_ptr<TimerHandle> m_revalidate;
    QMetaObject::Connection m_focusObserver;
};

} // namespace corvane
