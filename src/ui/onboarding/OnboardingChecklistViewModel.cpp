/*
 * Holds the checklist items and moves them between states according to the validator's answers.
 * validateAll checks all idle items side by side, while performAction runs one item's action and
 * then checks that item again; the installing status marks an item as taken, and validation leaves
 * it alone until the action settles it. Both are coroutines that can outlive the model, so they
 * keep the validator by shared pointer, watch the model through a QPointer and look items up by id
 * after waiting. The view learns of changes through two signals and reads the rest with the const
 * queries.
 */
#include "ui/onboarding/OnboardingChecklistViewModel.h"

#include "platform/Clock.h"

#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

namespace corvane {

using Status = OnboardingChecklistItem::Status;

// A null clock means the system clock. The validator is used without a null test, so it must be
// set.
OnboardingChecklistViewModel::OnboardingChecklistViewModel(std::vector<OnboardingChecklistItem> items,
                                                           std::shared_ptr<OnboardingValidator> validator,
                                                           Clock *clock, QObject *parent)
    : QObject(parent)
    , m_items(std::move(items))
    , m_validator(std::move(validator))
    , m_clock(clock ? clock : &Clock::system())
{
}

OnboardingChecklistViewModel::~OnboardingChecklistViewModel()
{
    QObject::disconnect(m_focusObserver);
}

// Returns the first item with this id, or null. The pointer leads into m_items, so look it up
// again after a co_await instead of keeping it.
OnboardingChecklistItem *OnboardingChecklistViewModel::find(const QString &id)
{
    for (OnboardingChecklistItem &item : m_items)
        if (item.id == id)
            return &item;
    return nullptr;
}

const OnboardingChecklistItem *OnboardingChecklistViewModel::find(const QString &id) const
{
    // The cast only shares the search: nothing is changed, and the result goes back as const.
    return const_cast<OnboardingChecklistViewModel *>(this)->find(id);
}

void OnboardingChecklistViewModel::start()
{
    // A permission granted or a tool installed elsewhere shows up when the user comes back.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_focusObserver = connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
            // The window is null when focus leaves the application, so only gaining focus triggers
            // a new check.
            if (window)
                scheduleRevalidate();
        });
    // The model is passed as a parameter because a coroutine keeps its parameters in its frame,
    // whereas captures would die with this temporary lambda.
    [](QPointer<OnboardingChecklistViewModel> self) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto validation = self->validateAll();
        co_await std::move(validation);
    }(this);
}

void OnboardingChecklistViewModel::scheduleRevalidate()
{
    const QPointer<OnboardingChecklistViewModel> self(this);
    m_revalidate = m_clock->schedule(revalidateDelayMs, this, [self] {
        // The model may be destroyed during the delay.
        if (!self)
            return;
        [](QPointer<OnboardingChecklistViewModel> model) -> QCoro::Task<void> {
            if (!model)
                co_return;
            auto validation = model->validateAll();
            co_await std::move(validation);
        }(self);
    });
}

// Finishes when the slowest check has landed. The items are copied first, so the checks do not
// refer into m_items while they wait.
QCoro::Task<void> OnboardingChecklistViewModel::validateAll()
{
    const QPointer<OnboardingChecklistViewModel> self(this);
    const std::shared_ptr<OnboardingValidator> validator = m_validator;
    std::vector<OnboardingChecklistItem> toCheck;
    bool shownChecking = false;
    for (OnboardingChecklistItem &item : m_items) {
        if (item.status.is(Status::Case::installing))
            continue;
        // Only an item never checked shows progress; a second look keeps what the row shows (a
        // failure's open log, Continue, the hint) until an answer differs.
        if (item.status.is(Status::Case::unknown)) {
            item.status = Status { Status::Case::checking, {} };
            shownChecking = true;
        }
        toCheck.push_back(item);
    }
    // Sent before any check starts, since a check that answers without waiting would otherwise
    // report its result ahead of the progress state.
    if (shownChecking)
        Q_EMIT itemsChanged();
    // Every check starts now (tasks run at once) and overlaps the others while it waits; each result
    // lands as it comes, whatever order they finish in.
    std::vector<QCoro::Task<void>> checks;
    checks.reserve(toCheck.size());
    for (const OnboardingChecklistItem &item : toCheck) {
        checks.push_back([](QPointer<OnboardingChecklistViewModel> model,
                            std::shared_ptr<OnboardingValidator> v,
                            OnboardingChecklistItem checked) -> QCoro::Task<void> {
            auto checking = v->check(checked);
            const Status status = co_await std::move(checking);
            if (!model)
                co_return;
            // The item is looked up now because its status may have changed during the wait; the
            // rules below compare the answer with the present state, not with the copy that was
            // checked.
            OnboardingChecklistItem *current = model->find(checked.id);
            // An action started meanwhile decides the item itself.
            if (!current || current->status.is(Status::Case::installing))
                co_return;
            // Still missing after a failed action: the failure and its log stay.
            if (status.is(Status::Case::missing) && current->status.is(Status::Case::failed))
                co_return;
            // An unchanged answer emits nothing, so a repeated validation does not refresh the
            // rows needlessly.
            if (current->status == status)
                co_return;
            current->status = status;
            if (status.is(Status::Case::ok))
                current->failureLog.clear();
            Q_EMIT model->itemsChanged();
        }(self, validator, item));
    }
    // The order of waiting does not slow anything down, as all checks are already running: waits
    // of 1, 3 and 2 seconds end after about 3, not 6.
    for (QCoro::Task<void> &check : checks)
        co_await check;
}

// Runs the item's action and settles its status. `id` is taken by value because the coroutine may
// still need it after the caller's string is gone. An unknown id returns without a signal.
QCoro::Task<void> OnboardingChecklistViewModel::performAction(QString id)
{
    OnboardingChecklistItem *item = find(id);
    if (!item)
        co_return;
    item->status = Status { Status::Case::installing, {} };
    item->failureLog.clear();
    m_currentlyInstallingId = id;
    Q_EMIT itemsChanged();
    Q_EMIT currentlyInstallingIdChanged();

    // Taken after the reset, so the validator works on an item marked installing with an empty
    // log.
    const OnboardingChecklistItem copy = *item;
    const QPointer<OnboardingChecklistViewModel> self(this);
    const std::shared_ptr<OnboardingValidator> validator = m_validator;
    const OnboardingValidator::Output output = [self, id](const QString &chunk) {
        if (self)
            self->appendOutput(chunk, id);
    };
    auto action = validator->perform(copy, output);
    const bool verdict = co_await std::move(action);
    // The check runs whatever the action returned, and its ok wins: an action that reports false
    // still ends ok if the item is now found.
    auto checking = validator->check(copy);
    const Status checked = co_await std::move(checking);
    // Has to precede find and the members below, which belong to a model that may be gone.
    if (!self)
        co_return;
    if (OnboardingChecklistItem *current = find(id)) {
        if (checked.is(Status::Case::ok)) {
            current->status = checked;
            // Output wins over the verdict: an action that returned true but printed "not found"
            // fails with that text. Only without output does the verdict choose between the two
            // fixed messages.
            current->failureLog.clear();
        } else if (!current->failureLog.isEmpty()) {
            current->status = Status::failed(current->failureLog);
        } else if (verdict) {
            current->status = Status::failed(
                QStringLiteral("Validation did not detect %1 after the action completed.").arg(copy.title));
        } else {
            current->status = Status::failed(QStringLiteral("Action failed."));
        }
        Q_EMIT itemsChanged();
    }
    // Actions can overlap. If A starts and then B, the id is B; A finishing leaves it alone, and B
    // finishing clears it.
    if (m_currentlyInstallingId == id) {
        m_currentlyInstallingId.reset();
        Q_EMIT currentlyInstallingIdChanged();
    }
}

// Collects output while the action runs. The row shows it only once the item has failed; success
// clears it.
void OnboardingChecklistViewModel::appendOutput(const QString &chunk, const QString &id)
{
    if (OnboardingChecklistItem *item = find(id)) {
        item->failureLog += chunk;
        Q_EMIT itemsChanged();
    }
}

// True as well when no item is required or the list is empty.
bool OnboardingChecklistViewModel::requiredItemsOK() const
{
    for (const OnboardingChecklistItem &item : m_items)
        if (item.isRequired && !item.status.is(Status::Case::ok))
            return false;
    return true;
}

bool OnboardingChecklistViewModel::isItemOK(const QString &id) const
{
    const OnboardingChecklistItem *item = find(id);
    return item && item->status.is(Status::Case::ok);
}

bool OnboardingChecklistViewModel::isGated(const OnboardingChecklistItem &item) const
{
    return gatingDependencyTitle(item).has_value();
}

// Looks one step only: if A depends on B and B on C, A is gated by B's status alone. Any status
// but ok gates, including checking and failed. A dependency id that is not in the list does not
// gate.
std::optional<QString>
OnboardingChecklistViewModel::gatingDependencyTitle(const OnboardingChecklistItem &item) const
{
    if (!item.dependsOn)
        return std::nullopt;
    const OnboardingChecklistItem *dependency = find(*item.dependsOn);
    if (!dependency || dependency->status.is(Status::Case::ok))
        return std::nullopt;
    return dependency->title;
}

} // namespace corvane
