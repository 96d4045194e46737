/*
 * Takes an API key and writes it to the profile's auth.json, then updates the sign-in facts on the
 * profile. The directory is worked out from the profile's Codex home and m_home, both for the note
 * on the sheet and for the write. save() goes in a fixed order: file first, profile second,
 * onSaved last. A failed file write stops it and keeps the sheet usable, while a failed profile
 * save is only logged. m_isSaving guards the whole run.
 */
#include "ui/profiles/CodexApiKeySheetView.h"

#include "model/Profile.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/store/ModelContext.h"
#include "ui/design/DesignTokens.h"
#include "ui/design/PaletteFollower.h"
#include "ui/profiles/CodexAuthFile.h"
#include "ui/profiles/SignInSheetFrame.h"

#include <QBoxLayout>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace corvane {

using namespace design;

namespace {

const char *const kTag = "CodexApiKey";

void colorText(QLabel *label, const QColor &color)
{
    design::useTextTone(label, color);
}

} // namespace

// The profile and the clock may both be null: without a clock the system one is used, and an empty
// home means the user's home directory.
CodexApiKeySheetView::CodexApiKeySheetView(store::Ref<Profile> profile, QWidget *parent, Clock *clock,
                                           QString home)
    : SheetDialog(parent)
    , m_profile(std::move(profile))
    , m_clock(clock)
    , m_home(home.isEmpty() ? QDir::homePath() : std::move(home))
{
    setObjectName(QStringLiteral("codexApiKeySheet"));
    setWindowTitle(tr("Use ChatGPT API Key"));
    setFixedWidth(sheetWidth);
    const DesignColors colors = DesignColors::of(this);
    const auto frame = profiles::SignInSheetFrame::build(
        this, QStringLiteral("key.fill"), colors.indigo, tr("Use ChatGPT API Key"),
        tr("Sign in with a raw OpenAI API key instead of the ChatGPT OAuth flow."), 20);
    frame.body->setSpacing(10);
    auto *label = new QLabel(tr("API Key"), this);
    design::followDesignFont(label, 11, QFont::Medium, false);
    colorText(label, colors.secondary);
    frame.body->addWidget(label);
    m_key = new QLineEdit(this);
    m_key->setObjectName(QStringLiteral("apiKeyField"));
    m_key->setEchoMode(QLineEdit::Password);
    design::followDesignFont(m_key, 12, QFont::Normal, false, true);
    m_key->setPlaceholderText(QStringLiteral("sk-…"));
    frame.body->addWidget(m_key);
    // The path is put into the text once, here, and relies on m_profile and m_home being
    // initialised already.
    m_note = new QLabel(
        tr("Stored at %1. The key replaces any existing OAuth tokens for this profile.").arg(authFilePath()),
        this);
    design::followDesignFont(m_note, 10, QFont::Normal, false);
    m_note->setWordWrap(true);
    colorText(m_note, colors.tertiary);
    frame.body->addWidget(m_note);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("errorLabel"));
    design::followDesignFont(m_error, 11, QFont::Normal, false);
    m_error->setWordWrap(true);
    colorText(m_error, colors.red);
    m_error->hide();
    frame.body->addWidget(m_error);

    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(tr("Save"), this);
    m_save->setObjectName(QStringLiteral("saveButton"));
    m_save->setDefault(true);
    frame.footer->addWidget(m_cancel);
    frame.footer->addWidget(m_save);
    connect(m_cancel, &QPushButton::clicked, this, &CodexApiKeySheetView::onCancel);
    connect(m_save, &QPushButton::clicked, this, &CodexApiKeySheetView::save);
    connect(m_key, &QLineEdit::textChanged, this, &CodexApiKeySheetView::updateEnablement);
    updateEnablement();
}

QString CodexApiKeySheetView::codexDirectory() const
{
    // Without a profile there is no directory of its own to pass, and the result rests on m_home
    // alone.
    return codex_auth_file::directory(m_profile ? m_profile->codexHomeDir() : std::nullopt, m_home);
}

QString CodexApiKeySheetView::authFilePath() const
{
    return codex_auth_file::path(codexDirectory());
}

void CodexApiKeySheetView::updateEnablement()
{
    // Has to be called after each change of m_isSaving as well, since only text edits trigger it
    // by themselves.
    m_save->setEnabled(!m_key->text().trimmed().isEmpty() && !m_isSaving);
}

void CodexApiKeySheetView::save()
{
    const QString key = m_key->text().trimmed();
    // Repeats the button's conditions, so a direct call with a blank key or during a running save
    // does nothing.
    if (key.isEmpty() || m_isSaving)
        return;
    m_isSaving = true;
    updateEnablement();
    // A returned value is the error text. The profile has not been touched at this point, and
    // clearing the flag lets the user try again.
    if (const auto error = codex_auth_file::write(codexDirectory(), key)) {
        m_errorMessage = QStringLiteral("Couldn't write auth.json: ") + *error;
        m_error->setText(*m_errorMessage);
        m_error->show();
        clog(kTag) << "Could not write auth.json:" << *error;
        m_isSaving = false;
        updateEnablement();
        return;
    }
    if (m_profile) {
        // The key takes the place of the OAuth tokens, so the account email is cleared and the
        // sign-in time is set to now.
        m_profile->setCodexAccountEmail(std::nullopt);
        m_profile->setCodexLastLoginAt((m_clock ? *m_clock : Clock::system()).now());
        // A profile without a context keeps the new values in memory, and nothing is saved here.
        if (store::ModelContext *context = m_profile->context()) {
            try {
                context->save();
            } catch (const std::exception &error) {
                // The file holds the key; the sign-in time is only a display fact.
                clog(kTag) << "Could not save the profile's sign-in time:" << error.what();
            }
        }
    }
    // Sent even if saving the profile failed, because the key is already on disk. The flag is
    // still set while directly connected slots run, so a save() from one of them returns at once.
    // Members are used after the signal, so such a slot must not delete the sheet on the spot.
    Q_EMIT onSaved();
    m_isSaving = false;
    updateEnablement();
}

} // namespace corvane
