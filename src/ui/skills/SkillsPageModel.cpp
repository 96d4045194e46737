/*
 * Holds the state behind the skills grid and the open skill's editor, and moves it between the
 * files on disk, the scanned records and the inspector. Navigation goes through setNavState, which
 * opens a skill by reading its file into an edit text and a saved text, or returns to the grid and
 * republishes the cards. Unsaved work shows as a difference within such a pair, or as a dirty
 * inspector. One followed file for the skill and one for the page report changes on disk, and
 * saving is refused until a reported change is settled. Creating, copying, importing or deleting a
 * skill ends in a scan, which refreshes the cards.
 */
#include "ui/skills/SkillsPageModel.h"

#include <QDir>
#include <QFileInfo>

#include "library/Frontmatter.h"
#include "library/LibraryError.h"
#include "library/LibraryFiles.h"
#include "library/SkillFiles.h"
#include "model/SkillVersion.h"
#include "platform/Failure.h"
#include "platform/FileStamp.h"
#include "platform/store/ModelContainer.h"
#include "ui/inspector/InspectorViewModel.h"

#include <QUuid>

namespace corvane {

namespace {

// The description a failed file operation shows.
template<class Body> std::optional<QString> attempt(Body &&body)
{
    // No value means success, so callers test the result as a failure flag. These two error types
    // become text; any other exception passes through to the caller.
    try {
        body();
        return std::nullopt;
    } catch (const LibraryError &error) {
        return error.description();
    } catch (const store::StoreError &error) {
        return error.description();
    }
}

std::optional<QUrl> projectOf(const SkillLocation &location)
{
    return location.project;
}

} // namespace

// The card copies the record's values at this moment, so a later change to the record does not
// reach it until publishCards builds a new one. The reference to the record is kept beside the
// copies, and counts() reads through it.
SkillCardData SkillCardData::of(const store::Ref<Skill> &skill)
{
    SkillCardData card;
    card.skill = skill;
    card.id = skill->id();
    card.name = skill->name();
    card.description = skill->skillDescription();
    card.isCommand = skill->type() == SkillType::userInvoked;
    card.isProjectSource = skill->sourceKind() == SkillSourceKind::project;
    card.badge = card.isProjectSource ? skill->sourceLabel() : QStringLiteral("Global");
    card.fileCount = skill->fileCount();
    card.filePath = skill->filePath();
    return card;
}

QString SkillCardData::fileCountText(qint64 count)
{
    // Exactly 1 takes the singular; 0 gives "0 files" and 2 gives "2 files".
    return count == 1 ? QObject::tr("%1 file").arg(count) : QObject::tr("%1 files").arg(count);
}

// The inspector is already read during construction and is used later without a check, so it must
// not be null.
SkillsPageModel::SkillsPageModel(std::shared_ptr<store::ModelContainer> container,
                                 InspectorViewModel *inspector, QList<QUrl> projectPaths, QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_inspector(inspector)
    , m_projectPaths(std::move(projectPaths))
    , m_service(std::make_unique<SkillsService>())
    , m_skillFile(new FollowedFile(this))
    , m_pageFile(new FollowedFile(this))
{
    // Lets the skill reference travel in a QVariant or a queued signal.
    qRegisterMetaType<store::Ref<Skill>>();
    connect(m_skillFile, &FollowedFile::changedOnDisk, this, &SkillsPageModel::skillFileChanged);
    connect(m_pageFile, &FollowedFile::changedOnDisk, this, &SkillsPageModel::pageFileChanged);
    UnsavedTexts::shared().add(this, [this] { return unsavedTexts(); });
    connect(m_service.get(), &SkillsService::isLoadingChanged, this, [this](bool loading) {
        // Each finished scan publishes: a record changed in place (a new description, a page
        // added on disk) leaves the service's list equal but not what the cards show.
        if (!loading)
            publishCards();
        // Set after the cards are published. With an empty grid and a scan that finds three
        // skills, gridState() then goes from loading straight to cards; the other way round it
        // would pass through empty.
        m_isLoading.set(loading);
    });

    // The getter's result is dropped: the call is made so that its read is recorded, and that
    // record is what the observer below watches.
    const store::AccessList pageRead = store::trackAccess([this] { m_inspector->selectedSkillPage(); });
    m_inspectorPageObserver = store::observe(pageRead, this, [this] { followInspectorPage(); });
    m_contentObserver = NotificationCenter::shared().addObserver(
        QString::fromLatin1(skillContentDidChange), this,
        [this](const QString &, const QVariantMap &userInfo) { skillContentChanged(userInfo); });
}

SkillsPageModel::~SkillsPageModel()
{
    // The registered callback captures this object, so it must not stay registered once the object
    // is gone.
    UnsavedTexts::shared().remove(this);
}

store::ModelContext &SkillsPageModel::mainContext() const
{
    return m_container->mainContext();
}

void SkillsPageModel::setProjectPaths(const QList<QUrl> &paths)
{
    // An equal list starts no scan. The comparison includes order, so the same paths in another
    // order do start one.
    if (paths == m_projectPaths)
        return;
    m_projectPaths = paths;
    reload();
}

void SkillsPageModel::appear()
{
    reload();
}

void SkillsPageModel::reload()
{
    // The cards stay as they are here; they are replaced when the service reports that loading has
    // ended.
    m_service->reload(mainContext(), m_projectPaths);
}

void SkillsPageModel::publishCards()
{
    // The list is built anew rather than patched, so skills that went, came or changed in place
    // are all covered.
    std::vector<SkillCardData> cards;
    cards.reserve(m_service->skills().size());
    for (const auto &skill : m_service->skills())
        cards.push_back(SkillCardData::of(skill));
    m_cards.set(std::move(cards));
}

SkillsPageModel::Counts SkillsPageModel::counts() const
{
    // The total is the sum of the other two: five cards, two of them with the raw text "project",
    // give 5, 2 and 3. Any other raw text falls under global.
    Counts counts;
    for (const SkillCardData &card : cards()) {
        ++counts.total;
        // Only the exact raw text "project" counts as a project skill.
        if (card.skill->sourceKindRaw() == QLatin1String("project"))
            ++counts.project;
        else
            ++counts.global;
    }
    return counts;
}

SkillsPageModel::GridState SkillsPageModel::gridState() const
{
    // Cards win over loading, so a rescan leaves the grid in view. The loading state shows only
    // while there is nothing to display yet.
    if (!cards().empty())
        return GridState::cards;
    return isLoading() ? GridState::loading : GridState::empty;
}

bool SkillsPageModel::hasUnsavedChanges() const
{
    // The body is compared here, while the skill's other fields are edited in the inspector, which
    // keeps its own dirty state. Either one alone makes the skill unsaved.
    return editText() != savedText() || m_inspector->isSkillDirty();
}

bool SkillsPageModel::hasUnsavedPageChanges() const
{
    // Without an open page the two page texts count for nothing, whatever they still hold.
    return selectedPage().has_value() && pageEditText() != pageSavedText();
}

void SkillsPageModel::setNavState(const SkillsNavState &state)
{
    // When the state does not change, nothing is reopened, so choosing the skill that is already
    // open does not read its file again over the current edits.
    if (!m_navState.set(state))
        return;
    if (state.isGrid())
        returnToGrid();
    else
        openSkill(state.skill);
}

namespace {

// What could not be read is never written over with what the editor shows instead.
QString unreadableText()
{
    return QObject::tr("This file is too large or not UTF-8 text, so it was not loaded; saving here would "
                       "overwrite it. Edit it in another editor.");
}

} // namespace

// Makes the file on disk the new starting point for the body and the inspector's fields. Edits are
// replaced without a question, so a caller that wants to keep them must check before calling. It
// can set the save error, so callers clear the old one first.
void SkillsPageModel::readSkillFile(const Skill &skill)
{
    const QString path = skill.filePath();
    bool byteOrderMark = false;
    const auto [text, stamp]
        = readWithStamp(path, [&] { return m_service->readSkillContent(skill, &byteOrderMark); });
    // The stamp is the one returned with the text, not one taken afterwards, so a write that
    // follows the read still counts as a change.
    m_skillFile->follow(path, stamp);
    m_skillText.reset();
    if (text)
        m_skillText = libraryfiles::FileText { *text, byteOrderMark };
    m_skillChangedOnDisk.set(false);
    m_skillDeletedOnDisk.set(!stamp);
    // A failed read has two causes, told apart here. A missing file is marked deleted and not
    // unreadable; a file that exists but gave no text is unreadable, and saveSkill then refuses to
    // write.
    m_bodyUnreadable = !text && QFileInfo::exists(path);
    // Said at once: the editor shows none of the file, and a save will not write over it.
    if (m_bodyUnreadable)
        setSaveError(unreadableText());
    // The editor holds the body without its frontmatter. Both texts get the same value, so the
    // body starts out unchanged; with nothing read, both are empty.
    const QString body = text ? parseFrontmatter(*text).body : QString();
    setEditText(body);
    setSavedText(body);
    // With no text there are no keys to show, so the inspector keeps the values it has.
    if (!text)
        return;
    // The keys as the file has them now, which the record shows only after the next scan.
    const ScannedSkill read = skillfiles::skillOfText(*text, path, skillfiles::ownName(path));
    InspectorViewModel &inspector = *m_inspector;
    // Keys absent from the file become empty fields. The tools are joined into one line: "Read"
    // and "Bash" show as "Read, Bash".
    inspector.setEditName(read.name);
    inspector.setEditDescription(read.description.value_or(QString()));
    inspector.setEditVersion(read.version.value_or(QString()));
    inspector.setEditArgumentHint(read.argumentHint.value_or(QString()));
    inspector.setEditAllowedTools(read.allowedTools.join(QStringLiteral(", ")));
    // The saved values are read back from the edit fields rather than from the parsed file, so
    // both sides are equal even if a setter adjusts what it is given.
    inspector.setSavedName(inspector.editName());
    inspector.setSavedDescription(inspector.editDescription());
    inspector.setSavedVersion(inspector.editVersion());
    inspector.setSavedArgumentHint(inspector.editArgumentHint());
    inspector.setSavedAllowedTools(inspector.editAllowedTools());
}

void SkillsPageModel::openSkill(const store::Ref<Skill> &skill)
{
    // Errors are cleared before the file is read, since reading may set the unreadable message,
    // which has to stay.
    setSaveError(std::nullopt);
    setGridError(std::nullopt);
    setSelectedPage(std::nullopt);
    m_inspector->setSelectedSkillPage(std::nullopt);
    // The inspector loads the record first and the file is read after it, so the file's keys have
    // the last word where the record is behind.
    m_inspector->loadSkill(skill);
    readSkillFile(*skill);
    Q_EMIT skillSelected(skill);
}

void SkillsPageModel::returnToGrid()
{
    // Following ends before the state is cleared, so a later change to the file is not reported
    // for a skill that is no longer open.
    m_skillFile->stop();
    m_skillText.reset();
    m_skillChangedOnDisk.set(false);
    m_skillDeletedOnDisk.set(false);
    setSelectedPage(std::nullopt);
    m_inspector->setSelectedSkillPage(std::nullopt);
    // Saved edits changed the records the cards were read from.
    publishCards();
    Q_EMIT skillSelected(nullptr);
}

void SkillsPageModel::followInspectorPage()
{
    // The inspector decides which page is open, and this brings the model into line whenever that
    // selection changes.
    const std::optional<SkillPage> page = m_inspector->selectedSkillPage();
    // What is said of one file is not said of the next one shown.
    const bool skillUnreadable = !page && m_navState.peek().skill && m_bodyUnreadable;
    // Closing a page over a skill whose file could not be read brings that skill's message back;
    // opening a page clears it. readPage runs later and may then set the message for the page
    // itself.
    setSaveError(skillUnreadable ? std::optional(unreadableText()) : std::nullopt);
    if (!page) {
        m_pageFile->stop();
        m_pageChangedOnDisk.set(false);
        m_pageDeletedOnDisk.set(false);
        setSelectedPage(std::nullopt);
        return;
    }
    setSelectedPage(page);
    readPage(*page);
}

void SkillsPageModel::readPage(const SkillPage &page)
{
    // The result is empty both for a missing file and for one that cannot be read; the existence
    // check below separates the two, as in readSkillFile.
    const auto [read, stamp]
        = readWithStamp(page.filePath, [&] { return libraryfiles::readFileText(page.filePath); });
    m_pageFile->follow(page.filePath, stamp);
    m_pageChangedOnDisk.set(false);
    m_pageDeletedOnDisk.set(!stamp);
    m_pageUnreadable = !read && QFileInfo::exists(page.filePath);
    if (m_pageUnreadable)
        setSaveError(unreadableText());
    // Remembered so that savePage writes the file back with the same mark, or without one.
    m_pageByteOrderMark = read && read->byteOrderMark;
    const QString text = read ? read->text : QString();
    setPageEditText(text);
    setPageSavedText(text);
}

void SkillsPageModel::skillContentChanged(const QVariantMap &userInfo)
{
    const SkillsNavState &state = m_navState.peek();
    if (state.isGrid())
        return;
    const QUuid id = userInfo.value(QString::fromLatin1(skillIdKey)).toUuid();
    // A notification without a usable id, or about another skill, leaves the editor alone.
    if (id.isNull() || id != state.skill->id())
        return;
    // Unlike skillFileChanged, this does not look at unsaved edits: the announced content replaces
    // them.
    setSaveError(std::nullopt);
    readSkillFile(*state.skill);
    // The open page shows the restored file too, so its next save cannot write older text back.
    if (const std::optional<SkillPage> page = selectedPage()) {
        // A page whose file no longer exists is closed, not shown as an empty text.
        if (QFileInfo::exists(page->filePath)) {
            readPage(*page);
        } else {
            m_inspector->setSelectedSkillPage(std::nullopt);
            setSelectedPage(std::nullopt);
        }
    }
}

void SkillsPageModel::back()
{
    // Going back takes one level at a time: from a page to its skill, and from the skill to the
    // grid.
    if (selectedPage()) {
        // The inspector lets go of the page too: a click on it opens it again.
        m_inspector->setSelectedSkillPage(std::nullopt);
        setSelectedPage(std::nullopt);
        return;
    }
    setNavState(SkillsNavState::grid());
}

void SkillsPageModel::save()
{
    // One file is written per call. With a page open, edits to the skill itself stay unsaved.
    if (selectedPage())
        savePage();
    else
        saveSkill();
}

// Asks whether a save may replace the file. A refusal sets no error text: it shows in the two
// flags, which unsavedTexts reads to pick its message. The flags last until the file is read
// again, kept over or closed.
bool SkillsPageModel::mayWrite(FollowedFile &file, ObservableValue<bool> &changedOnDisk,
                               ObservableValue<bool> &deletedOnDisk)
{
    if (changedOnDisk.peek() || deletedOnDisk.peek())
        return false;
    // The flags may lag behind the disk, so the file is also compared directly before writing.
    if (file.changedElsewhere()) {
        // Seen before its writes have settled: asked about now rather than written over.
        if (file.missingOnDisk())
            deletedOnDisk.set(true);
        else
            changedOnDisk.set(true);
        return false;
    }
    return true;
}

// Sorts a reported change. For a missing file it sets the deleted flag and returns false, as there
// is nothing to read; true leaves the caller to reread the file or, with unsaved edits, to raise
// the changed flag.
bool SkillsPageModel::takeChangeOnDisk(FollowedFile &file, ObservableValue<bool> &changedOnDisk,
                                       ObservableValue<bool> &deletedOnDisk)
{
    if (file.missingOnDisk()) {
        changedOnDisk.set(false);
        deletedOnDisk.set(true);
        return false;
    }
    // A file that was deleted and has come back is handled as a change from here on.
    deletedOnDisk.set(false);
    return true;
}

bool SkillsPageModel::savePage()
{
    const std::optional<SkillPage> page = selectedPage();
    if (!page)
        return false;
    // The message is set again because it may have been cleared since the page was read.
    if (m_pageUnreadable) {
        setSaveError(unreadableText());
        return false;
    }
    if (!mayWrite(*m_pageFile, m_pageChangedOnDisk, m_pageDeletedOnDisk))
        return false;
    const QString text = pageEditText();
    if (const auto error = attempt([&] {
            // Kept or not, a text the page could not read as it is now is not written over.
            libraryfiles::readToWriteOver(page->filePath);
            libraryfiles::writeAtomically(page->filePath, text, m_pageByteOrderMark);
        })) {
        setSaveError(error);
        return false;
    }
    // The stamp is taken anew after the write; with the old one, the model's own save would look
    // like a change from elsewhere.
    m_pageFile->follow(page->filePath, fileStamp(page->filePath));
    // The saved text moves only once the write has succeeded, so a failed save leaves the page
    // unsaved.
    setPageSavedText(text);
    return true;
}

bool SkillsPageModel::saveSkill()
{
    const store::Ref<Skill> skill = m_navState.peek().skill;
    if (!skill)
        return false;
    if (m_bodyUnreadable) {
        setSaveError(unreadableText());
        return false;
    }
    if (!mayWrite(*m_skillFile, m_skillChangedOnDisk, m_skillDeletedOnDisk))
        return false;
    InspectorViewModel &inspector = *m_inspector;
    const QString body = editText();
    const auto error = attempt([&] {
        // The file text last read goes along with the edited fields, so the service has the
        // earlier content at hand and not just the body shown in the editor.
        m_service->saveSkill(*skill, inspector.editName(), inspector.editDescription(),
                             inspector.editVersion(), inspector.editArgumentHint(),
                             inspector.editAllowedTools(), body, &mainContext(), m_skillText);
    });
    if (error) {
        setSaveError(error);
        return false;
    }
    const QString path = skill->filePath();
    // The file is read back because the service puts the whole text together, while the editor has
    // only the body. That text and its stamp are the basis for the next save.
    const auto [written, stamp] = readWithStamp(path, [&] { return libraryfiles::readFileText(path); });
    m_skillFile->follow(path, stamp);
    m_skillText = written;
    // A store failure here is logged and does not fail the save, since the file already holds the
    // new text.
    try {
        mainContext().save();
    } catch (const store::StoreError &storeError) {
        // The file is written; the record catches up at the next scan.
        logFailure("Skills", QStringLiteral("Saving the skill's version"), storeError);
    }
    // From here the current edits count as saved. The failure paths above return earlier and leave
    // the old values, so the edits still show as unsaved.
    setSavedText(body);
    inspector.setSavedName(inspector.editName());
    inspector.setSavedDescription(inspector.editDescription());
    inspector.setSavedVersion(inspector.editVersion());
    inspector.setSavedArgumentHint(inspector.editArgumentHint());
    inspector.setSavedAllowedTools(inspector.editAllowedTools());
    // The inspector's version list is taken again from its record, to include any version this
    // save added.
    if (const store::Ref<Skill> selected = inspector.selectedSkill())
        inspector.setSkillVersions(selected->sortedVersions());
    setSaveError(std::nullopt);
    return true;
}

void SkillsPageModel::skillFileChanged()
{
    const store::Ref<Skill> skill = m_navState.peek().skill;
    if (!skill || !takeChangeOnDisk(*m_skillFile, m_skillChangedOnDisk, m_skillDeletedOnDisk))
        return;
    // With no edits, the new file is simply read and a scan follows. With even one edited field,
    // the text stays and the flag is raised, so the user chooses between keepMyText and
    // useTheFile.
    if (editText() != savedText() || m_inspector->isSkillDirty()) {
        m_skillChangedOnDisk.set(true);
        return;
    }
    setSaveError(std::nullopt);
    readSkillFile(*skill);
    // The record and its card follow at the scan.
    reload();
}

void SkillsPageModel::pageFileChanged()
{
    const std::optional<SkillPage> page = selectedPage();
    if (!page || !takeChangeOnDisk(*m_pageFile, m_pageChangedOnDisk, m_pageDeletedOnDisk))
        return;
    if (hasUnsavedPageChanges()) {
        m_pageChangedOnDisk.set(true);
        return;
    }
    // Reading the page is enough here, without the scan that a changed skill file gets.
    setSaveError(std::nullopt);
    readPage(*page);
}

void SkillsPageModel::keepMyText()
{
    // Chosen with the change in view: this save writes over it, or where the file was.
    if (selectedPage()) {
        // The version on disk is accepted and the flags cleared before saving, because mayWrite
        // would otherwise refuse. The skill branch needs the same order.
        m_pageFile->takeVersionOnDisk();
        m_pageChangedOnDisk.set(false);
        m_pageDeletedOnDisk.set(false);
        savePage();
    } else {
        m_skillFile->takeVersionOnDisk();
        m_skillChangedOnDisk.set(false);
        m_skillDeletedOnDisk.set(false);
        saveSkill();
    }
}

void SkillsPageModel::closeFile()
{
    setSaveError(std::nullopt);
    // With a page open, only the page closes: the skill stays open and no scan starts.
    if (selectedPage()) {
        back();
        return;
    }
    setNavState(SkillsNavState::grid());
    // The card of the skill that went goes too.
    reload();
}

void SkillsPageModel::useTheFile()
{
    setSaveError(std::nullopt);
    // The open page comes first, and the skill's own edits are then untouched. Without a page, the
    // skill's file is read and scanned, so that its card follows too.
    if (const std::optional<SkillPage> page = selectedPage()) {
        readPage(*page);
        return;
    }
    if (const store::Ref<Skill> skill = m_navState.peek().skill) {
        readSkillFile(*skill);
        reload();
    }
}

QList<UnsavedTexts::Text> SkillsPageModel::unsavedTexts()
{
    // Up to two entries come back, one for the skill and one for its open page. Each carries a
    // name, a function that saves and returns the reason if it failed, and a function that
    // discards the edits. The functions run later and act on what is open at that time.
    QList<UnsavedTexts::Text> texts;
    const store::Ref<Skill> skill = m_navState.peek().skill;
    if (!skill)
        return texts;
    // "docs/SKILL.md", "notes.md": the folder tells one skill's files from another's.
    const auto nameOf = [](const QString &path) {
        const QFileInfo file(path);
        return file.dir().dirName() + QLatin1Char('/') + file.fileName();
    };
    const QString changedText = tr("This file was changed on disk since it was opened.");
    const QString deletedText = tr("The file was deleted on disk.");
    if (editText() != savedText() || m_inspector->isSkillDirty()) {
        texts.append({ nameOf(skill->filePath()),
                       [this, changedText, deletedText]() -> std::optional<QString> {
                           // Deletion is reported first, then a change on disk. Other refusals,
                           // such as an unreadable file, give the save error, with the changed
                           // text as a fallback if none is set.
                           if (saveSkill())
                               return std::nullopt;
                           if (skillDeletedOnDisk())
                               return deletedText;
                           return skillChangedOnDisk() ? changedText : saveError().value_or(changedText);
                       },
                       [this] {
                           // Both halves have to go back, the body and the inspector's fields, or
                           // the skill would still count as unsaved.
                           setEditText(savedText());
                           m_inspector->revertSkillEdits();
                       } });
    }
    if (const std::optional<SkillPage> page = selectedPage(); page && hasUnsavedPageChanges()) {
        texts.append({ nameOf(page->filePath),
                       [this, changedText, deletedText]() -> std::optional<QString> {
                           if (savePage())
                               return std::nullopt;
                           if (pageDeletedOnDisk())
                               return deletedText;
                           return pageChangedOnDisk() ? changedText : saveError().value_or(changedText);
                       },
                       [this] { setPageEditText(pageSavedText()); } });
    }
    return texts;
}

void SkillsPageModel::restoreOriginal()
{
    // An open page is reverted alone. If its file changed, the file is read again; if not, the
    // saved text is put back without touching the disk.
    if (selectedPage()) {
        if (pageChangedOnDisk())
            useTheFile();
        else
            setPageEditText(pageSavedText());
        return;
    }
    if (skillChangedOnDisk()) {
        // The text last saved is no longer the file's: the file's is the original now.
        useTheFile();
        return;
    }
    setEditText(savedText());
    m_inspector->revertSkillEdits();
    setSaveError(std::nullopt);
}

void SkillsPageModel::beginNewSkill()
{
    // The fields are reset before the sheet is shown, so it opens without the last name, choice or
    // error.
    setCreateName(QString());
    setCreateIsCommand(false);
    setCreateLocation(SkillLocation::global());
    setCreateError(std::nullopt);
    setShowCreateSkillSheet(true);
}

void SkillsPageModel::createSkill(const QString &name, bool isCommand, const SkillLocation &location)
{
    const auto error = attempt([&] {
        // A location that is not global must carry a project, since it is dereferenced without a
        // check.
        if (location.isGlobal())
            m_service->createPersonalSkill(name, isCommand);
        else
            m_service->createProjectSkill(name, isCommand, *location.project);
    });
    // On failure the sheet stays open with its input and shows the error.
    if (error) {
        setCreateError(error);
        return;
    }
    setShowCreateSkillSheet(false);
    reload();
}

void SkillsPageModel::cancelNewSkill()
{
    setShowCreateSkillSheet(false);
}

void SkillsPageModel::beginImport()
{
    setImportSelectedURL(std::nullopt);
    setImportLocation(SkillLocation::global());
    setImportError(std::nullopt);
    setShowImportSheet(true);
}

void SkillsPageModel::importSkill()
{
    // With no source chosen nothing happens, and the sheet stays open.
    const std::optional<QUrl> source = importSelectedURL();
    if (!source)
        return;
    const SkillLocation location = importLocation();
    const auto error
        = attempt([&] { m_service->importSkill(*source, location.isGlobal(), projectOf(location)); });
    if (error) {
        setImportError(error);
        return;
    }
    setShowImportSheet(false);
    // The choice is dropped after success as it is on cancel; after a failure it is kept, so the
    // import can be tried again.
    setImportSelectedURL(std::nullopt);
    reload();
}

void SkillsPageModel::cancelImport()
{
    setShowImportSheet(false);
    setImportSelectedURL(std::nullopt);
}

void SkillsPageModel::beginClone(const store::Ref<Skill> &skill)
{
    // The target is stored here because cloneSkill takes no argument and reads it back once the
    // sheet is confirmed.
    setCloneTargetSkill(skill);
    setCloneLocation(SkillLocation::global());
    setCloneError(std::nullopt);
    setShowCloneSheet(true);
}

void SkillsPageModel::cloneSkill()
{
    const store::Ref<Skill> target = cloneTargetSkill();
    if (!target)
        return;
    const SkillLocation location = cloneLocation();
    const auto error
        = attempt([&] { m_service->copySkill(*target, location.isGlobal(), projectOf(location)); });
    if (error) {
        setCloneError(error);
        return;
    }
    setShowCloneSheet(false);
    // Clearing the target also makes a second cloneSkill call do nothing.
    setCloneTargetSkill(nullptr);
    reload();
}

void SkillsPageModel::cancelClone()
{
    setShowCloneSheet(false);
    setCloneTargetSkill(nullptr);
}

void SkillsPageModel::beginAddPage()
{
    setCreatePageName(QString());
    // This sheet has no error of its own: createPage reports failures through the save error, so
    // an old one is cleared first.
    setSaveError(std::nullopt);
    setShowCreatePageSheet(true);
}

void SkillsPageModel::createPage(const QString &name)
{
    const store::Ref<Skill> skill = m_navState.peek().skill;
    if (!skill)
        return;
    SkillPage page;
    // The page is assigned inside the call and used only if that succeeded.
    if (const auto error = attempt([&] { page = m_service->createPage(name, *skill); })) {
        setSaveError(error);
        return;
    }
    setShowCreatePageSheet(false);
    setCreatePageName(QString());
    // The list is refreshed before the selection, so the new page is already in it when it is
    // selected.
    if (const store::Ref<Skill> selected = m_inspector->selectedSkill())
        m_inspector->setSkillPages(m_service->listPages(*selected));
    // The page is selected in the inspector alone; followInspectorPage then sets it here and reads
    // its file.
    m_inspector->setSelectedSkillPage(page);
}

void SkillsPageModel::cancelAddPage()
{
    setShowCreatePageSheet(false);
    setCreatePageName(QString());
}

void SkillsPageModel::deleteSkill(const store::Ref<Skill> &skill)
{
    if (!skill)
        return;
    if (const auto error = attempt([&] { m_service->deleteSkillFiles(*skill); })) {
        // The error always goes to the editor's message, and to the grid's as well when the grid
        // is what the user sees.
        setSaveError(error);
        if (m_navState.peek().isGrid())
            setGridError(error);
        return;
    }
    setGridError(std::nullopt);
    // Does nothing if the grid is already showing, so it is the scan below that removes the card
    // in that case.
    setNavState(SkillsNavState::grid());
    reload();
}

} // namespace corvane
