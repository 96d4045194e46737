#pragma once

#include "library/SkillsService.h"
#include "model/Skill.h"
#include "platform/FollowedFile.h"
#include "platform/NotificationCenter.h"
#include "platform/UnsavedTexts.h"
#include "platform/store/Observation.h"
#include "ui/foundation/ObservableValue.h"
#include "ui/skills/SkillLocation.h"

#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class InspectorViewModel;

namespace store {
class ModelContainer;
}

// What the skills page shows: the grid, or one skill. Two states are equal when both are the grid,
// or both show skills with the same id.
struct SkillsNavState {
    store::Ref<Skill> skill; // none: the grid

    static SkillsNavState grid() { return {}; }
    static SkillsNavState skillDetail(store::Ref<Skill> skill) { return { std::move(skill) }; }
    bool isGrid() const { return !skill; }
    bool operator==(const SkillsNavState &other) const
    {
        if (isGrid() || other.isGrid())
            return isGrid() == other.isGrid();
        return skill->id() == other.skill->id();
    }
};

// One card of the grid, read once when the list is published so painting reads nothing from disk.
struct SkillCardData {
    store::Ref<Skill> skill;
    QUuid id;
    QString name;
    std::optional<QString> description;
    bool isCommand = false;
    bool isProjectSource = false;
    QString badge; // the project's name for a project skill, else "Global"
    qint64 fileCount = 1;
    QString filePath;

    static SkillCardData of(const store::Ref<Skill> &skill);
    bool operator==(const SkillCardData &) const = default;
    // "1 file", "3 files", "0 files".
    static QString fileCountText(qint64 count);
};

// The logic of the skills tool page: its own skills service, navigation, the body and page
// editors, the four sheets' values, and the actions of its header, cards and sheets. It shares the
// window's inspector model, which edits the open skill's metadata and picks the page to open.
// Every field is observable. Main thread only.
class SkillsPageModel : public QObject
{
    Q_OBJECT
public:
    enum class GridState { loading, cards, empty };
    struct Counts {
        int total = 0;
        int global = 0;
        int project = 0;
        bool operator==(const Counts &) const = default;
    };

    SkillsPageModel(std::shared_ptr<store::ModelContainer> container, InspectorViewModel *inspector,
                    QList<QUrl> projectPaths, QObject *parent = nullptr);
    ~SkillsPageModel() override;

    static constexpr char skillContentDidChange[] = "skillContentDidChange";
    // The user-info key of "skillContentDidChange": the restored skill's id.
    static constexpr char skillIdKey[] = "skillId";

    SkillsService &service() { return *m_service; }
    InspectorViewModel *inspector() const { return m_inspector; }
    const QList<QUrl> &projectPaths() const { return m_projectPaths; }
    // A new list reloads with it.
    void setProjectPaths(const QList<QUrl> &paths);

#define CORVANE_SKILLS_FIELD(Type, name, setter)                                                             \
    const Type &name() const                                                                                 \
    {                                                                                                        \
        return m_##name.get();                                                                               \
    }                                                                                                        \
    void setter(Type value)                                                                                  \
    {                                                                                                        \
        m_##name.set(std::move(value));                                                                      \
    }
    CORVANE_SKILLS_FIELD(QString, editText, setEditText)
    CORVANE_SKILLS_FIELD(QString, savedText, setSavedText)
    CORVANE_SKILLS_FIELD(std::optional<QString>, saveError, setSaveError)
    CORVANE_SKILLS_FIELD(bool, showCreateSkillSheet, setShowCreateSkillSheet)
    CORVANE_SKILLS_FIELD(QString, createName, setCreateName)
    CORVANE_SKILLS_FIELD(bool, createIsCommand, setCreateIsCommand)
    CORVANE_SKILLS_FIELD(SkillLocation, createLocation, setCreateLocation)
    CORVANE_SKILLS_FIELD(std::optional<QString>, createError, setCreateError)
    CORVANE_SKILLS_FIELD(bool, showImportSheet, setShowImportSheet)
    CORVANE_SKILLS_FIELD(SkillLocation, importLocation, setImportLocation)
    CORVANE_SKILLS_FIELD(std::optional<QUrl>, importSelectedURL, setImportSelectedURL)
    CORVANE_SKILLS_FIELD(std::optional<QString>, importError, setImportError)
    CORVANE_SKILLS_FIELD(bool, showCloneSheet, setShowCloneSheet)
    CORVANE_SKILLS_FIELD(store::Ref<Skill>, cloneTargetSkill, setCloneTargetSkill)
    CORVANE_SKILLS_FIELD(SkillLocation, cloneLocation, setCloneLocation)
    CORVANE_SKILLS_FIELD(std::optional<QString>, cloneError, setCloneError)
    CORVANE_SKILLS_FIELD(bool, showCreatePageSheet, setShowCreatePageSheet)
    CORVANE_SKILLS_FIELD(QString, createPageName, setCreatePageName)
    CORVANE_SKILLS_FIELD(std::optional<SkillPage>, selectedPage, setSelectedPage)
    CORVANE_SKILLS_FIELD(QString, pageEditText, setPageEditText)
    CORVANE_SKILLS_FIELD(QString, pageSavedText, setPageSavedText)
    // A failed delete started from a card, shown above the grid (the detail pane is not shown).
    CORVANE_SKILLS_FIELD(std::optional<QString>, gridError, setGridError)
#undef CORVANE_SKILLS_FIELD

    const SkillsNavState &navState() const
    {
        return m_navState.get();
    }
    // A change (by the state's equality) opens the skill or returns to the grid.
    void setNavState(const SkillsNavState &state);

    // The service's list as last published, with what the cards show.
    const std::vector<SkillCardData> &cards() const
    {
        return m_cards.get();
    }
    bool isLoading() const
    {
        return m_isLoading.get();
    }
    Counts counts() const;
    GridState gridState() const;
    bool hasUnsavedChanges() const;
    bool hasUnsavedPageChanges() const;
    // The skill's file, or the open page, was changed on disk under unsaved edits: its saves wait
    // until the user keeps their text (written over the file) or takes the file's.
    bool skillChangedOnDisk() const
    {
        return m_skillChangedOnDisk.get();
    }
    bool pageChangedOnDisk() const
    {
        return m_pageChangedOnDisk.get();
    }
    // The skill's file, or the open page, is gone from disk (deleted, or renamed away), said
    // whether or not anything is typed: its saves wait until the user saves it again or closes it.
    bool skillDeletedOnDisk() const
    {
        return m_skillDeletedOnDisk.get();
    }
    bool pageDeletedOnDisk() const
    {
        return m_pageDeletedOnDisk.get();
    }
    // The answers for the file shown (the open page, else the skill's). keepMyText also saves a
    // deleted file again.
    void keepMyText();
    void useTheFile();
    // Closes the deleted file shown: the open page, else the skill (back to the grid).
    void closeFile();

    // Header actions.
    void appear(); // the page is shown: scans
    void reload();
    void back();
    void save();
    void restoreOriginal();

    // Sheets: opening resets their values; the confirm and cancel callbacks.
    void beginNewSkill();
    void createSkill(const QString &name, bool isCommand, const SkillLocation &location);
    void cancelNewSkill();
    void beginImport();
    void importSkill();
    void cancelImport();
    void beginClone(const store::Ref<Skill> &skill);
    void cloneSkill();
    void cancelClone();
    void beginAddPage();
    void createPage(const QString &name);
    void cancelAddPage();

    void deleteSkill(const store::Ref<Skill> &skill);

Q_SIGNALS:
    // The skill open in the page, or none when the grid shows.
    void skillSelected(const store::Ref<Skill> &skill);

private:
    void openSkill(const store::Ref<Skill> &skill);
    void returnToGrid();
    // Shows the skill's file as it is on disk: the body after the front matter in the editor (empty
    // for a missing file), its keys in the inspector's fields, and follows the file from that
    // version. m_bodyUnreadable is set when the file exists but cannot be read (too large, not
    // UTF-8): saving would then write over it.
    void readSkillFile(const Skill &skill);
    void skillFileChanged();
    void pageFileChanged();
    // False, asking, when the file changed on disk since it was read or written, or is gone.
    bool mayWrite(FollowedFile &file, ObservableValue<bool> &changedOnDisk,
                  ObservableValue<bool> &deletedOnDisk);
    // A settled change of `file` shown: a file gone is said to be; otherwise true, for the caller
    // to take the file or ask.
    bool takeChangeOnDisk(FollowedFile &file, ObservableValue<bool> &changedOnDisk,
                          ObservableValue<bool> &deletedOnDisk);
    bool saveSkill();
    bool savePage();
    // Quitting asks about the typing of the skill and of its page.
    QList<UnsavedTexts::Text> unsavedTexts();
    void followInspectorPage();
    // Shows the page as it is on disk.
    void readPage(const SkillPage &page);
    void skillContentChanged(const QVariantMap &userInfo);
    void publishCards();
    store::ModelContext &mainContext() const;

    std::shared_ptr<store::ModelContainer> m_container;
    InspectorViewModel *m_inspector;
    QList<QUrl> m_projectPaths;
    std::unique_ptr<SkillsService> m_service;
    bool m_bodyUnreadable = false;
    bool m_pageUnreadable = false;
    // The open page began with a byte-order mark, which its saves write back, also where it is gone.
    bool m_pageByteOrderMark = false;
    FollowedFile *m_skillFile;
    FollowedFile *m_pageFile;
    ObservableValue<bool> m_skillChangedOnDisk { false };
    ObservableValue<bool> m_pageChangedOnDisk { false };
    ObservableValue<bool> m_skillDeletedOnDisk { false };
    ObservableValue<bool> m_pageDeletedOnDisk { false };
    // The skill's file as last read or saved, which a save changes when the file is gone.
    std::optional<libraryfiles::FileText> m_skillText;

    ObservableValue<SkillsNavState> m_navState;
    ObservableValue<std::vector<SkillCardData>> m_cards;
    ObservableValue<bool> m_isLoading { false };
    ObservableValue<QString> m_editText, m_savedText;
    ObservableValue<std::optional<QString>> m_saveError;
    ObservableValue<bool> m_showCreateSkillSheet { false };
    ObservableValue<QString> m_createName;
    ObservableValue<bool> m_createIsCommand { false };
    ObservableValue<SkillLocation> m_createLocation;
    ObservableValue<std::optional<QString>> m_createError;
    ObservableValue<bool> m_showImportSheet { false };
    ObservableValue<SkillLocation> m_importLocation;
    ObservableValue<std::optional<QUrl>> m_importSelectedURL;
    ObservableValue<std::optional<QString>> m_importError;
    ObservableValue<bool> m_showCloneSheet { false };
    ObservableValue<store::Ref<Skill>> m_cloneTargetSkill;
    ObservableValue<SkillLocation> m_cloneLocation;
    ObservableValue<std::optional<QString>> m_cloneError;
    ObservableValue<bool> m_showCreatePageSheet { false };
    ObservableValue<QString> m_createPageName;
    ObservableValue<std::optional<SkillPage>> m_selectedPage;
    ObservableValue<QString> m_pageEditText, m_pageSavedText;
    ObservableValue<std::optional<QString>> m_gridError;

    store::ObservationToken m_inspectorPageObserver;
    ObserverToken m_contentObserver;
};

} // namespace corvane

// The skill carried by skillSelected, for queued connections and signal spies.
Q_DECLARE_METATYPE(corvane::store::Ref<corvane::Skill>)
