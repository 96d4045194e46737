#include "ui/skills/SkillsPageModel.h"

#include <QFileInfo>

#include "library/Frontmatter.h"
#include "library/LibraryError.h"
#include "library/LibraryFiles.h"
#include "model/SkillVersion.h"
#include "platform/Failure.h"
#include "platform/store/ModelContainer.h"
#include "ui/inspector/InspectorViewModel.h"

#include <QUuid>

namespace corvane {

namespace {

// The description a failed file operation shows.
template<class Body> std::optional<QString> attempt(Body &&body)
{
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
    return count == 1 ? QObject::tr("%1 file").arg(count) : QObject::tr("%1 files").arg(count);
}

SkillsPageModel::SkillsPageModel(std::shared_ptr<store::ModelContainer> container,
                                 InspectorViewModel *inspector, QList<QUrl> projectPaths, QObject *parent)
    : QObject(parent)
    , m_container(std::move(container))
    , m_inspector(inspector)
    , m_projectPaths(std::move(projectPaths))
    , m_service(std::make_unique<SkillsService>())
{
    qRegisterMetaType<store::Ref<Skill>>();
    connect(m_service.get(), &SkillsService::isLoadingChanged, this, [this](bool loading) {
        // Each finished scan publishes: a record changed in place (a new description, a page
        // added on disk) leaves the service's list equal but not what the cards show.
        if (!loading)
            publishCards();
        m_isLoading.set(loading);
    });

    const store::AccessList pageRead = store::trackAccess([this] { m_inspector->selectedSkillPage(); });
    m_inspectorPageObserver = store::observe(pageRead, this, [this] { followInspectorPage(); });
    m_contentObserver = NotificationCenter::shared().addObserver(
        QString::fromLatin1(skillContentDidChange), this,
        [this](const QString &, const QVariantMap &userInfo) { skillContentChanged(userInfo); });
}

SkillsPageModel::~SkillsPageModel() = default;

store::ModelContext &SkillsPageModel::mainContext() const
{
    return m_container->mainContext();
}

void SkillsPageModel::setProjectPaths(const QList<QUrl> &paths)
{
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
    m_service->reload(mainContext(), m_projectPaths);
}

void SkillsPageModel::publishCards()
{
    std::vector<SkillCardData> cards;
    cards.reserve(m_service->skills().size());
    for (const auto &skill : m_service->skills())
        cards.push_back(SkillCardData::of(skill));
    m_cards.set(std::move(cards));
}

SkillsPageModel::Counts SkillsPageModel::counts() const
{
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
    if (!cards().empty())
        return GridState::cards;
    return isLoading() ? GridState::loading : GridState::empty;
}

bool SkillsPageModel::hasUnsavedChanges() const
{
    return editText() != savedText() || m_inspector->isSkillDirty();
}

bool SkillsPageModel::hasUnsavedPageChanges() const
{
    return selectedPage().has_value() && pageEditText() != pageSavedText();
}

void SkillsPageModel::setNavState(const SkillsNavState &state)
{
    if (!m_navState.set(state))
        return;
    if (state.isGrid())
        returnToGrid();
    else
        openSkill(state.skill);
}

QString SkillsPageModel::readBody(const Skill &skill, bool *unreadable) const
{
    const std::optional<QString> text = m_service->readSkillContent(skill);
    *unreadable = !text && QFileInfo::exists(skill.filePath());
    if (!text)
        return QString();
    return parseFrontmatter(*text).body;
}

void SkillsPageModel::openSkill(const store::Ref<Skill> &skill)
{
    const QString body = readBody(*skill, &m_bodyUnreadable);
    setEditText(body);
    setSavedText(body);
    setSaveError(std::nullopt);
    setGridError(std::nullopt);
    setSelectedPage(std::nullopt);
    m_inspector->setSelectedSkillPage(std::nullopt);
    m_inspector->loadSkill(skill);
    Q_EMIT skillSelected(skill);
}

void SkillsPageModel::returnToGrid()
{
    setSelectedPage(std::nullopt);
    m_inspector->setSelectedSkillPage(std::nullopt);
    // Saved edits changed the records the cards were read from.
    publishCards();
    Q_EMIT skillSelected(nullptr);
}

void SkillsPageModel::followInspectorPage()
{
    const std::optional<SkillPage> page = m_inspector->selectedSkillPage();
    if (!page) {
        setSelectedPage(std::nullopt);
        return;
    }
    setSelectedPage(page);
    readPage(*page);
}

void SkillsPageModel::readPage(const SkillPage &page)
{
    const std::optional<QString> read = libraryfiles::readUtf8(page.filePath);
    m_pageUnreadable = !read && QFileInfo::exists(page.filePath);
    const QString text = read.value_or(QString());
    setPageEditText(text);
    setPageSavedText(text);
}

void SkillsPageModel::skillContentChanged(const QVariantMap &userInfo)
{
    const SkillsNavState &state = m_navState.peek();
    if (state.isGrid())
        return;
    const QUuid id = userInfo.value(QString::fromLatin1(skillIdKey)).toUuid();
    if (id.isNull() || id != state.skill->id())
        return;
    const QString body = readBody(*state.skill, &m_bodyUnreadable);
    setEditText(body);
    setSavedText(body);
    setSaveError(std::nullopt);
    // The open page shows the restored file too, so its next save cannot write older text back.
    if (const std::optional<SkillPage> page = selectedPage()) {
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
    const store::Ref<Skill> skill = m_navState.peek().skill;
    if (!skill)
        return;
    // What could not be read is never written over with what the editor shows instead.
    const QString unreadable = tr("This file is too large or not UTF-8 text, so it was not loaded; "
                                  "saving here would overwrite it. Edit it in another editor.");
    if (const std::optional<SkillPage> page = selectedPage()) {
        if (m_pageUnreadable) {
            setSaveError(unreadable);
            return;
        }
        const QString text = pageEditText();
        if (const auto error = attempt([&] { libraryfiles::writeAtomically(page->filePath, text); })) {
            setSaveError(error);
            return;
        }
        setPageSavedText(text);
        return;
    }

    if (m_bodyUnreadable) {
        setSaveError(unreadable);
        return;
    }
    InspectorViewModel &inspector = *m_inspector;
    const QString body = editText();
    const auto error = attempt([&] {
        m_service->saveSkill(*skill, inspector.editName(), inspector.editDescription(),
                             inspector.editVersion(), inspector.editArgumentHint(),
                             inspector.editAllowedTools(), body, &mainContext());
    });
    if (error) {
        setSaveError(error);
        return;
    }
    try {
        mainContext().save();
    } catch (const store::StoreError &storeError) {
        // The file is written; the record catches up at the next scan.
        logFailure("Skills", QStringLiteral("Saving the skill's version"), storeError);
    }
    setSavedText(body);
    inspector.setSavedName(inspector.editName());
    inspector.setSavedDescription(inspector.editDescription());
    inspector.setSavedVersion(inspector.editVersion());
    inspector.setSavedArgumentHint(inspector.editArgumentHint());
    inspector.setSavedAllowedTools(inspector.editAllowedTools());
    if (const store::Ref<Skill> selected = inspector.selectedSkill())
        inspector.setSkillVersions(selected->sortedVersions());
    setSaveError(std::nullopt);
}

void SkillsPageModel::restoreOriginal()
{
    if (selectedPage()) {
        setPageEditText(pageSavedText());
        return;
    }
    setEditText(savedText());
    m_inspector->revertSkillEdits();
    setSaveError(std::nullopt);
}

void SkillsPageModel::beginNewSkill()
{
    setCreateName(QString());
    setCreateIsCommand(false);
    setCreateLocation(SkillLocation::global());
    setCreateError(std::nullopt);
    setShowCreateSkillSheet(true);
}

void SkillsPageModel::createSkill(const QString &name, bool isCommand, const SkillLocation &location)
{
    const auto error = attempt([&] {
        if (location.isGlobal())
            m_service->createPersonalSkill(name, isCommand);
        else
            m_service->createProjectSkill(name, isCommand, *location.project);
    });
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
    setSaveError(std::nullopt);
    setShowCreatePageSheet(true);
}

void SkillsPageModel::createPage(const QString &name)
{
    const store::Ref<Skill> skill = m_navState.peek().skill;
    if (!skill)
        return;
    SkillPage page;
    if (const auto error = attempt([&] { page = m_service->createPage(name, *skill); })) {
        setSaveError(error);
        return;
    }
    setShowCreatePageSheet(false);
    setCreatePageName(QString());
    if (const store::Ref<Skill> selected = m_inspector->selectedSkill())
        m_inspector->setSkillPages(m_service->listPages(*selected));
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
        setSaveError(error);
        if (m_navState.peek().isGrid())
            setGridError(error);
        return;
    }
    setGridError(std::nullopt);
    setNavState(SkillsNavState::grid());
    reload();
}

} // namespace corvane
