/*
 * Turns a profile's sign-in state and stored values into what its card displays: texts, status
 * mark, state button, menu and delete confirmation, and works out the reordered list for a move.
 * The functions keep no state of their own; each computes its result from its arguments, so they
 * can be called in any order and again whenever a state changes. The switches over the state kind
 * have no default label, which lets a compiler warn when a new kind is left unhandled.
 */
#include "ui/preferences/ProfileCardTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace corvane::profilecard {

namespace {

using Kind = AuthState::Kind;

// Nothing here is a QObject, so the translation context is named by hand. A text without a
// translation in that context comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("ProfileCard", text);
}

} // namespace

QList<AgentModelDescriptor> availableModels(const AuthState &claudeState, const AuthState &codexState,
                                            const QSet<QString> &hiddenModelIds)
{
    QList<AgentModelDescriptor> models;
    for (const AgentModelDescriptor &model : AgentModelDescriptor::catalogue()) {
        if (hiddenModelIds.contains(model.id))
            continue;
        // Any agent type other than codex follows the Claude state, so a further type would need
        // its own branch.
        const AuthState &state = model.agentType == AgentType::codex ? codexState : claudeState;
        // Unknown and probing count as not signed in: with Claude signed in and codex still
        // probing, only the non-codex models are returned.
        if (state.kind == Kind::signedIn)
            models << model;
    }
    return models;
}

QString modelEntryTitle(const AgentModelDescriptor &model)
{
    return model.providerLabel + QStringLiteral(" \u00B7 ") + model.displayName;
}

QString accountDetail(const AuthState &state, const std::optional<QString> &storedEmail)
{
    switch (state.kind) {
    case Kind::signedIn:
        // The e-mail the state itself reports wins over the stored one, which may be older.
        if (state.email)
            return *state.email;
        return storedEmail.value_or(tr("Signed in"));
    case Kind::unknown:
        return storedEmail.value_or(tr("Not yet checked"));
    case Kind::probing:
        return tr("Checking\u2026");
    case Kind::signedOut:
        return tr("Signed out");
    case Kind::error:
        return tr("Couldn't verify");
    }
    return {};
}

QString headerDetail(const AuthState &claudeState, const std::optional<QString> &storedEmail)
{
    // The stored e-mail wins here even when the state is signedOut or error, whereas accountDetail
    // lets the state decide first.
    if (storedEmail)
        return *storedEmail;
    if (claudeState.kind == Kind::signedIn)
        return accountDetail(claudeState, std::nullopt);
    return tr("Not signed in");
}

QString loginDateText(const QDateTime &date)
{
    const QLocale locale;
    // Date and time both come from the converted value: 23:30 UTC in a zone two hours ahead must
    // read 01:30 on the next day.
    const QDateTime local = date.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

std::optional<QString> accountStatusLine(const AuthState &state, const std::optional<QDateTime> &loginDate,
                                         AccountTool tool)
{
    switch (state.kind) {
    case Kind::signedIn:
        if (loginDate)
            return tr("Last login ") + loginDateText(*loginDate);
        return tr("Verified just now");
    case Kind::unknown:
    case Kind::probing:
        // While the state is still open an earlier date is worth showing; without one the row has
        // no second line.
        if (loginDate)
            return tr("Last verified ") + loginDateText(*loginDate);
        return std::nullopt;
    case Kind::signedOut:
        return tool == AccountTool::claude ? tr("Sign in to run Claude chats on this profile.")
                                           : tr("Sign in with ChatGPT or use an OpenAI API key.");
    case Kind::error:
        return tool == AccountTool::claude
            ? tr("The `claude` CLI couldn't be reached. Make sure it's installed.")
            : tr("The `codex` CLI couldn't be reached. Make sure it's installed.");
    }
    return std::nullopt;
}

StatusMark statusMark(const AuthState &state)
{
    switch (state.kind) {
    case Kind::signedIn:
        return StatusMark::verified;
    case Kind::unknown:
        return StatusMark::notChecked;
    case Kind::probing:
        return StatusMark::checking;
    case Kind::signedOut:
        return StatusMark::signedOut;
    case Kind::error:
        return StatusMark::unreachable;
    }
    return StatusMark::notChecked;
}

StateButton stateButton(const AuthState &state)
{
    switch (state.kind) {
    case Kind::signedIn:
        return StateButton::reverify;
    case Kind::unknown:
        return StateButton::check;
    case Kind::probing:
        // No button during a probe, so the row cannot start another one.
        return StateButton::none;
    case Kind::signedOut:
    case Kind::error:
        return StateButton::signIn;
    }
    return StateButton::none;
}

QString stateButtonTitle(StateButton button)
{
    switch (button) {
    case StateButton::reverify:
        return tr("Re-verify");
    case StateButton::check:
        return tr("Check");
    case StateButton::signIn:
        return tr("Sign In\u2026");
    case StateButton::none:
        break;
    }
    return {};
}

bool offersApiKey(const AuthState &codexState)
{
    // True for unknown, probing and error as well, not just signedOut.
    return codexState.kind != Kind::signedIn;
}

ProfileColor selectedColor(const std::optional<QString> &colorHex)
{
    return profile_color::fromHex(colorHex).value_or(ProfileColor::blue);
}

QList<MenuEntry> menuEntries(bool isDefault, bool isFirst, bool isLast)
{
    using Action = MenuEntry::Action;
    QList<MenuEntry> entries;
    entries << MenuEntry { Action::rename, tr("Rename\u2026") };
    // Left out rather than disabled, so the default profile has eight entries and others nine.
    // Callers must go by the action, not the position.
    if (!isDefault)
        entries << MenuEntry { Action::setDefault, tr("Set as Default") };
    entries << MenuEntry {};
    // A sole profile is both first and last, so both moves are shown disabled.
    entries << MenuEntry { Action::moveUp, tr("Move Up"), !isFirst };
    entries << MenuEntry { Action::moveDown, tr("Move Down"), !isLast };
    entries << MenuEntry {};
    entries << MenuEntry { Action::revealConfigDir, tr("Show Config Dir in File Manager") };
    entries << MenuEntry {};
    entries << MenuEntry { Action::remove, tr("Delete\u2026"), !isDefault, true };
    return entries;
}

QString deleteConfirmationTitle(const std::optional<QString> &name)
{
    return tr("Delete") + QLatin1Char(' ') + QLatin1Char('"') + name.value_or(tr("Profile"))
        + QLatin1Char('"') + QLatin1Char('?');
}

QString deleteConfirmationMessage(const QString &name, const QString &configDirPath)
{
    // The quoted button name must read like the button in presentDeletion, which is translated by
    // the view's own tr.
    return tr("Projects assigned to ") + QLatin1Char('"') + name + QLatin1Char('"')
        + tr(" will be moved to the default profile. ") + QLatin1Char('"') + tr("Delete Profile and Files")
        + QLatin1Char('"') + tr(" will additionally remove the on-disk config directory at ") + configDirPath
        + QLatin1Char('.');
}

QString codexLoginDirectory(const std::optional<QString> &codexHomeDir, const QString &home)
{
    if (codexHomeDir)
        return *codexHomeDir;
    return QDir(home).filePath(QStringLiteral(".codex"));
}

std::optional<std::vector<store::Ref<Profile>>>
movedProfiles(const std::vector<store::Ref<Profile>> &profiles, const QUuid &id, int offset)
{
    const auto found = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const auto &profile) { return profile->id() == id; });
    if (found == profiles.end())
        return std::nullopt;
    const auto position = std::distance(profiles.begin(), found);
    // Signed arithmetic: position 0 with offset -1 gives -1, which the range check rejects,
    // instead of wrapping to a huge index.
    const auto target = position + offset;
    if (target < 0 || target >= std::ssize(profiles))
        return std::nullopt;
    std::vector<store::Ref<Profile>> moved = profiles;
    store::Ref<Profile> profile = moved[std::size_t(position)];
    moved.erase(moved.begin() + position);
    // The target counts places after the removal. Moving A by +1 in A, B, C: position 0, target 1,
    // the erase leaves B, C and the insert gives B, A, C. The highest target, size - 1, is then
    // the end of the shortened list and still valid.
    moved.insert(moved.begin() + target, std::move(profile));
    return moved;
}

} // namespace corvane::profilecard
