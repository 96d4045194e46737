#pragma once

#include "model/AgentModelDescriptor.h"
#include "model/Profile.h"
#include "services/ProfileAuthMonitor.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace corvane::profilecard {

using AuthState = ProfileAuthMonitor::AuthState;

// The account a row of the card stands for: Claude through `claude`, ChatGPT through `codex`.
enum class AccountTool { claude, chatGPT };

// The catalogue entries both model menus list: not hidden, and of a tool that is signed in.
QList<AgentModelDescriptor> availableModels(const AuthState &claudeState, const AuthState &codexState,
                                            const QSet<QString> &hiddenModelIds);
// An entry of a model menu: "Claude · Sonnet 4.5".
QString modelEntryTitle(const AgentModelDescriptor &model);

// The text after the bullet of an account row.
QString accountDetail(const AuthState &state, const std::optional<QString> &storedEmail);
// The header's line under the name: the stored Claude e-mail; without one, what the Claude row
// says of a signed-in account (an API key has no e-mail), else "Not signed in".
QString headerDetail(const AuthState &claudeState, const std::optional<QString> &storedEmail);
// The row's second line, when it has one.
std::optional<QString> accountStatusLine(const AuthState &state, const std::optional<QDateTime> &loginDate,
                                         AccountTool tool);
// A stored sign-in time in the user's locale, short date and time.
QString loginDateText(const QDateTime &date);

enum class StatusMark { verified, notChecked, checking, signedOut, unreachable };
StatusMark statusMark(const AuthState &state);

enum class StateButton { none, reverify, check, signIn };
StateButton stateButton(const AuthState &state);
QString stateButtonTitle(StateButton button);
// "Use API Key…" is offered while ChatGPT is not signed in.
bool offersApiKey(const AuthState &codexState);

// The swatch shown as chosen: the stored colour when it is one of the ten, else blue.
ProfileColor selectedColor(const std::optional<QString> &colorHex);

// The card's menu, in order. A separator has no action.
struct MenuEntry {
    enum class Action { none, rename, setDefault, moveUp, moveDown, revealConfigDir, remove };
    Action action = Action::none;
    QString title;
    bool enabled = true;
    bool destructive = false;

    bool isSeparator() const { return action == Action::none; }
};
QList<MenuEntry> menuEntries(bool isDefault, bool isFirst, bool isLast);

// The delete confirmation; with no profile its title reads "Delete "Profile"?".
QString deleteConfirmationTitle(const std::optional<QString> &name);
QString deleteConfirmationMessage(const QString &name, const QString &configDirPath);

// Where the codex sign-in runs: the profile's codex home, else ".codex" in the home folder.
QString codexLoginDirectory(const std::optional<QString> &codexHomeDir, const QString &home);

// The list with the profile moved by `offset` places, or none when it is not in the list or would
// leave it.
std::optional<std::vector<store::Ref<Profile>>>
movedProfiles(const std::vector<store::Ref<Profile>> &profiles, const QUuid &id, int offset);

} // namespace corvane::profilecard
